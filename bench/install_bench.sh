#!/usr/bin/env bash
# Installing against unpacking: packs a payload of real programs and shared
# libraries (about 10 MB and about 100 MB, some 40 files each) with vorn-pack,
# then times an unattended headless install of it against `tar -xzf` of the
# same files as a gzip tarball, against `zstd -dc | tar -x` of them as a
# zstd tarball (zstd's default level), and against `vorn-pack extract` of
# the same package, and measures the installer's peak memory. Each is run
# under taskset on 1, 4 and all processors (the first of those the script
# may run on). The four are run in turn, round after round (not all runs of
# one, then all of the other), and the medians are kept. Everything runs
# twice: in a directory on a tmpfs and in one on disk, both with a warm page
# cache.
#
# The installer decodes the next files on worker threads, as many as the
# processors it may run on (up to 8; VORN_JOBS=N sets it). BEFORE=PATH adds
# a fifth side: the same payload packed behind another installer program
# (an earlier build's vorn-setup, say), run in the same rounds.
#
# Reports for each place, payload and processor count the medians and the
# ratios (below 1.0 the install is the faster)
#   install / tar -xzf                     (goals: <= 1.0; <= 0.15 for 100 MB)
#   install / zstd -dc | tar -x            (goal <= 1.0 for 100 MB on 4 processors and more)
#   install / (vorn-pack extract + 15 ms)  (goal <= 1.0 for 100 MB)
#   install / install with BEFORE's stub   (goal <= 1.0 on one processor)
# and the peak resident set size (goal < 16 MB). The exit status is 1 when a
# run fails or the memory goal is missed; the speed goals are reported only.
#
# Usage: bench/install_bench.sh [build-dir]   (default: build)
#        RUNS=7 bench/install_bench.sh        (rounds, default 5)
#        TMPFS_DIR=/dev/shm DISK_DIR=/var/tmp PLACES="tmpfs disk" SIZES="10 100"
#        PROCESSORS="1 4 all" FILES=40 BEFORE=/path/to/older/vorn-setup
#        VORN_JOBS=N is passed on to the installer as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
setup_program=$build/vorn-setup
pack_program=$build/vorn-pack
runs=${RUNS:-5}
places=${PLACES:-tmpfs disk}
sizes=${SIZES:-10 100}
processors=${PROCESSORS:-1 4 all}
file_count=${FILES:-40}
before_stub=${BEFORE:-}
for tool in "$setup_program" "$pack_program" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool (build the project; install the 'time' package)" >&2; exit 1; }
done
for tool in zstd taskset; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

# The processor list for taskset: the first $1 ("all" for every one) that
# this script may run on.
cpu_list() {
  local n=$1
  [ "$n" = all ] && n=$(nproc)
  taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done |
    head -n "$n" | paste -sd,
}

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

