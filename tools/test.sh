#!/usr/bin/env bash
# The project's test command: installs what is missing, checks that every
# C++ source is as clang-format writes it (tools/check-format.sh), builds the program
# twice (a normal build and one with AddressSanitizer + UBSan), the fuzz
# targets (clang, only those targets) and the tests that use threads with
# ThreadSanitizer (only those tests), and runs every test of the builds
# inside a made-up desktop session (tools/with-desktop.sh); in the fuzz
# build each target is fuzzed for a few seconds from its seeds, in the
# thread-check build any race reported fails its test.
# Usage: tools/test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

# A drift in the format fails the run, but the builds and tests still run.
status=0
tools/check-format.sh || status=1

JOBS=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j"$JOBS"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELTO_SANITIZE=ON -DZELTO_BUILD_BENCH=OFF >/dev/null
ninja -C build-asan -j"$JOBS"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTO_FUZZ=ON >/dev/null
ninja -C build-fuzz -j"$JOBS" fuzz_all
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTO_TSAN=ON -DZELTO_BUILD_BENCH=OFF >/dev/null
ninja -C build-tsan -j"$JOBS" tsan_tests

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for dir in build build-asan build-fuzz; do
  echo "== tests in $dir"
  tools/with-desktop.sh ctest --test-dir "$dir" --output-on-failure --timeout 300 "$@" || status=1
done
# Only the tests labelled "threads" are built there. Libraries we do not
# build (Qt, libpulse, the call engine) are not instrumented: tools/tsan.supp
# names what of theirs is passed over and docs/security.md says why.
echo "== tests in build-tsan"
TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp:halt_on_error=1:die_after_fork=0:second_deadlock_stack=1" \
  tools/with-desktop.sh ctest --test-dir build-tsan -L threads --output-on-failure "$@" || status=1
exit $status
