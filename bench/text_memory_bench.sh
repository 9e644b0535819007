#!/usr/bin/env bash
# The installer's peak memory against the size of its texts: packs the same
# one-file product with a licence of 16 MiB made only of line feeds, one of
# 16 MiB in lines of 79 characters, one of 16 MiB in a single line, and with
# a product title of 16 MiB, installs each headless through the whole wizard
# (the desktop store and its export included) and prints the peak resident
# set size (GNU time's %M) beside that of the same product with a one-line
# licence, measured in the same run. The goal: every peak within a small
# multiple of the text's size, and below 64 MB for a 16 MiB licence.
#
# Usage: bench/text_memory_bench.sh [build-dir]     (default: build)
#        MIB=32 bench/text_memory_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
mib=${MIB:-16}
for tool in "$build/vorn-setup" "$build/vorn-pack" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool (build the project; install the 'time' package)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vorn-text-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
printf 'a small file\n' >"$work/src/FILE.TXT"
printf 'click 1\nclick 1\nfill 117 C:\\APPS\\TEST\nclick 1\nclick 1\nclick 1\n' >"$work/script"
bytes=$((mib * 1024 * 1024))

# Writes the manifest for a licence file and a title (read from a file).
manifest() {
  {
    printf 'title = "'
    cat "$2"
    printf '"\nintro = "Text benchmark"\nlicence = "%s"\n' "$1"
    printf "default_dir = '\\\\APPS\\\\TEST'\n"
    printf '[[file]]\nsource = "FILE.TXT"\nkind = "T"\ntitle = "File"\n'
  } >"$work/src/manifest.toml"
}

printf 'Text benchmark\n' | tr -d '\n' >"$work/short-title"
printf 'One line.\n' >"$work/src/SHORT.TXT"
head -c "$bytes" /dev/zero | tr '\0' '\n' >"$work/src/FEEDS.TXT"
(yes 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempo.' || true) | head -c "$bytes" \
  >"$work/src/LINES.TXT"
head -c "$bytes" /dev/zero | tr '\0' 'x' >"$work/src/ONELINE.TXT"
head -c "$bytes" /dev/zero | tr '\0' 'T' >"$work/long-title"

status=0
base=0
printf '%-32s %12s %12s %10s\n' case text-bytes peak-KiB seconds
while read -r name licence title text; do
  manifest "$licence" "$work/$title"
  "$build/vorn-pack" build "$work/src/manifest.toml" -o "$work/setup" >/dev/null 2>&1
  box="$work/box"
  rm -rf "$box"
  mkdir -p "$box/c/APPS/TEST" "$box/home" "$box/desktop" "$box/export"
  code=0
  (cd "$box" && env -i PATH="$PATH" HOME="$box/home" VORN_DISPLAY=headless VORN_SCRIPT="$work/script" \
    VORN_DRIVE_C="$box/c" VORN_DESKTOP="$box/desktop" VORN_DESKTOP_EXPORT="$box/export" \
    /usr/bin/time -f '%M %e' -o "$work/time" "$work/setup" >/dev/null 2>&1) || code=$?
  read -r peak seconds <"$work/time"
  if [ "$code" != 0 ]; then
    echo "text_memory_bench: $name: the install ended with $code" >&2
    status=1
  fi
  size=$(stat -c %s "$work/${text}")
  printf '%-32s %12s %12s %10s\n' "$name" "$size" "$peak" "$seconds"
  if [ "$name" = short-licence ]; then
    base=$peak
  else
    awk -v p="$peak" -v b="$base" -v s="$size" 'BEGIN {
      printf "%-32s above the short licence: %.1f MiB, %.2f times the text\n", "", (p - b) / 1024, (p - b) * 1024 / s }'
    case $name in *licence*)
      if [ "$peak" -ge $((64 * 1000)) ]; then
        echo "text_memory_bench: $name: peak $peak KiB is not below 64 MB" >&2
        status=1
      fi ;;
    esac
  fi
done <<EOF
short-licence SHORT.TXT short-title src/SHORT.TXT
licence-of-line-feeds FEEDS.TXT short-title src/FEEDS.TXT
licence-of-79-character-lines LINES.TXT short-title src/LINES.TXT
licence-of-one-line ONELINE.TXT short-title src/ONELINE.TXT
title SHORT.TXT long-title long-title
EOF
exit $status
