#!/usr/bin/env bash
# The static installer's terminal front end in a root that holds nothing but
# the packed installer and the folders it writes to: a tmux pane of 80 x 24
# runs it under chroot and the keyboard walks the whole wizard (the path
# typed, with a character outside ASCII on the way); the installed files,
# the exit code and the terminal's modes before and after are checked.
# Skips (77) without root, chroot or tmux.
# Usage: static_root_tty.sh VORN_PACK EXAMPLES_DIR
set -uo pipefail
pack_bin=$(realpath "$1") examples=$(realpath "$2")
command -v tmux >/dev/null || { echo "SKIPPED: tmux is not installed (scripts/setup.sh installs it)"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "SKIPPED: chroot needs root"; exit 77; }
chroot_bin=$(command -v chroot) && "$chroot_bin" / /bin/true 2>/dev/null || { echo "SKIPPED: chroot is refused here"; exit 77; }
work=$(mktemp -d /tmp/vorn-static-tty.XXXXXX)
sock="$work/tmux.sock" root="$work/root"
tm() { tmux -S "$sock" "$@"; }
cleanup() { tm kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
check() {  # check NAME EXIT-CODE
  if [ "$2" -eq 0 ]; then echo "ok: $1"; else failures=$((failures + 1)); echo "FAILED: $1"; fi
}
screen() { tm capture-pane -p -t walk; }
wait_text() {
  for _ in $(seq 100); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
  echo "--- screen (waited for: $1)"; screen; return 1
}
keys() { for k in "$@"; do tm send-keys -t walk "$k"; sleep 0.15; done; }

mkdir -p "$root/c" "$root/home" "$root/desktop"
"$pack_bin" build --static "$examples/hello.toml" -o "$root/hello-setup" >"$work/pack.log" 2>&1
check "the example packs with --static" $?
cat >"$work/run.sh" <<INNER
cd "$work"
stty -g >stty.before
env -i TERM=xterm-256color LANG=C.UTF-8 PATH=/ HOME=/home VORN_DRIVE_C=/c VORN_DESKTOP=/desktop \\
  VORN_DESKTOP_EXPORT=0 "$chroot_bin" "$root" /hello-setup 2>stderr.txt
rc=\$?
stty -g >stty.after
echo \$rc >rc.tmp && mv rc.tmp rc
exec sleep 600
INNER
tm -f /dev/null new-session -d -s walk -x 80 -y 24 "bash $work/run.sh"
tm set-option -t walk status off >/dev/null
wait_text "Read the license above"; check "the licence step shows" $?
keys M-n
wait_text "The licence agreement was accepted"; check "Alt+N accepts the licence" $?
tm send-keys -t walk Escape n
wait_text "Enter or select the path to install to:"; check "Escape then N goes on to the destination" $?
for _ in $(seq 12); do [ "$(tm display -p -t walk '#{cursor_flag}')" = 1 ] && break; keys Tab; done
keys End BSpace BSpace BSpace BSpace BSpace
tm send-keys -t walk -l "WÖRLD"; sleep 0.3
wait_text 'C:\APPS\WÖRLD'; check "typing UTF-8 into the field" $?
keys BSpace BSpace BSpace BSpace BSpace W O R L D M-n
wait_text "doesn't exist ! Create it ?"; check "Next asks the create question" $?
keys M-y
wait_text 'The program will be installed in [C:\APPS\WORLD\]'; check "Yes creates the path" $?
keys M-n
wait_text "The installation completed without error."; check "Next installs" $?
for _ in $(seq 12); do screen | grep -q "» *END *«" && break; keys Tab; done
keys Enter
for _ in $(seq 100); do [ -f "$work/rc" ] && break; sleep 0.1; done
check "END exits with 0" $([ "$(cat "$work/rc" 2>/dev/null)" = 0 ]; echo $?)
cmp -s "$work/stty.before" "$work/stty.after"; check "the terminal's modes are as before" $?
cmp -s "$root/c/APPS/WORLD/README.TXT" "$examples/README.TXT"; check "the files are installed where typed" $?
check "nothing on standard error" $([ ! -s "$work/stderr.txt" ]; echo $?)
[ "$failures" = 0 ] || { echo "stderr:"; cat "$work/stderr.txt"; exit 1; }
