// The one format in which every benchmark program prints its figures and its
// targets, so that scripts/bench.sh can collect the targets of all of them.
// Header-only and free of Google Benchmark, for the Windows program too.
#ifndef ORN_BENCH_PRINT_H
#define ORN_BENCH_PRINT_H

#include <algorithm>
#include <cstdio>
#include <vector>

// "  label  value unit"
inline void PrintFigure(const char* pszLabel, double nValue, const char* pszUnit)
{
    printf("  %-44s %14.1f %s\n", pszLabel, nValue, pszUnit);
}

// "  label  ratio x  (target T: met)", or without the target when pszTarget is
// null; scripts/bench.sh gathers the lines with a target.
inline void PrintRatio(const char* pszLabel, double nRatio, const char* pszTarget, bool bMet)
{
    if (!pszTarget) {
        printf("  %-44s %14.3fx\n", pszLabel, nRatio);
        return;
    }
    printf("  %-44s %14.3fx  (target %s: %s)\n", pszLabel, nRatio, pszTarget, bMet ? "met" : "MISSED");
}

// "  label  count  (target T: met)", for counts such as heap requests.
inline void PrintCount(const char* pszLabel, double nCount, const char* pszTarget, bool bMet)
{
    printf("  %-44s %14.3f   (target %s: %s)\n", pszLabel, nCount, pszTarget, bMet ? "met" : "MISSED");
}

// The median of v, 0 for none.
inline double MedianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A figure taken once per round: the median over the rounds and the spread.
struct RoundFigure {
    double nMedian;  // 0 when no round gave a value
    double nLow;     // the smallest value of a round
    double nHigh;    // the largest
    int nRounds;     // how many rounds gave one

    static RoundFigure Of(const std::vector<double>& vValues)
    {
        if (vValues.empty())
            return RoundFigure{0, 0, 0, 0};
        return RoundFigure{MedianOf(vValues), *std::min_element(vValues.begin(), vValues.end()),
                           *std::max_element(vValues.begin(), vValues.end()), static_cast<int>(vValues.size())};
    }
};

// A ratio taken in rounds, for a reader: "  label  median x  (low to high, N
// rounds)". Nothing is printed for a ratio that no round gave.
inline void PrintRoundRatio(const char* pszLabel, const RoundFigure& Figure)
{
    if (Figure.nRounds == 0)
        return;
    printf("  %-44s %14.3fx  (%.3f to %.3f, %d rounds)\n", pszLabel, Figure.nMedian, Figure.nLow, Figure.nHigh,
           Figure.nRounds);
}

// A figure of the table of goals in scripts/bench.sh, which owns the goals: the
// reader's line of PrintRoundRatio, then "FIGURE id median low high rounds", which
// the script reads by the figure's id.
inline void PrintGoalFigure(const char* pszId, const char* pszLabel, const RoundFigure& Figure)
{
    if (Figure.nRounds == 0)
        return;
    PrintRoundRatio(pszLabel, Figure);
    printf("FIGURE %s %.4f %.4f %.4f %d\n", pszId, Figure.nMedian, Figure.nLow, Figure.nHigh, Figure.nRounds);
}

#endif  // ORN_BENCH_PRINT_H
