// Threads that write lines together for a fixed time, measured on the wall clock:
// the rate counts every line of every thread over the time they all ran, so a
// lock that lets some threads through at the others' expense gains nothing by
// it, and the slowest thread's share of the lines shows how even the lock was.
// The process's processor time over the same run, per line, shows what the
// waiting threads burn. Header-only, with plain timers, for the native and the
// Windows programs alike; the processor time is the platform's (BenchTimer.h).
#ifndef ORN_BENCH_THREAD_RUN_H
#define ORN_BENCH_THREAD_RUN_H

#include "BenchPrint.h"
#include "BenchTimer.h"
#include "ProcessorMask.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <map>
#include <string>
#include <thread>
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

class ThreadRunner {
public:
    // Runs every case with every count of threads, nRepetitions times over, each run
    // about nSeconds long. Interleaved: each repetition runs every pair once, in an
    // order that turns, so that a slow spell of the machine does not fall on one.
    void Run(const std::vector<ThreadCase>& vCases, const std::vector<int>& vThreads, int nRepetitions, double nSeconds)
    {
        std::vector<std::pair<const ThreadCase*, int>> vRuns;
        for (const ThreadCase& Case : vCases)
            for (int nThreads : vThreads)
                if (nThreads == 1 || Case.pfnLineShared)
                    vRuns.push_back({&Case, nThreads});
        for (int r = 0; r < nRepetitions; ++r) {
            for (size_t n = 0; n < vRuns.size(); ++n) {
                const auto& Pair = vRuns[(n + static_cast<size_t>(r) * 3) % vRuns.size()];
                Figures& Out = m_mapFigures[{Pair.first->pszName, Pair.second}];
                RunOnce(*Pair.first, Pair.second, nSeconds, Out);
            }
        }
    }

    // Median lines per second of a case with nThreads threads; 0 when it did not run.
    double Rate(const std::string& sName, int nThreads) const { return Median(sName, nThreads, &Figures::vRates); }

    // Median processor time of the whole process per line, in nanoseconds.
    double CpuPerLine(const std::string& sName, int nThreads) const
    {
        return Median(sName, nThreads, &Figures::vCpuPerLine);
    }

    // Median over the runs of the slowest thread's lines over the mean of all.
    double LeastShare(const std::string& sName, int nThreads) const
    {
        return Median(sName, nThreads, &Figures::vLeastShares);
    }

private:
    struct Figures {
        std::vector<double> vRates;        // lines per second, one per run
        std::vector<double> vLeastShares;  // the slowest thread's share, one per run
        std::vector<double> vCpuPerLine;   // the process's processor time per line in ns, one per run
    };

    double Median(const std::string& sName, int nThreads, std::vector<double> Figures::*pList) const
    {
        const auto it = m_mapFigures.find({sName, nThreads});
        return it == m_mapFigures.end() ? 0 : MedianOf(it->second.*pList);
    }

    static void RunOnce(const ThreadCase& Case, int nThreads, double nSeconds, Figures& Out)
    {
        Case.pfnOpen();
        std::atomic<bool> bGo(false), bStop(false);
        std::vector<unsigned long long> vLines(static_cast<size_t>(nThreads), 0);
        std::vector<std::thread> vThreads;
        void (*const pfnLine)() = nThreads == 1 ? Case.pfnLine : Case.pfnLineShared;
        for (int t = 0; t < nThreads; ++t) {
            vThreads.emplace_back([&, t] {
                while (!bGo.load(std::memory_order_acquire))
                    std::this_thread::yield();
                unsigned long long nLines = 0;
                while (!bStop.load(std::memory_order_relaxed)) {
                    pfnLine();
                    ++nLines;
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
        Out.vRates.push_back(static_cast<double>(nTotal) / nElapsed);
        Out.vCpuPerLine.push_back(nTotal ? nCpu * 1e9 / static_cast<double>(nTotal) : 0);
        const double nMean = static_cast<double>(nTotal) / nThreads;
        Out.vLeastShares.push_back(
            nMean > 0 ? static_cast<double>(*std::min_element(vLines.begin(), vLines.end())) / nMean : 0);
    }

    std::map<std::pair<std::string, int>, Figures> m_mapFigures;  // (case, threads) -> figures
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
