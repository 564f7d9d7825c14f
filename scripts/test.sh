#!/usr/bin/env bash
# The test command: set-up, then the presets' builds and tests and the other suites,
# and a closing table of every step with its result, its time and its tests.
# scripts/test.sh --help says how to choose what runs.
set -uo pipefail
cd "$(dirname "$0")/.."

PRESETS=(native-debug native-release mingw32-debug mingw32-release
         mingw64-debug mingw64-release native-asan native-tsan)
declare -A SUITES=([fuzz]=scripts/fuzz.sh [sdk]=tests/package/sdk)
SUITE_ORDER=(fuzz sdk)
JOBS=$(nproc)
PY=/usr/bin/python3

usage() {
  cat <<EOF
usage: scripts/test.sh [-j N] [PRESET|SUITE ...]

Runs scripts/setup.sh, then each PRESET (configure, build, ctest) and each SUITE,
then prints a table of every step: its result, wall and CPU time, and its tests
passed, failed and skipped; below it the skipped, flaky and failed tests by name.
Without arguments it runs everything, as CI does. Exit status 0 when every step
and every test passed.

Presets: ${PRESETS[*]:0:4}
         ${PRESETS[*]:4}
Suites:  fuzz  scripts/fuzz.sh: the fuzz preset's libFuzzer targets, each for
               ORN_FUZZ_SECONDS (30) on a copy of its seed corpus
         sdk   tests/package/sdk, a CTest project: the installs, packages and
               consumers of the Windows and native presets and the Debian and
               source packages, by every route, and the docs' examples
               (ctest --test-dir build/sdk -R ROUTE runs some of them again)
  -j N   parallel jobs for builds and tests (default: $(nproc), the cores)

Counts come from ctest's JUnit output (and the fuzz suite's own). The tests of a
Windows preset run under Wine; ctest runs one that fails once more (--repeat
until-pass:2), and when it passes then it counts as passed and is named as flaky.
Native tests are never run again. Wine runs in WINEPREFIX, as everywhere; its
server's CPU time is a row of its own.
EOF
}

# ---- arguments -------------------------------------------------------------------
selected=()
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    -j) [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: -j takes a number" >&2; exit 2; }
        JOBS=$2; shift ;;
    -j[1-9]*) JOBS=${1#-j}; [[ $JOBS =~ ^[0-9]+$ ]] || { echo "test.sh: -j takes a number" >&2; exit 2; } ;;
    -*) echo "test.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *)
      known=0
      for p in "${PRESETS[@]}" "${SUITE_ORDER[@]}"; do [ "$1" = "$p" ] && known=1; done
      if [ $known -eq 0 ]; then
        echo "test.sh: no preset or suite $1; presets: ${PRESETS[*]}; suites: ${SUITE_ORDER[*]}" >&2
        exit 2
      fi
      [[ " ${selected[*]-} " == *" $1 "* ]] || selected+=("$1") ;;
  esac
  shift
