#!/usr/bin/env bash
# The platform's layers, by symbols and by includes:
#  - every platform library calls only into itself and the libraries below
#    it: no symbol a library needs may be defined by a library above it;
#  - no library calls a function that only a private header of another
#    library declares (platform/layers.cmake lists the private headers);
#  - no library defines anything in another library's namespace;
#  - the include check (platform/layers.cmake) passes on the sources, and
#    fails on a tree with each kind of forbidden include planted in it.
# Usage: layers_test.sh ROOT CMAKE dos=LIB gpi=LIB win=LIB stddlg=LIB wp=LIB display=LIB
set -euo pipefail
root=$1 cmake=$2
shift 2
declare -A lib
for arg in "$@"; do lib[${arg%%=*}]=${arg#*=}; done
# Each layer, then the layers it must not reach.
declare -A above=(
  [dos]="gpi win stddlg wp display"
  [gpi]="win stddlg wp display"
  [win]="stddlg wp display"
  [wp]="gpi win stddlg display"
  [stddlg]="wp display"
)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for l in "${!lib[@]}"; do
  nm --defined-only "${lib[$l]}" | awk '$2 ~ /^[TWDBVRtw]$/ && $2 ~ /[A-Z]/ {print $3}' | sort -u >"$tmp/def.$l"
  nm --undefined-only "${lib[$l]}" | awk '{print $2}' | sort -u >"$tmp/und.$l"
done
bad=0
for l in "${!above[@]}"; do
  for up in ${above[$l]}; do
    if comm -12 "$tmp/und.$l" "$tmp/def.$up" | c++filt | sed "s/^/$l calls up into $up: /" | grep .; then bad=1; fi
  done
done
[ $bad -eq 0 ] && echo "no platform library calls up into a layer above it"

# The functions of a library's private headers that none of its public ones
# declares, by namespace and name: no other library may call them.
for l in "${!lib[@]}"; do
  headers=$(sed -n "s/^set(private_$l \(.*\))$/\1/p" "$root/platform/layers.cmake")
  [ -n "$headers" ] || continue
  private=() public=()
  for h in "$root/platform/$l"/*.h; do
    if [[ " $headers " == *" $(basename "$h") "* ]]; then private+=("$h"); else public+=("$h"); fi
  done
  names() {  # NAMESPACE::Name for each function a header declares in its namespace
    for h in "$@"; do
      ns=$(sed -n 's/^namespace \(vorn::[a-z]*\) {.*/\1/p' "$h" | head -n 1)
      [ -n "$ns" ] && grep -ohE '\b[A-Z][A-Za-z0-9]*\(' "$h" | tr -d '(' | sed "s/^/$ns::/"
    done | sort -u
  }
  comm -23 <(names "${private[@]}") <(names "${public[@]}") >"$tmp/private.$l"
  for other in "${!lib[@]}"; do
    [ "$other" = "$l" ] && continue
    c++filt <"$tmp/und.$other" | grep -oE "^vorn::[a-z]+::[A-Za-z0-9]+\(" | tr -d '(' | sort -u |
      comm -12 - "$tmp/private.$l" | sed "s/^/$other calls a private function of $l: /" | grep . && bad=1
  done
done
[ $bad -eq 0 ] && echo "no platform library calls a function of another's private header"

# Namespaces follow folders: every symbol a library defines in a namespace
# below vorn is in one of its own (platform/layers.cmake lists them).
foreign() {  # LAYER ARCHIVE-OR-OBJECT: "LAYER defines NAME" for each symbol outside its namespaces
  local own
  own=" $(sed -n "s/^set(namespaces_$1\( \(.*\)\)\{0,1\})$/\2/p" "$root/platform/layers.cmake") "
  nm --defined-only "$2" | awk '$2 ~ /^[TDBR]$/ {print $3}' | c++filt | sort -u |
    while read -r name; do
      [[ "$name" == vorn::* ]] || continue
      ns=$(sed -n 's/^vorn::\([a-z]*\)::.*/\1/p' <<<"$name")
      [[ "$own" == *" ${ns:-vorn} "* ]] || echo "$1 defines $name, in a namespace not its own"
    done
}
for l in "${!lib[@]}"; do
  foreign "$l" "${lib[$l]}" | grep . && bad=1
done
# ... and the check sees those planted in a drawing-layer object: a window
# manager function, and one in vorn itself.
printf '%s\n' 'namespace vorn::wm { int Planted(int x) { return x + 1; } }' \
  'namespace vorn { int PlantedAtTheTop(int x) { return x + 2; } }' >"$tmp/planted.cpp"
if ${CXX:-c++} -c -o "$tmp/planted.o" "$tmp/planted.cpp"; then
  found=$(foreign gpi "$tmp/planted.o")
  for want in vorn::wm::Planted vorn::PlantedAtTheTop; do
    grep -qF "$want" <<<"$found" || { echo "the namespace check misses $want planted in gpi"; bad=1; }
  done
fi
[ $bad -eq 0 ] && echo "every platform library defines its code in its own namespaces"

# The include check on the sources, then on small trees that each break one
# rule (FILE INCLUDED-HEADER WHAT-THE-CHECK-SAYS; an empty answer: allowed).
"$cmake" -DROOT="$root" -P "$root/platform/layers.cmake" || bad=1
plants=(
  "platform/display/x.cpp|platform/win/wm_core.h|private to platform/win"
  "tests/platform/display/x_test.cpp|platform/win/wm_core.h|private to platform/win"
  "pack/x.cpp|platform/display/tty_render.h|private to platform/display"
  "startup/x.cpp|platform/dos/faults.h|the installer includes only the public headers"
  "wizard/x.h|platform/win/wm.h|the installer includes only the public headers"
  "platform/gpi/x.cpp|platform/win/wm.h|gpi may include only"
  "tests/platform/win/x_test.cpp|platform/win/wm_core.h|"
  "platform/win/x.cpp|platform/gpi/glyphs.h|private to platform/gpi"
  "pack/x.cpp|platform/dos/paths.h|"
  "startup/x.cpp|platform/pmwin.h|"
)
for row in "${plants[@]}"; do
  IFS='|' read -r file header want <<<"$row"
  tree="$tmp/tree"
  rm -rf "$tree" && mkdir -p "$tree/platform" "$tree/$(dirname "$file")"
  cp "$root/platform/layers.cmake" "$tree/platform/"
  echo "#include \"$header\"" >"$tree/$file"
  if out=$("$cmake" -DROOT="$tree" -P "$tree/platform/layers.cmake" 2>&1); then
    [ -z "$want" ] && continue
    echo "the include check lets $file include $header"; bad=1
  elif [ -z "$want" ]; then
    echo "the include check refuses $file including $header:"; echo "$out"; bad=1
  elif ! grep -qF "$want" <<<"$out" || ! grep -qF "$file" <<<"$out"; then
    echo "the include check refuses $file including $header without saying \"$want\":"; echo "$out"; bad=1
  fi
done
[ $bad -eq 0 ] && echo "the include check passes the sources and refuses each planted include"
exit $bad
