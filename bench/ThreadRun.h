// Threads that write lines together for a fixed time, measured on the wall clock:
// the rate counts every line of every thread over the time they all ran, so a
// lock that lets some threads through at the others' expense gains nothing by
// it, and the slowest thread's share of the lines shows how even the lock was.
// The process's processor time over the same run, per line, shows what the
// waiting threads burn, and the time of each call (its wait for the lock and its
// line) gives the spread of the calls: the median, the 99th and 99.9th percentile
// and the worst. Threads write without pause, or in bursts with a pause between,
// as a host that logs now and then. Header-only, with plain timers, for the native
// and the Windows programs alike; the processor time is the platform's
// (BenchTimer.h).
#ifndef ORN_BENCH_THREAD_RUN_H
#define ORN_BENCH_THREAD_RUN_H

#include "BenchPrint.h"
#include "BenchTimer.h"
#include "ProcessorMask.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

// One way of writing a line, with what it needs around a run.
struct ThreadCase {
    const char* pszName;      // key of the figures
    void (*pfnOpen)();        // before each run: a fresh file
    void (*pfnLine)();        // one line, when one thread writes
    void (*pfnLineShared)();  // one line of one of several threads; null: one thread only
    void (*pfnClose)();       // after each run, or null
};

// How the threads of a run call: without pause, or BURST_LINES calls and then a
// pause of BURST_PAUSE_MS, as a host whose threads log now and then.
enum ThreadLoad { LOAD_CONTINUOUS, LOAD_BURSTY };
constexpr int BURST_LINES = 100;
constexpr int BURST_PAUSE_MS = 1;

// The times of one thread's calls: 32 buckets to each power of two of nanoseconds,
// so that a percentile is within 3 % of the true one, and the longest exactly.
class CallTimes {
public:
    void Add(uint64_t nNs)
    {
        ++m_anCounts[Bucket(nNs)];
        m_nWorst = nNs > m_nWorst ? nNs : m_nWorst;
    }

    void Merge(const CallTimes& Other)
    {
        for (size_t n = 0; n < CALL_BUCKETS; ++n)
            m_anCounts[n] += Other.m_anCounts[n];
        m_nWorst = Other.m_nWorst > m_nWorst ? Other.m_nWorst : m_nWorst;
    }

    // The time that a share nFraction of the calls took at most, in nanoseconds: the
    // upper end of its bucket.
    double Percentile(double nFraction) const
    {
        uint64_t nTotal = 0;
        for (uint64_t n : m_anCounts)
            nTotal += n;
        const uint64_t nRank = static_cast<uint64_t>(nFraction * static_cast<double>(nTotal));
        uint64_t nSeen = 0;
        for (size_t n = 0; n < CALL_BUCKETS; ++n) {
            nSeen += m_anCounts[n];
            if (nSeen > nRank)
                return static_cast<double>(std::min(UpperEnd(n), m_nWorst));
        }
        return static_cast<double>(m_nWorst);
    }

    double Worst() const { return static_cast<double>(m_nWorst); }

private:
    static constexpr unsigned CALL_SUB_BITS = 5;  // 32 buckets to a power of two
    static constexpr size_t CALL_BUCKETS = (64 - CALL_SUB_BITS + 1) << CALL_SUB_BITS;

    // Values below 32 ns have a bucket each; above, a power of two is cut in 32.
    static size_t Bucket(uint64_t nNs)
    {
        if (nNs < (1u << CALL_SUB_BITS))
            return static_cast<size_t>(nNs);
        const unsigned nTop = 63 - static_cast<unsigned>(__builtin_clzll(nNs));
        const unsigned nShift = nTop - CALL_SUB_BITS;
        return (static_cast<size_t>(nShift + 1) << CALL_SUB_BITS) + ((nNs >> nShift) & ((1u << CALL_SUB_BITS) - 1));
    }

    static uint64_t UpperEnd(size_t nBucket)
    {
        if (nBucket < (1u << CALL_SUB_BITS))
            return nBucket;
        const unsigned nShift = static_cast<unsigned>(nBucket >> CALL_SUB_BITS) - 1;
        const uint64_t nSub = (nBucket & ((1u << CALL_SUB_BITS) - 1)) | (1u << CALL_SUB_BITS);
        return ((nSub + 1) << nShift) - 1;
    }

    uint64_t m_anCounts[CALL_BUCKETS] = {};  // calls by bucket
    uint64_t m_nWorst = 0;                   // the longest call
};

// One run of a case: how many threads, how they call.
struct ThreadPlan {
    const ThreadCase* pCase;
    int nThreads;
    ThreadLoad nLoad;
};

