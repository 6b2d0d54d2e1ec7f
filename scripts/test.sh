#!/usr/bin/env bash
# Builds everything and runs every test; a compiler warning fails the build.
# With --clang the same with clang (in build-clang/); with --sanitize the build
# uses clang with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/); with
# --threads ThreadSanitizer, over the tests of the parts that run threads,
# the export's pool and the LUKS decryption (in build-tsan/).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--threads" ]; then
  cmake -S . -B build-tsan -G Ninja -DZARNFELD_WERROR=ON -DZARNFELD_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-tsan -j "$(nproc)" --target transfer_pool_test transfer_export_test luks_test cli_test zarnfeld-cli
  export TSAN_OPTIONS="halt_on_error=1"
  build-tsan/tests/transfer/transfer_pool_test
  build-tsan/tests/transfer/transfer_export_test
  # LUKS payloads are decrypted on helper threads.
  build-tsan/tests/blocks/luks_test
  # The command line's exports (its child processes are built the same way);
  # the tar stream's test holds more than the sanitizer's shadow memory allows.
  build-tsan/tests/cli/cli_test --gtest_filter='*Export*:*Archive*:*Hostile*:-*ATarStream*'
  exit 0
fi

dir=build
flags=(-DZARNFELD_WERROR=ON)
if [ "${1:-}" = "--clang" ]; then
  dir=build-clang
  export CC=clang CXX=clang++
elif [ "${1:-}" = "--sanitize" ]; then
  # With clang: the sanitizer run is also the suite's clang build.
  dir=build-asan
  export CC=clang CXX=clang++
  flags+=(-DZARNFELD_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
jobs=$(nproc)

cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
