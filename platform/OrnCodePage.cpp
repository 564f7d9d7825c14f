// The tables of the ANSI code pages and their reading, the same on every platform.
#include "OrnCodePage.h"

#include "OrnCp1252.h"

#include <cstdint>

namespace ornconv {

namespace cptables {

// One code page as Wine's code page file gives it.
struct CodePageTable {
    unsigned nCodePage;
    const uint16_t* pSingle;  // the unit of each byte that starts no pair
    const uint16_t* pLead;    // for each byte 0, or 1 and the row of the pairs it starts; null for one byte a character
    const uint16_t* pDouble;  // the rows: the unit of each trail byte after the lead byte
    uint16_t nUniDefault;     // the unit of a lead byte with no byte after it
};

}  // namespace cptables

}  // namespace ornconv

#include "OrnCodePageTables.inc"

namespace ornconv {

namespace {

const cptables::CodePageTable* FindTable(unsigned nCodePage)
{
    for (size_t i = 0; i < cptables::s_nTables; ++i)
        if (cptables::s_aTables[i].nCodePage == nCodePage)
            return &cptables::s_aTables[i];
    return nullptr;
}

}  // namespace

bool AnsiToWideByTable(unsigned nCodePage, const char* pText, size_t nLen, OrnWString& sOut)
{
    const auto* pBytes = reinterpret_cast<const unsigned char*>(pText);
    const cptables::CodePageTable* pTable = FindTable(nCodePage);
    if (!pTable) {
        // Without Wine's files at build time, 1252 is the code page of the POSIX
        // stand-ins.
        if (nCodePage != 1252)
            return false;
        for (size_t i = 0; i < nLen; ++i)
            sOut += static_cast<WCHAR>(Cp1252ToUnit(pBytes[i]));
        return true;
    }
    sOut.reserve(sOut.size() + nLen);
    for (size_t i = 0; i < nLen; ++i) {
        const unsigned char b = pBytes[i];
        const unsigned nRow = pTable->pLead ? pTable->pLead[b] : 0;
        if (nRow == 0)
            sOut += static_cast<WCHAR>(pTable->pSingle[b]);
        else if (i + 1 < nLen && pBytes[i + 1] != 0)
            sOut += static_cast<WCHAR>(pTable->pDouble[(nRow - 1) * 256 + pBytes[++i]]);
        else
            sOut += static_cast<WCHAR>(pTable->nUniDefault);
    }
    return true;
}

bool IsAnsiCodePage(unsigned nCodePage)
{
    static const unsigned s_aCodePages[] = {874,  932,  936,  949,  950,  1250, 1251,
                                            1252, 1253, 1254, 1255, 1256, 1257, 1258};
    for (const unsigned nEach : s_aCodePages) {
        OrnWString sProbe;
        if (nEach == nCodePage)
            return AnsiToWide(nCodePage, "a", 1, sProbe);
    }
    return false;
}

}  // namespace ornconv
