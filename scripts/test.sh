#!/usr/bin/env bash
# Builds everything and runs every test; a compiler warning fails the build.
# With --sanitize the build uses AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
flags=(-DZARNFELD_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags+=(-DZARNFELD_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
jobs=$(nproc)

cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
