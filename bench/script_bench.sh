#!/usr/bin/env bash
# What long script lines and long waits cost the headless installer: runs a
# one-file package through a script that declines the licence (the peer,
# measured in the same run), then through the same script behind a `type`
# line of 3 MiB (typed at the licence page, where no entry field limits it)
# and behind a `wait` of an hour, and prints each run's peak resident set
# size (GNU time's %M) and seconds with their ratios to the peer. The goals:
# the typed line costs no more than a small multiple of its own size (one
# copy in the script, one in its trace line), and the hour's wait about as
# long as the peer, since the virtual clock jumps. The exit status is 1 when
# a run fails or the typed line's memory passes 8 times its size.
#
# Usage: bench/script_bench.sh [build-dir]   (default: build)
#        MIB=2 bench/script_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
mib=${MIB:-3}
for tool in "$build/vorn-setup" "$build/vorn-pack" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool (build the project; install the 'time' package)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vorn-script-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
printf 'a small file\n' >"$work/src/FILE.TXT"
printf 'The licence.\n' >"$work/src/LICENCE.TXT"
cat >"$work/src/manifest.toml" <<'TOML'
title = "Script benchmark"
intro = "Script benchmark"
licence = "LICENCE.TXT"
default_dir = '\APPS\TEST'
[[file]]
source = "FILE.TXT"
TOML
"$build/vorn-pack" build "$work/src/manifest.toml" -o "$work/setup" >/dev/null

bytes=$((mib * 1024 * 1024))
printf 'click 2\nclick 6\n' >"$work/decline"
{ printf 'type '; head -c "$bytes" /dev/zero | tr '\0' 'x'; printf '\nclick 2\nclick 6\n'; } >"$work/type"
printf 'wait 3600000\nclick 2\nclick 6\n' >"$work/wait"

status=0
base_peak=0
base_seconds=0
printf '%-14s %10s %10s %12s %12s\n' case peak-KiB seconds peak/peer time/peer
for name in decline type wait; do
  box="$work/box"
  rm -rf "$box"
  mkdir -p "$box/c" "$box/home" "$box/desktop"
  code=0
  (cd "$box" && env -i PATH="$PATH" HOME="$box/home" VORN_DISPLAY=headless VORN_SCRIPT="$work/$name" \
    VORN_DRIVE_C="$box/c" VORN_DESKTOP="$box/desktop" VORN_DESKTOP_EXPORT=0 \
    /usr/bin/time -f '%M %e' -o "$work/time" "$work/setup" >/dev/null 2>&1) || code=$?
  read -r peak seconds <"$work/time"
  if [ "$code" != 0 ]; then
    echo "script_bench: $name: the installer ended with $code" >&2
    status=1
  fi
  if [ "$name" = decline ]; then
    base_peak=$peak
    base_seconds=$seconds
  fi
  awk -v n="$name" -v p="$peak" -v s="$seconds" -v bp="$base_peak" -v bs="$base_seconds" 'BEGIN {
    printf "%-14s %10d %10.2f %12.2f %12.2f\n", n, p, s, p / bp, (bs > 0 ? s / bs : 1) }'
  if [ "$name" = type ] && [ $(((peak - base_peak) * 1024)) -gt $((8 * bytes)) ]; then
    echo "script_bench: a typed line of $bytes bytes took $(((peak - base_peak))) KiB above the peer" >&2
    status=1
  fi
done
exit $status
