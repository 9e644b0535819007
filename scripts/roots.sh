#!/usr/bin/env bash
# The Debian 11 root the shipped installer programs are built in, so that
# they ask for glibc 2.28 at most and run on every Linux still in support.
#
#   scripts/roots.sh root
#       makes the root if it is not there yet (debootstrap, a few minutes
#       the first time) and prints its path;
#   scripts/roots.sh stub ARCH OUTDIR GLYPHS [SDL_INCLUDE...]
#       builds the installer program for ARCH (x86_64 or aarch64) in the
#       root from this source tree and puts vorn-setup and vorn-setup.debug
#       in OUTDIR; for x86_64 also vorn-pack and vorn-pack.debug (with
#       VORN_PACK_VERSION as its version), for arm64 also test_inflate, the
#       decoder's tests, to run under emulation. GLYPHS is the main build's
#       glyphs.cpp; SDL_INCLUDE the directories that hold the SDL2 headers
#       (types and constants only: the program loads the library itself).
#
# JOBS (default 4) caps the compiler runs.
#
# The root is kept in $VORN_ROOTS (default ${XDG_CACHE_HOME:-$HOME/.cache}/vorn/roots)
# and made again only when the package list below changes. Needs root
# (debootstrap, chroot) and a Debian mirror ($VORN_MIRROR).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# HOME may be unset (cron, a CI runner): then the account's home.
home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
roots=${VORN_ROOTS:-${XDG_CACHE_HOME:-${home:-/root}/.cache}/vorn/roots}
mirror=${VORN_MIRROR:-http://deb.debian.org/debian}
suite=bullseye
# GCC 10 and the cross compiler for arm64, with glibc 2.31 for both, and
# the libraries the programs (and the decoder's tests) link for both.
packages=g++,make,cmake,ninja-build,pkg-config,libdeflate-dev,libpng-dev,libsodium-dev,libssl-dev,g++-aarch64-linux-gnu
foreign=(libdeflate-dev:arm64 libpng-dev:arm64 libsodium-dev:arm64 libssl-dev:arm64 libgtest-dev:arm64)
stamp="$suite $packages ${foreign[*]} 1"
root=$roots/$suite-amd64

die() { echo "roots.sh: $*" >&2; exit 1; }

# Runs "$@" in the root with its own /proc, in a private mount namespace so
# that no mount outlives the command; where mount namespaces are refused (a
# container), without /proc, which neither apt nor the compilers need.
in_root() {
  local clean=(/usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)
  if [ -z "${VORN_ROOTS_NO_PROC:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
    unshare --mount --propagation private /bin/sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' \
      "$root" "${clean[@]}" "$@"
  else
    chroot "$root" "${clean[@]}" "$@"
  fi
}

ready() { [ -f "$root/.vorn-root" ] && [ "$(cat "$root/.vorn-root")" = "$stamp" ]; }

make_root() {
  ready && return
  [ "$(id -u)" -eq 0 ] || die "making the $suite root needs root (debootstrap)"
  command -v debootstrap >/dev/null || die "debootstrap is not installed (scripts/setup.sh)"
  mkdir -p "$roots"
  # One maker at a time; who waited finds it made.
  exec 8>"$roots/.lock"
  flock 8
  ready && { exec 8>&-; return; }
  local work="$root.tmp.$$"
  rm -rf "$work"
  trap 'rm -rf "$work"' EXIT
  echo "roots.sh: making the $suite root in $root (once)" >&2
  debootstrap --variant=minbase --include="$packages" "$suite" "$work" "$mirror" >"$work.log" 2>&1 ||
    { tail -20 "$work.log" >&2; rm -f "$work.log"; die "debootstrap failed"; }
  rm -f "$work.log"
  rm -rf "$work/var/cache/apt/archives/"*.deb
  local saved=$root
  root=$work
  in_root /bin/sh -c 'dpkg --add-architecture arm64 && apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" && apt-get clean' \
    sh "${foreign[@]}" >"$work.log" 2>&1 || { tail -20 "$work.log" >&2; rm -f "$work.log"; die "apt-get in the root failed"; }
  rm -f "$work.log"
  root=$saved
  echo "$stamp" >"$work/.vorn-root"
  rm -rf "$root"
  mv "$work" "$root"
  trap - EXIT
  exec 8>&-
}

build_stub() {
  local arch=$1 out=$2 glyphs=$3
  shift 3
  local toolchain=
  case $arch in
    x86_64) ;;
    aarch64) toolchain=cmake/aarch64-linux-gnu.cmake ;;
    *) die "no installer program for architecture $arch (x86_64, aarch64)" ;;
  esac
  make_root
  # A work folder in the root per output folder, so that builds of other
  # trees sharing the root do not meet; the lock keeps two runs for the same
  # one apart.
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  local key
  key=$(printf '%s' "$out" | md5sum | cut -c1-12)
  local w=/work/$key
  mkdir -p "$root$w"
  exec 9>"$root$w.lock"
  flock 9
  echo "$out" >"$root$w.out"
  # The work folders of output folders that are gone go too.
  local old
  for old in "$root"/work/*.out; do
    [ -d "$(cat "$old")" ] || rm -rf "${old%.out}" "${old%.out}.lock" "$old"
  done
  # The sources the program is made of, copied in (only what changed, so
  # that the build in the root stays incremental). What changed is told by
  # content, and the copy is stamped now: a file edited while an earlier
  # build ran is older than that build's objects, so a copy keeping its
  # time would never be compiled again.
  local src=$root$w/src
  mkdir -p "$src" "$root$w/include"
  (cd "$here" && find startup package wizard extract desktop platform pack cmake tests/extract -type f) |
    while read -r f; do
      cmp -s "$here/$f" "$src/$f" && continue
      mkdir -p "$(dirname "$src/$f")"
      cp "$here/$f" "$src/$f.new" && mv "$src/$f.new" "$src/$f"
    done
  # A file deleted here goes there too.
  (cd "$src" && find startup package wizard extract desktop platform pack cmake tests/extract -type f) | while read -r f; do
    [ -e "$here/$f" ] || rm -f "$src/$f"
  done
  cmp -s "$glyphs" "$root$w/glyphs.cpp" || cp "$glyphs" "$root$w/glyphs.cpp"
  local sdl=
  if [ $# -gt 0 ]; then
    rm -rf "$root$w/include.new" && mkdir -p "$root$w/include.new"
    # As SDL2/ under one directory: the headers and the multiarch
    # _real_SDL_config.h they include as <SDL2/...>.
    mkdir -p "$root$w/include.new/SDL2"
    for d in "$@"; do
      if [ -f "$d/SDL.h" ]; then cp -rL "$d/." "$root$w/include.new/SDL2/"; fi
      if [ -d "$d/SDL2" ]; then cp -rL "$d/SDL2/." "$root$w/include.new/SDL2/"; fi
    done
    if ! diff -r -q "$root$w/include.new" "$root$w/include" >/dev/null 2>&1; then
      rm -rf "$root$w/include" && mv "$root$w/include.new" "$root$w/include"
    else
      rm -rf "$root$w/include.new"
    fi
    sdl="$w/include/SDL2;$w/include"
  fi
  # With its own processor the root builds vorn-pack too, with the build
  # machine's toml++ and CLI11 headers.
  local packinc=
  if [ "$arch" = x86_64 ] && [ -d /usr/include/toml++ ] && [ -d /usr/include/CLI ]; then
    mkdir -p "$root$w/packinc"
    for d in toml++ CLI; do
      diff -r -q "/usr/include/$d" "$root$w/packinc/$d" >/dev/null 2>&1 ||
        { rm -rf "$root$w/packinc/$d" && cp -rL "/usr/include/$d" "$root$w/packinc/$d"; }
    done
    packinc=$w/packinc
  fi
  local build=$w/build-$arch
  in_root /bin/sh -c '
    set -e
    cmake -S "$5/src/cmake/floor" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVORN_SOURCE_DIR="$5/src" -DVORN_GLYPHS="$5/glyphs.cpp" -DVORN_SDL_INCLUDE="$2" \
      ${3:+-DCMAKE_TOOLCHAIN_FILE=$5/src/$3} -DVORN_PACK_INCLUDE="$6" -DVORN_PACK_VERSION="$7" \
      -DVORN_DATA_DIR="$8" >/dev/null
    cmake --build "$1" -- -j"${4:-4}" | grep -v "^\[" || true
    test -x "$1/vorn-setup"' sh "$build" "$sdl" "$toolchain" "${JOBS:-4}" "$w" "$packinc" "${VORN_PACK_VERSION:-0}" "$here"
  cp "$root$build/vorn-setup" "$out/vorn-setup.new" && mv "$out/vorn-setup.new" "$out/vorn-setup"
  cp "$root$build/vorn-setup.debug" "$out/vorn-setup.debug"
  if [ -x "$root$build/test_inflate" ]; then
    cp "$root$build/test_inflate" "$out/test_inflate.new" && mv "$out/test_inflate.new" "$out/test_inflate"
  fi
  if [ -n "$packinc" ]; then
    cp "$root$build/vorn-pack" "$out/vorn-pack.new" && mv "$out/vorn-pack.new" "$out/vorn-pack"
    cp "$root$build/vorn-pack.debug" "$out/vorn-pack.debug"
  fi
}

case ${1:-} in
  root) make_root; echo "$root" ;;
  stub) [ $# -ge 4 ] || die "usage: roots.sh stub ARCH OUTDIR GLYPHS [SDL_INCLUDE...]"; shift; build_stub "$@" ;;
  *) die "usage: roots.sh root | stub ARCH OUTDIR GLYPHS [SDL_INCLUDE...]" ;;
esac
