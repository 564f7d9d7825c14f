#!/usr/bin/env bash
# Builds the native release preset and the 32-bit Windows release preset and runs
# the benchmarks, which print their figures, the medians of several repetitions
# and the ratios against their baselines: natively, then the Windows DLL under
# Wine, and last what Ornlib.hpp adds to a line that the level drops. The last lines gather every target with its figure and whether it is met,
# and then the table of goals below, each figure from paired rounds with its spread.
# Figures only: nothing here passes or fails on a time.
#   scripts/bench.sh [BUILD_DIR] [extra Google Benchmark flags for logging_bench...]
#   scripts/bench.sh --goals OUTPUT...   (the table of goals of saved outputs)
# BUILD_DIR defaults to the native preset's own folder, build/native-release; the
# Windows build is build/mingw32-release, or ORN_WIN_BUILD_DIR. Wine runs in
# WINEPREFIX, as everywhere. ORN_BENCH_ROUNDS sets the paired rounds of every
# program (their own defaults otherwise): the catalogue programs get it as their
# argument, the logging programs read it from the environment. The logging figures depend on the
# processors the process may run on: `taskset -c 0,1 scripts/bench.sh` gives those
# of two.
set -euo pipefail
cd "$(dirname "$0")/.."

# The goals, one row per figure: the id that a benchmark program prints it under
# (PrintGoalFigure in bench/BenchPrint.h), the goal ("<= 1.1", ">= 0.85", or "-"
# for a figure shown without one) and what is measured against what. A figure is
# the median of its ratios, Ornlib's time (or memory) over the peer's, each taken
# within one round; the goal is met when that median meets it.
GOALS=(
  "logging.outlog.write|<= 1.08|native OrnOutLog, 1 thread, against one write(2) per line on an O_APPEND file"
  "catalog.getmsg.catgets|<= 1.0|OrnGetMsg, random keys over 10,000 messages, against catgets + widening"
  "catalog.getmsg.find|<= 1.1|OrnGetMsg against unordered_map::find + widening into a reused buffer"
  "catalog.memory|<= 0.65|heap held by the table per message (1M messages), against unordered_map<int, std::string>"
  "catalog.load|<= 0.80|time to load 1M messages, against a minimal read + memchr loader into a plain map"
  "catalog.getmsg.find.1k|-|OrnGetMsg, random keys over 1,000 messages, against unordered_map::find + checked widening"
  "catalog.getmsg.find.10k|<= 0.90|the same over 10,000 messages"
  "catalog.getmsg.find.100k|-|the same over 100,000 messages"
  "catalog.getmsg.find.1m|<= 0.90|the same over 1M messages"
  "catalog.getmsg.dense.1k|-|OrnGetMsg, random keys over 1,000 messages, against a dense array by number + checked widening"
  "catalog.getmsg.dense.10k|<= 1.5|the same over 10,000 messages"
  "catalog.getmsg.dense.100k|-|the same over 100,000 messages"
  "catalog.getmsg.dense.1m|<= 1.5|the same over 1M messages"
  "catalog.load.tuned.10k|<= 0.90|time to load 10,000 messages, against a tuned loader (one read, memchr, from_chars, a pool)"
  "catalog.load.tuned.1m|<= 0.90|the same for 1M messages"
  "header.outlog.dropped|-|Ornlib.hpp: ornlib::OutLog of a 48-byte line above the level, against OrnOutLog"
  "logging.win32.outlog.writefile|<= 1.10|32-bit DLL under Wine: OrnOutLog, 1 thread, against one append-data WriteFile per line"
  "catalog.win32.getmsg.loadstring|-|32-bit DLL under Wine: OrnGetMsg against LoadStringW from a string table"
  "catalog.win32.getmsg.find|-|32-bit DLL under Wine: OrnGetMsg against unordered_map::find + widening"
  "catalog.win32.memory|-|32-bit DLL under Wine: heap held per message (1M), against unordered_map<int, std::string>"
  "catalog.win32.getmsg.find.1k|-|32-bit DLL under Wine: OrnGetMsg over 1,000 messages, against find + checked widening"
  "catalog.win32.getmsg.find.10k|-|the same over 10,000 messages"
  "catalog.win32.getmsg.find.100k|-|the same over 100,000 messages"
  "catalog.win32.getmsg.find.1m|-|the same over 1M messages"
  "catalog.win32.getmsg.dense.1k|-|32-bit DLL under Wine: OrnGetMsg over 1,000 messages, against a dense array by number"
  "catalog.win32.getmsg.dense.10k|-|the same over 10,000 messages"
  "catalog.win32.getmsg.dense.100k|-|the same over 100,000 messages"
  "catalog.win32.getmsg.dense.1m|-|the same over 1M messages"
  # The length curve: one thread, a line of each length in UTF-8 bytes; mixed lines hold
  # Latin-1 and CJK among ASCII (34 bytes in 19 units).
  "logging.length.ascii.16|<= 1.10|native OrnOutLog, ASCII line of 16 B, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.ascii.48|<= 1.10|native OrnOutLog, ASCII line of 48 B, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.ascii.128|<= 1.10|native OrnOutLog, ASCII line of 128 B, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.ascii.256|<= 1.10|native OrnOutLog, ASCII line of 256 B, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.ascii.1024|<= 1.10|native OrnOutLog, ASCII line of 1 KiB, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.ascii.4096|<= 1.10|native OrnOutLog, ASCII line of 4 KiB, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.ascii.16384|<= 1.25|native OrnOutLog, ASCII line of 16 KiB, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.ascii.65536|<= 1.25|native OrnOutLog, ASCII line of 64 KiB, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.mixed.16|<= 1.10|native OrnOutLog, mixed line of 16 B, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.mixed.48|<= 1.10|native OrnOutLog, mixed line of 48 B, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.mixed.128|<= 1.10|native OrnOutLog, mixed line of 128 B, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.mixed.256|<= 1.10|native OrnOutLog, mixed line of 256 B, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.mixed.1024|<= 1.10|native OrnOutLog, mixed line of 1 KiB, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.mixed.4096|<= 1.10|native OrnOutLog, mixed line of 4 KiB, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.mixed.16384|<= 1.25|native OrnOutLog, mixed line of 16 KiB, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.length.mixed.65536|<= 1.25|native OrnOutLog, mixed line of 64 KiB, against write(2) after an SSE2 loop or u_strToUTF8"
  "logging.win32.length.ascii.16|<= 1.10|32-bit DLL under Wine: OrnOutLog, ASCII line of 16 B, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.ascii.48|<= 1.10|32-bit DLL under Wine: OrnOutLog, ASCII line of 48 B, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.ascii.128|<= 1.10|32-bit DLL under Wine: OrnOutLog, ASCII line of 128 B, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.ascii.256|<= 1.10|32-bit DLL under Wine: OrnOutLog, ASCII line of 256 B, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.ascii.1024|<= 1.10|32-bit DLL under Wine: OrnOutLog, ASCII line of 1 KiB, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.ascii.4096|<= 1.10|32-bit DLL under Wine: OrnOutLog, ASCII line of 4 KiB, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.ascii.16384|<= 1.25|32-bit DLL under Wine: OrnOutLog, ASCII line of 16 KiB, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.ascii.65536|<= 1.25|32-bit DLL under Wine: OrnOutLog, ASCII line of 64 KiB, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.mixed.16|<= 1.10|32-bit DLL under Wine: OrnOutLog, mixed line of 16 B, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.mixed.48|<= 1.10|32-bit DLL under Wine: OrnOutLog, mixed line of 48 B, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.mixed.128|<= 1.10|32-bit DLL under Wine: OrnOutLog, mixed line of 128 B, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.mixed.256|<= 1.10|32-bit DLL under Wine: OrnOutLog, mixed line of 256 B, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.mixed.1024|<= 1.10|32-bit DLL under Wine: OrnOutLog, mixed line of 1 KiB, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.mixed.4096|<= 1.10|32-bit DLL under Wine: OrnOutLog, mixed line of 4 KiB, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.mixed.16384|<= 1.25|32-bit DLL under Wine: OrnOutLog, mixed line of 16 KiB, against WideCharToMultiByte + append WriteFile"
  "logging.win32.length.mixed.65536|<= 1.25|32-bit DLL under Wine: OrnOutLog, mixed line of 64 KiB, against WideCharToMultiByte + append WriteFile"
)

