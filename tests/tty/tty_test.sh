#!/usr/bin/env bash
# The terminal front end driven as a person would: the packed example runs in
# a tmux pane of 80 x 24 cells; keys go in with send-keys (mouse reports as
# the terminal's own SGR bytes), the screen is read with capture-pane. Each
# run checks the texts of every step, the installed files, the exit code and
# that the terminal's modes (stty -g) are the same before and after.
# Usage: tty_test.sh VORN_SETUP VORN_PACK EXAMPLES_DIR
set -uo pipefail
setup_bin=$(realpath "$1") pack_bin=$(realpath "$2") examples=$(realpath "$3")
if ! command -v tmux >/dev/null; then
  echo "SKIPPED: tmux is not installed (scripts/setup.sh installs it)"
  exit 77
fi
work=$(mktemp -d /tmp/vorn-tty.XXXXXX)
sock="$work/tmux.sock"
tm() { tmux -S "$sock" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null
  if [ -n "${VORN_KEEP_TEST_DIR:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
failures=0 passes=0
check() {  # check NAME CONDITION-EXIT-CODE
  if [ "$2" -eq 0 ]; then passes=$((passes + 1)); echo "ok: $1"
  else failures=$((failures + 1)); echo "FAILED: $1"; fi
}

"$pack_bin" build "$examples/hello.toml" -o "$work/hello-setup" --stub "$setup_bin" >"$work/pack.log" 2>&1
check "the example packs" $?

# start NAME [VAR=VALUE...]: the installer in a new pane of its own, in a
# sandbox; the pane's shell records the terminal's modes before and after and
# the exit code, then waits so that the last screen can still be read.
start() {
  local name=$1; shift
  local dir="$work/$name"
  mkdir -p "$dir/home" "$dir/desktop"
  cat >"$dir/run.sh" <<INNER
cd "$dir"
stty -g >stty.before
env -u DISPLAY -u WAYLAND_DISPLAY -u VORN_DISPLAY -u VORN_SCRIPT HOME="$dir/home" VORN_DRIVE_C="$dir/home" \\
  VORN_DESKTOP="$dir/desktop" VORN_DESKTOP_EXPORT=0 VORN_TRACE="$dir/trace.txt" $* "${program:-$work/hello-setup}" 2>stderr.txt
rc=\$?
# The modes first: the test reads them as soon as the exit code is there.
stty -g >stty.after
echo \$rc >rc.tmp && mv rc.tmp rc
exec sleep 600
INNER
  if [ -z "$(tm list-sessions 2>/dev/null)" ]; then
    tm -f /dev/null new-session -d -s "$name" -x "${cols:-80}" -y "${rows:-24}" "bash $dir/run.sh"
  else
    tm new-session -d -s "$name" -x "${cols:-80}" -y "${rows:-24}" "bash $dir/run.sh"
  fi
  tm set-option -t "$name" status off >/dev/null
  [ "$name" = scripted ] || [ -n "${no_wait:-}" ] || wait_text "$name" "${first_text:-Read the license above}"
}
screen() { tm capture-pane -p -t "$1"; }
# wait_text NAME TEXT: up to 10 seconds for TEXT on the screen.
wait_text() {
  for _ in $(seq 100); do screen "$1" | grep -qF -- "$2" && return 0; sleep 0.1; done
  echo "--- screen of $1 (waited for: $2)"; screen "$1"; return 1
}
keys() { local name=$1; shift; for k in "$@"; do tm send-keys -t "$name" "$k"; sleep 0.15; done; }
# click NAME COL ROW [release too]: a left press and release at a cell (1-based), as
# an xterm reports them in SGR mode.
click() { tm send-keys -t "$1" -l $'\e'"[<0;$2;$3M"$'\e'"[<0;$2;$3m"; sleep 0.2; }
# The cell (1-based "COL ROW") where TEXT starts on the screen.
where() {
  screen "$1" | python3 -c '
import sys
t = sys.argv[1]
for n, line in enumerate(sys.stdin.read().split("\n"), 1):
    i = line.find(t)
    if i >= 0:
        print(i + 1, n)
        break
' "$2"
}
click_text() {  # click_text NAME TEXT: clicks the middle of TEXT
  local pos; pos=$(where "$1" "$2")
  [ -n "$pos" ] || { echo "no \"$2\" on the screen of $1"; return 1; }
  set -- "$1" "$2" $pos
  click "$1" $(($3 + ${#2} / 2)) "$4"
}
wait_rc() {  # wait_rc NAME: the exit code, once the installer has ended
  for _ in $(seq 100); do [ -f "$work/$1/rc" ] && { cat "$work/$1/rc"; return 0; }; sleep 0.1; done
  echo timeout
}
# The installer's process id: the child of the pane's shell.
installer_pid() {
  local shell; shell=$(tm display -p -t "$1" '#{pane_pid}')
  for _ in $(seq 50); do
    local kids; kids=$(cat /proc/$shell/task/$shell/children 2>/dev/null)
    [ -n "$kids" ] && { echo $kids | cut -d' ' -f1; return 0; }
    sleep 0.1
  done
}
# The texts drawn in reverse video (the focus on a terminal without colours),
# one line of the screen a line, each run of reverse cells joined.
reverse_runs() {
  tm capture-pane -e -p -t "$1" | python3 -c '
import re, sys
for line in sys.stdin.read().split("\n"):
    rev, out = False, ""
    for m in re.finditer(r"\x1b\[([0-9;]*)m|\x1b[()][0B]|([^\x1b])", line):
        if m.group(2) is not None:
            out += m.group(2) if rev else "\n"
        elif m.group(0).endswith("m"):
            for p in (m.group(1) or "0").split(";"):
                if p in ("0", ""): rev = False
                elif p == "7": rev = True
                elif p == "27": rev = False
    print(" ".join(r for r in out.split("\n") if r.strip()))
'
}
# reach_all NAME LABEL...: Tab (or the key in $step) until each push button
# has had the focus where it can be seen (its label in reverse video); the
# labels never reached are printed.
reach_all() {
  local name=$1; shift
  local -A seen=()
  for _ in $(seq 24); do
    local runs; runs=$(reverse_runs "$name")
    for l in "$@"; do grep -qF -- "$l" <<<"$runs" && seen[$l]=1; done
    [ ${#seen[@]} -eq $# ] && return 0
    keys "$name" "${step:-Tab}"
  done
  for l in "$@"; do [ -n "${seen[$l]:-}" ] || echo "never focused where it shows: $l"; done
  return 1
}
notice_shown() { screen "$1" | grep -qF "The terminal is"; }
same_modes() { cmp -s "$work/$1/stty.before" "$work/$1/stty.after"; }
installed() { [ -f "$work/$1/home/APPS/$2/HELLO.DAT" ] && [ -f "$work/$1/home/APPS/$2/README.TXT" ]; }
tab_to_field() {  # Tab until the terminal's cursor shows (the entry field has the focus)
  for _ in $(seq 12); do
    [ "$(tm display -p -t "$1" '#{cursor_flag}')" = 1 ] && return 0
    keys "$1" Tab
  done
  return 1
}

# 1. The keyboard alone: every step, the field edited, the create question
#    answered Yes, the installation, END.
start kbd TERM=xterm-256color LANG=C.UTF-8
check "keyboard: the licence step shows the licence" $(screen kbd | grep -qF "HELLO WORLD 1.0 LICENCE AGREEMENT"; echo $?)
check "keyboard: the buttons show with their labels" $(screen kbd | grep -q "Cancel.*<<Previous.*Next>>.*Help"; echo $?)
# The focus starts on Cancel, the default button: Enter asks the quit
# question, whose default (No) Enter takes, as the documents tell.
keys kbd Enter
wait_text kbd "Are you sure you want to quit"; check "keyboard: Enter on the first screen asks the quit question" $?
keys kbd Enter
sleep 0.3
check "keyboard: Enter again answers No" $(! screen kbd | grep -qF "Are you sure" && screen kbd | grep -qF "LICENCE AGREEMENT"; echo $?)
keys kbd M-n
wait_text kbd "The licence agreement was accepted"; check "keyboard: Alt+N accepts the licence" $?
tm send-keys -t kbd Escape n
wait_text kbd "Enter or select the path to install to:"; check "keyboard: Escape then N is Alt+N (destination page)" $?
check "keyboard: the destination field shows the default" $(screen kbd | grep -qF 'C:\APPS\HELLO'; echo $?)
tab_to_field kbd; check "keyboard: Tab reaches the entry field, with the cursor in it" $?
keys kbd End BSpace BSpace BSpace BSpace BSpace
tm send-keys -t kbd -l "WÖRLD"; sleep 0.3
wait_text kbd 'C:\APPS\WÖRLD'; check "keyboard: editing and typing (UTF-8 to code page 850) in the field" $?
keys kbd BSpace BSpace BSpace BSpace BSpace W O R L D
keys kbd M-n
wait_text kbd "doesn't exist ! Create it ?"; check "keyboard: Next asks the create question" $?
keys kbd M-y
wait_text kbd 'The program will be installed in [C:\APPS\WORLD\]'; check "keyboard: Yes creates the path" $?
keys kbd M-n
wait_text kbd "The installation completed without error."; check "keyboard: Next installs" $?
check "keyboard: the bar is full" $(screen kbd | grep -q "█\{60,\}"; echo $?)
check "keyboard: END shows" $(screen kbd | grep -qF "END"; echo $?)
installed kbd WORLD; check "keyboard: the files are installed where typed" $?
# END has no mnemonic: Tab until it is the default (focused) push button.
for _ in $(seq 12); do screen kbd | grep -q "» *END *«" && break; keys kbd Tab; done
check "keyboard: Tab reaches END, shown as the default button" $(screen kbd | grep -q "» *END *«"; echo $?)
keys kbd Enter
check "keyboard: END exits with 0" $([ "$(wait_rc kbd)" = 0 ]; echo $?)
same_modes kbd; check "keyboard: the terminal's modes are as before" $?

# 2. The mouse: clicks on Next, into the field, on Browse; the file dialog's
#    drive combo and directory list (a double click), Ok; then the quit
#    question answered No and the wizard walked to its end.
start mouse TERM=xterm LANG=C.UTF-8
click_text mouse "Next>>"
wait_text mouse "The licence agreement was accepted"; check "mouse: a click on Next accepts" $?
click_text mouse "Next>>"
wait_text mouse "Enter or select the path to install to:"; check "mouse: destination page" $?
click_text mouse "Browse"
wait_text mouse "Please, select Installation path"; check "mouse: Browse opens the file dialog" $?
check "mouse: the file dialog shows its drive combo and directory list" \
  $(screen mouse | grep -qF "Drive:" && screen mouse | grep -qF "Directory:" && screen mouse | grep -qF ".."; echo $?)
pos=$(where mouse "home"); set -- $pos
click mouse $(($1 + 1)) $2; click mouse $(($1 + 1)) $2
sleep 0.3
check "mouse: a double click opens a directory" $(! screen mouse | grep -qF "desktop"; echo $?)
# The drive combo: its button drops the list down; a click on C: chooses it.
pos=$(where mouse "Z:"); set -- $pos
row=$2
combo_button=$(screen mouse | sed -n "${row}p" | python3 -c 'import sys; print(sys.stdin.read().index("▼") + 1)')
click mouse "$combo_button" "$row"
sleep 0.3
check "mouse: the drive combo drops its list down" $(screen mouse | sed -n "$((row + 1)),$((row + 4))p" | grep -q "│C: "; echo $?)
pos=$(where mouse "│C: "); set -- $pos
click mouse $(($1 + 2)) $2
sleep 0.3
check "mouse: a click on C: chooses the drive" $(screen mouse | sed -n "${row}p" | grep -q " C: "; echo $?)
click_text mouse "Ok"
wait_text mouse "Enter or select the path to install to:"; check "mouse: Ok closes the file dialog" $?
check "mouse: the field shows the path chosen" $(screen mouse | grep -q ' C:\\ '; echo $?)
click_text mouse "Cancel"
wait_text mouse "Are you sure you want to quit"; check "mouse: Cancel asks the quit question" $?
click_text mouse "No    "
sleep 0.3
check "mouse: No goes back to the wizard" $(! screen mouse | grep -qF "Are you sure"; echo $?)
# Wheel over the message list, then on through the steps.
tm send-keys -t mouse -l $'\e[<64;20;10M'; sleep 0.2
click_text mouse "Next>>"
wait_text mouse "will be installed in"; check "mouse: Next on the destination (it exists: no question)" $?
click_text mouse "Next>>"
wait_text mouse "The installation completed without error."; check "mouse: the installation" $?
installed_root() { [ -f "$work/$1/home/HELLO.DAT" ] && [ -f "$work/$1/home/README.TXT" ]; }
installed_root mouse; check "mouse: the files are installed where the file dialog pointed" $?
click_text mouse "END"
check "mouse: END exits with 0" $([ "$(wait_rc mouse)" = 0 ]; echo $?)
same_modes mouse; check "mouse: the terminal's modes are as before" $?

# 3. The corrupt-file box: the stub alone has no package behind it. Its
#    line is longer than 80 cells in pixels: narrowed, all of it shows.
cp "$setup_bin" "$work/bare-setup"
program="$work/bare-setup" first_text="This program file is corrupt" start corrupt TERM=xterm LANG=C.UTF-8
check "corrupt-file box: its text, broken to fit" $(screen corrupt | grep -qF "Press OK to stop operations"; echo $?)
check "corrupt-file box: no notice at 80 columns" $(! screen corrupt | grep -qF "The terminal is"; echo $?)
# Narrowed to 50 columns its Cancel no longer shows whole: then the notice.
tm resize-window -t corrupt -x 50 -y 14
wait_text corrupt "The terminal is 50x14"; check "corrupt-file box: a label cut short at 50 columns gives the notice" $?
tm resize-window -t corrupt -x 80 -y 24
sleep 0.3
keys corrupt Enter
check "corrupt-file box: OK (Enter) ends with 1" $([ "$(wait_rc corrupt)" = 1 ]; echo $?)
same_modes corrupt; check "corrupt-file box: the terminal's modes are as before" $?

# 4. The quit question answered Yes, in a terminal without colours.
start quit TERM=vt220 LANG=C
# A terminal smaller than the wizard: what fits, and one line saying so.
tm resize-window -t quit -x 60 -y 18
wait_text quit "The terminal is 60x18; this window needs 75x23"; check "small terminal: the notice" $?
check "small terminal: the notice is not cut (the advice left out at 60 columns)" \
  $(screen quit | grep -qE "this window needs 75x23 *$"; echo $?)
# What fits is drawn: the part round the focused button (the view follows it).
check "small terminal: what fits is drawn" $(screen quit | grep -qF "Read the license above and press next"; echo $?)
tm resize-window -t quit -x 80 -y 24
sleep 0.3
check "resized back: the whole wizard, no notice" \
  $(! screen quit | grep -qF "The terminal is" && screen quit | grep -q "Cancel.*<<Previous.*Next>>.*Help"; echo $?)
keys quit M-c
wait_text quit "Are you sure you want to quit"; check "quit (monochrome, no UTF-8): Alt+C asks" $?
keys quit M-y
check "quit: Yes ends with 0" $([ "$(wait_rc quit)" = 0 ]; echo $?)
same_modes quit; check "quit: the terminal's modes are as before" $?
[ ! -d "$work/quit/home/APPS" ]; check "quit: nothing is installed" $?

# 4b. A terminal of 60 x 18, smaller than the wizard (75 x 23): the view
#     follows the focus, so that Tab alone brings every push button into
#     sight with the focus on it; a box that fits shows with no notice.
#     The whole walk with keys only, in a terminal without colours.
cols=60 rows=18 start small TERM=vt220 LANG=C
notice_shown small; check "60x18: the wizard does not fit, and the notice says so" $?
reach_all small "Cancel" "Next>>" "Help"; check "60x18: Tab brings every button of the licence step into sight" $?
keys small M-n
wait_text small "The licence agreement was accepted"; check "60x18: Alt+N goes on" $?
grep -q "key alt+n" "$work/small/trace.txt"; check "60x18: the trace names the Alt+N chord by its letter" $?
keys small M-n
wait_text small "Enter or select the path to install to:"
reach_all small "Cancel" "<<Previous" "Next>>" "Help" "Browse"; check "60x18: every button of the destination step" $?
keys small M-b
wait_text small "Please, select Installation path"; check "60x18: Alt+B opens the file dialog" $?
# Its Cancel is no tab stop: the arrows reach it in the group Ok begins.
reach_all small "Ok" && step=Down reach_all small "Cancel"; check "60x18: every button of the file dialog" $?
keys small Escape
sleep 0.3
keys small M-c
wait_text small "Are you sure you want to quit"; check "60x18: Alt+C asks the quit question" $?
! notice_shown small; check "60x18: no notice for the quit question, which fits" $?
reach_all small "Yes" "No"; check "60x18: both buttons of the quit question" $?
keys small M-n
sleep 0.3
keys small M-n
wait_text small "doesn't exist ! Create it ?"; check "60x18: Next asks the create question" $?
! notice_shown small; check "60x18: no notice for the create question" $?
reach_all small "Yes" "No"; check "60x18: both buttons of the create question" $?
keys small M-y
wait_text small 'The program will be installed in'
keys small M-n
wait_text small "The installation completed without error."; check "60x18: the installation" $?
reach_all small "END"; check "60x18: Tab brings END into sight" $?
keys small Enter
check "60x18: END exits with 0" $([ "$(wait_rc small)" = 0 ]; echo $?)
installed small HELLO; check "60x18: the files are installed" $?
same_modes small; check "60x18: the terminal's modes are as before" $?

# 5. SIGINT and SIGTERM in the middle: the quit question, then its answers.
for sig in INT TERM; do
  name=sig$sig
  start $name TERM=screen LANG=C.UTF-8
  keys $name M-n
  wait_text $name "The licence agreement was accepted"
  pid=$(installer_pid $name)
  kill -$sig $pid
  wait_text $name "Are you sure you want to quit"; check "SIG$sig: asks the quit question" $?
  keys $name M-n
  sleep 0.3
  check "SIG$sig: No goes on" $(! screen $name | grep -qF "Are you sure"; echo $?)
  kill -$sig $pid
  wait_text $name "Are you sure you want to quit"
  keys $name M-y
  check "SIG$sig: Yes ends with 0" $([ "$(wait_rc $name)" = 0 ]; echo $?)
  same_modes $name; check "SIG$sig: the terminal's modes are as before" $?
done

# 6. Stopped (SIGTSTP) the terminal is given back; continued it is taken
#    again and drawn anew. A hang-up ends with 4, a crash with the signal;
#    the terminal's modes are as before either way.
start stop TERM=xterm-256color LANG=C.UTF-8
pid=$(installer_pid stop)
pane_tty=$(tm display -p -t stop '#{pane_tty}')
kill -TSTP $pid; sleep 0.5
[ "$(stty -g <"$pane_tty")" = "$(cat "$work/stop/stty.before")" ]; check "SIGTSTP: the terminal's modes are given back while stopped" $?
kill -CONT $pid; sleep 0.3
[ "$(stty -g <"$pane_tty")" != "$(cat "$work/stop/stty.before")" ]; check "SIGCONT: the terminal is taken again" $?
keys stop M-n
wait_text stop "The licence agreement was accepted"; check "SIGCONT: drawn anew, keys work" $?
kill -HUP $pid
check "SIGHUP: nobody can answer; ends as cancelled (4)" $([ "$(wait_rc stop)" = 4 ]; echo $?)
same_modes stop; check "SIGHUP: the terminal's modes are as before" $?
start crash TERM=xterm LANG=C.UTF-8
kill -SEGV $(installer_pid crash)
check "crash: ends by the signal" $([ "$(wait_rc crash)" = 139 ]; echo $?)
same_modes crash; check "crash: the terminal's modes are as before" $?

# 7. A terminal that cannot be driven is refused, naming the other ways.
no_wait=1 start dumb TERM=dumb
check "TERM=dumb: exit 69" $([ "$(wait_rc dumb)" = 69 ]; echo $?)
grep -q "VORN_DISPLAY=headless" "$work/dumb/stderr.txt" && grep -q "VORN_DISPLAY=sdl" "$work/dumb/stderr.txt"
check "TERM=dumb: the message names the other ways" $?

# 8. Same script, same trace: the bundled example's script on the headless
#    front end and on the terminal front end writes the same events (window
#    positions aside: the terminal places windows in cells).
mkdir -p "$work/headless/home" "$work/headless/desktop" "$work/headless/shots"
(cd "$work/headless/shots" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/headless/home" \
  VORN_DRIVE_C="$work/headless/home" VORN_DESKTOP="$work/headless/desktop" VORN_DESKTOP_EXPORT=0 \
  VORN_DISPLAY=headless VORN_SCRIPT="$examples/hello.script" VORN_TRACE="$work/headless/trace.txt" \
  "$work/hello-setup")
check "same trace: the headless run ends with 0" $?
mkdir -p "$work/scripted/shots"
start scripted TERM=xterm-256color LANG=C.UTF-8 VORN_DISPLAY=tty VORN_SCRIPT="$examples/hello.script"
check "same trace: the terminal run ends with 0" $([ "$(wait_rc scripted)" = 0 ]; echo $?)
same_modes scripted; check "same trace: the terminal's modes are as before" $?
positionless() { awk -F'\t' 'BEGIN { OFS = "\t" } $1 == "dialog" || $1 == "pos" { print $1, $2; next } { print }' "$1"; }
diff <(positionless "$work/headless/trace.txt") <(positionless "$work/scripted/trace.txt") >"$work/trace.diff"
check "same trace: the same events in both" $?
[ -s "$work/trace.diff" ] && head -n 20 "$work/trace.diff"
[ "$(wc -l <"$work/headless/trace.txt")" -gt 20 ]; check "same trace: the trace is not empty" $?

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
