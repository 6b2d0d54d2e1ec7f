#!/usr/bin/env bash
# Builds the explorer, the command line and the sample volume (nothing
# else: scripts/test.sh builds the tests) and starts the explorer.
set -euo pipefail
cd "$(dirname "$0")/.."

has_display() {
  [ -n "${QT_QPA_PLATFORM:-}" ] && return 0
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  [ -n "${DISPLAY:-}" ] || return 1
  # A stale DISPLAY (an ssh session without forwarding) is no display either.
  command -v xdpyinfo >/dev/null 2>&1 || return 0
  xdpyinfo >/dev/null 2>&1
}

cmake -S . -B build -G Ninja >/dev/null
if ! has_display; then
  cmake --build build -j "$(nproc)" --target zarnfeld-cli >/dev/null
  echo "No display to open the window on: run 'xvfb-run scripts/run.sh', or use the command line, build/cli/zarnfeld-cli --help" >&2
  exit 1
fi
cmake --build build -j "$(nproc)" --target zarnfeld zarnfeld-cli sample_volume
# With nothing named, open the sample volume the build makes.
if [ $# -eq 0 ]; then
  set -- build/sample.img
fi
exec build/ui/zarnfeld "$@"
