#!/usr/bin/env bash
# Whole-process benchmarks: zarnfeld-cli against its peer (debugfs, the host's
# cat, ...) on the same images in the same run, alternating A B A B, median
# ratio with min-max. Each scripts/bench/*.sh file holds the lines of one
# area (see scripts/bench/lib.sh for how to write one).
#
#   scripts/bench.sh [--pairs N] [AREA...]   the lines of those areas (all by default)
#   scripts/bench.sh --profile [NAME...]     the in-process profiles in bench/ instead
#
# Builds with optimisation into build-bench/ (build/ keeps its own type).
# Fixtures that take long to make are kept in $ZARNFELD_BENCH_CACHE
# (default /var/tmp/zarnfeld-bench-$UID) between runs.
set -euo pipefail
cd "$(dirname "$0")/.."

pairs=7
profile=0
while (($#)); do
  case "$1" in
  --pairs) pairs=$2; shift 2 ;;
  --profile) profile=1; shift ;;
  *) break ;;
  esac
done
((pairs >= 5)) || { echo "bench.sh: at least 5 pairs" >&2; exit 2; }

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null

if ((profile)); then
  export QT_QPA_PLATFORM=offscreen
  echo "In-process profiles of the engine (not the benchmark figures: those are the whole-process lines)"
  status=0
  while IFS= read -r bench; do
    name=$(basename "$bench")
    if (($#)) && ! printf '%s\n' "$@" | grep -qx "$name"; then
      continue
    fi
    echo "== $name"
    "$bench" 2> >(grep -v -e 'This plugin does not support' -e 'XDG_RUNTIME_DIR' >&2) || status=1
  done < <(find build-bench/bench -type f -name '*_bench' -perm -u+x | sort)
  exit $status
fi

export BENCH_PAIRS=$pairs
export CLI=$PWD/build-bench/cli/zarnfeld-cli
export PAIRRUN=$PWD/build-bench/bench/pairrun
export BENCH_BIN=$PWD/build-bench/bench
export BENCH_CACHE=${ZARNFELD_BENCH_CACHE:-/var/tmp/zarnfeld-bench-$(id -u)}
BENCH_TMP=$(mktemp -d)
export BENCH_TMP
# shellcheck source=bench/lib.sh
. scripts/bench/lib.sh
trap 'bench_cleanup' EXIT
mkdir -p "$BENCH_CACHE"

status=0
echo "Whole process against whole process, $pairs pairs A B A B after one warm-up each;"
echo "ratio = zarnfeld / peer (median, min-max), times and peak memory are medians."
for file in scripts/bench/*.sh; do
  area=$(basename "$file" .sh)
  [ "$area" = lib ] && continue
  if (($#)) && ! printf '%s\n' "$@" | grep -qx "$area"; then
    continue
  fi
  echo "== $area"
  # One shell per area: a failing line ends its area, not the run.
  bash -c 'set -euo pipefail; . scripts/bench/lib.sh; . "$1"' area "$file" || status=1
done
exit $status
