#!/usr/bin/env bash
# Installing against unpacking: packs a payload of real programs and shared
# libraries (about 10 MB and about 100 MB, some 20 files each) with vorn-pack,
# then in the same run times an unattended headless install of it against
# `tar -xzf` of the same files as a gzip tarball, and measures the installer's
# peak memory. Reports for each payload the time ratio and the peak resident
# set size; the goals are a ratio <= 1.0 for the 100 MB payload, where the
# installer's fixed start-up (its own check of a package that carries the
# program image) no longer counts, and under 16 MB of memory for both.
#
# Usage: bench/install_bench.sh [build-dir]   (default: build)
#        RUNS=5 bench/install_bench.sh        (timed runs per side, best kept)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
setup_program=$build/vorn-setup
pack_program=$build/vorn-pack
runs=${RUNS:-3}
for tool in "$setup_program" "$pack_program" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool (build the project; install the 'time' package)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vorn-install-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Prints "size path" lines of regular files from /usr/lib and /usr/bin between
# 256 KiB and 12 MiB, largest first.
candidates() {
  find /usr/lib /usr/bin -xdev -type f -size +256k -size -12M -printf '%s %p\n' 2>/dev/null | sort -rn
}

# Picks about 20 files adding up to at least $1 bytes into $2/src, writes the
# manifest and the tarball. Prints the payload's size.
make_payload() {
  local target=$1 dir=$2 total=0 count=0 average=$(($1 / 20))
  mkdir -p "$dir/src"
  printf 'Benchmark licence\n' >"$dir/src/LICENCE.TXT"
  {
    printf 'title = "Install benchmark"\nintro = "Benchmark payload"\n'
    printf 'licence = "LICENCE.TXT"\ndefault_dir = "\\\\BENCH"\n'
  } >"$dir/src/manifest.toml"
  # Files no larger than 1.25 times the average, so that the count stays near 20.
  while read -r size path; do
    [ "$size" -le $((average * 5 / 4)) ] || continue
    [ -r "$path" ] || continue
    count=$((count + 1))
    local name
    name=$(printf 'F%02d_%s' "$count" "$(basename "$path" | tr -c 'A-Za-z0-9._\n-' '_' | cut -c1-60)")
    cp "$path" "$dir/src/$name"
    printf '\n[[file]]\nsource = "%s"\nname = "%s"\nkind = "U"\nmtime = 1000000000\n' "$name" "$name" \
      >>"$dir/src/manifest.toml"
    total=$((total + size))
    [ "$total" -lt "$target" ] || break
  done < <(candidates)
  (cd "$dir/src" && find . -name 'F*' -type f | sort | tar -czf "$dir/payload.tar.gz" -T -)
  "$pack_program" build "$dir/src/manifest.toml" -o "$dir/setup" --stub "$setup_program" >/dev/null
  echo "$total $count"
}

# Runs one unattended install of $1 into the empty directory $2 (drive D:),
# with the sandbox $3; a command given after them runs the installer.
install_once() {
  local setup=$1 dest=$2 box=$3
  shift 3
  rm -rf "$dest" "$box/desktop"
  mkdir -p "$dest" "$box/desktop" "$box/home"
  printf 'click 1\nclick 1\nfill 117 D:\\\nclick 1\nclick 1\nclick 1\n' >"$box/script"
  env VORN_DISPLAY=headless VORN_SCRIPT="$box/script" VORN_DRIVE_D="$dest" VORN_DRIVE_C="$box/home" \
    HOME="$box/home" VORN_DESKTOP="$box/desktop" VORN_DESKTOP_EXPORT=0 "$@" "$setup" </dev/null
}

untar_once() {
  local tarball=$1 dest=$2
  rm -rf "$dest"
  mkdir -p "$dest"
  tar -xzf "$tarball" -C "$dest"
}

# Best wall-clock seconds of $runs runs of a command.
best_time() {
  local best="" start end elapsed
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    end=$(date +%s.%N)
    elapsed=$(awk "BEGIN{print $end - $start}")
    if [ -z "$best" ] || awk "BEGIN{exit !($elapsed < $best)}"; then best=$elapsed; fi
  done
  echo "$best"
}

# Peak resident set size in KiB of one install of $1 into $2 with sandbox $3.
peak_memory() {
  install_once "$1" "$2" "$3" /usr/bin/time -v -o "$3/time.txt" >/dev/null 2>&1
  awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$3/time.txt"
}

status=0
for megabytes in 10 100; do
  dir=$work/p$megabytes
  read -r bytes files < <(make_payload $((megabytes * 1024 * 1024)) "$dir")
  box=$dir/box
  mkdir -p "$box"
  # One untimed run of each side warms the page cache and checks the result.
  install_once "$dir/setup" "$dir/installed" "$box" >/dev/null 2>&1 ||
    { echo "the unattended install failed" >&2; exit 1; }
  untar_once "$dir/payload.tar.gz" "$dir/untarred"
  if ! diff -rq "$dir/installed" "$dir/untarred" >/dev/null; then
    echo "installed files differ from the tarball's" >&2
    exit 1
  fi
  install_seconds=$(best_time install_once "$dir/setup" "$dir/installed" "$box")
  tar_seconds=$(best_time untar_once "$dir/payload.tar.gz" "$dir/untarred")
  peak_kib=$(peak_memory "$dir/setup" "$dir/installed" "$box")
  ratio=$(awk "BEGIN{printf \"%.2f\", $install_seconds / $tar_seconds}")
  printf 'payload %d MB (%d files, %d bytes; package %d bytes)\n' "$megabytes" "$files" "$bytes" \
    "$(stat -c %s "$dir/setup")"
  goal=""
  [ "$megabytes" -lt 100 ] || goal=" (goal <= 1.0)"
  printf '  install %.3f s  tar -xzf %.3f s  ratio %s%s\n' "$install_seconds" "$tar_seconds" "$ratio" "$goal"
  printf '  installer peak memory %.1f MB (goal < 16 MB)\n' "$(awk "BEGIN{print $peak_kib / 1024}")"
  [ -z "$goal" ] || awk "BEGIN{exit !($ratio <= 1.0)}" || status=1
  [ "$peak_kib" -lt $((16 * 1024)) ] || status=1
done
exit $status
