#!/usr/bin/env bash
# Builds the project, packs the example product and runs its installer.
# With a reachable display the installer opens in a window; otherwise (or
# with --headless) it runs on the headless front end with
# examples/hello.script, and out/demo/ receives the trace, a screenshot of
# every step, the installed files (under the demo's own drive C) and the
# desktop folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
headless=0
[ "${1:-}" = "--headless" ] && headless=1
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then headless=1; fi

bash scripts/setup.sh
echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vorn-setup vorn-pack vorn-setup-floor

out="$root/out/demo"
rm -rf "$out"
mkdir -p "$out/drive-c" "$out/home" "$out/desktop-store" "$out/desktop"
echo "== pack examples/hello.toml"
build/vorn-pack build examples/hello.toml -o "$out/hello-setup"

export HOME="$out/home" VORN_DRIVE_C="$out/drive-c" VORN_DESKTOP="$out/desktop-store"
export VORN_DESKTOP_EXPORT="$out/desktop" VORN_TRACE="$out/trace.txt"
status=0
if [ "$headless" = 1 ]; then
  echo "== run headless with examples/hello.script"
  (cd "$out" && VORN_DISPLAY=headless VORN_SCRIPT="$root/examples/hello.script" ./hello-setup) || status=$?
else
  echo "== run in a window (finish the wizard or cancel it to end)"
  (cd "$out" && VORN_DISPLAY=sdl ./hello-setup) || status=$?
  if [ "$status" = 69 ]; then
    # The display named in the environment cannot be reached after all.
    echo "== no window could be opened; running headless with examples/hello.script"
    status=0
    (cd "$out" && VORN_DISPLAY=headless VORN_SCRIPT="$root/examples/hello.script" ./hello-setup) || status=$?
  fi
fi

echo
echo "The installer ended with exit code $status."
echo "  trace:           $out/trace.txt"
shots=$(cd "$out" && ls -1 *.png 2>/dev/null | tr '\n' ' ' || true)
[ -n "$shots" ] && echo "  screenshots:     $out/ ($shots)"
echo "  installed files: $out/drive-c/APPS/HELLO/"
echo "  desktop folder:  $out/desktop/"
exit "$status"