done
[ ${#selected[@]} -gt 0 ] || selected=("${PRESETS[@]}" "${SUITE_ORDER[@]}")

is_wine_preset() { [[ $1 == mingw* ]]; }
needs_wine=0
for name in "${selected[@]}"; do
  if is_wine_preset "$name" || [ "$name" = sdk ]; then needs_wine=1; fi
done

WORK=$(mktemp -d /tmp/ornlib-test.XXXXXX)
RESULTS=$WORK/results.jsonl
WINESERVER_PID=""
cleanup() {
  if [ -n "$WINESERVER_PID" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wait "$WINESERVER_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# ---- timing ----------------------------------------------------------------------
# cpu_since VAR [SINCE]: VAR becomes the CPU seconds (user and system) of this
# shell and the children it has waited for, less SINCE. Not in a subshell: there
# `times` would count the subshell alone.
cpu_since() {
  times >"$WORK/times"
  printf -v "$1" '%s' "$(awk -v since="${2:-0}" '
    { for (i = 1; i <= NF; i++) { split($i, t, "m"); sub("s", "", t[2]); s += t[1] * 60 + t[2] } }
    END { printf "%.2f", s - since }' "$WORK/times")"
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
START=$(now)
cpu_since START_CPU

# timed COMMAND...: runs COMMAND; WALL and CPU are then its seconds.
timed() {
  local t0 c0 rc
  t0=$(now)
  cpu_since c0
  "$@"
  rc=$?
  WALL=$(since "$t0")
  cpu_since CPU "$c0"
  return $rc
}

# record STEP RC [--junit FILE] [--retry FILE] [--suites DIR] [--note TEXT]: one
# step of the table, timed by the last timed.
record() {
  local step=$1 rc=$2
  shift 2
  "$PY" scripts/junit.py record "$RESULTS" "$step" "$rc" "$WALL" "$CPU" "$@"
}
not_run() { # STEP WHY
  WALL=0 CPU=0 record "$1" 1 --note "not run: $2"
}

# ---- the steps -------------------------------------------------------------------
build_preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$JOBS"
}

# test_preset PRESET DIR: ctest with its JUnit output in DIR/ctest.xml and its
# output in DIR/ctest.log, where a test of a Windows preset that failed under Wine
# before it passed shows as such.
test_preset() {
  local preset=$1 dir=$2
  local args=(--preset "$preset" -j "$JOBS" --output-junit "$dir/ctest.xml" --test-output-size-passed 1048576)
  if is_wine_preset "$preset"; then
    args+=(--repeat until-pass:2)
  fi
  ctest "${args[@]}" | tee "$dir/ctest.log"
  return "${PIPESTATUS[0]}"
}

run_preset() {
  local preset=$1 dir=$WORK/$1 rc
  mkdir -p "$dir"
  echo "=== build $preset"
  timed build_preset "$preset"
  rc=$?
  record "build $preset" $rc
  if [ $rc -ne 0 ]; then
    not_run "test $preset" "the build failed"
  elif is_wine_preset "$preset" && [ -z "$WINESERVER_PID" ]; then
    not_run "test $preset" "no Wine to run the Windows tests"
  else
    echo "=== test $preset"
    timed test_preset "$preset" "$dir"
    rc=$?
    record "test $preset" $rc --junit "$dir/ctest.xml" --log "$dir/ctest.log"
  fi
}

# The SDK suite: its CTest project configured in build/sdk, then every route.
sdk_suite() {
  local dir=$1
  cmake -S tests/package/sdk -B build/sdk -G Ninja -DORN_SDK_JOBS="$JOBS" >/dev/null || return 1
  ctest --test-dir build/sdk -j "$JOBS" --output-on-failure --output-junit "$dir/ctest.xml" \
    --test-output-size-passed 1048576 | tee "$dir/ctest.log"
  return "${PIPESTATUS[0]}"
}

run_sdk() {
  local dir=$WORK/sdk rc
  mkdir -p "$dir"
  echo "=== sdk (tests/package/sdk)"
  timed sdk_suite "$dir"
  rc=$?
  record sdk $rc --junit "$dir/ctest.xml" --log "$dir/ctest.log"
}

# A suite writes its JUnit files into ORN_JUNIT_DIR, a row each.
run_suite() {
  local name=$1 dir=$WORK/suite-$1 rc
  mkdir -p "$dir"
  echo "=== $name (${SUITES[$name]})"
  timed env ORN_JUNIT_DIR="$dir" "${SUITES[$name]}"
  rc=$?
  record "$name" $rc --suites "$dir"
}

# ---- the run ---------------------------------------------------------------------
echo "=== setup"
timed scripts/setup.sh
rc=$?
record setup $rc
if [ $rc -ne 0 ]; then
  "$PY" scripts/junit.py table "$RESULTS" "$WALL" "$CPU"
  exit 1
fi

# One wineserver for the whole run, so that each Wine start is cheap; a child of
# this shell, so that its CPU time is counted. Wine's helper services are started
# from no pipe of a test's (scripts/wine-start.sh says why).
export WINEDEBUG=-all LC_ALL=C.UTF-8
if [ $needs_wine -eq 1 ] && command -v wine >/dev/null && command -v wineserver >/dev/null; then
  wineserver -f -p </dev/null >/dev/null 2>&1 &
  WINESERVER_PID=$!
  prefix=${WINEPREFIX:-$HOME/.wine}
  socket=$(printf '/tmp/.wine-%d/server-%x-%x/socket' "$(id -u)" $(stat -c '%d %i' "$prefix"))
  for _ in $(seq 100); do
    [ -S "$socket" ] && break
    sleep 0.1
  done
  scripts/wine-start.sh || echo "test.sh: Wine does not start"
fi

for name in "${selected[@]}"; do
  if [ "$name" = sdk ]; then
    run_sdk
  elif [ -n "${SUITES[$name]-}" ]; then
    run_suite "$name"
  else
    run_preset "$name"
  fi
done

if [ -n "$WINESERVER_PID" ]; then
  cpu_since c0
  wineserver -k >/dev/null 2>&1
  wait "$WINESERVER_PID" 2>/dev/null
  WINESERVER_PID=""
  WALL=-
  cpu_since CPU "$c0"
  record "wineserver" 0 --note "the Wine server's CPU time over all steps"
fi

cpu_since TOTAL_CPU "$START_CPU"
"$PY" scripts/junit.py table "$RESULTS" "$(since "$START")" "$TOTAL_CPU"
