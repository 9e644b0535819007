#!/usr/bin/env bash
# The installer without a window: it names no SDL library (SDL2 is opened at
# run time), and when no window system answers or SDL2 cannot be loaded it
# says why in one line of its own and goes on with the script, or ends with
# 69 when there is none.
# Usage: fallback_test.sh VORN_SETUP VORN_PACK EXAMPLES_DIR
set -uo pipefail
setup_bin=$1 pack_bin=$2 examples=$3
work=$(mktemp -d /tmp/vorn-fallback.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0
check() {  # check NAME CONDITION-EXIT-CODE
  if [ "$2" -eq 0 ]; then passes=$((passes + 1)); echo "ok: $1"
  else failures=$((failures + 1)); echo "FAILED: $1"; fi
}
skip() { echo "SKIPPED: $1"; }

! nm -D --undefined-only "$setup_bin" | grep -q SDL
check "the installer program takes no symbol from SDL" $?
! readelf -d "$setup_bin" | grep NEEDED | grep -q -i sdl
check "the installer program names no SDL library" $?

"$pack_bin" build "$examples/hello.toml" -o "$work/hello-setup" --stub "$setup_bin" >"$work/pack.log" 2>&1
check "the example packs" $?
mkdir -p "$work/home" "$work/desktop"
export HOME="$work/home" VORN_DRIVE_C="$work/home" VORN_DESKTOP="$work/desktop" VORN_DESKTOP_EXPORT=0
export SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
unset VORN_DISPLAY VORN_TRACE SDL_VIDEODRIVER
printf 'click 2\nclick 6\n' >"$work/quit.script"

# A display number nobody serves.
free=""
for n in $(seq 400 460); do
  [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { free=$n; break; }
done

# run NAME EXPECTED-CODE LINE-PATTERN [ENV...]: the installer, with standard
# input from /dev/null, must end with the code and say exactly one line.
# With `via`, the installer is started through that command; `said` names
# the line in the check.
run() {
  local name=$1 code=$2 pattern=$3
  shift 3
  ${via:-} env "$@" "$work/hello-setup" </dev/null >"$work/out" 2>"$work/err"
  local rc=$?
  check "$name: exit code $code (was $rc)" $((rc != code))
  local lines
  lines=$(wc -l <"$work/err")
  grep -q -E "$pattern" "$work/err"
  check "$name: ${said:-one line of its own} ($lines: $(head -c 300 "$work/err" | tr '\n' '|'))" \
    $(( $? != 0 || lines != 1 ))
}

# Each row: name, exit code, the line, the environment.
run "no X server at the display, a script" 0 \
  "^vorn: no window: no window system answers at DISPLAY=:$free .*; following the script without one$" \
  -u WAYLAND_DISPLAY DISPLAY=:$free VORN_SCRIPT="$work/quit.script"
run "no X server at the display, no script" 69 \
  "^vorn: no window: no window system answers at DISPLAY=:$free .*; set VORN_DISPLAY=headless" \
  -u WAYLAND_DISPLAY DISPLAY=:$free
run "no Wayland compositor and no XDG_RUNTIME_DIR, a script" 0 \
  "^vorn: no window: no window system answers at WAYLAND_DISPLAY=vorn-none" \
  -u DISPLAY -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=vorn-none VORN_SCRIPT="$work/quit.script"
run "the window front end asked for by name, no X server" 69 \
  "^vorn: the window front end \(VORN_DISPLAY=sdl\) cannot be opened: no window system answers at DISPLAY=:$free" \
  -u WAYLAND_DISPLAY DISPLAY=:$free VORN_DISPLAY=sdl VORN_SCRIPT="$work/quit.script"

# SDL2 hidden from the loader: in a mount namespace of its own, the library's
# file is covered by /dev/null, so that dlopen fails as on a machine without
# it. Needs root (or user namespaces) and unshare.
lib=$(ldconfig -p 2>/dev/null | awk '/libSDL2-2\.0\.so\.0 .*x86-64/ { print $NF; exit }')
lib=${lib:+$(readlink -f "$lib")}
if [ -z "$lib" ]; then
  skip "libSDL2-2.0.so.0 is not installed here: nothing to hide"
elif ! command -v unshare >/dev/null || ! unshare -m true 2>/dev/null; then
  skip "no mount namespace can be made here (unshare -m needs root)"
else
  hidden() { unshare -m sh -c 'mount --bind /dev/null "$0" && exec "$@"' "$lib" "$@"; }
  hidden_run() { via=hidden said="one line naming the library" run "$@"; }  # as run, in the namespace
  hidden_run "SDL2 hidden, a script" 0 \
    "^vorn: no window: libSDL2-2\.0\.so\.0 cannot be loaded \(Debian: libsdl2-2\.0-0\): .*; following the script without one$" \
    DISPLAY=:$free VORN_SCRIPT="$work/quit.script"
  hidden_run "SDL2 hidden, no script" 69 \
    "^vorn: no window: libSDL2-2\.0\.so\.0 cannot be loaded \(Debian: libsdl2-2\.0-0\)" DISPLAY=:$free
  hidden_run "SDL2 hidden, the window front end asked for by name" 69 \
    "^vorn: the window front end \(VORN_DISPLAY=sdl\) cannot be opened: libSDL2-2\.0\.so\.0 cannot be loaded" \
    DISPLAY=:$free VORN_DISPLAY=sdl VORN_SCRIPT="$work/quit.script"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
