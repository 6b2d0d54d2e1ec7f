#!/usr/bin/env bash
# Installs every package that building, running and testing Zarnfeld needs on Debian.
# Run as root or as a user with sudo. Packages already present are left alone.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-qpa-plugins
  libblkid-dev libarchive-dev libarchive-tools zlib1g-dev libzstd-dev qemu-utils
  libcryptsetup-dev libssl-dev cryptsetup-bin lvm2 python3-cryptography
  libgtest-dev googletest
  e2fsprogs fdisk attr acl bsdutils mount
  dbus python3-dbusmock udisks2
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core adwaita-icon-theme
  man-db bash-completion appstream desktop-file-utils dpkg-dev lintian mmdebstrap
  clang libclang-rt-14-dev clang-tidy clang-format bzip2 xz-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "All packages present."
fi
