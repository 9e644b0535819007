#!/usr/bin/env bash
# The installer in a real window on a private X server: a script walks the
# packed example through the wizard; a screenshot of the X screen (not of the
# installer's own surface) must show the panel, text and the green bar; then
# keyboard and mouse events sent to the X server must reach the dialog.
# Usage: gui_test.sh VORN_SETUP VORN_PACK EXAMPLES_DIR
set -uo pipefail
setup_bin=$1 pack_bin=$2 examples=$3
work=$(mktemp -d /tmp/vorn-gui.XXXXXX)
xvfb_pid=""
installer_pid=""
wm_pid=""
cleanup() {
  [ -n "$installer_pid" ] && kill -9 "$installer_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  [ -n "${VORN_KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
failures=0 passes=0
check() {  # check NAME CONDITION-EXIT-CODE
  if [ "$2" -eq 0 ]; then passes=$((passes + 1)); echo "ok: $1"
  else failures=$((failures + 1)); echo "FAILED: $1"; fi
}

# A private X server on the first free display number; -noreset keeps it
# from starting over whenever its last client leaves, as between two runs.
start_x() {
  local n
  unset DISPLAY
  for n in $(seq 91 140); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    if [ -e /tmp/.X11-unix/X$n ]; then
      # The socket comes before the server answers: wait until it does.
      for _ in $(seq 100); do DISPLAY=:$n xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
      export DISPLAY=:$n
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null; xvfb_pid=""
  done
  return 1
}
# Before each part: a server that no longer answers is reported with its
# log and replaced, so that one lost server does not fail every later check.
x_answers() {
  timeout 10 xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
  echo "the X server at $DISPLAY no longer answers; its log:"
  cat "$work/xvfb.log"
  kill "$xvfb_pid" 2>/dev/null; xvfb_pid=""
  start_x
}
start_x || { echo "FAILED: no X server could be started"; exit 1; }
# The D-Bus processes started for this display (an earlier run's bus on the
# same display number may still be there: only those started since count).
bus_pids() { pgrep -x dbus-daemon; pgrep -x dbus-launch; }
bus_processes() {
  for p in $(bus_pids); do
    grep -qxF "$p" <<<"$buses_before" && continue
    tr '\0' '\n' </proc/$p/environ 2>/dev/null | grep -qx "DISPLAY=$DISPLAY" && echo "$p"
  done
}
buses_before=$(bus_pids)
unset WAYLAND_DISPLAY VORN_DISPLAY
export SDL_AUDIODRIVER=dummy
# In a sanitizer build, the X client libraries that SDL loads and unloads at
# run time leave allocations that LeakSanitizer can no longer attribute; leaks
# of our own code are caught by the headless tests, which run the same code.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# Every run installs into a sandbox of its own.
sandbox() {
  local dir=$1
  mkdir -p "$dir/home" "$dir/desktop"
  export HOME="$dir/home" VORN_DRIVE_C="$dir/home" VORN_DESKTOP="$dir/desktop" VORN_DESKTOP_EXPORT=0
}
"$pack_bin" build "$examples/hello.toml" -o "$work/hello-setup" --stub "$setup_bin" >"$work/pack.log" 2>&1
check "the example packs" $?

wait_for_trace() {  # wait_for_trace FILE PATTERN: up to 30 seconds
  for _ in $(seq 300); do grep -q -P "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
# window_id NAME PID: the visible window of that name that the process PID
# owns, once the same one is found twice in a row 0.2 s apart (up to 30
# seconds). The owner matters: a window of an installer that has just ended
# lives on until the X server has seen its client go, which a loaded machine
# may not yet have done when the next run starts.
window_id() {
  local id last=""
  for _ in $(seq 150); do
    id=$(xdotool search --all --onlyvisible --pid "$2" --name "$1" 2>/dev/null | head -n 1)
    if [ -n "$id" ] && [ "$id" = "$last" ] && xwininfo -id "$id" </dev/null >/dev/null 2>&1; then
      echo "$id"
      return 0
    fi
    last=$id
    sleep 0.2
  done
  return 1
}
# Waits up to 30 seconds for the installer to end and gives its exit code;
# one that does not end is killed (code 124), so that a test never hangs.
finish() {  # finish PID
  for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then kill -9 "$1" 2>/dev/null; wait "$1" 2>/dev/null; return 124; fi
  wait "$1"
}
# open_window RUN CHECK: the installer without a script, in a sandbox of
# its own, checked to open its window; sets trace, installer_pid and wid.
# When no window opens it tells why (whether the installer still runs, its
# windows, what it said, the trace's end), ends it and returns 1.
open_window() {
  sandbox "$work/$1"
  trace="$work/$1/trace"
  VORN_TRACE="$trace" "$work/hello-setup" >"$work/$1/out" 2>&1 &
  installer_pid=$!
  wid=$(window_id "Vorn installer" "$installer_pid")
  check "$2" $?
  [ -n "$wid" ] && return 0
  kill -0 "$installer_pid" 2>/dev/null && echo "the installer still runs" || echo "the installer has ended"
  for w in $(xdotool search --pid "$installer_pid" 2>/dev/null); do
    xwininfo -id "$w" </dev/null 2>/dev/null | grep -E "xwininfo|Map State"; xprop -id "$w" WM_STATE </dev/null 2>/dev/null
  done
  cat "$work/$1/out"
  tail -n 5 "$trace" 2>/dev/null
  kill -9 "$installer_pid" 2>/dev/null; installer_pid=""
  return 1
}
# Counts the pixels of one colour in a PNG region.
count_colour() {  # count_colour PNG COLOUR(#RRGGBB)
  convert "$1" -depth 8 txt:- | grep -c -i "$2"
}

# 1. A script drives the real window to the end of the wizard.
sandbox "$work/run1"
cat >"$work/walk.script" <<'EOF'
wait 4000
click 1
click 1
fill 117 C:\APPS\HELLO
click 1
click 6
click 1
click 1
EOF
VORN_DISPLAY=sdl VORN_SCRIPT="$work/walk.script" VORN_TRACE="$work/run1/trace" "$work/hello-setup" \
  >"$work/run1/out" 2>&1 &
installer_pid=$!
wid=$(window_id "Vorn installer" "$installer_pid")
check "a window opens" $?
sleep 2
import -window root "$work/screen.png" 2>/dev/null
geometry=$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)
eval "$geometry"
finish "$installer_pid"; rc=$?; installer_pid=""
check "the scripted walk ends with exit code 0 (was $rc)" $((rc != 0))
[ -f "$work/run1/home/APPS/HELLO/README.TXT" ]
check "the files are installed" $?
check "the window has the wizard's size (${WIDTH:-?}x${HEIGHT:-?})" $(( ${WIDTH:-0} != 448 || ${HEIGHT:-0} < 312 ))
convert "$work/screen.png" -crop "${WIDTH:-1}x${HEIGHT:-1}+${X:-0}+${Y:-0}" +repage "$work/wizard.png" 2>/dev/null
green=$(count_colour "$work/wizard.png" '#00FF00' || true)
panel=$(count_colour "$work/wizard.png" '#CCCCCC' || true)
black=$(count_colour "$work/wizard.png" '#000000' || true)
check "the X screen shows the green bar ($green pixels)" $(( green < 200 ))
check "the X screen shows the grey panel ($panel pixels)" $(( panel < 20000 ))
check "the X screen shows text ($black dark pixels)" $(( black < 300 ))
mkdir -p "${VORN_GUI_SHOTS:-$work/shots}"
cp "$work/wizard.png" "${VORN_GUI_SHOTS:-$work/shots}/licence.png"

# 2. A person's keyboard and mouse, through the X server.
x_answers
if open_window run2 "the window opens without a script"; then
  # Pixels go to the X server as they are: no OpenGL driver is loaded for a
  # texture to copy them through (on this server a software one of ~90 MB).
  ! grep -q -E '/libGL[^/]*\.so' "/proc/$installer_pid/maps" 2>/dev/null
  check "the window front end loads no OpenGL library on X11" $?
  eval "$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)"
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  sleep 0.5
  # The first focus is on Cancel; Tab moves it past the disabled Previous to
  # Next, and Enter presses the focused button.
  xdotool key Tab
  sleep 0.3
  xdotool key Return
  wait_for_trace "$trace" '^list\t100\t101\tThe licence agreement was accepted'
  check "Tab then Enter presses Next" $?
  # A click on Next (its centre: 139 x 14 dialog units from the lower left).
  xdotool mousemove --window "$wid" 278 $(( ${HEIGHT:-334} - 1 - 28 )) click 1
  wait_for_trace "$trace" '^show\t100\t117'
  check "a click on Next shows the destination page" $?
  # Each top-level window has its own host window: dragging the title bar
  # moves the wizard's host window on the X screen by as much as the pointer.
  where() {  # where WINDOW: "X Y WIDTH HEIGHT" on the X screen
    xwininfo -id "$1" 2>/dev/null </dev/null |
      awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF}
           END {print x, y, w, h}'
  }
  read -r x0 y0 w0 h0 <<<"$(where "$wid")"
  xdotool mousemove $((x0 + 200)) $((y0 + 8)) mousedown 1
  sleep 0.2
  for _ in 1 2 3 4 5 6; do xdotool mousemove_relative -- 10 -5; sleep 0.1; done
  sleep 0.3
  xdotool mouseup 1
  sleep 0.3
  read -r x1 y1 w1 h1 <<<"$(where "$wid")"
  check "dragging the title bar moves the host window with the pointer ($x0,$y0 to $x1,$y1)" \
    $(( x1 != x0 + 60 || y1 != y0 - 30 || w1 != w0 || h1 != h0 ))
  grep -q -P '^pos\t100\t' "$trace"
  check "the drag moved the wizard" $?
  # Escape asks the quit question, in a window of its own over the wizard's,
  # which neither moves nor changes size; Alt+Y answers Yes and the wizard ends.
  xdotool key Escape
  wait_for_trace "$trace" '^dialog\t5003\t'
  check "Escape asks the quit question" $?
  sleep 0.5
  read -r x2 y2 w2 h2 <<<"$(where "$wid")"
  check "the wizard's host window stays as it was ($x1,$y1 ${w1}x$h1, now $x2,$y2 ${w2}x$h2)" \
    $(( x2 != x1 || y2 != y1 || w2 != w1 || h2 != h1 ))
  box=$(xdotool search --onlyvisible --pid "$installer_pid" 2>/dev/null | grep -v -x "$wid" | head -n 1)
  [ -n "$box" ]
  check "the question has a host window of its own" $?
  owner=$(xprop -id "${box:-0}" WM_TRANSIENT_FOR 2>/dev/null | awk '{print $NF}')
  check "the question's window is owned by the wizard's ($owner)" $(( ${owner:-0} != wid ))
  sleep 0.3
  xdotool key alt+y
  finish "$installer_pid"; rc=$?; installer_pid=""
  check "Alt+Y answers Yes and the installer ends with 0 (was $rc)" $((rc != 0))
fi

# 3. Minimise and restore, under a window manager (without key bindings of
# its own, so that every key reaches the installer): once with the frame's
# minimise button (the platform minimises the frame, the desktop brings its
# window back), once by the desktop alone. Each time the wizard must be
# drawn again, not left blank.
x_answers
if command -v openbox >/dev/null; then
  cat >"$work/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard></keyboard><mouse></mouse></openbox_config>
XML
  openbox --config-file "$work/openbox.xml" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id #" && break; sleep 0.1; done
  if open_window run3 "the window opens under a window manager"; then
    xdotool windowactivate --sync "$wid" 2>/dev/null
    sleep 0.5
    # The waits are long for a loaded machine (the sanitizer build answers
    # slowly); they end as soon as the state is there.
    iconic() {  # iconic WINDOW: waits up to 20 seconds for the desktop to minimise it
      for _ in $(seq 200); do xprop -id "$1" WM_STATE 2>/dev/null | grep -q Iconic && return 0; sleep 0.1; done
      return 1
    }
    shows_wizard() {  # shows_wizard WINDOW NAME: the panel and the bar on the X screen
      local g
      for _ in $(seq 200); do xwininfo -id "$1" 2>/dev/null </dev/null | grep -q IsViewable && break; sleep 0.1; done
      sleep 0.5
      g=$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)
      eval "$g"
      import -window root "$work/$2.png" 2>/dev/null
      convert "$work/$2.png" -crop "${WIDTH:-1}x${HEIGHT:-1}+${X:-0}+${Y:-0}" +repage "$work/$2-wizard.png" 2>/dev/null
      local panel green
      panel=$(count_colour "$work/$2-wizard.png" '#CCCCCC' || true)
      green=$(count_colour "$work/$2-wizard.png" '#00FF00' || true)
      echo "$panel grey, $green green pixels"
      [ "${panel:-0}" -ge 20000 ] && [ "${green:-0}" -ge 200 ]
    }
    seen=$(shows_wizard "$wid" before)
    check "under the window manager the wizard is drawn ($seen)" $?
    # The minimise button sits at the right end of the title bar.
    eval "$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)"
    xdotool mousemove --window "$wid" $(( ${WIDTH:-448} - 8 )) 8 click 1
    iconic "$wid"
    check "the minimise button minimises the host window" $?
    xdotool windowactivate "$wid" 2>/dev/null
    seen=$(shows_wizard "$wid" restored-platform)
    check "restored by the desktop, the minimised wizard is drawn again ($seen)" $?
    xdotool windowminimize "$wid" 2>/dev/null
    iconic "$wid"
    check "the desktop minimises the host window" $?
    xdotool windowactivate "$wid" 2>/dev/null
    seen=$(shows_wizard "$wid" restored-desktop)
    check "restored by the desktop, the wizard is drawn again ($seen)" $?
    xdotool windowactivate --sync "$wid" 2>/dev/null
    xdotool key Escape
    wait_for_trace "$trace" '^dialog\t5003\t'
    sleep 0.3
    xdotool key alt+y
    finish "$installer_pid"; rc=$?; installer_pid=""
    check "the installer ends with 0 (was $rc)" $((rc != 0))
  fi
  # 4. Alt+N as a person presses it, through the X server: SDL delivers the
  # key and types its letter as text too, and each press must act once.
  # Every key the installer takes is an `input` event in the trace.
  x_answers
  if open_window run4 "the window opens for the keyboard"; then
    xdotool windowactivate --sync "$wid" 2>/dev/null
    sleep 0.5
    # What the installer took from the keyboard in the wizard: keys and typed
    # text, the Alt key itself (VK_ALT, 11) aside.
    presses() { grep -c -P '^input\t100\t\d+\t(key (?!11$)|type )' "$trace"; }
    xdotool key alt+n
    wait_for_trace "$trace" '^list\t100\t101\tThe licence agreement was accepted'
    check "Alt+N accepts the licence" $?
    sleep 1
    n=$(presses)
    check "one Alt+N is one key the installer takes ($n)" $((n != 1))
    [ "$n" = 1 ] || grep -P '^input\t' "$trace"
    ! grep -q -P '^show\t100\t117' "$trace"
    check "one Alt+N does not also show the destination page" $?
    xdotool key alt+n
    wait_for_trace "$trace" '^show\t100\t117'
    check "the second Alt+N shows the destination page" $?
    xdotool key alt+n
    wait_for_trace "$trace" '^dialog\t5003\t'
    check "the third Alt+N asks the create question" $?
    sleep 1
    ! grep -q -P '^dismiss\t5003\t' "$trace"
    check "the create question waits for its answer (no No at once)" $?
    n=$(presses)
    check "three Alt+N, three keys the installer takes ($n)" $((n != 3))
    xdotool key alt+y
    wait_for_trace "$trace" '^dismiss\t5003\t1'
    check "Alt+Y answers Yes" $?
    # Escape asks the quit question. A key pressed while the host window is
    # still taking the focus back from the closed question can be lost: the
    # press is repeated until the wizard has taken one (its input event), never
    # once it has, so that a slow question is not answered by a second Escape.
    escapes() { grep -c -P '^input\t100\t\d+\tkey (esc|15)$' "$trace"; }
    for _ in 1 2 3; do
      xdotool key Escape
      for _ in $(seq 50); do [ "$(escapes)" -ge 1 ] && break; sleep 0.1; done
      [ "$(escapes)" -ge 1 ] && break
    done
    for _ in $(seq 300); do [ "$(grep -c -P '^dialog\t5003\t' "$trace")" -ge 2 ] && break; sleep 0.1; done
    xdotool key alt+y
    finish "$installer_pid"; rc=$?; installer_pid=""
    check "the keyboard run ends with 0 (was $rc)" $((rc != 0))
  fi
