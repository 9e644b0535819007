#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a short fuzzing
# pass over each fuzz target. Usage: scripts/test.sh (from anywhere).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=$(nproc)
log=$(mktemp /tmp/vorn-test.XXXXXX)
trap 'rm -f "$log"' EXIT

echo "== build (release with debug info)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
echo "== tests"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300) | tee -a "$log"

echo "== build (address and undefined-behaviour sanitizers)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON -DVORN_BENCH=OFF -DVORN_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
echo "== tests under the sanitizers"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" --timeout 600) | tee -a "$log"

if [ -f scripts/fuzz.sh ]; then
  echo "== fuzzing (short run)"
  FUZZ_SECONDS=${FUZZ_SECONDS:-15} bash scripts/fuzz.sh
fi

# One closing line over both test runs (a failing run has stopped the script).
read -r passed failed < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$log" |
  awk '{ n += $1; f += $2 } END { print n - f, f + 0 }')
echo "tests: $passed passed, $failed failed"
