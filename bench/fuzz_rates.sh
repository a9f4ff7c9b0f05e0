#!/usr/bin/env bash
# Executions per second of every fuzz target: bench/fuzz_rates.sh [SECONDS]
# Each target of the fuzz build (build-fuzz/, tools/fuzz.sh --build-only)
# runs for SECONDS (default 10) from its seed corpus into a throwaway
# folder, one after another, with the reference target (which only reads
# its input) in the same run; each rate is also given as a share of the
# reference's, so a slow parser shows whatever the machine's load.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
bin=${ZELTO_FUZZ_BUILD:-build-fuzz}/bin
targets=$(sed -n 's/^zelto_add_fuzzer(NAME \([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
for name in $targets; do
  if [ ! -x "$bin/fuzz_$name" ]; then
    echo "fuzz_rates: $bin/fuzz_$name is missing (tools/fuzz.sh --build-only)" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# rate NAME: executions and executions per second of one bounded run.
rate() {
  local name=$1 args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
                      -print_final_stats=1 -artifact_prefix="$work/$1-")
  [ -f "fuzz/dict/$name.dict" ] && args+=(-dict="fuzz/dict/$name.dict")
  mkdir -p "$work/$name"
  local start end runs
  start=$(date +%s.%N)
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
    "$bin/fuzz_$name" "${args[@]}" "$work/$name" "fuzz/corpus/$name" >"$work/$name.log" 2>&1 ||
    { echo "fuzz_rates: fuzz_$name failed:" >&2; tail -n 20 "$work/$name.log" >&2; exit 1; }
  end=$(date +%s.%N)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
  echo "${runs:-0} $(awk -v r="${runs:-0}" -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", r / (b - a) }')"
}

rate reference >"$work/rate"
read -r ref_runs ref_rate <"$work/rate"
printf '%-12s %12s %10s %14s\n' target executions "per s" "of reference"
for name in $targets; do
  if [ "$name" = reference ]; then
    runs=$ref_runs per=$ref_rate
  else
    rate "$name" >"$work/rate"
    read -r runs per <"$work/rate"
  fi
  printf '%-12s %12s %10s %13.4f\n' "$name" "$runs" "$per" "$(awk -v a="$per" -v b="$ref_rate" 'BEGIN { print (b > 0 ? a / b : 0) }')"
done
echo "($seconds s per target, from the seeds; reference: a target that only reads its input)"
