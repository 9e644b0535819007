#!/usr/bin/env bash
# Installing against unpacking: packs a payload of real programs and shared
# libraries (about 10 MB and about 100 MB, some 20 files each) with vorn-pack,
# then times an unattended headless install of it against `tar -xzf` of the
# same files as a gzip tarball and against `vorn-pack extract` of the same
# package, and measures the installer's peak memory. The three are run in
# turn, round after round (not all runs of one, then all of the other), and
# the medians are kept. Everything runs twice: in a directory on a tmpfs and
# in one on disk, both with a warm page cache.
#
# Reports for each place and payload the medians and the ratios
#   install / tar -xzf                     (goals: <= 1.0; <= 0.3 for 100 MB)
#   install / (vorn-pack extract + 15 ms)  (goal <= 1.0 for 100 MB)
# and the peak resident set size (goal < 16 MB). The exit status is 1 when a
# run fails or the memory goal is missed; the speed goals are reported only.
#
# Usage: bench/install_bench.sh [build-dir]   (default: build)
#        RUNS=7 bench/install_bench.sh        (rounds, default 5)
#        TMPFS_DIR=/dev/shm DISK_DIR=/var/tmp PLACES="tmpfs disk" SIZES="10 100"
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
setup_program=$build/vorn-setup
pack_program=$build/vorn-pack
runs=${RUNS:-5}
places=${PLACES:-tmpfs disk}
sizes=${SIZES:-10 100}
for tool in "$setup_program" "$pack_program" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool (build the project; install the 'time' package)" >&2; exit 1; }
done

# The directory for a place: a tmpfs mount, or a directory on a disk file
# system. Prints nothing when the place is not there.
place_dir() {
  case $1 in
    tmpfs)
      local dir=${TMPFS_DIR:-/dev/shm}
      [ "$(stat -f -c %T "$dir" 2>/dev/null)" = tmpfs ] && echo "$dir" ;;
    disk)
      local dir=${DISK_DIR:-/var/tmp}
      local type
      type=$(stat -f -c %T "$dir" 2>/dev/null || true)
      [ -n "$type" ] && [ "$type" != tmpfs ] && echo "$dir" ;;
  esac
  return 0
}

work_dirs=()
cleanup() { for dir in "${work_dirs[@]}"; do rm -rf "$dir"; done; }
trap cleanup EXIT

# Prints "size path" lines of regular files from /usr/lib and /usr/bin between
# 256 KiB and 12 MiB, largest first.
candidates() {
  find /usr/lib /usr/bin -xdev -type f -size +256k -size -12M -printf '%s %p\n' 2>/dev/null | sort -rn
}

# Picks about 20 files adding up to at least $1 bytes into $2/src, writes the
# manifest and the tarball. Prints the payload's size and file count.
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

extract_once() {
  local package=$1 dest=$2
  rm -rf "$dest"
  mkdir -p "$dest"
  "$pack_program" extract "$package" "$dest"
}

# Wall-clock seconds of one run of a command; fails with it.
time_once() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s.%N)
  awk "BEGIN{printf \"%.6f\", $end - $start}"
}

# The median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# Peak resident set size in KiB of one install of $1 into $2 with sandbox $3.
peak_memory() {
  install_once "$1" "$2" "$3" /usr/bin/time -v -o "$3/time.txt" >/dev/null 2>&1
  awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$3/time.txt"
}

# Whether $1 <= $2, for the goal notes.
goal_note() { awk "BEGIN{print ($1 <= $2) ? \"met\" : \"missed\"}"; }

printf 'machine: %s, %s processors; %s rounds each\n' \
  "$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)" "$(nproc)" "$runs"
status=0
for place in $places; do
  base=$(place_dir "$place")
  if [ -z "$base" ]; then
    echo "$place: no such place here, skipped (set TMPFS_DIR or DISK_DIR)"
    continue
  fi
  work=$(mktemp -d "$base/vorn-install-bench-XXXXXX")
  work_dirs+=("$work")
  for megabytes in $sizes; do
    dir=$work/p$megabytes
    read -r bytes files < <(make_payload $((megabytes * 1024 * 1024)) "$dir")
    box=$dir/box
    mkdir -p "$box"
    # One untimed run of each side warms the page cache and checks the result.
    install_once "$dir/setup" "$dir/installed" "$box" >/dev/null 2>&1 ||
      { echo "the unattended install failed" >&2; exit 1; }
    untar_once "$dir/payload.tar.gz" "$dir/untarred"
    extract_once "$dir/setup" "$dir/extracted" >/dev/null
    if ! diff -rq "$dir/installed" "$dir/untarred" >/dev/null; then
      echo "installed files differ from the tarball's" >&2
      exit 1
    fi
    installs=() tars=() extracts=()
    for _ in $(seq "$runs"); do
      installs+=("$(time_once install_once "$dir/setup" "$dir/installed" "$box")")
      tars+=("$(time_once untar_once "$dir/payload.tar.gz" "$dir/untarred")")
      extracts+=("$(time_once extract_once "$dir/setup" "$dir/extracted")")
    done
    install_seconds=$(median "${installs[@]}")
    tar_seconds=$(median "${tars[@]}")
    extract_seconds=$(median "${extracts[@]}")
    peak_kib=$(peak_memory "$dir/setup" "$dir/installed" "$box")
    tar_ratio=$(awk "BEGIN{printf \"%.2f\", $install_seconds / $tar_seconds}")
    extract_ratio=$(awk "BEGIN{printf \"%.2f\", $install_seconds / ($extract_seconds + 0.015)}")
    printf '%s, payload %d MB (%d files, %d bytes; package %d bytes)\n' "$place" "$megabytes" "$files" \
      "$bytes" "$(stat -c %s "$dir/setup")"
    printf '  medians: install %.3f s  tar -xzf %.3f s  vorn-pack extract %.3f s\n' "$install_seconds" \
      "$tar_seconds" "$extract_seconds"
    if [ "$megabytes" -ge 100 ]; then
      printf '  install / tar -xzf %s (goal <= 1.0 %s; goal <= 0.3 %s)\n' "$tar_ratio" \
        "$(goal_note "$tar_ratio" 1.0)" "$(goal_note "$tar_ratio" 0.3)"
      printf '  install / (vorn-pack extract + 15 ms) %s (goal <= 1.0 %s)\n' "$extract_ratio" \
        "$(goal_note "$extract_ratio" 1.0)"
    else
      printf '  install / tar -xzf %s; install / (vorn-pack extract + 15 ms) %s\n' "$tar_ratio" "$extract_ratio"
    fi
    printf '  installer peak memory %.1f MB (goal < 16 MB)\n' "$(awk "BEGIN{print $peak_kib / 1024}")"
    [ "$peak_kib" -lt $((16 * 1024)) ] || status=1
    rm -rf "$dir"
  done
done
exit $status
