#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a short fuzzing
# pass over each fuzz target. Usage: scripts/test.sh (from anywhere).
#
# A failed build stops the script at once. Failing tests and a failing fuzz
# target do not: every part runs, the summary tells what ran and what failed,
# and the script then exits non-zero. The last line always reads
# "tests: N passed, N failed", N counting each test once (a test fails when it
# failed in either build; one that skipped in both is in neither number).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}  # JOBS=N caps the parallel builds and test runs
logs=$(mktemp -d /tmp/vorn-test.XXXXXX)
trap 'rm -rf "$logs"' EXIT
status=0

# Runs the tests of build directory $1 (extra environment in the rest),
# keeping CTest's output in $logs/$1.log; a failure is remembered, not fatal.
run_tests() {
  local dir=$1
  shift
  if ! (cd "$dir" && env "$@" ctest --output-on-failure -j"$jobs" --timeout 600) 2>&1 | tee "$logs/$dir.log"; then
    status=1
  fi
}

# "name<TAB>result" for every test CTest reported in log $1 (a name may hold
# blanks; the result is "Passed", "Failed", "Timeout", "Not Run", ...). The
# value GoogleTest prints behind a parameterised test's name is dropped: it
# can differ from build to build.
results() {
  sed -En 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^*]*[^ *]) *(\*\*\*)?(Passed|Failed|Timeout|Not Run|Skipped|Exception|[A-Z][A-Za-z]*)(:.*)? +[0-9.]+ sec$/\1\t\3/p' "$1" |
    sed -E -e 's/  # GetParam\(\)[^\t]*\t/\t/' -e 's/[ .]+\t/\t/'
}

# "  NAME: REASON" for every test of build directory $1 that skipped: the
# line GoogleTest prints behind "Skipped", or else the last line of the
# test's output (a script that exits 77 says why as its last word).
skip_reasons() {
  local log=$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); out = 0; after = 0; reason = ""; last = ""; next }
    /^Output:$/ { out = 1; next }
    /^<end of output>$/ { out = 0; after = 1; next }
    out && /: Skipped$/ { grab = 1; next }
    out && grab { reason = $0; grab = 0; next }
    out && /[^ ]/ && !/^----------------------------------------------------------$/ { last = $0; next }
    after && /^(Skip (regular expression|return code)|Test Skipped|Skipped)/ && name != "" {
      print "  " name ": " (reason != "" ? reason : last); name = ""; after = 0 }
  ' "$log" | sed -E 's/  # GetParam\(\)[^:]*:/:/' | sort -u
}

# One line for build $2 (described as $1): how many tests ran, passed, were
# skipped (a test that lacks what it needs says so and skips), failed.
build_line() {
  local what=$1 dir=$2 total passed skipped
  total=$(results "$logs/$dir.log" | wc -l)
  passed=$(results "$logs/$dir.log" | awk -F'\t' '$2 == "Passed"' | wc -l)
  skipped=$(results "$logs/$dir.log" | awk -F'\t' '$2 == "Skipped"' | wc -l)
  echo "$what: $total tests, $passed passed, $skipped skipped, $((total - passed - skipped)) failed"
}

echo "== build (release with debug info)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
echo "== tests"
run_tests build

echo "== build (address and undefined-behaviour sanitizers)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON -DVORN_BENCH=OFF -DVORN_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
echo "== tests under the sanitizers"
run_tests build-asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

fuzzing="fuzzing: not run (no scripts/fuzz.sh)"
if [ -f scripts/fuzz.sh ]; then
  echo "== fuzzing (short run)"
  seconds=${FUZZ_SECONDS:-15}
  if ! FUZZ_SECONDS=$seconds bash scripts/fuzz.sh 2>&1 | tee "$logs/fuzz.log"; then
    status=1
  fi
  # fuzz.sh says "== TARGET: N runs" for each target that ran cleanly and
  # "fuzz.sh: TARGET failed; ..." for each that did not.
  ran=$(sed -n 's/^== \([A-Za-z0-9_]*\): \([0-9]*\) runs.*/\1 \2/p' "$logs/fuzz.log" |
    awk '{ printf "%s%s %s runs", sep, $1, $2; sep = ", " }')
  failedTargets=$(sed -n 's/^fuzz.sh: \([A-Za-z0-9_]*\) failed.*/\1/p' "$logs/fuzz.log" | paste -sd, - | sed 's/,/, /g')
  count=$(sed -n 's/^== \([A-Za-z0-9_]*\): \([0-9]*\) runs.*/\1/p' "$logs/fuzz.log" | wc -l)
  fuzzing="fuzzing: $count targets for ${seconds}s each${ran:+: $ran}"
  [ -n "$failedTargets" ] && fuzzing="$fuzzing; failed: $failedTargets"
fi

echo "== summary"
build_line "normal build" build
skip_reasons build
build_line "sanitizer build" build-asan
skip_reasons build-asan
echo "$fuzzing"
# A test passed when it passed in a build and failed in none; one skipped in
# every build counts as neither.
read -r passed failed < <(cat "$logs/build.log" "$logs/build-asan.log" | results /dev/stdin |
  awk -F'\t' '$2 == "Passed" { good[$1] = 1 } $2 != "Passed" && $2 != "Skipped" { bad[$1] = 1 }
       END { p = 0; f = 0; for (t in bad) f++; for (t in good) if (!(t in bad)) p++; print p, f }')
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ] || status=1
exit $status
