#!/usr/bin/env bash
# Builds and runs every benchmark (each prints its ratio against the peer it
# is measured with). Optional arguments pick benchmarks by name.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
status=0
while IFS= read -r bench; do
  name=$(basename "$bench")
  if (($#)) && ! printf '%s\n' "$@" | grep -qx "$name"; then
    continue
  fi
  echo "== $name"
  "$bench" 2> >(grep -v -e 'This plugin does not support' -e 'XDG_RUNTIME_DIR' >&2) || status=1
done < <(find build/bench -type f -name '*_bench' -perm -u+x | sort)
exit $status
