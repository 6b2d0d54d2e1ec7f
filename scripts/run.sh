#!/usr/bin/env bash
# Builds the explorer and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/ui/zarnfeld ]; then
  # With nothing named, open the sample volume the build makes.
  if [ $# -eq 0 ] && [ -f build/sample.img ]; then
    set -- build/sample.img
  fi
  exec build/ui/zarnfeld "$@"
fi
echo "Built. The explorer window is not part of this build yet; the engine and its tests are."
