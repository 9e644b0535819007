#!/usr/bin/env bash
# Screenshots of the real window front end, one per wizard step, taken from a
# private X server (what a person sees, not the installer's own surface).
# Usage: scripts/window-shots.sh [OUTPUT_DIR]   (default docs/window)
# Needs a build in build/ (scripts/demo.sh or scripts/test.sh makes one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/window}
mkdir -p "$out"
work=$(mktemp -d /tmp/vorn-shots.XXXXXX)
xvfb=""
app=""
trap '[ -n "$app" ] && kill $app 2>/dev/null; [ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT

for n in $(seq 150 190); do
  [ -e /tmp/.X11-unix/X$n ] && continue
  Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
  export DISPLAY=:$n
  break
done
export SDL_AUDIODRIVER=dummy HOME="$work/home" VORN_DRIVE_C="$work/home" VORN_DESKTOP="$work/store"
export VORN_DESKTOP_EXPORT=0 VORN_TRACE="$work/trace"
mkdir -p "$HOME"
"${VORN_BUILD:-$root/build}/vorn-pack" build "$root/examples/hello.toml" -o "$work/hello-setup" >/dev/null

# Each step is a script line run after a pause long enough for the 500 ms
# timer to draw the bar; the screen is taken during the pause.
cat >"$work/steps" <<'EOF'
licence|click 1
accepted|click 1
destination|click 1
create-question|click 6
ready|click 1
installed|click 1
EOF
script="$work/script"
: >"$script"
while IFS='|' read -r name action; do
  printf 'wait 3000\n%s\n' "$action" >>"$script"
done <"$work/steps"
VORN_DISPLAY=sdl VORN_SCRIPT="$script" "$work/hello-setup" >/dev/null 2>&1 &
app=$!
start=$(date +%s.%N)
k=0
while IFS='|' read -r name action; do
  # The k-th pause runs from about 3k to 3k + 3 seconds after the start.
  sleep "$(awk -v s="$start" -v k="$k" -v n="$(date +%s.%N)" 'BEGIN { d = s + 3 * k + 2 - n; print (d > 0 ? d : 0) }')"
  k=$((k + 1))
  # Each of the installer's windows is a window of its own: the picture
  # covers them all.
  box=$(for id in $(xdotool search --onlyvisible --pid "$app"); do
          xdotool getwindowgeometry --shell "$id" | tr '\n' ' '; echo
        done | awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
                      if (n++ == 0 || v["X"] < x0) x0 = v["X"]; if (n == 1 || v["Y"] < y0) y0 = v["Y"]
                      if (n == 1 || v["X"] + v["WIDTH"] > x1) x1 = v["X"] + v["WIDTH"]
                      if (n == 1 || v["Y"] + v["HEIGHT"] > y1) y1 = v["Y"] + v["HEIGHT"] }
                    END { printf "%dx%d+%d+%d", x1 - x0, y1 - y0, x0, y0 }')
  import -window root -crop "$box" +repage "$out/$name.png"
done <"$work/steps"
wait $app || true
app=""
ls "$out"
