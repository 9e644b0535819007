#!/usr/bin/env bash
# The Debian packages cpack builds (vorn and vorn-dbgsym).
#   lint: lintian reports no error and no warning for either.
#   dpkg: both install into a scratch root (dpkg --root), the installed
#         vorn-pack packs the example behind each installed installer program
#         and the installers run; then dpkg -r and dpkg -P leave nothing.
# Skips (77) when lintian, dpkg or root is missing, and the lint when the
# build has the sanitizers (their runtime is linked, nothing is stripped).
# Usage: package_test.sh lint|dpkg BUILD_DIR EXAMPLES_DIR [SANITIZED]
set -uo pipefail
mode=$1 build=$(realpath "$2") examples=$(realpath "$3") sanitized=${4:-0}
[ "$mode" != lint ] || [ "$sanitized" = 0 ] || { echo "SKIPPED: a sanitizer build is not packaged for shipping"; exit 77; }
for tool in cpack dpkg dpkg-deb; do
  command -v $tool >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
[ "$mode" != lint ] || command -v lintian >/dev/null || { echo "SKIPPED: lintian is not installed (scripts/setup.sh installs it)"; exit 77; }
[ "$mode" != dpkg ] || [ "$(id -u)" = 0 ] || { echo "SKIPPED: dpkg --root needs root"; exit 77; }
work=$(mktemp -d /tmp/vorn-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check NAME EXIT-CODE
  if [ "$2" -eq 0 ]; then echo "ok: $1"; else failures=$((failures + 1)); echo "FAILED: $1"; fi
}

(cd "$build" && cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1
check "cpack builds the packages" $?
main=$(ls "$work"/deb/vorn_*.deb 2>/dev/null) dbg=$(ls "$work"/deb/vorn-dbgsym_*.deb 2>/dev/null)
[ -n "$main" ] && [ -n "$dbg" ] || { cat "$work/cpack.log"; echo "FAILED: no vorn and vorn-dbgsym package"; exit 1; }

if [ "$mode" = lint ]; then
  lintian --tag-display-limit 0 "$main" "$dbg" >"$work/lintian.txt" 2>&1
  rc=$?
  grep -v "running with root privileges" "$work/lintian.txt"
  check "lintian: no error and no warning" $([ $rc = 0 ] && ! grep -q "^[EW]: " "$work/lintian.txt"; echo $?)
  # What the checks stand on: the layout itself.
  dpkg-deb -c "$main" | awk '{print $6}' >"$work/main.txt"
  dpkg-deb -c "$dbg" | awk '{print $6}' >"$work/dbg.txt"
  for path in ./usr/share/doc/vorn/copyright ./usr/share/doc/vorn/changelog.gz ./usr/share/doc/vorn/terminal.md \
              ./usr/share/doc/vorn/screen-wizard-destination.png ./usr/share/doc/vorn/screen-message-box.png \
              ./usr/share/man/man1/vorn-pack.1.gz ./usr/lib/vorn/vorn-setup ./usr/lib/vorn/x86_64/vorn-setup-static; do
    check "the package holds $path" $(grep -qxF "$path" "$work/main.txt"; echo $?)
  done
  check "no debug file in the main package" $(! grep -q "\.debug$" "$work/main.txt"; echo $?)
  # One for vorn-pack and one for each installer program (each architecture's,
  # the static one).
  programs=$(grep -c -E '^\./usr/(bin/vorn-pack|lib/vorn/[^/]+/vorn-setup(-static)?)$' "$work/main.txt")
  check "a debug file by build ID in vorn-dbgsym for each of the $programs programs" \
    $([ "$(grep -c '^\./usr/lib/debug/\.build-id/[0-9a-f][0-9a-f]/[0-9a-f]*\.debug$' "$work/dbg.txt")" = "$programs" ]; echo $?)
  dpkg-deb -e "$main" "$work/control"
  check "no maintainer scripts" $(! ls "$work/control" | grep -qv '^\(control\|md5sums\)$'; echo $?)
  check "Depends names the C library" $(dpkg-deb -f "$main" Depends | grep -q "libc6"; echo $?)
else
  root="$work/root"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
  touch "$root/var/lib/dpkg/status"
  d() { dpkg --root="$root" --log=/dev/null --force-depends --force-not-root "$@" >>"$work/dpkg.log" 2>&1; }
  state() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null; }
  d -i "$main" "$dbg"; check "dpkg -i installs both" $?
  check "vorn is installed" $([ "$(state vorn)" = "ii " ]; echo $?)
  check "vorn-dbgsym is installed" $([ "$(state vorn-dbgsym)" = "ii " ]; echo $?)
  flags=("")
  [ -f "$root/usr/lib/vorn/x86_64/vorn-setup-static" ] && flags+=(--static)
  check "the static installer is installed (not in a sanitizer build)" \
    $([ ${#flags[@]} = 2 ] || [ "$sanitized" = 1 ]; echo $?)
  for flag in "${flags[@]}"; do
    out="$work/hello${flag:+-static}"
    "$root/usr/bin/vorn-pack" build "$examples/hello.toml" -o "$out" $flag >>"$work/pack.log" 2>&1
    check "the installed vorn-pack builds ${flag:-the default}" $?
    stub="$root/usr/lib/vorn/vorn-setup"
    [ -z "$flag" ] || stub="$root/usr/lib/vorn/x86_64/vorn-setup-static"
    check "  with the installed stub in front" $(cmp -s -n "$(stat -c %s "$stub")" "$stub" "$out"; echo $?)
    box="$work/box${flag}"
    mkdir -p "$box/c" "$box/home" "$box/desktop"
    printf 'click 1\nclick 1\nclick 1\nclick 6\nclick 1\nclick 1\n' >"$box/script"
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$box/home" VORN_DISPLAY=headless VORN_SCRIPT="$box/script" \
      VORN_DRIVE_C="$box/c" VORN_DESKTOP="$box/desktop" VORN_DESKTOP_EXPORT=0 XDG_DATA_HOME="$box/home/xdg" \
      "$out" >"$box/out.txt" 2>&1
    check "  and the installer runs" $?
    check "  and installs" $(cmp -s "$box/c/APPS/HELLO/README.TXT" "$examples/README.TXT"; echo $?)
  done
  d -r vorn-dbgsym vorn; check "dpkg -r removes both" $?
  check "nothing of them is left under usr/" $([ -z "$(find "$root/usr" -mindepth 1 2>/dev/null)" ]; echo $?)
  check "vorn is removed" $([ "$(state vorn)" != "ii " ]; echo $?)
  d -P vorn-dbgsym vorn; check "dpkg -P purges both" $?
  check "dpkg knows neither any more" $([ -z "$(state vorn)" ] && [ -z "$(state vorn-dbgsym)" ]; echo $?)
  check "no file list left" $(! ls "$root/var/lib/dpkg/info" | grep -q "^vorn"; echo $?)
fi
[ "$failures" = 0 ] || { echo "--- logs"; cat "$work"/*.log 2>/dev/null | tail -40; exit 1; }
