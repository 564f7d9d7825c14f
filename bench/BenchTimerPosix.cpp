// The native side of BenchTimer.h, and Google Benchmark's runner and reporter.
#include "BenchReport.h"
#include "BenchTimer.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

void MedianReporter::ReportRuns(const std::vector<Run>& vRuns)
{
    // The base class still prints the console table; the loop below only keeps figures for later.
    ConsoleReporter::ReportRuns(vRuns);
    for (const Run& R : vRuns) {
        // The median of the repetitions when there are several, else the one run.
        const bool bMedian = R.run_type == Run::RT_Aggregate && R.aggregate_name == "median";
        // Failed runs are skipped, as are aggregates other than the median, such as the mean.
        if (R.error_occurred || (!bMedian && R.run_type != Run::RT_Iteration))
            continue;
        auto& mapFigures =
            (bMedian ? m_mapMedians : m_mapFigures)[{R.run_name.function_name, static_cast<int>(R.threads)}];
        // The multiplier is units per second, so a time in milliseconds gives 1e9 / 1e3 = 1e6
        // nanoseconds per unit.
        const double nToNs = 1e9 / benchmark::GetTimeUnitMultiplier(R.time_unit);
        mapFigures["ns_per_op"].push_back(R.GetAdjustedRealTime() * nToNs);
        for (const auto& Counter : R.counters)
            mapFigures[Counter.first].push_back(Counter.second.value);
    }
}

double MedianReporter::Median(const std::string& sName, int nThreads, const std::string& sFigure) const
{
    const auto itMedian = m_mapMedians.find({sName, nThreads});
    // A median from the library wins over one worked out from single runs. A figure it lacks then
    // gives 0, without a look at m_mapFigures. front() is safe to call because an entry is only
    // created by a push_back.
    if (itMedian != m_mapMedians.end()) {
        const auto itFigure = itMedian->second.find(sFigure);
        return itFigure == itMedian->second.end() ? 0 : itFigure->second.front();
    }
    const auto itBench = m_mapFigures.find({sName, nThreads});
    if (itBench == m_mapFigures.end())
        return 0;
    const auto itFigure = itBench->second.find(sFigure);
    return itFigure == itBench->second.end() ? 0 : MedianOf(itFigure->second);
}

void PrintLoadAverage(const char* pszWhen)
{
    // If the file cannot be read, sLoad stays empty and the line is printed without figures.
    std::ifstream Load("/proc/loadavg");
    std::string sLoad;
    std::getline(Load, sLoad);
    printf("load average %s: %s\n", pszWhen, sLoad.c_str());
}

bool RunBenchmarks(int argc, char** argv, MedianReporter& Reporter)
{
    // Defaults first, so that the command line overrides them.
    std::vector<char*> vArgs{argv[0]};
    char szRepetitions[] = "--benchmark_repetitions=7";
    char szInterleave[] = "--benchmark_enable_random_interleaving=true";
    char szMinTime[] = "--benchmark_min_time=0.3";
    char szAggregates[] = "--benchmark_report_aggregates_only=true";
    vArgs.insert(vArgs.end(), {szRepetitions, szInterleave, szMinTime, szAggregates});
    vArgs.insert(vArgs.end(), argv + 1, argv + argc);
    // The closing null mirrors argv and is left out of nArgs.
    vArgs.push_back(nullptr);
    int nArgs = static_cast<int>(vArgs.size()) - 1;

    PrintLoadAverage("before");
    // Initialize removes the flags it recognises and lowers nArgs, so anything left after the
    // program name was not understood.
    benchmark::Initialize(&nArgs, vArgs.data());
    if (benchmark::ReportUnrecognizedArguments(nArgs, vArgs.data()))
        return false;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();
    PrintLoadAverage("after");
    return true;
}

std::string BenchDir()
{
    const char* pszDir = std::getenv("ORN_BENCH_DIR");
    // An empty variable counts as unset.
    return pszDir && *pszDir ? pszDir : ".";
}

double ProcessCpuSeconds()
{
    struct rusage Usage;
    if (getrusage(RUSAGE_SELF, &Usage) != 0)
        return 0;
    // The two microsecond parts may add up to more than a second, which the division carries over:
    // 700000 + 600000 gives 1.3.
    return static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
           static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}
