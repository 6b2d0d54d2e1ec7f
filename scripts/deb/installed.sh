#!/usr/bin/env bash
# The packages on a fresh minimal Debian (a customize hook of check-deb.sh):
# zarnfeld-cli alone installs without any Qt library and passes its
# autopkgtest; zarnfeld installs beside it, runs and starts its window
# (offscreen); purging both leaves none of their files.
#   installed.sh ROOT DEBS OUT   ROOT the chroot, DEBS the packages in it, OUT outside
set -euo pipefail
root=$1 debs=$2 out=$3
inside() { chroot "$root" "$@"; }
status=0
run() { echo "+ $*"; "$@" || { echo "FAIL: $*" >&2; status=1; }; }
apt_install() { inside env DEBIAN_FRONTEND=noninteractive apt-get install -q -y --no-install-recommends "$@" >/dev/null; }
# The package file of PACKAGE, as the chroot sees it.
deb() { echo "$debs/$(cd "$root$debs" && echo "$1"_*.deb)"; }

# The autopkgtest's own Depends beside the package.
apt_install e2fsprogs
apt_install "$(deb zarnfeld-cli)"
qt=$(inside dpkg -l | grep -c libqt6 || true)
echo "libqt6 packages with only zarnfeld-cli installed: $qt"
((qt == 0)) || { echo "FAIL: zarnfeld-cli pulls in Qt" >&2; status=1; }
run inside zarnfeld-cli --version
run inside env AUTOPKGTEST_TMP="$(inside mktemp -d)" sh /tmp/cli-reads-image
run inside test -f /usr/share/man/man1/zarnfeld-cli.1.gz
run inside test -f /usr/share/bash-completion/completions/zarnfeld-cli

apt_install "$(deb zarnfeld)"
run inside zarnfeld --version
run inside geoprobe --version
mke2fs -q -F -t ext2 -d "$(dirname "$0")" "$root/tmp/fixture.img" 1M >/dev/null
echo "+ zarnfeld /tmp/fixture.img (offscreen, 5 s)"
code=0
inside env QT_QPA_PLATFORM=offscreen timeout 5 zarnfeld /tmp/fixture.img || code=$?
((code == 124)) || { echo "FAIL: the window ended with $code before it was told to" >&2; status=1; }

inside env DEBIAN_FRONTEND=noninteractive apt-get purge -q -y zarnfeld zarnfeld-cli >/dev/null
! inside dpkg -l | grep -E '^.. +zarnfeld' || { echo "FAIL: dpkg still knows the packages after purge" >&2; status=1; }
for deb in "$out"/zarnfeld_*.deb "$out"/zarnfeld-cli_*.deb; do
  # Files and links: none may be left. Folders of their own: gone too.
  while read -r path; do
    [ ! -e "$root/$path" ] && [ ! -L "$root/$path" ] || { echo "FAIL: $path is left after purge" >&2; status=1; }
  done < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 } $1 ~ /^d/ && $6 ~ /zarnfeld/ { print $6 }')
done
((status == 0)) || exit 1
echo "zarnfeld-cli alone has no Qt; both packages run and purge without a trace."
