#!/usr/bin/env bash
# Every platform library calls only into itself and the libraries below it:
# no symbol a library needs may be defined by a library above it.
# Usage: layers_test.sh dos=LIB gpi=LIB win=LIB stddlg=LIB wp=LIB display=LIB
set -euo pipefail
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
exit $bad
