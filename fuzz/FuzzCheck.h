// What every fuzz target shares: the libFuzzer entry points, the check that ends
// the run, so that libFuzzer keeps the input and the replay fails, and the first
// look at the references that the targets judge by.
#ifndef ORN_FUZZ_CHECK_H
#define ORN_FUZZ_CHECK_H

#include "OrnPlatform.h"
#include "OrnReference.h"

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

#define ORN_FUZZ_CHECK(bCond, sWhat)               \
    do {                                           \
        if (!(bCond))                              \
            FuzzFail(__FILE__, __LINE__, (sWhat)); \
    } while (0)

// For LLVMFuzzerInitialize: the references must hold before they judge anything.
// Replays leave this to reference_check, which runs once for all targets.
inline void CheckReferencesFirst()
{
#ifdef ORN_FUZZ_BUILD
    const std::string sError = ornref::VerifyReferences();
    ORN_FUZZ_CHECK(sError.empty(), "reference: " + sError);
#endif
}

// A zero-ended text of the library as the references' units.
inline ornref::Units ToUnits(const WCHAR* pszText)
{
    ornref::Units sOut;
    for (const WCHAR* p = pszText; *p; ++p)
        sOut.push_back(static_cast<char16_t>(*p));
    return sOut;
}

#endif  // ORN_FUZZ_CHECK_H
