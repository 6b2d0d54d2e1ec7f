#!/usr/bin/env bash
# Runs the explorer on the sample volume under a virtual X display and saves
# screenshots of the main window and the properties dialog into docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target ui_screenshots sample_volume
mkdir -p docs
XDG_RUNTIME_DIR=$(mktemp -d) QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x700x24" build/tests/ui/ui_screenshots "$PWD/build/sample.img" docs
ls -l docs/*.png
