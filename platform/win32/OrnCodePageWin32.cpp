// The ANSI code pages of OrnCodePage.h on Windows, which reads them itself.
#include "OrnCodePage.h"

#include <climits>

namespace ornconv {

unsigned SystemAnsiCodePage()
{
    return GetACP();
}

bool AnsiToWide(unsigned nCodePage, const char* pText, size_t nLen, OrnWString& sOut)
{
    if (nLen == 0)
        return IsValidCodePage(nCodePage) != 0;
    if (nLen > INT_MAX)
        return false;
    const int nSrc = static_cast<int>(nLen);
    // n bytes never give more than n units.
    const size_t nOld = sOut.size();
    sOut.resize(nOld + nLen);
    const int nDone = MultiByteToWideChar(nCodePage, 0, pText, nSrc, &sOut[nOld], nSrc);
    sOut.resize(nOld + (nDone > 0 ? static_cast<size_t>(nDone) : 0));
    return nDone > 0;
}

}  // namespace ornconv
