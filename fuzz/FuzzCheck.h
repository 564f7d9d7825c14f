// What every fuzz target shares: the libFuzzer entry points and the check that
// ends the run, so that libFuzzer keeps the input and the replay fails.
#ifndef ORN_FUZZ_CHECK_H
#define ORN_FUZZ_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);

// A disagreement is a crash: abort, so that libFuzzer writes the input out.
inline void FuzzFail(const char* pszFile, int nLine, const std::string& sWhat)
{
    std::fprintf(stderr, "%s:%d: %s\n", pszFile, nLine, sWhat.c_str());
    std::fflush(stderr);
    std::abort();
}

#define ORN_FUZZ_CHECK(bCond, sWhat)                 \
    do {                                             \
        if (!(bCond))                                \
            FuzzFail(__FILE__, __LINE__, (sWhat));   \
    } while (0)

#endif // ORN_FUZZ_CHECK_H
