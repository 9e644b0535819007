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
# Pieces: a file of text (the text files of /usr/share/doc, decompressed,
# then the headers of /usr/include and the modules of /usr/lib/python3, in
# name order, cut at TEXT_MB MiB) is packed alone, so that vorn-pack
# compresses it in 16 MiB pieces, against libdeflate-gzip at the same level,
# which compresses it in one call over the whole file: the size of
# vorn-pack's stream against the peer's stream (its file less the 18 bytes
# of the gzip header and trailer), and the time of both on one processor
# (medians, in turn), then vorn-pack's time on 4 and all processors against
# the peer's on one (one file gives the peer nothing to spread).
#
# Memory: one file packed alone, sparse (zeros: the stream is small) and
# from /dev/urandom (it does not compress), of each size in MEMORY_MB, with
# one job and with one a processor, with its peak resident set size from
# /usr/bin/time -v against the file's size, against the bound of the file's
# size plus 64 MB a compressing thread, and for 1 GiB against the goal of
# 1.3 GB. The files are made in a temporary directory and removed at the end.
#
# Usage: bench/pack_bench.sh [build-dir]       (default: build)
#        RUNS=5 LEVEL=12 MEGABYTES=100 PROCESSORS="1 4 all" TEXT_MB=128
#        MEMORY="sparse random" MEMORY_MB="64 256 1024" MEMORY_JOBS="1 all"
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
memory_mb=${MEMORY_MB:-64 256 1024}
memory_jobs=${MEMORY_JOBS:-1 all}
text_mb=${TEXT_MB-128}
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

# A manifest in $work/$1 packing the one file $2 found there.
one_file_manifest() {
  printf 'Licence\n' >"$work/$1/LICENCE.TXT"
  printf 'title = "T"\nintro = "I"\nlicence = "LICENCE.TXT"\ndefault_dir = "\\\\BIG"\n[[file]]\nsource = "%s"\nmtime = 1000000000\n' \
    "$2" >"$work/$1/manifest.toml"
}

# The size of the one file's stream in a package built by one_file_manifest.
stream_size() { "$pack_program" list "$1" | awk 'found {print $(NF - 1); exit} /^  name / {found = 1}'; }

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

if [ -n "$text_mb" ] && [ "$text_mb" -gt 0 ]; then
  mkdir -p "$work/text"
  {
    find /usr/share/doc -type f \( -name '*.gz' -o -name '*.txt' -o -name '*.html' -o -name 'copyright' -o -name 'README*' \) \
      -print0 2>/dev/null | sort -z | xargs -0 zcat -f 2>/dev/null
    find /usr/include /usr/lib/python3 -type f \( -name '*.h' -o -name '*.py' \) -print0 2>/dev/null | sort -z |
      xargs -0 cat 2>/dev/null
  } | head -c $((text_mb * 1024 * 1024)) >"$work/text/text.txt" || true
  one_file_manifest text text.txt
  bytes=$(stat -c %s "$work/text/text.txt")
  pieces=$(((bytes + 16 * 1024 * 1024 - 1) / (16 * 1024 * 1024)))
  one=$(cpu_list 1)
  taskset -c "$one" "$pack_program" build "$work/text/manifest.toml" -o "$work/text/one.pkg" --stub "$setup_program" \
    --level "$level" --jobs 1 >/dev/null
  libdeflate-gzip -"$level" -c "$work/text/text.txt" >"$work/text/peer.gz"
  ours=$(stream_size "$work/text/one.pkg")
  peer=$(($(stat -c %s "$work/text/peer.gz") - 18))
  printf 'pieces: a text file of %d bytes (%d pieces of 16 MiB), level %s\n' "$bytes" "$pieces" "$level"
  printf '  stream: vorn-pack %d bytes  libdeflate-gzip -%s (one call) %d bytes  vorn-pack / peer %.5f (%+d bytes, %+.1f a piece)\n' \
    "$ours" "$level" "$peer" "$(awk "BEGIN{print $ours / $peer}")" $((ours - peer)) \
    "$(awk "BEGIN{print ($ours - $peer) / $pieces}")"
  text_pack() { taskset -c "$1" "$pack_program" build "$work/text/manifest.toml" -o "$work/text/p.pkg" \
    --stub "$setup_program" --level "$level" --jobs "$2"; }
  text_peer() { taskset -c "$1" libdeflate-gzip -"$level" -c "$work/text/text.txt" >/dev/null; }
  packs=() peers=()
  for _ in $(seq "$runs"); do
    packs+=("$(time_once text_pack "$one" 1)")
    peers+=("$(time_once text_peer "$one")")
  done
  peer_seconds=$(median "${peers[@]}")
  pack_seconds=$(median "${packs[@]}")
  printf '  1 processor: vorn-pack %.3f s  libdeflate-gzip -%s %.3f s  vorn-pack / peer %.3f\n' "$pack_seconds" "$level" \
    "$peer_seconds" "$(awk "BEGIN{print $pack_seconds / $peer_seconds}")"
  for p in $processors; do
    cpus=$(cpu_list "$p")
    n=$(echo "$cpus" | tr ',' '\n' | wc -l)
    [ "$n" -gt 1 ] || continue
    text_pack "$cpus" "$n" >/dev/null
    cmp -s "$work/text/one.pkg" "$work/text/p.pkg" || { echo "the text package built with $n jobs differs" >&2; status=1; }
    packs=()
    for _ in $(seq "$runs"); do packs+=("$(time_once text_pack "$cpus" "$n")"); done
    pack_seconds=$(median "${packs[@]}")
    printf '  %2d processors: vorn-pack %.3f s  vorn-pack / peer on 1 processor %.3f\n' "$n" "$pack_seconds" \
      "$(awk "BEGIN{print $pack_seconds / $peer_seconds}")"
  done
  rm -rf "$work/text"