# Picks about $file_count files adding up to at least $1 bytes into $2/src,
# writes the manifest and the two tarballs. Prints the payload's size and
# file count.
make_payload() {
  local target=$1 dir=$2 total=0 count=0 average=$(($1 / file_count))
  mkdir -p "$dir/src"
  printf 'Benchmark licence\n' >"$dir/src/LICENCE.TXT"
  {
    printf 'title = "Install benchmark"\nintro = "Benchmark payload"\n'
    printf 'licence = "LICENCE.TXT"\ndefault_dir = "\\\\BENCH"\n'
  } >"$dir/src/manifest.toml"
  # Files no larger than 1.25 times the average, so that the count stays near $file_count.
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
  (cd "$dir/src" && find . -name 'F*' -type f | sort | tar -cf - -T - | zstd -q -T0 -o "$dir/payload.tar.zst")
  "$pack_program" build "$dir/src/manifest.toml" -o "$dir/setup" --stub "$setup_program" >/dev/null
  if [ -n "$before_stub" ]; then
    "$pack_program" build "$dir/src/manifest.toml" -o "$dir/setup-before" --stub "$before_stub" >/dev/null
  fi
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

unzstd_once() {
  local tarball=$1 dest=$2
  rm -rf "$dest"
  mkdir -p "$dest"
  zstd -dc "$tarball" | tar -x -C "$dest"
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

# time_once of a command on the processors $1, in a command substitution's
# subshell: it sets its own affinity, which the command inherits, and the
# script's own stays as it was.
pinned_time() {
  taskset -pc "$1" "$BASHPID" >/dev/null
  shift
  time_once "$@"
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

printf 'machine: %s, %s processors; %s rounds each; load average %s\n' \
  "$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)" "$(nproc)" "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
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
    unzstd_once "$dir/payload.tar.zst" "$dir/unzstded"
    if ! diff -rq "$dir/installed" "$dir/unzstded" >/dev/null; then
      echo "installed files differ from the zstd tarball's" >&2
      exit 1
    fi
    peak_kib=$(peak_memory "$dir/setup" "$dir/installed" "$box")
    printf '%s, payload %d MB (%d files, %d bytes; package %d bytes)\n' "$place" "$megabytes" "$files" \
      "$bytes" "$(stat -c %s "$dir/setup")"
    printf '  %-10s %9s %9s %11s %9s %8s %8s %10s' processors install 'tar -xzf' 'zstd|tar -x' extract \
      '/tar' '/zstd' '/extract'
    [ -z "$before_stub" ] && printf '\n' || printf ' %9s %8s\n' before '/before'
    for p in $processors; do
      cpus=$(cpu_list "$p")
      n=$(echo "$cpus" | tr ',' '\n' | wc -l)
      installs=() tars=() zstds=() extracts=() befores=()
      for _ in $(seq "$runs"); do
        installs+=("$(pinned_time "$cpus" install_once "$dir/setup" "$dir/installed" "$box")")
        if [ -n "$before_stub" ]; then
          befores+=("$(pinned_time "$cpus" install_once "$dir/setup-before" "$dir/installed" "$box")")
        fi
        tars+=("$(pinned_time "$cpus" untar_once "$dir/payload.tar.gz" "$dir/untarred")")
        zstds+=("$(pinned_time "$cpus" unzstd_once "$dir/payload.tar.zst" "$dir/unzstded")")
        extracts+=("$(pinned_time "$cpus" extract_once "$dir/setup" "$dir/extracted")")
      done
      install_seconds=$(median "${installs[@]}")
      tar_seconds=$(median "${tars[@]}")
      zstd_seconds=$(median "${zstds[@]}")
      extract_seconds=$(median "${extracts[@]}")
      tar_ratio=$(awk "BEGIN{printf \"%.2f\", $install_seconds / $tar_seconds}")
      zstd_ratio=$(awk "BEGIN{printf \"%.2f\", $install_seconds / $zstd_seconds}")
      extract_ratio=$(awk "BEGIN{printf \"%.2f\", $install_seconds / ($extract_seconds + 0.015)}")
      printf '  %-10s %8.3fs %8.3fs %10.3fs %8.3fs %8s %8s %10s' "$n" "$install_seconds" "$tar_seconds" \
        "$zstd_seconds" "$extract_seconds" "$tar_ratio" "$zstd_ratio" "$extract_ratio"
      if [ -n "$before_stub" ]; then
        before_seconds=$(median "${befores[@]}")
        before_ratio=$(awk "BEGIN{printf \"%.2f\", $install_seconds / $before_seconds}")
        printf ' %8.3fs %8s\n' "$before_seconds" "$before_ratio"
      else
        printf '\n'
      fi
      if [ "$megabytes" -ge 100 ]; then
        printf '  %-10s goals: /tar <= 1.0 %s, <= 0.15 %s; /zstd <= 1.0 %s; /extract <= 1.0 %s' "" \
          "$(goal_note "$tar_ratio" 1.0)" "$(goal_note "$tar_ratio" 0.15)" "$(goal_note "$zstd_ratio" 1.0)" \
          "$(goal_note "$extract_ratio" 1.0)"
        [ -n "$before_stub" ] && [ "$n" = 1 ] && printf '; /before <= 1.0 %s' "$(goal_note "$before_ratio" 1.0)"
        printf '\n'
      fi
    done
    printf '  installer peak memory %.1f MB (goal < 16 MB)\n' "$(awk "BEGIN{print $peak_kib / 1024}")"
    [ "$peak_kib" -lt $((16 * 1024)) ] || status=1
    rm -rf "$dir"
  done
done
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
