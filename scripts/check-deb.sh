#!/usr/bin/env bash
# Builds the Debian packages from debian/ in a fresh minimal Debian as a build
# daemon does (apt-get build-dep, then dpkg-buildpackage as an ordinary user),
# checks them with lintian, and takes them round a second fresh Debian
# (scripts/deb/installed.sh). Needs root (mmdebstrap) and the network; CI runs it.
#   check-deb.sh [OUT]      the packages are copied to OUT if given
# DEB_BUILD_OPTIONS is handed to the build (nocheck: no tests at all).
# The source is the tree's files that git knows or would add, as they are now.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8
[ "$(id -u)" -eq 0 ] || { echo "check-deb.sh: needs root (mmdebstrap)" >&2; exit 1; }

version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
# Without the tests, without their build dependencies too.
nocheck=""
[[ " ${DEB_BUILD_OPTIONS:-} " != *" nocheck "* ]] || nocheck=nocheck
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git ls-files -co --exclude-standard -z | grep -zv '^debian/' |
  tar --null -T - --transform "s,^,zarnfeld-$upstream/," -czf "$work/zarnfeld_$upstream.orig.tar.gz"
git ls-files -co --exclude-standard -z -- debian | tar --null -T - -czf "$work/debian.tar.gz"

. /etc/os-release
sources=()
[ -f /etc/apt/sources.list.d/debian.sources ] && sources=(/etc/apt/sources.list.d/debian.sources)
fresh() { mmdebstrap --variant=apt --mode=root --quiet "$@" "$VERSION_CODENAME" /dev/null "${sources[@]}" </dev/null; }

# The build: the source package and the binary ones, the tests that need no root included.
echo "Building zarnfeld $version in a fresh Debian $VERSION_CODENAME:"
fresh \
  --customize-hook="mkdir \"\$1/build\"; cp '$work/zarnfeld_$upstream.orig.tar.gz' '$work/debian.tar.gz' \"\$1/build/\"" \
  --customize-hook="chroot \"\$1\" sh -ec 'cd /build; tar -xzf zarnfeld_$upstream.orig.tar.gz; tar -C zarnfeld-$upstream -xzf debian.tar.gz; rm debian.tar.gz; chown -R nobody:nogroup /build'" \
  --customize-hook="chroot \"\$1\" sh -ec 'cd /build/zarnfeld-$upstream; apt-get build-dep -q -y ${nocheck:+-P nocheck} ./ >/dev/null'" \
  --customize-hook="chroot \"\$1\" setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/build DEB_BUILD_OPTIONS='${DEB_BUILD_OPTIONS:-} parallel=$(nproc)' DEB_BUILD_PROFILES=$nocheck \
    sh -ec 'cd /build/zarnfeld-$upstream; dpkg-buildpackage -us -uc >../build.log 2>&1 || { tail -n 100 ../build.log; exit 1; }; grep -A 16 \"ctest \" ../build.log || true'" \
  --customize-hook="mkdir '$work/out'; find \"\$1/build\" -maxdepth 1 -type f -exec cp -t '$work/out' {} +"
ls "$work/out"
if [ -n "${1:-}" ]; then
  mkdir -p "$1"
  cp "$work"/out/* "$1"/
fi

# Debian's own checks, every tag shown; what is accepted is overridden in debian/
# with its reason. The packages are installed whatever lintian says.
status=0
if report=$(lintian -I --pedantic --fail-on error,warning,info,pedantic "$work"/out/*.changes 2>&1); then
  echo "lintian -I --pedantic: clean"
else
  echo "$report" >&2
  echo "FAIL: lintian" >&2
  status=1
fi

echo "Installing in a fresh Debian $VERSION_CODENAME:"
fresh \
  --customize-hook="cp -r '$work/out' \"\$1/tmp/debs\"; cp '$PWD/debian/tests/cli-reads-image' \"\$1/tmp/\"" \
  --customize-hook="'$PWD/scripts/deb/installed.sh' \"\$1\" /tmp/debs '$work/out'"
((status == 0)) || exit 1
echo "The packages build, install, run and purge cleanly on a fresh Debian $VERSION_CODENAME."
