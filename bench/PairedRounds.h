// Timings in paired rounds: every round times each case once, back to back in an
// order that turns from round to round, so that a slow spell of the machine falls
// on the cases of one round alike. A figure is the ratio of two cases taken within
// each round: its median over the rounds, and their spread. Header-only, with plain
// timers, for the native and the Windows programs alike.
#ifndef ORN_BENCH_PAIRED_ROUNDS_H
#define ORN_BENCH_PAIRED_ROUNDS_H

#include "BenchPrint.h"

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Keeps the compiler from dropping the computation of a value that nothing reads.
template <class T>
inline void BenchKeep(const T& Value)
{
    asm volatile("" : : "r,m"(Value) : "memory");
}

// The rounds to run: ORN_BENCH_ROUNDS when it holds a count, else nDefault.
inline int BenchRounds(int nDefault)
{
    const char* pszRounds = std::getenv("ORN_BENCH_ROUNDS");
    const int nRounds = pszRounds ? std::atoi(pszRounds) : 0;
    return nRounds > 0 ? nRounds : nDefault;
}

// One thing to time: nOps operations per call of pfnRun.
struct RoundCase {
    const char* pszName;           // key of its times
    size_t nOps;                   // operations per timing
    void (*pfnRun)(size_t nOps);   // does them
    void (*pfnReset)() = nullptr;  // untimed before each round's run, or null: say, empties a file
};

class RoundRunner {
public:
    // Times every case nRounds times; each round calls each case once, when bWarm
    // after an eighth of its operations untimed, so that its data is in the caches
    // as it is in the middle of many operations.
    void Run(const std::vector<RoundCase>& vCases, int nRounds, bool bWarm)
    {
        for (int r = 0; r < nRounds; ++r) {
            for (size_t n = 0; n < vCases.size(); ++n) {
                const RoundCase& Case = vCases[(n + static_cast<size_t>(r)) % vCases.size()];
                if (Case.pfnReset)
                    Case.pfnReset();
                if (bWarm)
                    Case.pfnRun(Case.nOps / 8 + 1);
                const auto tStart = std::chrono::steady_clock::now();
                Case.pfnRun(Case.nOps);
                const double nNs =
                    std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - tStart).count();
                m_mapTimes[Case.pszName].push_back(nNs / static_cast<double>(Case.nOps));
            }
        }
    }

    // Median time of one operation of a case, in nanoseconds; 0 when it did not run.
    double Median(const std::string& sName) const
    {
        const auto it = m_mapTimes.find(sName);
        return it == m_mapTimes.end() ? 0 : MedianOf(it->second);
    }

    // The time of sName over the time of sPeer, round by round.
    RoundFigure Ratio(const std::string& sName, const std::string& sPeer) const
    {
        return RatioToFastest(sName, {sPeer});
    }

    // The time of sName over the fastest of vPeers in the same round, round by round:
    // against a floor that is whichever way of doing the same work was quicker then.
    RoundFigure RatioToFastest(const std::string& sName, const std::vector<std::string>& vPeers) const
    {
        const auto itName = m_mapTimes.find(sName);
        std::vector<double> vRatios;
        if (itName == m_mapTimes.end())
            return RoundFigure::Of(vRatios);
        for (size_t r = 0; r < itName->second.size(); ++r) {
            double nFastest = 0;
            for (const std::string& sPeer : vPeers) {
                const auto itPeer = m_mapTimes.find(sPeer);
                if (itPeer != m_mapTimes.end() && r < itPeer->second.size() && itPeer->second[r] > 0 &&
                    (nFastest == 0 || itPeer->second[r] < nFastest))
                    nFastest = itPeer->second[r];
            }
            if (nFastest > 0)
                vRatios.push_back(itName->second[r] / nFastest);
        }
        return RoundFigure::Of(vRatios);
    }

private:
    std::map<std::string, std::vector<double>> m_mapTimes;  // case -> ns per operation, one per round
};

#endif  // ORN_BENCH_PAIRED_ROUNDS_H
