#!/usr/bin/env bash
# The project's test command: installs what is missing, builds the program
# twice (a normal build and one with AddressSanitizer + UBSan) and the fuzz
# targets (clang, only those targets), and runs every test of the builds
# inside a made-up desktop session (tools/with-desktop.sh); in the fuzz
# build each target is fuzzed for a few seconds from its seeds.
# Usage: tools/test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

JOBS=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j"$JOBS"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELTO_SANITIZE=ON -DZELTO_BUILD_BENCH=OFF >/dev/null
ninja -C build-asan -j"$JOBS"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTO_FUZZ=ON >/dev/null
ninja -C build-fuzz -j"$JOBS" fuzz_all

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for dir in build build-asan build-fuzz; do
  echo "== tests in $dir"
  tools/with-desktop.sh ctest --test-dir "$dir" --output-on-failure --timeout 300 "$@" || status=1
done
exit $status
