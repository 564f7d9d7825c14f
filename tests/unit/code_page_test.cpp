// The tools' tables of the Windows ANSI code pages, made from Wine's code page
// files, against MultiByteToWideChar itself: under Wine, for every code page, every
// byte, every pair of a lead byte and a byte after it, and a lead byte that ends a
// text; on POSIX, where the stand-in of MultiByteToWideChar reads 1252 alone, that
// code page. And a few characters whose units every code page table agrees on.
#include "OrnCodePage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using ornconv::AnsiToWide;
using ornconv::AnsiToWideByTable;
using ornconv::IsAnsiCodePage;

namespace {

const unsigned s_aCodePages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

// The units of the nLen bytes at pText in nCodePage, as the system reads them, or
// "failed".
std::string BySystem(unsigned nCodePage, const char* pText, int nLen)
{
    WCHAR szOut[8];
#ifdef _WIN32
    const UINT nAsk = nCodePage;
#else
    // The stand-in reads its one ANSI code page, 1252, as CP_ACP.
    const UINT nAsk = nCodePage == 1252 ? CP_ACP : nCodePage;
#endif
    const int nDone = MultiByteToWideChar(nAsk, 0, pText, nLen, szOut, 8);
    std::string sOut;
    char szUnit[8];
    for (int i = 0; i < nDone; ++i) {
        std::snprintf(szUnit, sizeof(szUnit), "%04X ", static_cast<unsigned>(szOut[i]));
        sOut += szUnit;
    }
    return nDone > 0 ? sOut : "failed";
}

std::string ByTable(unsigned nCodePage, const char* pText, int nLen)
{
    OrnWString sOut;
    if (!AnsiToWideByTable(nCodePage, pText, static_cast<size_t>(nLen), sOut))
        return "no table";
    std::string sUnits;
    char szUnit[8];
    for (const WCHAR c : sOut) {
        std::snprintf(szUnit, sizeof(szUnit), "%04X ", static_cast<unsigned>(c));
        sUnits += szUnit;
    }
    return sUnits;
}

// The texts the test reads: every byte alone; for every byte, itself and each
// nonzero byte after it, and itself after "x" at the end of the text.
std::vector<std::string> Probes()
{
    std::vector<std::string> vProbes;
    for (int b = 1; b < 256; ++b) {
        vProbes.push_back(std::string(1, static_cast<char>(b)));
        vProbes.push_back(std::string("x") + static_cast<char>(b));
        if (b >= 0x80)
            for (int t = 1; t < 256; ++t)
                vProbes.push_back(std::string(1, static_cast<char>(b)) + static_cast<char>(t));
    }
    return vProbes;
}

}  // namespace

TEST(CodePages, TablesReadAsMultiByteToWideChar)
{
    const std::vector<std::string> vProbes = Probes();
    for (const unsigned nCodePage : s_aCodePages) {
#ifndef _WIN32
        if (nCodePage != 1252)
            continue;
#endif
        SCOPED_TRACE("code page " + std::to_string(nCodePage));
        ASSERT_TRUE(IsAnsiCodePage(nCodePage));
        int nWrong = 0;
        for (const std::string& sProbe : vProbes) {
            const int nLen = static_cast<int>(sProbe.size());
            const std::string sSystem = BySystem(nCodePage, sProbe.data(), nLen);
            const std::string sTable = ByTable(nCodePage, sProbe.data(), nLen);
            if (sSystem != sTable && ++nWrong <= 5)
                ADD_FAILURE() << "bytes " << std::hex << (static_cast<unsigned>(sProbe[0]) & 0xFF) << " "
                              << (nLen > 1 ? static_cast<unsigned>(sProbe[1]) & 0xFF : 0u) << ": the system reads "
                              << sSystem << ", the table " << sTable;
        }
        EXPECT_EQ(nWrong, 0);
    }
}

// Characters of each kind of code page, as their standards give them.
TEST(CodePages, KnownCharacters)
{
    struct Row {
        unsigned nCodePage;
        std::string sBytes;
        std::u16string sText;
    };
    const Row aRows[] = {
        {1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
        {1251, "\xC0\xE1\xE2", u"\u0410\u0431\u0432"},
        {1253, "\xC1\xE2\xE3", u"\u0391\u03B2\u03B3"},
        {874, "\xA1", u"\u0E01"},
        {932,
         "\x82\xA0\x82\xA2"
         "a\xB1",
         u"\u3042\u3044a\uFF71"},
        {936, "\xC4\xE3\xBA\xC3", u"\u4F60\u597D"},
        {949, "\xC7\xD1\xB1\xDB", u"\uD55C\uAE00"},
        {950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
        {1250, "\x8A\xE8", u"\u0160\u010D"},
        {1255, "\xF9\xEC", u"\u05E9\u05DC"},
    };
    for (const Row& R : aRows) {
        SCOPED_TRACE("code page " + std::to_string(R.nCodePage));
        if (!IsAnsiCodePage(R.nCodePage))
            GTEST_SKIP() << "this build has no table for code page " << R.nCodePage
                         << " (Wine's code page files were missing)";
        OrnWString sTable;
        ASSERT_TRUE(AnsiToWideByTable(R.nCodePage, R.sBytes.data(), R.sBytes.size(), sTable));
        EXPECT_EQ(std::u16string(sTable.begin(), sTable.end()), R.sText);
        OrnWString sSystem;
        ASSERT_TRUE(AnsiToWide(R.nCodePage, R.sBytes.data(), R.sBytes.size(), sSystem));
        EXPECT_EQ(sSystem, sTable);
    }
    EXPECT_FALSE(IsAnsiCodePage(437));
    EXPECT_FALSE(IsAnsiCodePage(65001));
}
