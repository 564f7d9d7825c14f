#!/usr/bin/env bash
# Builds the native release preset and runs the benchmarks, which print their
# figures, the medians of several repetitions and the ratios against their
# baselines. Figures only: nothing here passes or fails on a time.
#   scripts/bench.sh [BUILD_DIR] [extra Google Benchmark flags...]
# BUILD_DIR defaults to the preset's own folder, build/native-release.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${1:-build/native-release}
shift || true

cmake --preset native-release -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target logging_bench catalog_bench

# The files the benchmarks write and read: on the build's own disk, not a tmpfs.
WORK_DIR="$BUILD_DIR/bench-files"
mkdir -p "$WORK_DIR"
export ORN_BENCH_DIR
ORN_BENCH_DIR=$(cd "$WORK_DIR" && pwd)

echo "=== $(nproc) cores; other work on the machine shows in the load average below"
echo "=== logging"
"$BUILD_DIR/bin/logging_bench" "$@"
echo "=== catalogue"
"$BUILD_DIR/bin/catalog_bench" "$@"
rm -rf "$WORK_DIR"
