#!/usr/bin/env bash
# Installing into a crowded directory: a 40-file package installed by an
# unattended headless run into an empty destination and into one that
# already holds 100,000 entries (none of them with a name of the package),
# round after round in turn, on a tmpfs. A lookup of a name that does not
# exist yet must not list the whole directory for every file.
#
# Reports the medians and the ratio
#   crowded / empty      (goal <= 2.0)
# The exit status is 1 when a run fails or the goal is missed.
#
# Usage: bench/crowded_bench.sh [build-dir]   (default: build)
#        RUNS=7 ENTRIES=100000 FILE_KB=0 bench/crowded_bench.sh
# FILE_KB gives each file that many KiB of incompressible bytes besides its
# line (default 0: the per-run costs weigh most).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
setup_program=$build/vorn-setup
pack_program=$build/vorn-pack
runs=${RUNS:-5}
entries=${ENTRIES:-100000}
file_kb=${FILE_KB:-0}
for tool in "$setup_program" "$pack_program"; do
  [ -x "$tool" ] || { echo "missing $tool (build the project)" >&2; exit 1; }
done
base=${TMPFS_DIR:-/dev/shm}
[ -d "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/vorn-crowded-XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# The package: 40 small files.
mkdir -p "$work/src"
{
  printf 'title = "Crowded"\nintro = "Forty files"\nlicence = "LICENCE.TXT"\ndefault_dir = "\\\\CROWDED"\n'
  for i in $(seq -w 1 40); do
    printf 'file %s\n' "$i" >"$work/src/FILE$i.TXT"
    [ "$file_kb" -gt 0 ] && head -c $((file_kb * 1024)) /dev/urandom >>"$work/src/FILE$i.TXT"
    printf '[[file]]\nsource = "FILE%s.TXT"\nkind = "T"\n' "$i"
  done
} >"$work/src/crowded.toml"
printf 'Licence\n' >"$work/src/LICENCE.TXT"
(cd "$work/src" && "$pack_program" build crowded.toml -o "$work/setup" >/dev/null) || { echo "the package cannot be built" >&2; exit 1; }

# The crowded destination, made once; the package's files are removed from
# it before each run, so that every run creates all 40.
mkdir -p "$work/crowded"
(cd "$work/crowded" && seq -f 'entry-%06g.dat' 1 "$entries" | xargs touch)
mkdir -p "$work/empty"

# Runs one install into $1 (drive D:); prints its time in milliseconds.
install_once() {
  local dest=$1 box=$work/box
  rm -f "$dest"/FILE*.TXT
  rm -rf "$box"
  mkdir -p "$box/desktop" "$box/home"
  printf 'click 1\nclick 1\nfill 117 D:\\\nclick 1\nclick 1\nclick 1\n' >"$box/script"
  local start end
  start=$(date +%s%N)
  env VORN_DISPLAY=headless VORN_SCRIPT="$box/script" VORN_DRIVE_D="$dest" VORN_DRIVE_C="$box/home" \
    HOME="$box/home" VORN_DESKTOP="$box/desktop" VORN_DESKTOP_EXPORT=0 "$work/setup" </dev/null >/dev/null
  end=$(date +%s%N)
  [ "$(ls "$dest"/FILE*.TXT | wc -l)" -eq 40 ] || { echo "an install into $dest did not write 40 files" >&2; exit 1; }
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

empty_times=() crowded_times=()
for _ in $(seq "$runs"); do
  empty_times+=("$(install_once "$work/empty")")
  crowded_times+=("$(install_once "$work/crowded")")
done
empty=$(printf '%s\n' "${empty_times[@]}" | median)
crowded=$(printf '%s\n' "${crowded_times[@]}" | median)
ratio=$(awk -v c="$crowded" -v e="$empty" 'BEGIN { printf "%.2f", c / (e > 0 ? e : 1) }')
echo "40 files into an empty directory: ${empty} ms (median of $runs)"
echo "40 files into $entries entries:   ${crowded} ms (median of $runs)"
echo "crowded / empty = $ratio (goal <= 2.0)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 2.0) }'
