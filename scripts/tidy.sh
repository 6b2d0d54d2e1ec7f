#!/usr/bin/env bash
# clang-tidy with the tree's .clang-tidy over the volume and files layers, on
# the compile commands of a clang build (scripts/test.sh --clang makes one).
# A finding fails it; the swappable-parameter ones are shown, not yet failed.
#   tidy.sh [BUILD]      (BUILD defaults to build-clang/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-clang}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy.sh: no $build/compile_commands.json (scripts/test.sh --clang makes one)" >&2
  exit 1
fi
run-clang-tidy -p "$build" -quiet -j "$(nproc)" "$PWD/(volume|files)/"
