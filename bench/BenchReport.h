// Google Benchmark, the native programs' timer beside the plain ones: a console
// reporter that also keeps every repetition's figures, so that a program can print
// medians and their ratios side by side after all benchmarks ran.
#ifndef ORN_BENCH_REPORT_H
#define ORN_BENCH_REPORT_H

#include "BenchPrint.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& vRuns) override;

    // Median over the repetitions of a benchmark (its function name, for example
    // "BM_OrnOutLog", and thread count) of a counter ("items_per_second",
    // "allocs_per_op") or of "ns_per_op", the real time of one iteration in
    // nanoseconds. 0 when the benchmark did not run.
    double Median(const std::string& sName, int nThreads, const std::string& sFigure) const;

private:
    typedef std::map<std::pair<std::string, int>, std::map<std::string, std::vector<double>>> FigureMap;
    FigureMap m_mapFigures;  // (name, threads) -> figure -> one value per run
    FigureMap m_mapMedians;  // the same for the medians that the library computed
};

// Runs the benchmarks selected on the command line through Reporter, after the
// defaults that it overrides (7 repetitions, interleaved, 0.3 s each, aggregates
// only), between the load averages before and after; false when an argument was
// not understood.
bool RunBenchmarks(int argc, char** argv, MedianReporter& Reporter);

#endif  // ORN_BENCH_REPORT_H
