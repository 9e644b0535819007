#!/usr/bin/env bash
# Installs every Debian 12 package the project needs. Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libdeflate-dev zlib1g-dev
  libsdl2-dev
  libfreetype-dev fonts-dejavu-core
  libpng-dev
  libtomlplusplus-dev libcli11-dev
  clang libclang-rt-14-dev
  xvfb xdotool x11-apps x11-utils openbox imagemagick tmux
  dbus-x11
  python3
  time
  lintian
  libsodium-dev minisign libssl-dev
  # The Debian 11 root the shipped programs are built in (scripts/roots.sh
  # makes it from the build, once; it is cached) and arm64 under emulation.
  debootstrap qemu-user-static
  # Peers of the install and packing benchmarks.
  zstd libdeflate-tools
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
