#!/usr/bin/env bash
# The test command: set-up, then each workflow preset's steps and the SDK suite, and
# a closing table of every step with its result, its time and its tests.
# scripts/test.sh --help says how to choose what runs.
set -uo pipefail
cd "$(dirname "$0")/.."

PRESETS=(native-debug native-release mingw32-debug mingw32-release
         mingw64-debug mingw64-release native-asan native-tsan fuzz)
JOBS=$(nproc)
PY=/usr/bin/python3

usage() {
  cat <<EOF
usage: scripts/test.sh [-j N] [PRESET|sdk ...]

Runs scripts/setup.sh, then the steps of each PRESET's workflow (cmake --preset,
cmake --build --preset, ctest --preset) and the SDK suite, then prints a table of
every step: its result, wall and CPU time, and its tests passed, failed and
skipped; below it the skipped, flaky and failed tests by name. Without arguments
it runs everything, as CI does. Exit status 0 when every step and every test passed.

Presets: ${PRESETS[*]:0:4}
         ${PRESETS[*]:4}
         (fuzz: each libFuzzer target for ORN_FUZZ_SECONDS, 30, on a copy of its
         seed corpus)
sdk      tests/package/sdk, a CTest project: the installs, packages and consumers
         of the Windows and native presets and the Debian and source packages, by
         every route, and the docs' examples (ctest --test-dir build/sdk -R ROUTE
         runs some of them again)
  -j N   parallel jobs for builds and tests (default: $(nproc), the cores)

Counts come from the JUnit files that ctest writes. The tests of a Windows preset
run under Wine, and its test preset runs one that fails once more (until-pass:2):
when it passes then it counts as passed and is named as flaky. Wine runs in
WINEPREFIX, as everywhere; its server's CPU time is a row of its own.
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
      if [[ " ${PRESETS[*]} sdk " != *" $1 "* ]]; then
        echo "test.sh: no preset or suite $1; presets: ${PRESETS[*]}; suite: sdk" >&2
        exit 2
      fi
      [[ " ${selected[*]-} " == *" $1 "* ]] || selected+=("$1") ;;
  esac
  shift
done
[ ${#selected[@]} -gt 0 ] || selected=("${PRESETS[@]}" sdk)

is_wine_preset() { [[ $1 == mingw* ]]; }
needs_wine=0
for name in "${selected[@]}"; do
  if is_wine_preset "$name" || [ "$name" = sdk ]; then needs_wine=1; fi
done

WORK=$(mktemp -d /tmp/ornlib-test.XXXXXX)
STEPS=$WORK/steps.tsv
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

# step NAME RC [DIR [NOTE]]: a row of the table, timed by the last timed; DIR holds
# the JUnit file and the output of the step's ctest run.
step() {
  local junit="" log=""
  if [ -n "${3-}" ]; then junit=$3/ctest.xml log=$3/ctest.log; fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$WALL" "$CPU" "$junit" "$log" "${4-}" >>"$STEPS"
}
not_run() { # NAME WHY
  WALL=0 CPU=0 step "$1" 1 "" "not run: $2"
}

# run_ctest DIR ARGS...: ctest ARGS, its JUnit file and its output in DIR. The
# whole output of a passed test is kept, for the cases a Windows program skipped.
run_ctest() {
  local dir=$1
  shift
  mkdir -p "$dir"
  ctest "$@" -j "$JOBS" --output-junit "$dir/ctest.xml" --test-output-size-passed 1048576 | tee "$dir/ctest.log"
  return "${PIPESTATUS[0]}"
}

# ---- the steps -------------------------------------------------------------------
build_preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$JOBS"
}

run_preset() {
  local preset=$1 rc
  echo "=== build $preset"
  timed build_preset "$preset"
  rc=$?
  step "build $preset" $rc
  if [ $rc -ne 0 ]; then
    not_run "test $preset" "the build failed"
  elif is_wine_preset "$preset" && [ -z "$WINESERVER_PID" ]; then
    not_run "test $preset" "no Wine to run the Windows tests"
  else
    echo "=== test $preset"
    timed run_ctest "$WORK/$preset" --preset "$preset"
    step "test $preset" $? "$WORK/$preset"
  fi
}

# The SDK suite: its CTest project configured in build/sdk, then every route.
sdk_suite() {
  cmake -S tests/package/sdk -B build/sdk -G Ninja -DORN_SDK_JOBS="$JOBS" >/dev/null &&
    run_ctest "$WORK/sdk" --test-dir build/sdk --output-on-failure
}

# ---- the run ---------------------------------------------------------------------
echo "=== setup"
timed scripts/setup.sh
rc=$?
step setup $rc
if [ $rc -ne 0 ]; then
  "$PY" scripts/junit.py "$STEPS" "$WALL" "$CPU"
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
    echo "=== sdk (tests/package/sdk)"
    timed sdk_suite
    step sdk $? "$WORK/sdk"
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
  step wineserver 0 "" "the Wine server's CPU time over all steps"
fi

cpu_since TOTAL_CPU "$START_CPU"
"$PY" scripts/junit.py "$STEPS" "$(since "$START")" "$TOTAL_CPU"
