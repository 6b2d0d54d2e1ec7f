#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz/) and runs each for
# SECONDS (default 60) over its seed corpus. Findings land in
# fuzz/crashes/<target>/; keep each in tests/regressions/<target>/ (gzipped)
# once its fault is mended, so that every build replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=(read write scan journal settings image lvm)
dir=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DZARNFELD_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
rm -rf "$dir/seeds"
fuzz/make-seeds.sh "$dir/seeds"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LC_ALL=C.UTF-8
failed=()
for t in "${targets[@]}"; do
  crashes=fuzz/crashes/$t
  mkdir -p "$crashes" "$dir/corpus/$t"
  echo "== fuzz_$t for ${seconds}s"
  if ! "$dir/fuzz/fuzz_$t" "$dir/corpus/$t" "$dir/seeds/$t" -dict=fuzz/ext.dict -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -max_len=2200000 -artifact_prefix="$crashes/" -print_final_stats=1 \
      2> "$dir/fuzz_$t.log"; then
    failed+=("$t")
    tail -n 40 "$dir/fuzz_$t.log"
  fi
  grep -E "^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|cov: " "$dir/fuzz_$t.log" | tail -n 4
done
if ((${#failed[@]})); then
  echo "Findings in: ${failed[*]} (inputs in fuzz/crashes/)"
  exit 1
fi
echo "No crash, leak or timeout."
