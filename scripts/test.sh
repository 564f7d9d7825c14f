#!/usr/bin/env bash
# Set-up, then build and run every test suite of every preset. Exits non-zero when
# anything fails; the last line sums up the tests of all suites.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || { echo "test.sh: set-up failed"; exit 1; }

PRESETS=(native-debug native-release mingw32-debug mingw32-release
         mingw64-debug mingw64-release native-asan native-tsan)
JOBS=$(nproc)

# One wineserver for the whole run: each Wine start is then much cheaper. Its
# helper services start with the first program; start them here, away from the
# test runner's pipes, which they would otherwise hold open.
export WINEDEBUG=-all LC_ALL=C.UTF-8
wineserver -p >/dev/null 2>&1 </dev/null || true
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

total_pass=0
total_fail=0
failed_steps=()

# Adds the counts of a ctest log to the totals.
count_ctest() {
  local line
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$1" | tail -n 1)
  if [ -n "$line" ]; then
    local failed all
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    all=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    total_pass=$((total_pass + all - failed))
    total_fail=$((total_fail + failed))
  fi
}

# step NAME COMMAND...: runs one step, noting a failure.
step() {
  local name=$1
  shift
  echo "=== $name"
  if ! "$@"; then
    failed_steps+=("$name")
  fi
}

ctest_preset() {
  local log
  log=$(mktemp)
  ctest --preset "$1" -j "$JOBS" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  count_ctest "$log"
  rm -f "$log"
  return "$rc"
}

build_preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$JOBS"
}

for preset in "${PRESETS[@]}"; do
  if step "build $preset" build_preset "$preset"; then
    step "test $preset" ctest_preset "$preset"
  else
    total_fail=$((total_fail + 1))
  fi
done

# Suites that are not a preset's ctest: each script prints its own
# "N passed, N failed" line last, which is added to the totals.
extra_suite() {
  local log
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E "^[A-Za-z-]*:? ?[0-9]+ passed, [0-9]+ failed" "$log" | tail -n 1)
  if [ -n "$line" ]; then
    total_pass=$((total_pass + $(sed -E 's/.*([^0-9]|^)([0-9]+) passed.*/\2/' <<<"$line")))
    total_fail=$((total_fail + $(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")))
  elif [ "$rc" -ne 0 ]; then
    total_fail=$((total_fail + 1))
  fi
  rm -f "$log"
  return "$rc"
}
for suite in scripts/fuzz.sh scripts/sdk-test.sh; do
  [ -x "$suite" ] && step "$(basename "$suite" .sh)" extra_suite "$suite"
done

echo
if [ ${#failed_steps[@]} -gt 0 ]; then
  echo "test.sh: failed steps: ${failed_steps[*]}"
fi
echo "test.sh: $total_pass passed, $total_fail failed"
[ ${#failed_steps[@]} -eq 0 ] && [ "$total_fail" -eq 0 ]
