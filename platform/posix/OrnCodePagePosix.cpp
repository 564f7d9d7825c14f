// The ANSI code pages of OrnCodePage.h on POSIX systems, where the tables read them.
#include "OrnCodePage.h"

namespace ornconv {

unsigned SystemAnsiCodePage()
{
    return 1252;
}

bool AnsiToWide(unsigned nCodePage, const char* pText, size_t nLen, OrnWString& sOut)
{
    return AnsiToWideByTable(nCodePage, pText, nLen, sOut);
}

}  // namespace ornconv
