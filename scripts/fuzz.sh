#!/usr/bin/env bash
# Builds every libFuzzer target (tests/fuzz/fuzz_*.cpp) with clang, the
# address and undefined-behaviour sanitizers in build-fuzz, and runs each one
# for FUZZ_SECONDS seconds (default 20). Starting inputs come from tests/fuzz/corpus/
# <target>/ and the kept regressions; an input that makes a target fail is
# written to tests/fuzz/regressions/<target>/, which the ordinary test
# executables replay, and the script then exits non-zero.
# Usage: scripts/fuzz.sh [target ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-20}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/fuzz_*.cpp; do
    [ -e "$source" ] || continue
    name=$(basename "$source" .cpp)
    targets+=("$name")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz targets" >&2
  exit 0
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DVORN_FUZZ=ON -DVORN_SANITIZE=ON -DVORN_BENCH=OFF -DVORN_WERROR=ON >/dev/null
cmake --build build-fuzz -j"${JOBS:-$(nproc)}" --target "${targets[@]}"

failed=0
for target in "${targets[@]}"; do
  work="build-fuzz/fuzz-corpus/$target"
  kept="tests/fuzz/regressions/$target"
  mkdir -p "$work" "$kept"
  inputs=()
  [ -d "tests/fuzz/corpus/$target" ] && inputs+=("tests/fuzz/corpus/$target")
  inputs+=("$kept")
  echo "== $target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/tests/fuzz/$target" "$work" "${inputs[@]}" \
      -max_total_time="$seconds" -max_len=20000 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$kept/" >"build-fuzz/$target.log" 2>&1; then
    echo "fuzz.sh: $target failed; input kept in $kept/ (log: build-fuzz/$target.log)" >&2
    tail -n 30 "build-fuzz/$target.log" >&2
    failed=1
  else
    runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "build-fuzz/$target.log" | tail -n 1)
    echo "== $target: ${runs:-0} runs in ${seconds}s"
  fi
done
exit $failed