else
  echo "SKIPPED: minimise and restore: no window manager (openbox) is installed"
fi

# 5. No session bus: SDL must not have one launched (dbus-launch --autolaunch
# starts a message bus that outlives the installer wherever dbus-x11 is
# installed). Afterwards no D-Bus process started during this test (by this
# run or an earlier one without a bus) may run on this X display.
x_answers
if command -v dbus-launch >/dev/null; then
  saved_bus=${DBUS_SESSION_BUS_ADDRESS-unset} saved_runtime=${XDG_RUNTIME_DIR-unset}
  unset XDG_RUNTIME_DIR
  # The address unset, and naming only the autolaunch transport.
  for address in unset "autolaunch:"; do
    if [ "$address" = unset ]; then unset DBUS_SESSION_BUS_ADDRESS; else export DBUS_SESSION_BUS_ADDRESS="$address"; fi
    open_window "run5-${address%:}" "the window opens with the bus address \"$address\"" || continue
    xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
    sleep 0.5
    xdotool key Escape
    wait_for_trace "$trace" '^dialog\t5003\t'
    sleep 0.3
    xdotool key alt+y
    finish "$installer_pid"; rc=$?; installer_pid=""
    check "bus address \"$address\": the installer ends with 0 (was $rc)" $((rc != 0))
    sleep 0.5
    left=$(bus_processes | tr '\n' ' ' | sed 's/ $//')
    check "bus address \"$address\": no message bus outlives the installer${left:+ (left: $left)}" \
      $([ -z "$left" ]; echo $?)
    [ -n "$left" ] && kill $left 2>/dev/null
  done
  if [ "$saved_bus" = unset ]; then unset DBUS_SESSION_BUS_ADDRESS; else export DBUS_SESSION_BUS_ADDRESS="$saved_bus"; fi
  [ "$saved_runtime" = unset ] || export XDG_RUNTIME_DIR="$saved_runtime"
else
  echo "SKIPPED: no session bus: dbus-launch (dbus-x11) is not installed"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
