#!/usr/bin/env bash
# Fuzzing the parsers by hand.
#   tools/fuzz.sh --build-only      build every fuzz target (clang, build-fuzz/)
#   tools/fuzz.sh --list            name the targets
#   tools/fuzz.sh TARGET SECONDS [libFuzzer options...]
#                                   fuzz one target (e.g. servertext) for SECONDS
# A long run keeps its corpus outside the repo, in
# ${ZELTO_FUZZ_CORPUS:-~/.cache/zelto-fuzz}/TARGET, seeded from fuzz/corpus/TARGET;
# what it finds (crash-*, leak-*, timeout-*) is written to that folder's
# parent. A finding, once fixed, goes into fuzz/corpus/TARGET as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build() {
  bash tools/setup.sh
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELTO_FUZZ=ON ${ZELTO_FUZZ_CMAKE_ARGS:-} >/dev/null
  ninja -C build-fuzz -j"$(nproc)" fuzz_all
}

targets() {
  sed -n 's/^zelto_add_fuzzer(NAME \([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt
}

case "${1:-}" in
  --build-only) build; exit 0 ;;
  --list) targets; exit 0 ;;
  ""|-h|--help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac

name=${1#fuzz_}
seconds=${2:?"usage: tools/fuzz.sh TARGET SECONDS"}
shift 2
if ! targets | grep -qx "$name"; then
  echo "fuzz.sh: no target \"$name\" (tools/fuzz.sh --list)" >&2
  exit 2
fi
build >/dev/null
store=${ZELTO_FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/zelto-fuzz}
mkdir -p "$store/$name"
args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
      -print_final_stats=1 -artifact_prefix="$store/$name-")
[ -f "fuzz/dict/$name.dict" ] && args+=(-dict="$root/fuzz/dict/$name.dict")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
exec env QT_QPA_PLATFORM=offscreen "build-fuzz/bin/fuzz_$name" "${args[@]}" "$@" "$store/$name" "fuzz/corpus/$name"