fi

for kind in $memory; do
  for mb in $memory_mb; do
    mkdir -p "$work/mem"
    case $kind in
      sparse) truncate -s "${mb}M" "$work/mem/big.bin" ;;
      random) head -c "${mb}M" /dev/urandom >"$work/mem/big.bin" ;;
      *) echo "unknown memory case $kind" >&2; exit 1 ;;
    esac
    one_file_manifest mem big.bin
    bytes=$((mb * 1024 * 1024))
    for jobs in $memory_jobs; do
      [ "$jobs" = all ] && jobs=$all
      # The threads the build starts: one a unit (a piece or a whole file) at most.
      units=$(((bytes + 16 * 1024 * 1024 - 1) / (16 * 1024 * 1024)))
      threads=$((jobs < units ? jobs : units))
      /usr/bin/time -v -o "$work/mem/time.txt" "$pack_program" build "$work/mem/manifest.toml" -o "$work/mem/big.pkg" \
        --stub "$setup_program" --level "$level" --jobs "$jobs" >/dev/null ||
        { echo "packing $mb MiB ($kind) failed" >&2; status=1; }
      kib=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/mem/time.txt")
      seconds=$(awk -F': ' '/Elapsed/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' \
        "$work/mem/time.txt")
      goal=""
      [ "$mb" -ne 1024 ] || goal=$(awk "BEGIN{print ($kib * 1024 <= 1.3e9) ? \"  goal <= 1.3 GB met\" : \"  goal <= 1.3 GB missed\"}")
      printf 'memory: %5d MiB %-6s %2d jobs (%2d threads): package %10d bytes, peak %7.1f MB = %.3f of the file, bound %s%s, %s s\n' \
        "$mb" "$kind" "$jobs" "$threads" "$(stat -c %s "$work/mem/big.pkg" 2>/dev/null || echo 0)" \
        "$(awk "BEGIN{print $kib * 1024 / 1e6}")" "$(awk "BEGIN{print $kib * 1024 / $bytes}")" \
        "$(awk "BEGIN{print ($kib * 1024 <= $bytes + $threads * 64e6) ? \"met\" : \"missed\"}")" "$goal" "$seconds"
    done
    rm -rf "$work/mem"
  done
done
exit $status
