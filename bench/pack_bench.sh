#!/usr/bin/env bash
# Packing on 1, 4 and all processors, and the packer's peak memory.
#
# Speed: a payload of about 40 real programs and shared libraries (about
# 100 MB) is packed with `vorn-pack build` at level 12, limited with taskset
# to P processors, against its peer on the same processors: libdeflate-gzip
# at the same level over the same files, P files at a time (xargs -P), each
# written to /dev/null. The two run in turn, round after round, and the
# medians are kept. Reports per P the medians, vorn-pack / peer (at most 1.0
# is as fast as the peer) and the speed-up of vorn-pack on P processors over
# vorn-pack on one. Also checks that the package built on P processors is
# the one built on one, byte for byte.
#
# Memory: one file of 1 GiB packed alone, sparse (zeros: the stream is small)
# and from /dev/urandom (it does not compress), with its peak resident set
# size from /usr/bin/time -v against the goal of 1.3 GB. The files are made
# in a temporary directory and removed at the end.
#
# Usage: bench/pack_bench.sh [build-dir]       (default: build)
#        RUNS=5 LEVEL=12 MEGABYTES=100 PROCESSORS="1 4 all" MEMORY="sparse random"
#        WORK_DIR=/var/tmp                     (where the files go; default /tmp)
# The exit status is 1 when a run fails or the packages differ; the goals are
# reported only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
pack_program=$build/vorn-pack
setup_program=$build/vorn-setup
runs=${RUNS:-3}
level=${LEVEL:-12}
megabytes=${MEGABYTES:-100}
processors=${PROCESSORS:-1 4 all}
memory=${MEMORY-sparse random}
for tool in "$pack_program" "$setup_program" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool (build the project; install the 'time' package)" >&2; exit 1; }
done
for tool in libdeflate-gzip taskset; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${WORK_DIR:-/tmp}/vorn-pack-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
all=$(nproc)

# The processor list for taskset: the first N the process may run on.
cpu_list() {
  local n=$1
  [ "$n" = all ] && n=$all
  taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done |
    head -n "$n" | paste -sd,
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

time_once() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s.%N)
  awk "BEGIN{printf \"%.6f\", $end - $start}"
}

# About 40 files from /usr/lib and /usr/bin adding up to $1 MB, with their
# manifest; prints the total and the count.
make_payload() {
  local target=$(($1 * 1024 * 1024)) dir=$work/src total=0 count=0 average=$(($1 * 1024 * 1024 / 40))
  mkdir -p "$dir"
  printf 'Benchmark licence\n' >"$dir/LICENCE.TXT"
  printf 'title = "Pack benchmark"\nintro = "Benchmark payload"\nlicence = "LICENCE.TXT"\ndefault_dir = "\\\\BENCH"\n' \
    >"$dir/manifest.toml"
  while read -r size path; do
    [ "$size" -le $((average * 3 / 2)) ] && [ -r "$path" ] || continue
    count=$((count + 1))
    local name
    name=$(printf 'F%02d_%s' "$count" "$(basename "$path" | tr -c 'A-Za-z0-9._\n-' '_' | cut -c1-60)")
    cp "$path" "$dir/$name"
    printf '\n[[file]]\nsource = "%s"\nname = "%s"\nmtime = 1000000000\n' "$name" "$name" >>"$dir/manifest.toml"
    total=$((total + size))
    [ "$total" -lt "$target" ] || break
  done < <(find /usr/lib /usr/bin -xdev -type f -size +128k -size -12M -printf '%s %p\n' 2>/dev/null | sort -rn)
  echo "$total $count"
}

pack_once() { taskset -c "$1" "$pack_program" build "$work/src/manifest.toml" -o "$2" --stub "$setup_program" --level "$level"; }
peer_once() {
  (cd "$work/src" && find . -name 'F*' -type f -print0 |
    taskset -c "$1" xargs -0 -P "$2" -n 1 sh -c 'exec libdeflate-gzip -'"$level"' -c "$1" >/dev/null' sh)
}

printf 'machine: %s, %s processors; load average %s; %s rounds each\n' \
  "$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)" "$all" "$(cut -d' ' -f1-3 /proc/loadavg)" "$runs"
status=0
if [ -n "$processors" ] && [ "$megabytes" -gt 0 ]; then
  read -r bytes files < <(make_payload "$megabytes")
  printf 'speed: %d files, %d bytes, level %s\n' "$files" "$bytes" "$level"
  pack_once "$(cpu_list 1)" "$work/one.pkg" >/dev/null
  one_seconds=""
  for p in $processors; do
    cpus=$(cpu_list "$p")
    n=$(echo "$cpus" | tr ',' '\n' | wc -l)
    pack_once "$cpus" "$work/p.pkg" >/dev/null
    cmp -s "$work/one.pkg" "$work/p.pkg" || { echo "the package built on $n processors differs" >&2; status=1; }
    packs=() peers=()
    for _ in $(seq "$runs"); do
      packs+=("$(time_once pack_once "$cpus" "$work/p.pkg")")
      peers+=("$(time_once peer_once "$cpus" "$n")")
    done
    pack_seconds=$(median "${packs[@]}")
    peer_seconds=$(median "${peers[@]}")
    [ -n "$one_seconds" ] || [ "$n" -ne 1 ] || one_seconds=$pack_seconds
    speedup=$([ -n "$one_seconds" ] && awk "BEGIN{printf \"%.2f\", $one_seconds / $pack_seconds}" || echo "-")
    printf '  %2d processors: vorn-pack %.3f s  libdeflate-gzip -%s x%d %.3f s  vorn-pack / peer %.2f  speed-up over 1 processor %s\n' \
      "$n" "$pack_seconds" "$level" "$n" "$peer_seconds" "$(awk "BEGIN{print $pack_seconds / $peer_seconds}")" "$speedup"
  done
  rm -rf "$work/src" "$work"/*.pkg
fi

for kind in $memory; do
  mkdir -p "$work/mem"
  printf 'Licence\n' >"$work/mem/LICENCE.TXT"
  case $kind in
    sparse) truncate -s 1G "$work/mem/big.bin" ;;
    random) head -c 1G /dev/urandom >"$work/mem/big.bin" ;;
    *) echo "unknown memory case $kind" >&2; exit 1 ;;
  esac
  printf 'title = "T"\nintro = "I"\nlicence = "LICENCE.TXT"\ndefault_dir = "\\\\BIG"\n[[file]]\nsource = "big.bin"\nmtime = 1000000000\n' \
    >"$work/mem/manifest.toml"
  /usr/bin/time -v -o "$work/mem/time.txt" "$pack_program" build "$work/mem/manifest.toml" -o "$work/mem/big.pkg" \
    --stub "$setup_program" --level "$level" >/dev/null || { echo "packing 1 GiB ($kind) failed" >&2; status=1; }
  kib=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/mem/time.txt")
  seconds=$(awk -F': ' '/Elapsed/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' \
    "$work/mem/time.txt")
  printf 'memory: 1 GiB %s file, package %d bytes: peak %.2f GB in %s s (goal <= 1.3 GB %s)\n' "$kind" \
    "$(stat -c %s "$work/mem/big.pkg" 2>/dev/null || echo 0)" "$(awk "BEGIN{print $kib * 1024 / 1e9}")" "$seconds" \
    "$(awk "BEGIN{print ($kib * 1024 <= 1.3e9) ? \"met\" : \"missed\"}")"
  rm -rf "$work/mem"
done
exit $status
