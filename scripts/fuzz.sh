#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for a bounded time on a
# copy of its seed corpus (the tree does not grow), as many at once as there are
# cores. A crash, a leak or a disagreement with a reference fails the target; its
# input is kept in build/fuzz/artifacts. The last line sums up the targets; with
# ORN_JUNIT_DIR set, the results are also written there as fuzz.xml (JUnit).
set -uo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${ORN_FUZZ_SECONDS:-30}
TARGETS=(utf8 wide number message_file)
BIN=build/fuzz/bin
ARTIFACTS=build/fuzz/artifacts

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# junit: the cases of $work/cases.tsv as JUnit, when ORN_JUNIT_DIR asks for it.
junit() {
  [ -z "${ORN_JUNIT_DIR:-}" ] || /usr/bin/python3 scripts/junit.py write fuzz "$ORN_JUNIT_DIR/fuzz.xml" <"$work/cases.tsv"
}
: >"$work/cases.tsv"

if ! { cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --target fuzzers -j "$(nproc)"; }; then
  echo "fuzz: build failed"
  echo "fuzz: 0 passed, ${#TARGETS[@]} failed"
  for name in "${TARGETS[@]}"; do printf 'fuzz_%s\tfailed\t0\n' "$name" >>"$work/cases.tsv"; done
  junit
  exit 1
fi
mkdir -p "$ARTIFACTS"

# run_target NAME: fuzzes one target; its output goes to $work/NAME.log.
run_target() {
  local name=$1
  cp -r "fuzz/corpus/$name" "$work/corpus-$name"
  "$BIN/fuzz_$name" -max_total_time="$SECONDS_PER_TARGET" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$ARTIFACTS/$name-" "$work/corpus-$name" \
    >"$work/$name.log" 2>&1
  echo $? >"$work/$name.rc"
}

jobs_max=$(nproc)
for name in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do
    wait -n
  done
  run_target "$name" &
done
wait

passed=0
failed=0
for name in "${TARGETS[@]}"; do
  rc=$(cat "$work/$name.rc" 2>/dev/null || echo 1)
  runs=$(grep -E '^stat::number_of_executed_units:' "$work/$name.log" | awk '{print $2}' | tail -n 1)
  corpus=$(ls "$work/corpus-$name" | wc -l)
  if [ "$rc" -eq 0 ] && [ -n "$runs" ]; then
    passed=$((passed + 1))
    echo "fuzz: $name passed, ${runs} executions in ${SECONDS_PER_TARGET} s, corpus $corpus inputs"
    printf 'fuzz_%s\tpassed\t%s\n' "$name" "$SECONDS_PER_TARGET" >>"$work/cases.tsv"
  else
    failed=$((failed + 1))
    echo "fuzz: $name FAILED (exit $rc) after ${runs:-?} executions; its output:"
    grep -vE '^(#[0-9]+|INFO:|MERGE)' "$work/$name.log" | tail -n 40 | tee "$work/$name.tail"
    printf 'fuzz_%s\tfailed\t%s\t%s\n' "$name" "$SECONDS_PER_TARGET" "$work/$name.tail" >>"$work/cases.tsv"
  fi
done
echo "fuzz: $passed passed, $failed failed"
junit
[ "$failed" -eq 0 ]