class ThreadRunner {
public:
    // What a run measures, each kept per run in the order of the repetitions, so
    // that two cases' figures of one repetition can be paired.
    enum Figure {
        FIG_RATE,   // lines per second of all threads together
        FIG_LEAST,  // the slowest thread's lines over the mean of all
        FIG_CPU,    // processor time of the whole process per line, in ns
        FIG_P50,    // time of one call, in ns: the median
        FIG_P99,    // the 99th percentile
        FIG_P999,   // the 99.9th percentile
        FIG_WORST,  // the longest call
        FIG_COUNT
    };

    // Runs every case with every count of threads without pause, nRepetitions
    // times over, each run about nSeconds long.
    void Run(const std::vector<ThreadCase>& vCases, const std::vector<int>& vThreads, int nRepetitions, double nSeconds)
    {
        std::vector<ThreadPlan> vPlans;
        for (const ThreadCase& Case : vCases)
            for (int nThreads : vThreads)
                if (nThreads == 1 || Case.pfnLineShared)
                    vPlans.push_back({&Case, nThreads, LOAD_CONTINUOUS});
        Run(vPlans, nRepetitions, nSeconds);
    }

    // Runs every plan nRepetitions times over. Interleaved: each repetition runs
    // every plan once, in an order that turns, so that a slow spell of the machine
    // does not fall on one.
    void Run(const std::vector<ThreadPlan>& vPlans, int nRepetitions, double nSeconds)
    {
        for (int r = 0; r < nRepetitions; ++r) {
            for (size_t n = 0; n < vPlans.size(); ++n) {
                const ThreadPlan& Plan = vPlans[(n + static_cast<size_t>(r) * 3) % vPlans.size()];
                RunOnce(Plan, nSeconds, m_mapFigures[Key(Plan.pCase->pszName, Plan.nThreads, Plan.nLoad)]);
            }
        }
    }

    // Medians over the runs of a case with nThreads threads without pause; 0 when
    // it did not run.
    double Rate(const std::string& sName, int nThreads) const
    {
        return Median(sName, nThreads, LOAD_CONTINUOUS, FIG_RATE);
    }
    double CpuPerLine(const std::string& sName, int nThreads) const
    {
        return Median(sName, nThreads, LOAD_CONTINUOUS, FIG_CPU);
    }
    double LeastShare(const std::string& sName, int nThreads) const
    {
        return Median(sName, nThreads, LOAD_CONTINUOUS, FIG_LEAST);
    }

    // The median over the runs of one figure.
    double Median(const std::string& sName, int nThreads, ThreadLoad nLoad, Figure nFigure) const
    {
        const std::vector<double>* pRuns = Runs(sName, nThreads, nLoad, nFigure);
        return pRuns ? MedianOf(*pRuns) : 0;
    }

    // One figure of a case taken once per run, with its spread.
    RoundFigure Each(const std::string& sName, int nThreads, ThreadLoad nLoad, Figure nFigure) const
    {
        const std::vector<double>* pRuns = Runs(sName, nThreads, nLoad, nFigure);
        return RoundFigure::Of(pRuns ? *pRuns : std::vector<double>());
    }

    // A figure of case sName over the same figure of case sPeer (or of the same case
    // with other threads), the two runs of each repetition paired.
    RoundFigure Paired(const std::string& sName, int nThreads, ThreadLoad nLoad, const std::string& sPeer,
                       int nPeerThreads, ThreadLoad nPeerLoad, Figure nFigure) const
    {
        const std::vector<double>* pName = Runs(sName, nThreads, nLoad, nFigure);
        const std::vector<double>* pPeer = Runs(sPeer, nPeerThreads, nPeerLoad, nFigure);
        std::vector<double> vRatios;
        if (pName && pPeer)
            for (size_t r = 0; r < pName->size() && r < pPeer->size(); ++r)
                if ((*pPeer)[r] > 0)
                    vRatios.push_back((*pName)[r] / (*pPeer)[r]);
        return RoundFigure::Of(vRatios);
    }

private:
    typedef std::tuple<std::string, int, int> RunKey;  // (case, threads, load)
    struct Figures {
        std::vector<double> avRuns[FIG_COUNT];  // each figure, one value per run
    };

    static RunKey Key(const std::string& sName, int nThreads, ThreadLoad nLoad)
    {
        return RunKey(sName, nThreads, static_cast<int>(nLoad));
    }

    const std::vector<double>* Runs(const std::string& sName, int nThreads, ThreadLoad nLoad, Figure nFigure) const
    {
        const auto it = m_mapFigures.find(Key(sName, nThreads, nLoad));
        return it == m_mapFigures.end() ? nullptr : &it->second.avRuns[nFigure];
    }

