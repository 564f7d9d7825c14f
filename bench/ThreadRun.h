// Threads that write lines together for a fixed time, measured on the wall clock:
// the rate counts every line of every thread over the time they all ran, so a
// lock that lets some threads through at the others' expense gains nothing by
// it, and the slowest thread's share of the lines shows how even the lock was.
// Header-only, with plain timers, for the native and the Windows programs alike.
#ifndef ORN_BENCH_THREAD_RUN_H
#define ORN_BENCH_THREAD_RUN_H

#include "BenchPrint.h"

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

    // Median over the runs of the slowest thread's lines over the mean of all.
    double LeastShare(const std::string& sName, int nThreads) const
    {
        return Median(sName, nThreads, &Figures::vLeastShares);
    }

private:
    struct Figures {
        std::vector<double> vRates;        // lines per second, one per run
        std::vector<double> vLeastShares;  // the slowest thread's share, one per run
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
        const auto tStart = std::chrono::steady_clock::now();
        bGo.store(true, std::memory_order_release);
        std::this_thread::sleep_for(std::chrono::duration<double>(nSeconds));
        bStop.store(true);
        for (std::thread& Thread : vThreads)
            Thread.join();
        const double nElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        if (Case.pfnClose)
            Case.pfnClose();
        unsigned long long nTotal = 0;
        for (unsigned long long n : vLines)
            nTotal += n;
        Out.vRates.push_back(static_cast<double>(nTotal) / nElapsed);
        const double nMean = static_cast<double>(nTotal) / nThreads;
        Out.vLeastShares.push_back(
            nMean > 0 ? static_cast<double>(*std::min_element(vLines.begin(), vLines.end())) / nMean : 0);
    }

    std::map<std::pair<std::string, int>, Figures> m_mapFigures;  // (case, threads) -> figures
};

// Prints the scaling targets of case sName (4 threads at least 0.85 times the
// rate of 1, 16 threads no slower than 4), and beside them the same ratios of
// sBareName, one system call per line (pszCall) under the logger's kind of lock:
// what the file itself allows.
inline void PrintScaling(const ThreadRunner& Runner, const std::string& sName, const std::string& sBareName,
                         const char* pszCall)
{
    printf(" scaling\n");
    const double n1 = Runner.Rate(sName, 1), n4 = Runner.Rate(sName, 4), n16 = Runner.Rate(sName, 16);
    const std::string sLabel4 = sName + " 4 threads / 1 thread";
    const std::string sLabel16 = sName + " 16 threads / 4 threads";
    if (n1 > 0 && n4 > 0)
        PrintRatio(sLabel4.c_str(), n4 / n1, ">= 0.85", n4 / n1 >= 0.85);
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
