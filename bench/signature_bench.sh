#!/usr/bin/env bash
# What the signature check costs at start: the same package of SIZE_MB
# (default 1024) megabytes of random data, packed with stored blocks, once
# unsigned and once signed. Each is started headless with a script that
# quits at once, so a run is the CRC check, (for the signed one) the
# signature check, and the wizard's start. The unsigned run is the peer: its
# start-up is the CRC check alone. Runs both in the same session,
# alternating, keeps the best wall time and the largest resident size of
# RUNS runs each, and prints the ratios signed to unsigned (the goal: at
# most 1.2 for both). The signature's chunks are hashed on threads while
# the CRC pass runs, so the time ratio depends on the processors free.
#
# Usage: bench/signature_bench.sh [build-dir]   (default: build)
#        RUNS=5 SIZE_MB=256 bench/signature_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
runs=${RUNS:-3}
size_mb=${SIZE_MB:-1024}
for tool in "$build/vorn-setup" "$build/vorn-pack" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool (build the project; GNU time: scripts/setup.sh)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vorn-signature-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/home" "$work/c"
printf 'Benchmark licence\n' >"$work/src/LICENCE.TXT"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/src/DATA.BIN"
printf 'title = "Signature benchmark"\nintro = "One large file"\nlicence = "LICENCE.TXT"\n' >"$work/src/manifest.toml"
printf "default_dir = '\\\\APPS\\\\TEST'\n[[file]]\nsource = \"DATA.BIN\"\nkind = \"U\"\n" >>"$work/src/manifest.toml"
"$build/vorn-pack" keygen "$work/bench" -W --comment "Benchmark" >/dev/null
"$build/vorn-pack" build "$work/src/manifest.toml" -o "$work/unsigned" --level 0 >/dev/null
"$build/vorn-pack" build "$work/src/manifest.toml" -o "$work/signed" --level 0 --sign "$work/bench.key" >/dev/null
rm "$work/src/DATA.BIN"
printf 'click 2\nclick 6\n' >"$work/script"

# One run: prints "seconds kilobytes"; fails unless the wizard ran and quit.
run() {
  local out
  out=$(cd "$work" && env -i PATH="$PATH" HOME="$work/home" VORN_DISPLAY=headless VORN_SCRIPT="$work/script" \
    VORN_DRIVE_C="$work/c" VORN_DESKTOP="$work/desktop" VORN_DESKTOP_EXPORT=0 XDG_CONFIG_HOME="$work/config" \
    /usr/bin/time -f '%e %M' "$work/$1" 2>&1 >/dev/null | tail -1)
  echo "$out"
}

best_time() { sort -n | head -1; }
most_memory() { sort -n | tail -1; }
cat "$work/unsigned" >/dev/null; cat "$work/signed" >/dev/null  # both in the page cache
declare -a ut um st sm
for _ in $(seq "$runs"); do
  read -r t m < <(run unsigned); ut+=("$t"); um+=("$m")
  read -r t m < <(run signed); st+=("$t"); sm+=("$m")
done
u_time=$(printf '%s\n' "${ut[@]}" | best_time); s_time=$(printf '%s\n' "${st[@]}" | best_time)
u_mem=$(printf '%s\n' "${um[@]}" | most_memory); s_mem=$(printf '%s\n' "${sm[@]}" | most_memory)
echo "package: $size_mb MB of stored data; best of $runs runs each"
echo "unsigned (CRC check alone): ${u_time} s, ${u_mem} KB resident"
echo "signed (CRC + signature):   ${s_time} s, ${s_mem} KB resident"
python3 - "$u_time" "$s_time" "$u_mem" "$s_mem" <<'EOF'
import sys
ut, st, um, sm = map(float, sys.argv[1:])
print(f"time ratio signed/unsigned: {st / max(ut, 0.001):.2f} (goal <= 1.2)")
print(f"memory ratio signed/unsigned: {sm / um:.2f} (goal <= 1.2)")
EOF