    static void RunOnce(const ThreadPlan& Plan, double nSeconds, Figures& Out)
    {
        const ThreadCase& Case = *Plan.pCase;
        const int nThreads = Plan.nThreads;
        Case.pfnOpen();
        std::atomic<bool> bGo(false), bStop(false);
        std::vector<unsigned long long> vLines(static_cast<size_t>(nThreads), 0);
        std::vector<CallTimes> vTimes(static_cast<size_t>(nThreads));
        std::vector<std::thread> vThreads;
        void (*const pfnLine)() = nThreads == 1 ? Case.pfnLine : Case.pfnLineShared;
        const bool bBursty = Plan.nLoad == LOAD_BURSTY;
        for (int t = 0; t < nThreads; ++t) {
            vThreads.emplace_back([&, t] {
                CallTimes& Times = vTimes[static_cast<size_t>(t)];
                while (!bGo.load(std::memory_order_acquire))
                    std::this_thread::yield();
                unsigned long long nLines = 0;
                auto tCall = std::chrono::steady_clock::now();
                while (!bStop.load(std::memory_order_relaxed)) {
                    pfnLine();
                    const auto tDone = std::chrono::steady_clock::now();
                    Times.Add(static_cast<uint64_t>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(tDone - tCall).count()));
                    tCall = tDone;
                    ++nLines;
                    if (bBursty && nLines % BURST_LINES == 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(BURST_PAUSE_MS));
                        tCall = std::chrono::steady_clock::now();
                    }
                }
                vLines[static_cast<size_t>(t)] = nLines;
            });
        }
        const double nCpuStart = ProcessCpuSeconds();
        const auto tStart = std::chrono::steady_clock::now();
        bGo.store(true, std::memory_order_release);
        std::this_thread::sleep_for(std::chrono::duration<double>(nSeconds));
        bStop.store(true);
        for (std::thread& Thread : vThreads)
            Thread.join();
        const double nElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        const double nCpu = ProcessCpuSeconds() - nCpuStart;
        if (Case.pfnClose)
            Case.pfnClose();
        unsigned long long nTotal = 0;
        for (unsigned long long n : vLines)
            nTotal += n;
        CallTimes All;
        for (const CallTimes& Times : vTimes)
            All.Merge(Times);
        const double nMean = static_cast<double>(nTotal) / nThreads;
        Out.avRuns[FIG_RATE].push_back(static_cast<double>(nTotal) / nElapsed);
        Out.avRuns[FIG_CPU].push_back(nTotal ? nCpu * 1e9 / static_cast<double>(nTotal) : 0);
        Out.avRuns[FIG_LEAST].push_back(
            nMean > 0 ? static_cast<double>(*std::min_element(vLines.begin(), vLines.end())) / nMean : 0);
        Out.avRuns[FIG_P50].push_back(All.Percentile(0.5));
        Out.avRuns[FIG_P99].push_back(All.Percentile(0.99));
        Out.avRuns[FIG_P999].push_back(All.Percentile(0.999));
        Out.avRuns[FIG_WORST].push_back(All.Worst());
    }

    std::map<RunKey, Figures> m_mapFigures;  // (case, threads, load) -> figures
};

// The longest that one call of Case's shared line took, in seconds, with nThreads
// threads calling it without pause for about nSeconds; Case.pfnOpen runs first, so
// a lock it makes sees the processors of the moment.
inline double WorstWait(const ThreadCase& Case, int nThreads, double nSeconds)
{
    Case.pfnOpen();
    std::atomic<bool> bGo(false), bStop(false);
    std::vector<double> vWorst(static_cast<size_t>(nThreads), 0);
    std::vector<std::thread> vThreads;
    for (int t = 0; t < nThreads; ++t) {
        vThreads.emplace_back([&, t] {
            while (!bGo.load(std::memory_order_acquire))
                std::this_thread::yield();
            double nWorst = 0;
            while (!bStop.load(std::memory_order_relaxed)) {
                const auto tCall = std::chrono::steady_clock::now();
                Case.pfnLineShared();
                const double nCall = std::chrono::duration<double>(std::chrono::steady_clock::now() - tCall).count();
                nWorst = nCall > nWorst ? nCall : nWorst;
            }
            vWorst[static_cast<size_t>(t)] = nWorst;
        });
    }
    bGo.store(true, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::duration<double>(nSeconds));
    bStop.store(true);
    for (std::thread& Thread : vThreads)
        Thread.join();
    if (Case.pfnClose)
        Case.pfnClose();
    return *std::max_element(vWorst.begin(), vWorst.end());
}

