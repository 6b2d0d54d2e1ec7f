#!/usr/bin/env bash
# Runs the explorer on the sample volume under a virtual X display and saves
# screenshots of the main window and the properties dialog into docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target ui_screenshots sample_volume
mkdir -p docs
# A disk with two Linux partitions holding ext2 and ext4, standing in for the first drive.
PATH=$PATH:/usr/sbin:/sbin
disk=$(mktemp)
trap 'rm -f "$disk"' EXIT
truncate -s 40M "$disk"
printf 'label: dos\nstart=2048, size=16384, type=83\nstart=18432, size=61440, type=83\n' |
  sfdisk -q --no-reread --no-tell-kernel "$disk"
mke2fs -q -F -t ext2 -L system -E offset=1048576 "$disk" 8M
mke2fs -q -F -t ext4 -L data -E offset=9437184 "$disk" 30M
XDG_RUNTIME_DIR=$(mktemp -d) QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x700x24" build/tests/ui/ui_screenshots "$PWD/build/sample.img" "$disk" docs
ls -l docs/*.png
