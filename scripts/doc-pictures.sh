#!/usr/bin/env bash
# Makes every picture in docs/ from the current build: the headless ones
# (the window system's own surface, the same pixels on every machine) and,
# with --window, the pictures of the real window front end (scripts/window-shots.sh,
# which needs Xvfb).
# Usage: scripts/doc-pictures.sh [--window] [OUTPUT_DIR]   (default docs)
# Needs a build in build/ (or VORN_BUILD=DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
window=0
if [ "${1:-}" = "--window" ]; then window=1; shift; fi
out=$(mkdir -p "${1:-$root/docs}" && cd "${1:-$root/docs}" && pwd)
build=${VORN_BUILD:-$root/build}
work=$(mktemp -d /tmp/vorn-pictures.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

# Every run in a scratch home of its own, headless, nothing exported.
run() {
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" VORN_DRIVE_C="$work/home" VORN_DRIVE_D="$work" \
    VORN_DESKTOP="$work/store" VORN_DESKTOP_EXPORT=0 VORN_DISPLAY=headless "$@" </dev/null >/dev/null 2>&1) || true
}

"$build/vorn-pack" build "$root/examples/hello.toml" -o "$work/hello-setup" --stub "$build/vorn-setup" >/dev/null

# The wizard's destination page: Next past the licence, Next to the page,
# a second for the timer to draw the bar.
printf 'click 1\nclick 1\nwait 1000\nshot %s\nclick 2\nclick 6\n' "$out/screen-wizard-destination.png" >"$work/destination.script"
run VORN_SCRIPT="$work/destination.script" ./hello-setup

# The corrupt-file box, titled with the name the installer was started by.
cp "$work/hello-setup" "$work/damaged"
python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(-55, 2); b = f.read(1)[0]; f.seek(-55, 2); f.write(bytes([b ^ 1]))' "$work/damaged"
printf 'shot %s\nclick 1\n' "$out/screen-message-box.png" >"$work/box.script"
mv "$work/damaged" "$work/hello-setup"
run VORN_SCRIPT="$work/box.script" ./hello-setup

# The drawing calls' sample sheet.
VORN_GFX_SAMPLE="$out/gfx-sample.png" "$build/tests/platform/test_platform" \
  --gtest_filter=GfxSample.SheetRoundTripsThroughPng >/dev/null

if [ "$window" = 1 ]; then VORN_BUILD="$build" bash "$root/scripts/window-shots.sh" "$out/window"; fi