# The threads' rows: threads that log without pause (continuous) and in bursts of
# 100 lines with a pause of 1 ms (bursty), natively against one write(2) per line on
# an O_APPEND file under a plain pthread mutex (std::mutex), under Wine against one
# WriteFile per line on an append-data handle, the log's own kind, under a plain
# critical section (the Wine server's processor time is not counted). The time of one
# call (p50 to the worst) and the slowest thread's share of the lines are taken in
# each run, the call's against the peer's of the same repetition; the rate and the
# processor time per line against OrnOutLog's with one thread.
for THREAD_PLATFORM in "logging.threads|native" "logging.win32.threads|32-bit DLL under Wine"; do
  THREAD_ID=${THREAD_PLATFORM%%|*}
  THREAD_WHERE=${THREAD_PLATFORM#*|}
  for THREAD_LOAD in continuous bursty; do
    for THREADS in 1 2 4 16 64; do
      ROW="$THREAD_ID.$THREAD_LOAD.$THREADS"
      WHAT="$THREAD_WHERE, $THREADS thread(s) $THREAD_LOAD"
      GOALS+=("$ROW.p50|-|$WHAT: median call, against the peer's")
      GOALS+=("$ROW.p99|-|$WHAT: 99th percentile of one call, against the peer's")
      if [ "$THREADS" = 1 ]; then
        GOALS+=("$ROW.p999|-|$WHAT: 99.9th percentile of one call, against the peer's")
        GOALS+=("$ROW.worst|-|$WHAT: worst call, against the peer's")
        continue
      fi
      GOALS+=("$ROW.p999|<= 1.0|$WHAT: 99.9th percentile of one call, against the peer's")
      GOALS+=("$ROW.worst|<= 2.0|$WHAT: worst call, against the peer's")
      GOALS+=("$ROW.fair|>= 0.85|$WHAT: the slowest thread's lines, against the mean")
      if [ "$THREAD_LOAD" = continuous ]; then
        GOALS+=("$ROW.rate|>= 0.90|$WHAT: lines per second, against 1 thread's")
        GOALS+=("$ROW.cpu|<= 2.2|$WHAT: processor time per line, against 1 thread's")
      else
        GOALS+=("$ROW.cpu|-|$WHAT: processor time per line, against 1 thread's")
      fi
    done
  done
done

# The table of goals, from the FIGURE lines of the benchmark outputs in the files given.
print_goals() {
  echo "=== goals: median of the ratios of paired rounds (lowest to highest), against the goal"
  cat "$@" | awk -v rows="$(printf '%s\n' "${GOALS[@]}")" '
    $1 == "FIGURE" { median[$2] = $3; low[$2] = $4; high[$2] = $5; rounds[$2] = $6 }
    END {
      n = split(rows, row, "\n")
      for (i = 1; i <= n; i++) {
        split(row[i], part, "|")
        id = part[1]; goal = part[2]; label = part[3]
        if (!(id in median)) {
          printf "  %-100s not measured here\n", label
          continue
        }
        verdict = ""
        if (goal != "-") {
          split(goal, g, " ")
          met = (g[1] == "<=") ? (median[id] <= g[2] + 0) : (median[id] >= g[2] + 0)
          verdict = sprintf("goal %s: %s", goal, met ? "met" : "MISSED")
        }
        printf "  %-100s %7.3fx  (%.3f to %.3f, %d rounds)  %s\n", label, median[id], low[id], high[id], rounds[id], verdict
      }
    }'
}

# scripts/bench.sh --goals FILE...: the table of goals of saved outputs, nothing run.
if [ "${1:-}" = "--goals" ]; then
  shift
  print_goals "$@"
  exit 0
fi

BUILD_DIR=${1:-build/native-release}
shift || true
WIN_BUILD_DIR=${ORN_WIN_BUILD_DIR:-build/mingw32-release}
ROUNDS=()
[ -n "${ORN_BENCH_ROUNDS:-}" ] && ROUNDS=("$ORN_BENCH_ROUNDS")

cmake --preset native-release -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target logging_bench catalog_bench header_bench
HAVE_WIN=0
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  cmake --preset mingw32-release -B "$WIN_BUILD_DIR" >/dev/null
  cmake --build "$WIN_BUILD_DIR" -j "$(nproc)" --target logging_bench_win catalog_bench_win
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
  WIN_BIN=$(cd "$WIN_BUILD_DIR/bin" && pwd)
  echo "=== logging, 32-bit Windows DLL under Wine"
  echo "load average before: $(cat /proc/loadavg)"
  (cd "$ORN_BENCH_DIR" && "$ROOT/scripts/wine-run.sh" "$WIN_BIN/logging_bench_win.exe") \
    | tee "$OUT_DIR/2-logging, Windows DLL under Wine"
  echo "load average after: $(cat /proc/loadavg)"
else
  echo "=== under Wine skipped: no MinGW-w64 or Wine (scripts/setup.sh installs them)"
fi
echo "=== catalogue, native"
"$BUILD_DIR/bin/catalog_bench" "${ROUNDS[@]}" | tee "$OUT_DIR/3-catalogue, native"
if [ $HAVE_WIN -eq 1 ]; then
  echo "=== catalogue, 32-bit Windows DLL under Wine"
  echo "load average before: $(cat /proc/loadavg)"
  (cd "$ORN_BENCH_DIR" && "$ROOT/scripts/wine-run.sh" "$WIN_BIN/catalog_bench_win.exe" "${ROUNDS[@]}") \
    | tee "$OUT_DIR/4-catalogue, Windows DLL under Wine"
  echo "load average after: $(cat /proc/loadavg)"
fi

echo "=== Ornlib.hpp, native"
"$BUILD_DIR/bin/header_bench" | tee "$OUT_DIR/5-Ornlib.hpp, native"

echo
echo "=== targets"
for f in "$OUT_DIR"/*; do
  echo " ${f##*/[0-9]-}"
  grep -E '\(target .*: (met|MISSED)\)' "$f" || echo "  (none printed)"
done

echo
print_goals "$OUT_DIR"/*
