#!/usr/bin/env bash
# Builds the .deb from a finished build and takes it round the system once:
# every library the programs link comes from a package it depends on; it
# installs with dpkg, runs, and removes cleanly. With --fresh it does the same
# once more in a new minimal Debian (mmdebstrap; downloads about 110 MB), where
# only its Depends are there to help it. Needs root; CI runs it.
#   check-deb.sh [--fresh] [BUILD]      (BUILD defaults to build/)
set -euo pipefail
cd "$(dirname "$0")/.."
fresh=""
if [ "${1:-}" = "--fresh" ]; then
  fresh=1
  shift
fi
build=$(realpath "${1:-build}")
export LC_ALL=C.UTF-8

[ "$(id -u)" -eq 0 ] || { echo "check-deb.sh: needs root (dpkg -i)" >&2; exit 1; }
if dpkg-query -W -f='${Status}' zarnfeld 2>/dev/null | grep -q 'ok installed'; then
  echo "check-deb.sh: a zarnfeld package is installed already; not touching it" >&2
  exit 1
fi

work=$(mktemp -d)
installed=""
# However the script ends, the system is left as it was found.
cleanup() {
  [ -z "$installed" ] || dpkg -r zarnfeld >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
(cd "$build" && cpack -G DEB -B "$work/cpack" >/dev/null)
deb=$(echo "$work"/cpack/zarnfeld_*.deb)
[ -f "$deb" ] || { echo "check-deb.sh: cpack made no .deb" >&2; exit 1; }
echo "Built $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
# Debian's own checks of a package.
if ! report=$(lintian --fail-on error,warning "$deb" 2>&1); then
  echo "$report" >&2
  echo "FAIL: lintian" >&2
  exit 1
fi

# The dependencies: the package of every library a program needs is in Depends.
depends=$(dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
dpkg-deb -x "$deb" "$work/root"
# dpkg knows a library under one of its merged-/usr names.
owner_of() {
  local path=$1 candidate
  [ -n "$path" ] || return 0
  for candidate in "$path" "$(realpath "$path")" "/usr$path" "${path#/usr}"; do
    dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 && return
  done
}
missing=0
for program in "$work"/root/usr/bin/*; do
  resolved=$(ldd "$program")
  for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # "libX.so.1 => /path (addr)", or for the loader "/path/ld-linux.so.2 (addr)".
    owner=$(owner_of "$(awk -v l="$library" '$1 == l { print $3 } $1 ~ "/" l "$" { print $1 }' <<<"$resolved")")
    if ! grep -qx "$owner" <<<"$depends"; then
      echo "FAIL: $(basename "$program") needs $library from '$owner', which Depends does not name" >&2
      missing=1
    fi
  done
done
((missing == 0))

# Install, run from the system paths, remove.
installed=1
dpkg -i "$deb"
status=0
run() { echo "+ $*"; "$@" || { echo "FAIL: $*" >&2; status=1; }; }
mke2fs -q -F -t ext2 -d "$PWD/docs" "$work/fixture.img" 2M >/dev/null
run /usr/bin/zarnfeld-cli --version
run /usr/bin/zarnfeld --version
run /usr/bin/geoprobe --version
listing=$(/usr/bin/zarnfeld-cli ls "$work/fixture.img" /) || { echo "FAIL: zarnfeld-cli ls" >&2; status=1; }
echo "$listing"
grep -qx 'main-window-details.png' <<<"$listing" || { echo "FAIL: ls of the fixture" >&2; status=1; }
run man -w zarnfeld-cli
run test -f /usr/share/bash-completion/completions/zarnfeld-cli
dpkg -r zarnfeld
installed=""
for f in /usr/bin/zarnfeld /usr/bin/zarnfeld-cli /usr/bin/geoprobe /usr/share/man/man1/zarnfeld-cli.1.gz; do
  [ ! -e "$f" ] || { echo "FAIL: $f is left after dpkg -r" >&2; status=1; }
done
((status == 0)) || exit 1
echo "The .deb installs, runs and removes cleanly."
[ -n "$fresh" ] || exit 0

# A fresh system: apt resolves the Depends (no Recommends), the programs run,
# the window comes up (offscreen) and keeps running until told to stop.
. /etc/os-release
sources=()
[ -f /etc/apt/sources.list.d/debian.sources ] && sources=(/etc/apt/sources.list.d/debian.sources)
echo "A fresh Debian $VERSION_CODENAME:"
mmdebstrap --variant=apt --mode=root --quiet \
  --customize-hook="upload '$deb' /tmp/zarnfeld.deb" \
  --customize-hook="upload '$work/fixture.img' /tmp/fixture.img" \
  --customize-hook='chroot "$1" apt-get install -q -y --no-install-recommends /tmp/zarnfeld.deb >/dev/null' \
  --customize-hook='chroot "$1" zarnfeld-cli --version' \
  --customize-hook='chroot "$1" zarnfeld-cli ls /tmp/fixture.img / | grep -qx main-window-details.png' \
  --customize-hook='chroot "$1" zarnfeld --version' \
  --customize-hook='chroot "$1" geoprobe --version' \
  --customize-hook='chroot "$1" env QT_QPA_PLATFORM=offscreen timeout 5 zarnfeld /tmp/fixture.img 2>&1; [ $? -eq 124 ]' \
  --customize-hook='chroot "$1" apt-get remove -q -y zarnfeld >/dev/null' \
  --customize-hook='[ ! -e "$1/usr/bin/zarnfeld-cli" ]' \
  "$VERSION_CODENAME" /dev/null "${sources[@]}" </dev/null
echo "The .deb installs and runs on a fresh Debian $VERSION_CODENAME."
