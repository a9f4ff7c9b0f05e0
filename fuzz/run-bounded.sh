#!/usr/bin/env bash
# A bounded fuzz run: TARGET CORPUS SECONDS [DICT]
# Runs TARGET for SECONDS, starting from the inputs in CORPUS; new inputs go
# to a temporary folder, so the repo's samples stay untouched. Prints the
# executions per second. A crash, leak, timeout or out-of-memory fails the
# run, and the input behind it is left in the current folder (crash-*, ...).
set -euo pipefail
target=$1 corpus=$2 seconds=$3 dict=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
      -print_final_stats=1 -artifact_prefix="$PWD/$(basename "$target")-")
[ -n "$dict" ] && args+=(-dict="$dict")
log=$work/log
set +e
"$target" "${args[@]}" "$work" "$corpus" >"$log" 2>&1
status=$?
set -e
if [ $status -ne 0 ]; then
  tail -n 60 "$log"
  exit $status
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
echo "$(basename "$target"): ${runs:-0} executions in ${seconds} s" \
     "($(( ${runs:-0} / seconds )) per second), coverage ${cov:-0} edges"
