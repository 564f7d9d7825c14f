#!/usr/bin/env bash
# Builds the native release preset and the 32-bit Windows release preset and runs
# the benchmarks, which print their figures, the medians of several repetitions
# and the ratios against their baselines: natively, then the Windows DLL under
# Wine. The last lines gather every target with its figure and whether it is met.
# Figures only: nothing here passes or fails on a time.
#   scripts/bench.sh [BUILD_DIR] [extra Google Benchmark flags...]
# BUILD_DIR defaults to the native preset's own folder, build/native-release; the
# Windows build is build/mingw32-release, or ORN_WIN_BUILD_DIR. Wine runs in
# WINEPREFIX, as everywhere. The logging figures depend on the processors the process
# may run on: `taskset -c 0,1 scripts/bench.sh` gives those of two.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${1:-build/native-release}
shift || true
WIN_BUILD_DIR=${ORN_WIN_BUILD_DIR:-build/mingw32-release}

cmake --preset native-release -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target logging_bench catalog_bench
HAVE_WIN=0
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  cmake --preset mingw32-release -B "$WIN_BUILD_DIR" >/dev/null
  cmake --build "$WIN_BUILD_DIR" -j "$(nproc)" --target logging_bench_win
  HAVE_WIN=1
fi

# The files the benchmarks write and read: on the build's own disk, not a tmpfs.
WORK_DIR="$BUILD_DIR/bench-files"
mkdir -p "$WORK_DIR"
export ORN_BENCH_DIR
ORN_BENCH_DIR=$(cd "$WORK_DIR" && pwd)
ROOT=$(pwd)
OUT_DIR=$(mktemp -d)
trap 'rm -rf "$OUT_DIR" "$ORN_BENCH_DIR"' EXIT

echo "=== $(nproc) cores; other work on the machine shows in the load averages below"
echo "=== logging, native"
"$BUILD_DIR/bin/logging_bench" "$@" | tee "$OUT_DIR/1-logging, native"
if [ $HAVE_WIN -eq 1 ]; then
  echo "=== logging, 32-bit Windows DLL under Wine"
  echo "load average before: $(cat /proc/loadavg)"
  WIN_BENCH=$(cd "$WIN_BUILD_DIR/bin" && pwd)/logging_bench_win.exe
  (cd "$ORN_BENCH_DIR" && "$ROOT/scripts/wine-run.sh" "$WIN_BENCH") | tee "$OUT_DIR/2-logging, Windows DLL under Wine"
  echo "load average after: $(cat /proc/loadavg)"
else
  echo "=== logging under Wine skipped: no MinGW-w64 or Wine (scripts/setup.sh installs them)"
fi
echo "=== catalogue"
"$BUILD_DIR/bin/catalog_bench" "$@" | tee "$OUT_DIR/3-catalogue, native"

echo
echo "=== targets"
for f in "$OUT_DIR"/*; do
  echo " ${f##*/[0-9]-}"
  grep -E '\(target .*: (met|MISSED)\)' "$f" || echo "  (none printed)"
done
