#!/usr/bin/env bash
# Makes the headless pictures of docs/ with scripts/doc-pictures.sh from the
# build in $1 and compares each, pixel by pixel, with the one committed in
# $2/docs. A difference names the picture and how many pixels differ, and
# says how to make the pictures anew. Skips (77) without ImageMagick.
set -u
build=$1 source=$2
command -v compare >/dev/null 2>&1 || { echo "ImageMagick's compare is missing"; exit 77; }
fresh=$(mktemp -d /tmp/vorn-pictures-test.XXXXXX)
trap 'rm -rf "$fresh"' EXIT
VORN_BUILD=$build bash "$source/scripts/doc-pictures.sh" "$fresh" || { echo "doc-pictures.sh failed"; exit 1; }
status=0
for picture in screen-wizard-destination.png screen-message-box.png gfx-sample.png; do
  if [ ! -f "$fresh/$picture" ]; then
    echo "$picture: not made"; status=1; continue
  fi
  differ=$(compare -metric AE "$source/docs/$picture" "$fresh/$picture" /dev/null 2>&1)
  if [ "$differ" != "0" ]; then
    echo "$picture: $differ pixels differ from what the build draws (scripts/doc-pictures.sh makes it anew)"
    status=1
  else
    echo "$picture: current"
  fi
done
exit $status
