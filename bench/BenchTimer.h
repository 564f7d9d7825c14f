// What a benchmark program takes from its platform beside the plain timers of
// PairedRounds.h and ThreadRun.h (the steady clock on both): the process's processor
// time, the folder of the benchmark's files and how busy the machine was.
// BenchTimerPosix.cpp is the native side, with Google Benchmark's runner and
// reporter (BenchReport.h); BenchTimerWin32.cpp the Windows side, where Google
// Benchmark is not built and the plain timers are all there is.
#ifndef ORN_BENCH_TIMER_H
#define ORN_BENCH_TIMER_H

#include <string>

// User and system time of the whole process so far, in seconds: every thread's.
// Under Wine the server's own time is not in it, as it is another process.
double ProcessCpuSeconds();

// The folder for the benchmark's files: ORN_BENCH_DIR natively, or the working
// folder; on Windows the working folder, which scripts/bench.sh makes that folder.
std::string BenchDir();

// "load average WHEN: " and the line of /proc/loadavg, so that a reader of the
// figures sees how busy the machine was. Nothing on Windows: under Wine
// scripts/bench.sh prints it around the program.
void PrintLoadAverage(const char* pszWhen);

#endif  // ORN_BENCH_TIMER_H
