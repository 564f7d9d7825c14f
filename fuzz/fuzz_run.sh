#!/bin/sh
# fuzz_run.sh FUZZER SEEDS WORK ARTIFACT_PREFIX: one timed run of a libFuzzer target,
# ORN_FUZZ_SECONDS (30) long, on a copy of its seed corpus in WORK, so that the
# tree's corpus stays as it is. A crash, a leak, a hang or a disagreement with a
# reference fails the run, and the input that did it is kept as ARTIFACT_PREFIX...;
# the whole output is WORK/fuzz.log.
set -u
fuzzer=$1 seeds=$2 work=$3 artifacts=$4
seconds=${ORN_FUZZ_SECONDS:-30}
rm -rf "$work"
mkdir -p "$work" "$(dirname "$artifacts")"
cp -r "$seeds" "$work/corpus"
# libFuzzer stops after the time and bounds each input (-timeout); the outer limit
# is for a fuzzer that stops answering.
timeout $((seconds + 300)) "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts" "$work/corpus" >"$work/fuzz.log" 2>&1
rc=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -n 1)
if [ "$rc" -eq 0 ] && [ -n "$runs" ]; then
  echo "$runs executions in $seconds s, corpus $(ls "$work/corpus" | wc -l) inputs"
  exit 0
fi
echo "FAILED (exit $rc) after ${runs:-?} executions; its output ($work/fuzz.log):"
grep -vE '^(#[0-9]+|INFO:|MERGE)' "$work/fuzz.log" | tail -n 40
exit 1
