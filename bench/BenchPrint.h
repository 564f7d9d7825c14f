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

#endif  // ORN_BENCH_PRINT_H
