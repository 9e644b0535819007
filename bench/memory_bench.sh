#!/usr/bin/env bash
# The installer's peak memory against the size of what it installs: packs one
# file of zeros of 1 MiB, 100 MiB and 1 GiB (sparse files made with truncate;
# the packages stay small), installs each headless into a temporary drive and
# prints the peak resident set size (GNU time's %M) and the time of each run,
# then the ratio of the largest peak to the smallest. Also fails when a run
# leaves a temporary file (".~vNN", ".tmp-") behind or does not install the
# whole file.
#
# Usage: bench/memory_bench.sh [build-dir]     (default: build)
#        SIZES="1M 100M 1G 4G" bench/memory_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
sizes=${SIZES:-1M 100M 1G}
for tool in "$build/vorn-setup" "$build/vorn-pack" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool (build the project; install the 'time' package)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vorn-memory-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
printf 'Licence\n' >"$work/src/LICENCE.TXT"
cat >"$work/src/manifest.toml" <<'TOML'
title = "Memory benchmark"
intro = "A file of zeros"
licence = "LICENCE.TXT"
default_dir = '\APPS\TEST'
[[file]]
source = "ZEROS.BIN"
kind = "U"
TOML
printf 'click 1\nclick 1\nfill 117 C:\\APPS\\TEST\nclick 1\nclick 1\nclick 1\n' >"$work/script"

smallest=0
largest=0
status=0
printf '%-8s %12s %12s %10s\n' payload package peak-KiB seconds
for size in $sizes; do
  rm -f "$work/src/ZEROS.BIN"
  truncate -s "$size" "$work/src/ZEROS.BIN"
  bytes=$(stat -c %s "$work/src/ZEROS.BIN")
  "$build/vorn-pack" build "$work/src/manifest.toml" -o "$work/setup" --level 1 >/dev/null
  rm -f "$work/src/ZEROS.BIN"
  box="$work/box"
  rm -rf "$box"
  mkdir -p "$box/c/APPS/TEST" "$box/home" "$box/desktop"
  (cd "$box" && env -i PATH="$PATH" HOME="$box/home" VORN_DISPLAY=headless VORN_SCRIPT="$work/script" \
    VORN_DRIVE_C="$box/c" VORN_DESKTOP="$box/desktop" VORN_DESKTOP_EXPORT=0 \
    /usr/bin/time -f '%M %e' -o "$work/time" "$work/setup")
  read -r peak seconds <"$work/time"
  installed=$(stat -c %s "$box/c/APPS/TEST/ZEROS.BIN" 2>/dev/null || echo 0)
  if [ "$installed" != "$bytes" ]; then
    echo "memory_bench: $size: installed $installed of $bytes bytes" >&2
    status=1
  fi
  if find "$box" -name '*.~v*' -o -name '*.tmp-*' | grep -q .; then
    echo "memory_bench: $size: temporary files left behind" >&2
    status=1
  fi
  printf '%-8s %12s %12s %10s\n' "$size" "$(stat -c %s "$work/setup")" "$peak" "$seconds"
  [ "$smallest" -eq 0 ] || [ "$peak" -lt "$smallest" ] && smallest=$peak
  [ "$peak" -gt "$largest" ] && largest=$peak
  rm -rf "$box"
done
awk -v a="$largest" -v b="$smallest" 'BEGIN { printf "peak ratio, largest to smallest payload: %.3f\n", a / b }'
exit $status