// Prints the worst wait of one call of Case against that of Plain (one system call
// per line under a plain mutex), both with nThreads threads on one processor, the
// worst of nRuns interleaved runs of nSeconds each; the target is at most 1.5 times.
// The cases of vOthers are measured and printed beside them, without a target.
inline void PrintWorstWait(const ThreadCase& Case, const ThreadCase& Plain,
                           const std::vector<const ThreadCase*>& vOthers, int nThreads, int nRuns, double nSeconds)
{
    double nCase = 0, nPlain = 0;
    std::vector<double> vOthersWorst(vOthers.size(), 0);
    bool bPinned = true;
    for (int r = 0; r < nRuns; ++r) {
        Processors One(1);  // natively the threads started from here on inherit it
        bPinned = bPinned && One.Pinned();
        nCase = std::max(nCase, WorstWait(Case, nThreads, nSeconds));
        nPlain = std::max(nPlain, WorstWait(Plain, nThreads, nSeconds));
        for (size_t n = 0; n < vOthers.size(); ++n)
            vOthersWorst[n] = std::max(vOthersWorst[n], WorstWait(*vOthers[n], nThreads, nSeconds));
    }
    printf(" worst wait of one call, %d threads on one processor, the worst of %d runs of %.1f s%s\n", nThreads, nRuns,
           nSeconds, bPinned ? "" : " (NOT pinned: the mask could not be set)");
    PrintFigure((std::string(Case.pszName) + ", worst call").c_str(), nCase * 1e3, "ms");
    PrintFigure((std::string(Plain.pszName) + " under a plain mutex, worst call").c_str(), nPlain * 1e3, "ms");
    for (size_t n = 0; n < vOthers.size(); ++n)
        PrintFigure((std::string(vOthers[n]->pszName) + ", worst call").c_str(), vOthersWorst[n] * 1e3, "ms");
    if (nPlain > 0)
        PrintRatio((std::string(Case.pszName) + " worst / plain mutex worst").c_str(), nCase / nPlain, "<= 1.5",
                   nCase <= 1.5 * nPlain);
}

// Prints the processor time per line of case sName with each count of threads in
// vThreads, and each count's against one thread's; the targets: at most 2.2 times
// at 4 threads and at 64.
inline void PrintCpuPerLine(const ThreadRunner& Runner, const std::string& sName, const std::vector<int>& vThreads,
                            bool bTargets)
{
    const double n1 = Runner.CpuPerLine(sName, 1);
    if (n1 <= 0)
        return;
    PrintFigure((sName + ", 1 thread").c_str(), n1, "ns/line");
    for (int nThreads : vThreads) {
        const double n = Runner.CpuPerLine(sName, nThreads);
        if (nThreads == 1 || n <= 0)
            continue;
        const std::string sLabel = sName + ", " + std::to_string(nThreads) + " threads / 1";
        const bool bTarget = bTargets && (nThreads == 4 || nThreads == 64);
        PrintRatio(sLabel.c_str(), n / n1, bTarget ? "<= 2.2" : nullptr, n <= 2.2 * n1);
    }
}

// Prints the scaling targets of case sName (4 threads at least nFourOfOne times
// the rate of 1, 16 threads no slower than 4), and beside them the same ratios of
// sBareName, one system call per line (pszCall) under the logger's kind of lock:
// what the file itself allows.
inline void PrintScaling(const ThreadRunner& Runner, const std::string& sName, const std::string& sBareName,
                         const char* pszCall, double nFourOfOne)
{
    printf(" scaling\n");
    const double n1 = Runner.Rate(sName, 1), n4 = Runner.Rate(sName, 4), n16 = Runner.Rate(sName, 16);
    const std::string sLabel4 = sName + " 4 threads / 1 thread";
    const std::string sLabel16 = sName + " 16 threads / 4 threads";
    char szTarget[16];
    snprintf(szTarget, sizeof(szTarget), ">= %.2f", nFourOfOne);
    if (n1 > 0 && n4 > 0)
        PrintRatio(sLabel4.c_str(), n4 / n1, szTarget, n4 / n1 >= nFourOfOne);
    if (n4 > 0 && n16 > 0)
        PrintRatio(sLabel16.c_str(), n16 / n4, ">= 1", n16 >= n4);
    const double b1 = Runner.Rate(sBareName, 1), b4 = Runner.Rate(sBareName, 4), b16 = Runner.Rate(sBareName, 16);
    const std::string sBare = std::string(pszCall) + " under the logger's lock, ";
    if (b1 > 0 && b4 > 0)
        PrintRatio((sBare + "4 / 1").c_str(), b4 / b1, nullptr, true);
    if (b4 > 0 && b16 > 0)
        PrintRatio((sBare + "16 / 4").c_str(), b16 / b4, nullptr, true);
}

#endif  // ORN_BENCH_THREAD_RUN_H
