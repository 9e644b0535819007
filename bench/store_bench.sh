#!/usr/bin/env bash
# The desktop store's cost against its size: the same unattended headless
# install of a package of 10 small files (a folder, nine objects and the
# uninstaller's, shown on
# an export directory) into a sandbox whose desktop store is empty, and into
# one whose store holds 100,000 objects beforehand (1,000 folders of 99
# programs each). Times both sides in the same run, alternating, keeps the
# best of RUNS, and prints the ratio full to empty; the goal is at most 2.
# Fails when an install does not end with exit 0, when the store does not
# hold the objects it held before plus the new ones, or when a temporary is
# left behind.
#
# Usage: bench/store_bench.sh [build-dir]   (default: build)
#        RUNS=5 OBJECTS=200000 bench/store_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
runs=${RUNS:-3}
objects=${OBJECTS:-100000}
for tool in "$build/vorn-setup" "$build/vorn-pack"; do
  [ -x "$tool" ] || { echo "missing $tool (build the project)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vorn-store-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
printf 'Benchmark licence\n' >"$work/src/LICENCE.TXT"
{
  printf 'title = "Store benchmark"\nintro = "Ten small files"\nlicence = "LICENCE.TXT"\n'
  printf "default_dir = '\\\\APPS\\\\TEST'\n"
  kinds=(P T H V D P T H V U)
  for i in 0 1 2 3 4 5 6 7 8 9; do
    head -c 4096 /dev/urandom | base64 >"$work/src/FILE$i.TXT"
    printf '[[file]]\nsource = "FILE%s.TXT"\nkind = "%s"\ntitle = "File %s"\n' "$i" "${kinds[$i]}" "$i"
  done
} >"$work/src/manifest.toml"
"$build/vorn-pack" build "$work/src/manifest.toml" -o "$work/setup" >/dev/null
printf 'click 1\nclick 1\nfill 117 C:\\APPS\\TEST\nclick 1\nclick 1\nclick 1\n' >"$work/script"

# A store of $objects objects in the store's own format (fields escaped as
# the store writes them: a backslash doubled).
awk -v n="$objects" -v export="$work/box/export" 'BEGIN {
  first = 65537
  printf "VORN-DESKTOP\t1\nnext\t%d\n", first + n
  for (i = 0; i < n; i++) {
    f = int(i / 100)
    if (i % 100 == 0)
      printf "object\t%d\tWPFolder\t<WP_DESKTOP>\t<F%d_FOLDER>\tFolder %d\tMINWIN=DESKTOP;OBJECTID=<F%d_FOLDER>;\t%s/Folder %d\t\n", first + i, f, f, f, export, f
    else
      printf "object\t%d\tWPProgram\t<F%d_FOLDER>\t<P%d_SHORTCUT>\tProgram %d\tPROGTYPE=PM;EXENAME=C:\\\\APPS\\\\F%d\\\\P%d.EXE;STARTUPDIR=C:\\\\APPS\\\\F%d\\\\;OBJECTID=<P%d_SHORTCUT>;\t%s/Folder %d/P%d_SHORTCUT.desktop\t\n", first + i, f, i, i, f, i, f, i, export, f, i
  }
  printf "end\t%d\n", n
}' >"$work/objects.full"

# Runs one install with the store given ("" for none); prints its seconds.
run() {
  local store=$1 box="$work/box"
  rm -rf "$box"
  mkdir -p "$box/c/APPS/TEST" "$box/home" "$box/desktop" "$box/export"
  [ -z "$store" ] || cp "$store" "$box/desktop/objects"
  local start end code=0
  start=$(date +%s%N)
  (cd "$box" && env -i PATH="$PATH" HOME="$box/home" VORN_DISPLAY=headless VORN_SCRIPT="$work/script" \
    VORN_DRIVE_C="$box/c" VORN_DESKTOP="$box/desktop" VORN_DESKTOP_EXPORT="$box/export" \
    "$work/setup" >/dev/null 2>&1) || code=$?
  end=$(date +%s%N)
  if [ "$code" != 0 ]; then
    echo "store_bench: the install ended with $code" >&2
    exit 1
  fi
  local before=0 after
  [ -z "$store" ] || before=$(grep -c '^object' "$store")
  after=$(grep -c '^object' "$box/desktop/objects")
  # the folder, nine objects and the object that starts the uninstaller
  if [ "$after" != $((before + 11)) ]; then
    echo "store_bench: the store holds $after objects after the install, not $((before + 11))" >&2
    exit 1
  fi
  if find "$box" -name '*.tmp-*' -o -name '.vorn-*' -o -name '*.~v*' | grep -q .; then
    echo "store_bench: temporary files left behind" >&2
    exit 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

best_empty=999
best_full=999
for _ in $(seq "$runs"); do
  t=$(run "")
  best_empty=$(awk -v a="$t" -v b="$best_empty" 'BEGIN { print (a < b ? a : b) }')
  t=$(run "$work/objects.full")
  best_full=$(awk -v a="$t" -v b="$best_full" 'BEGIN { print (a < b ? a : b) }')
done
printf '%-28s %10s\n' store seconds
printf '%-28s %10s\n' "empty" "$best_empty"
printf '%-28s %10s\n' "$objects objects ($(du -h "$work/objects.full" | cut -f1))" "$best_full"
awk -v a="$best_full" -v b="$best_empty" 'BEGIN { printf "ratio, full store to empty store: %.2f (goal: at most 2)\n", a / b }'
