// The converters and the code-page calls under them. The same tables run natively
// against our stand-ins and under Wine against the real Win32 conversions.
#include "OrnStringConverter.h"

#include <gtest/gtest.h>

#include "OrnReference.h"
#include "SparseText.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Unsigned elements let a row be written as Bytes{0xE9}: in a list of signed char that value would
// be a narrowing error.
typedef std::basic_string<unsigned char> Bytes;

OrnWString Repeat(WCHAR c, size_t n)
{
    return OrnWString(n, c);
}

// Gives each byte as two digits and a space, so C3 A9 becomes "C3 A9 " and a failed comparison
// shows the exact bytes.
std::string Hex(const std::string& s)
{
    static const char* const szDigits = "0123456789ABCDEF";
    std::string sOut;
    // The loop variable is unsigned on purpose: a negative char shifted right by 4 would index in
    // front of szDigits.
    for (unsigned char c : s) {
        sOut += szDigits[c >> 4];
        sOut += szDigits[c & 15];
        sOut += ' ';
    }
    return sOut;
}

// Is the converter's result inside the object itself (its inline area)?
template <typename T>
bool IsInline(const T& Conv, const void* pText)
{
    // The range is half-open: one past the object counts as outside. A null pointer also gives
    // false, which would read as "on the heap", so callers assert that it is not null first.
    const char* p = static_cast<const char*>(pText);
    const char* pObj = reinterpret_cast<const char*>(&Conv);
    return p >= pObj && p < pObj + sizeof(T);
}

struct WideCase {
    const char* pszName;
    OrnWString sIn;
    std::string sOut;  // expected UTF-8
    bool bInline;
    size_t nHeapBytes;  // heap area size when not inline
};

TEST(WideToUtf8, ConvertsAndPicksItsStorage)
{
    // The sizes show a first area of two bytes per unit, terminator included, against 128 inline
    // bytes: 63 units ask for 2 * 64 = 128 and stay, 64 ask for 130 and leave, though their text
    // needs only 65. Three-byte units then outgrow that guess: 42 of them need 127 bytes and still
    // fit, 50 need 151 and move to the heap. In the lone high surrogate row the literal is split
    // before "b", because b is a hex digit and would be read as part of the \xBD escape.
    const std::vector<WideCase> vCases = {
        {"empty", OrnWString(), "", true, 0},
        {"ascii", ORN_W("abc"), "abc", true, 0},
        {"63 ascii units fit inline", Repeat('a', 63), std::string(63, 'a'), true, 0},
        {"64 ascii units take 130 bytes", Repeat('a', 64), std::string(64, 'a'), false, 130},
        {"42 three-byte units need 127 bytes", Repeat(0x0800, 42),
         [] {
             std::string s;
             for (int i = 0; i < 42; ++i)
                 s += "\xE0\xA0\x80";
             return s;
         }(),
         true, 0},
        {"50 three-byte units need 151 bytes", Repeat(0xFFFF, 50),
         [] {
             std::string s;
             for (int i = 0; i < 50; ++i)
                 s += "\xEF\xBF\xBF";
             return s;
         }(),
         false, 151},
        {"two-byte units", ORN_W("caf\u00e9 \u00fc"), "caf\xC3\xA9 \xC3\xBC", true, 0},
        {"surrogate pair", OrnWString{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", true, 0},
        {"lone high surrogate", OrnWString{'a', 0xD800, 'b'},
         "a\xEF\xBF\xBD"
         "b",
         true, 0},
        {"lone low surrogate", OrnWString{0xDC00}, "\xEF\xBF\xBD", true, 0},
        {"reversed pair", OrnWString{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD", true, 0},
        {"high surrogate at the end", OrnWString{'x', 0xDBFF}, "x\xEF\xBF\xBD", true, 0},
    };
    for (const WideCase& c : vCases) {
        SCOPED_TRACE(c.pszName);
        WideToUtf8 Conv(c.sIn.c_str());
        const char* psz = Conv;
        ASSERT_NE(psz, nullptr);
        EXPECT_EQ(Hex(psz), Hex(c.sOut));
        EXPECT_EQ(IsInline(Conv, psz), c.bInline);
        if (!c.bInline) {
            // The lower bound holds on every platform, as an allocator may report a block larger
            // than was asked for; only the Windows build also demands the exact size.
            EXPECT_GE(_msize(const_cast<char*>(psz)), c.nHeapBytes);
#ifdef _WIN32
            EXPECT_EQ(_msize(const_cast<char*>(psz)), c.nHeapBytes);
#endif
        }
    }
}

TEST(WideToUtf8, NullGivesNull)
{
    WideToUtf8 Conv(nullptr);
    EXPECT_EQ(static_cast<char*>(Conv), nullptr);
}

TEST(WideToUtf8, LongTextNeedingTheRetryOnTheHeap)
{
    // 64 units or more start on the heap; three-byte units then need a resize.
    const OrnWString sIn = Repeat(0x20AC, 1000);
    // The first area is 2 * 1001 = 2002 bytes, while the text needs 3 * 1000 + 1 = 3001.
    WideToUtf8 Conv(sIn.c_str());
    const char* psz = Conv;
    ASSERT_NE(psz, nullptr);
    ASSERT_EQ(strlen(psz), 3000u);
    EXPECT_EQ(std::string(psz, 3), "\xE2\x82\xAC");
    EXPECT_GE(_msize(const_cast<char*>(psz)), 3001u);
}

struct NarrowCase {
    const char* pszName;
    std::string sIn;
    OrnWString sOut;
};

TEST(NarrowToWide, ChoosesUtf8OrTheAnsiCodePage)
{
    // One decision covers the whole text. In C3 A9 FF the first two bytes alone would be an
    // e-acute, but FF is never UTF-8, so all three go through the code page and give three units.
    // E2 82 lacks its third byte and likewise becomes two 1252 characters. Under Wine these rows
    // need an ANSI code page of 1252.
    const std::vector<NarrowCase> vCases = {
        {"empty", "", OrnWString()},
        {"ascii takes the UTF-8 branch", "abc", ORN_W("abc")},
        {"valid UTF-8", "caf\xC3\xA9", ORN_W("caf\u00e9")},
        {"not UTF-8: Windows-1252", "caf\xE9", ORN_W("caf\u00e9")},
        {"four-byte UTF-8", "\xF0\x9F\x98\x80", OrnWString{0xD83D, 0xDE00}},
        {"euro sign in 1252", "\x80", OrnWString{0x20AC}},
        {"one bad byte sends all to 1252", "\xC3\xA9\xFF", OrnWString{0x00C3, 0x00A9, 0x00FF}},
        {"truncated sequence", "\xE2\x82", OrnWString{0x00E2, 0x201A}},
    };
    for (const NarrowCase& c : vCases) {
        SCOPED_TRACE(c.pszName);
        NarrowToWide Conv(c.sIn.c_str());
        const WCHAR* psz = Conv;
        ASSERT_NE(psz, nullptr);
        EXPECT_EQ(OrnWString(psz), c.sOut);
        EXPECT_TRUE(IsInline(Conv, psz));
    }
}

TEST(NarrowToWide, InlineUpTo127BytesThenHeap)
{
    // The inline area holds 128 units and the terminator takes one: 127 bytes fill it exactly, 128
    // bytes need 129 units and go to the heap.
    for (size_t n : {127u, 128u, 5000u}) {
        SCOPED_TRACE(n);
        const std::string sIn(n, 'x');
        NarrowToWide Conv(sIn.c_str());
        const WCHAR* psz = Conv;
        ASSERT_NE(psz, nullptr);
        EXPECT_EQ(OrnWString(psz), OrnWString(n, 'x'));
        EXPECT_EQ(IsInline(Conv, psz), n < 128);
        if (n >= 128) {
            // _msize counts bytes, hence the factor for the unit size.
            EXPECT_GE(_msize(const_cast<WCHAR*>(psz)), (n + 1) * sizeof(WCHAR));
        }
    }
}

TEST(NarrowToWide, NullGivesNull)
{
    NarrowToWide Conv(nullptr);
    EXPECT_EQ(static_cast<WCHAR*>(Conv), nullptr);
}

// Every byte of Windows-1252 as Windows maps it, the five undefined ones included.
TEST(NarrowToWide, AllAnsiBytes)
{
    // Indexed by byte minus 0x80. The undefined bytes 81, 8D, 8F, 90 and 9D keep their own value.
    const WCHAR aHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                             0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                             0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (int c = 1; c < 256; ++c) {
        SCOPED_TRACE(c);
        // Outside 80 to 9F the code page agrees with the first 256 Unicode values: 0x80 looks up
        // aHigh[0], which is 0x20AC, while 0xE9 is simply 0x00E9.
        const WCHAR nExpected = (c >= 0x80 && c < 0xA0) ? aHigh[c - 0x80] : static_cast<WCHAR>(c);
        WCHAR szOut[2] = {0, 0};
        const char szIn[2] = {static_cast<char>(c), 0};
        // The source count of 2 includes the terminator, so the result counts it too.
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, szIn, 2, szOut, 2), 2);
        EXPECT_EQ(szOut[0], nExpected);
        if (c >= 0x80) {
            // A lone high byte is never UTF-8, so the converter takes the same road.
            NarrowToWide Conv(szIn);
            EXPECT_EQ(static_cast<WCHAR*>(Conv)[0], nExpected);
        }
    }
}

struct Utf8Case {
    Bytes sIn;
    bool bValid;
};

TEST(IsValidUtf8, WellFormedSequences)
{
    // The rows sit on both sides of each limit. E0 A0 80 is U+0800, the first three-byte
    // character, and E0 9F BF is an overlong form below it. ED 9F BF is U+D7FF, and ED A0 80 would
    // be the first surrogate. F4 8F BF BF is U+10FFFF, and F4 90 80 80 lies one past it.
    const std::vector<Utf8Case> vCases = {
        {Bytes(), true},
        {Bytes{'a', 'b', 0x7F}, true},
        {Bytes{0xC2, 0x80}, true},
        {Bytes{0xDF, 0xBF}, true},
        {Bytes{0xE0, 0xA0, 0x80}, true},
        {Bytes{0xE1, 0x80, 0x80}, true},
        {Bytes{0xEC, 0xBF, 0xBF}, true},
        {Bytes{0xED, 0x9F, 0xBF}, true},
        {Bytes{0xEE, 0x80, 0x80}, true},
        {Bytes{0xEF, 0xBF, 0xBF}, true},
        {Bytes{0xF0, 0x90, 0x80, 0x80}, true},
        {Bytes{0xF3, 0xBF, 0xBF, 0xBF}, true},
        {Bytes{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {Bytes{0x80}, false},
        {Bytes{0xBF}, false},
        {Bytes{0xC0, 0x80}, false},
        {Bytes{0xC1, 0xBF}, false},
        {Bytes{0xC2, 0x7F}, false},
        {Bytes{0xC2, 0xC0}, false},
        {Bytes{0xE0, 0x9F, 0xBF}, false},
        {Bytes{0xED, 0xA0, 0x80}, false},
        {Bytes{0xED, 0xBF, 0xBF}, false},
        {Bytes{0xE1, 0x80}, false},
        {Bytes{0xF0, 0x8F, 0xBF, 0xBF}, false},
        {Bytes{0xF4, 0x90, 0x80, 0x80}, false},
        {Bytes{0xF5, 0x80, 0x80, 0x80}, false},
        {Bytes{0xF8, 0x88, 0x80, 0x80, 0x80}, false},
        {Bytes{0xFF}, false},
        {Bytes{'a', 0xE9, 'b'}, false},
        {Bytes{0xE2, 0x82}, false},
    };
    for (const Utf8Case& c : vCases) {
        // The check stops at a zero byte, so a row must not contain one or its tail goes untested.
        const std::string s(c.sIn.begin(), c.sIn.end());
        SCOPED_TRACE(Hex(s));
        EXPECT_EQ(IsValidUtf8(s.c_str()), c.bValid);
    }
    // Null is refused, unlike the empty text in the first row.
    EXPECT_FALSE(IsValidUtf8(nullptr));
}

TEST(IsValidUtf8, StopsAtTheTerminator)
{
    // Heap blocks of exactly the string's size, so that a read past the terminator
    // is caught by the sanitizer builds; the byte after it would complete E2 82.
    const unsigned char aTexts[][4] = {{0xE2, 0x82, 0}, {0xF0, 0x9F, 0x98, 0}, {'o', 'k', 0}};
    const bool aValid[] = {false, false, true};
    for (size_t i = 0; i < 3; ++i) {
        // The block sizes come out as 3, 4 and 3 bytes, so the terminator is the last byte of
        // each.
        const size_t n = strlen(reinterpret_cast<const char*>(aTexts[i])) + 1;
        char* psz = static_cast<char*>(malloc(n));
        ASSERT_NE(psz, nullptr);
        memcpy(psz, aTexts[i], n);
        EXPECT_EQ(IsValidUtf8(psz), aValid[i]) << i;
        free(psz);
    }
    // Here an overrun stays inside the array and no sanitizer reports it; only the result can show
    // it.
    const char szBuff[] = {'\xE2', '\x82', '\0', '\xAC', '\0'};
    EXPECT_FALSE(IsValidUtf8(szBuff));
}

// ASCII runs of every length up to three 16-byte blocks, with one character
// outside ASCII at every position: the block-wise paths must end exactly where the
// text does and hand the rest to the sequence rules.
TEST(IsValidUtf8, AsciiRunsOfEveryLength)
{
    for (size_t n = 0; n <= 48; ++n) {
        SCOPED_TRACE(n);
        // A byte after the terminator that would make any overrun say false.
        std::string sBuff = std::string(n, 'a') + '\0' + "\xFF";
        // The string holds the 0xFF behind an embedded null, added as a char because a "\0"
        // literal would append nothing. c_str() exposes both.
        EXPECT_TRUE(IsValidUtf8(sBuff.c_str()));
        for (size_t k = 0; k < n; ++k) {
            SCOPED_TRACE(k);
            std::string sBad = sBuff;
            sBad[k] = '\xFF';
            EXPECT_FALSE(IsValidUtf8(sBad.c_str()));
            // The two-byte character goes in at k without replacing anything, so this text has n +
            // 2 bytes and the run behind it starts at a shifted offset.
            std::string sGood = std::string(k, 'a') + "\xC3\xA9" + std::string(n - k, 'a');
            EXPECT_TRUE(IsValidUtf8(sGood.c_str()));
            // Ends after two bytes of a three-byte sequence, with k bytes in front, so the cut
            // falls at every offset within a block.
            std::string sCut = std::string(k, 'a') + "\xE2\x82";
            EXPECT_FALSE(IsValidUtf8(sCut.c_str()));
        }
    }
}

TEST(Converters, AsciiRunsOfEveryLength)
{
    for (size_t n = 0; n <= 48; ++n) {
        // k equal to n is included, which puts the e-acute last, right before the terminator.
        for (size_t k = 0; k <= n; ++k) {
            SCOPED_TRACE(std::to_string(n) + " units, e-acute at " + std::to_string(k));
            const OrnWString sWide = Repeat('a', k) + OrnWString(1, 0x00E9) + Repeat('a', n - k);
            const std::string sUtf8 = std::string(k, 'a') + "\xC3\xA9" + std::string(n - k, 'a');
            // E9 opens a three-byte sequence, but an 'a' or the terminator follows, so this text
            // is not UTF-8 and takes the code-page branch. Both narrow forms must give the same
            // wide text.
            const std::string sAnsi = std::string(k, 'a') + "\xE9" + std::string(n - k, 'a');
            WideToUtf8 ToUtf8(sWide.c_str());
            ASSERT_NE(static_cast<char*>(ToUtf8), nullptr);
            EXPECT_EQ(Hex(static_cast<char*>(ToUtf8)), Hex(sUtf8));
            NarrowToWide FromUtf8(sUtf8.c_str());
            ASSERT_NE(static_cast<WCHAR*>(FromUtf8), nullptr);
            EXPECT_TRUE(OrnWString(FromUtf8) == sWide);
            NarrowToWide FromAnsi(sAnsi.c_str());
            ASSERT_NE(static_cast<WCHAR*>(FromAnsi), nullptr);
            EXPECT_TRUE(OrnWString(FromAnsi) == sWide);
        }
        SCOPED_TRACE(std::to_string(n) + " ASCII units");
        const OrnWString sWide = Repeat('b', n);
        WideToUtf8 ToUtf8(sWide.c_str());
        EXPECT_EQ(std::string(ToUtf8), std::string(n, 'b'));
        // The temporary string dies at the end of this statement, so the conversion has to be
        // complete when the constructor returns.
        NarrowToWide FromAscii(std::string(n, 'b').c_str());
        EXPECT_TRUE(OrnWString(FromAscii) == sWide);
    }
}

// A readable page and an inaccessible one right after it, so that a read past the
// end of a text placed at the end of the first faults.
class PageBeforeAGuard {
public:
    PageBeforeAGuard()
    {
#ifdef _WIN32
        SYSTEM_INFO Info;
        GetSystemInfo(&Info);
        m_nPage = Info.dwPageSize;
        m_pBase = static_cast<char*>(VirtualAlloc(nullptr, 2 * m_nPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD nOld;
        m_bValid = m_pBase && VirtualProtect(m_pBase + m_nPage, m_nPage, PAGE_NOACCESS, &nOld);
#else
        m_nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * m_nPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_pBase = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
        m_bValid = m_pBase && mprotect(m_pBase + m_nPage, m_nPage, PROT_NONE) == 0;
#endif
    }

    ~PageBeforeAGuard()
    {
        if (!m_pBase)
            return;
#ifdef _WIN32
        VirtualFree(m_pBase, 0, MEM_RELEASE);
#else
        munmap(m_pBase, 2 * m_nPage);
#endif
    }

    PageBeforeAGuard(const PageBeforeAGuard&) = delete;
    PageBeforeAGuard& operator=(const PageBeforeAGuard&) = delete;

    bool Valid() const
    {
        return m_bValid;
    }

    // A copy of the nUnits units at pText, whose last unit is the page's last.
    template <typename T>
    T* PlaceAtTheEnd(const T* pText, size_t nUnits)
    {
        T* pAt = reinterpret_cast<T*>(m_pBase + m_nPage) - nUnits;
        memcpy(pAt, pText, nUnits * sizeof(T));
        return pAt;
    }

private:
    size_t m_nPage = 0;       // bytes of a page
    char* m_pBase = nullptr;  // the readable page, the guard after it
    bool m_bValid = false;    // both are there
};

// The block-wise paths read whole blocks, past the terminator too, but never into
// the next page: texts whose terminator is the last unit before a page that cannot
// be read, of every length up to three 16-unit blocks, and so at every offset of the
// blocks to the page.
TEST(Converters, ReadNothingFromThePageAfterTheText)
{
    PageBeforeAGuard Page;
    ASSERT_TRUE(Page.Valid());
    for (size_t n = 0; n <= 48; ++n) {
        SCOPED_TRACE(std::to_string(n) + " units");
        const OrnWString sAscii = Repeat('a', n), sAcute = sAscii + OrnWString(1, 0x00E9);
        const struct {
            OrnWString sText;
            std::string sUtf8;
        } aWide[] = {{sAscii, std::string(n, 'a')}, {sAcute, std::string(n, 'a') + "\xC3\xA9"}};
        for (const auto& Case : aWide) {
            const WCHAR* pszText = Page.PlaceAtTheEnd(Case.sText.c_str(), Case.sText.size() + 1);
            EXPECT_EQ(lstrlenW(pszText), static_cast<int>(Case.sText.size()));
            WideToUtf8 ToUtf8(pszText);
            ASSERT_NE(static_cast<char*>(ToUtf8), nullptr);
            EXPECT_EQ(Hex(static_cast<char*>(ToUtf8)), Hex(Case.sUtf8));
        }
        const struct {
            std::string sText;
            bool bUtf8;
            OrnWString sWide;
        } aNarrow[] = {{std::string(n, 'a'), true, sAscii},
                       {std::string(n, 'a') + "\xC3\xA9", true, sAcute},
                       {std::string(n, 'a') + "\xE9", false, sAcute}};
        for (const auto& Case : aNarrow) {
            SCOPED_TRACE(Hex(Case.sText));
            const char* pszText = Page.PlaceAtTheEnd(Case.sText.c_str(), Case.sText.size() + 1);
            EXPECT_EQ(IsValidUtf8(pszText), Case.bUtf8);
            NarrowToWide FromNarrow(pszText);
            ASSERT_NE(static_cast<WCHAR*>(FromNarrow), nullptr);
            EXPECT_TRUE(OrnWString(FromNarrow) == Case.sWide);
        }
    }
}

// The length of a byte string and the search for a byte, each way the build has
// (SSE2 blocks, four words at a time, and the one the library picks), against strlen
// and memchr: the byte at every place of texts up to past three blocks, at every
// offset to a block, and the terminator as the last byte before a page that cannot
// be read.
TEST(AsciiBlocks, ZeroByteIndexAndFindByte)
{
    const struct {
        const char* pszName;
        size_t (*pfnZeroByteIndex)(const char*);
        const char* (*pfnFindByte)(const char*, size_t, char);
    } aWays[] = {
        {"the library's pick", ornconv::ZeroByteIndex, ornconv::FindByte},
        {"words", ornconv::ZeroByteIndexWords, ornconv::FindByteWords},
#if defined(ORN_SSE2) || defined(ORN_SSE2_AT_RUN_TIME)
        {"SSE2", ornconv::ZeroByteIndexSse2, ornconv::FindByteSse2},
#endif
    };
    std::vector<char> vBuf(256, 'a');
    char* const pAligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(vBuf.data()) + 63) & ~uintptr_t(63));
    PageBeforeAGuard Page;
    ASSERT_TRUE(Page.Valid());
    for (const auto& Way : aWays) {
        SCOPED_TRACE(Way.pszName);
        for (size_t nOffset = 0; nOffset < 32; ++nOffset) {
            char* const p = pAligned + nOffset;
            for (size_t nLen = 0; nLen <= 72; ++nLen) {
                SCOPED_TRACE(std::to_string(nLen) + " bytes at offset " + std::to_string(nOffset));
                std::fill(pAligned, pAligned + 128 + 32, 'a');
                p[nLen] = '\0';
                EXPECT_EQ(Way.pfnZeroByteIndex(p), nLen);
                EXPECT_EQ(Way.pfnFindByte(p, nLen, '\n'), nullptr);
                for (size_t nAt = 0; nAt < nLen; ++nAt) {
                    p[nAt] = '\n';
                    EXPECT_EQ(Way.pfnFindByte(p, nLen, '\n'), p + nAt) << "line feed at " << nAt;
                    EXPECT_EQ(Way.pfnFindByte(p, nAt, '\n'), nullptr) << "line feed just past the end, at " << nAt;
                    p[nAt] = static_cast<char>(0x8A);  // differs from a line feed in its high bit alone
                    EXPECT_EQ(Way.pfnFindByte(p, nLen, '\n'), nullptr);
                    EXPECT_EQ(Way.pfnZeroByteIndex(p), nLen);
                    p[nAt] = 'a';
                }
            }
        }
        for (size_t nLen = 0; nLen <= 48; ++nLen) {
            const std::string sText(nLen, 'z');
            EXPECT_EQ(Way.pfnZeroByteIndex(Page.PlaceAtTheEnd(sText.c_str(), nLen + 1)), nLen);
        }
    }
}

// The length of a UTF-16 text, the POSIX lstrlenW: the terminator at every place of
// texts up to 160 units, at every unit offset to a 64-byte line, among units whose
// low or high byte is zero, and zero units just before the text.
TEST(AsciiBlocks, ZeroUnitIndex)
{
    const WCHAR aUnits[] = {0x0100, 'a', 0x4E00, 0x00E9};
    std::vector<WCHAR> vBuf(512);
    WCHAR* const pAligned = reinterpret_cast<WCHAR*>((reinterpret_cast<uintptr_t>(vBuf.data()) + 63) & ~uintptr_t(63));
    for (size_t nOffset = 0; nOffset < 40; ++nOffset) {
        WCHAR* const p = pAligned + nOffset;
        for (size_t nLen = 0; nLen <= 160; ++nLen) {
            for (size_t k = 0; k < 240; ++k)
                pAligned[k] = aUnits[k % 4];
            std::fill(pAligned, p, WCHAR(0));  // before the text: not looked at
            p[nLen] = 0;
            EXPECT_EQ(ornconv::ZeroUnitIndex(p), nLen) << nLen << " units at offset " << nOffset;
        }
    }
}

TEST(CodePages, TooSmallDestinationAndSizeQuery)
{
    const WCHAR szWide[] = ORN_W("h\u00e9llo");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, szWide, 6, nullptr, 0, nullptr, nullptr), 7);
    char szSmall[4];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, szWide, 6, szSmall, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char szBig[7];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, szWide, 6, szBig, 7, nullptr, nullptr), 7);
    EXPECT_STREQ(szBig, "h\xC3\xA9llo");

    const char szNarrow[] = "h\xC3\xA9llo";
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, szNarrow, 7, nullptr, 0), 6);
    WCHAR szWSmall[3];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, szNarrow, 7, szWSmall, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // Other failures are told apart from a too small destination.
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, nullptr, 6, szBig, 7, nullptr, nullptr), 0);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_NE(GetLastError(), 0u);
}

// The blocks of the UTF-8 walk against the reference encoder, one unit at a time:
// random mixes of one- to four-byte characters and unpaired surrogates, of every
// length across the first blocks' edges, at every offset of the text to a 16-byte
// block; each converted into the exact size, one byte short (a too small
// destination, nothing written past it), with room to spare, and asked for its size.
TEST(CodePages, Utf8OfEveryMixAtEveryOffset)
{
    enum Kind { ONE, TWO, THREE, FOUR, HIGH, LOW };
    const struct {
        const char* pszName;
        std::vector<Kind> vKinds;  // drawn with equal weight
    } aMixes[] = {
        {"all kinds", {ONE, TWO, THREE, FOUR, HIGH, LOW}},
        {"one to three bytes", {ONE, TWO, THREE}},
        {"two bytes", {TWO}},
        {"three bytes", {THREE}},
        {"ASCII with some of the others", {ONE, ONE, ONE, ONE, ONE, ONE, ONE, TWO, THREE, FOUR}},
        {"surrogates, paired and not", {FOUR, HIGH, LOW, ONE}},
    };
    // The edges of each range besides values drawn from it.
    const std::vector<uint32_t> vTwo = {0x80, 0x7FF, 0xE9, 0x100};
    const std::vector<uint32_t> vThree = {0x800, 0xD7FF, 0xE000, 0xFFFF, 0xFFFD, 0x65E5};
    std::mt19937 Random(20270105);
    const auto Draw = [&Random](uint32_t nLow, uint32_t nHigh, const std::vector<uint32_t>& vEdges) {
        const uint32_t nPick = std::uniform_int_distribution<uint32_t>(0, 3)(Random);
        if (nPick == 0 && !vEdges.empty())
            return vEdges[std::uniform_int_distribution<size_t>(0, vEdges.size() - 1)(Random)];
        // Surrogates only where they are asked for.
        const bool bSurrogates = nLow >= 0xD800 && nHigh <= 0xDFFF;
        uint32_t c;
        do
            c = std::uniform_int_distribution<uint32_t>(nLow, nHigh)(Random);
        while (!bSurrogates && c >= 0xD800 && c <= 0xDFFF);
        return c;
    };
    for (const auto& Mix : aMixes) {
        for (size_t nUnits = 1; nUnits <= 72; ++nUnits) {
            for (size_t nOffset = 0; nOffset < 8; ++nOffset) {
                ornref::Units sUnits;
                while (sUnits.size() < nUnits) {
                    switch (Mix.vKinds[std::uniform_int_distribution<size_t>(0, Mix.vKinds.size() - 1)(Random)]) {
                    case ONE: sUnits += static_cast<char16_t>(Draw(1, 0x7F, {1, 0x7F})); break;
                    case TWO: sUnits += static_cast<char16_t>(Draw(0x80, 0x7FF, vTwo)); break;
                    case THREE: sUnits += static_cast<char16_t>(Draw(0x800, 0xFFFF, vThree)); break;
                    case FOUR: {
                        const uint32_t nCp = Draw(0x10000, 0x10FFFF, {0x10000, 0x10FFFF, 0x1F600}) - 0x10000;
                        sUnits += static_cast<char16_t>(0xD800 + (nCp >> 10));
                        sUnits += static_cast<char16_t>(0xDC00 + (nCp & 0x3FF));
                        break;
                    }
                    case HIGH: sUnits += static_cast<char16_t>(Draw(0xD800, 0xDBFF, {})); break;
                    case LOW: sUnits += static_cast<char16_t>(Draw(0xDC00, 0xDFFF, {})); break;
                    }
                }
                sUnits.resize(nUnits);  // a pair cut in two at the end leaves a high surrogate alone
                const std::string sExpected = ornref::EncodeUtf8(sUnits) + '\0';
                SCOPED_TRACE(std::string(Mix.pszName) + ", " + std::to_string(nUnits) + " units at offset " +
                             std::to_string(nOffset) + ": " + Hex(sExpected));
                // Aligned to 16 bytes, then moved by the offset.
                std::vector<WCHAR> vBuf(nUnits + 1 + 16);
                WCHAR* pText =
                    reinterpret_cast<WCHAR*>((reinterpret_cast<uintptr_t>(vBuf.data()) + 15) & ~uintptr_t(15)) +
                    nOffset;
                for (size_t i = 0; i < nUnits; ++i)
                    pText[i] = static_cast<WCHAR>(sUnits[i]);
                pText[nUnits] = 0;
                const int nSrc = static_cast<int>(nUnits) + 1;
                const int nNeed = static_cast<int>(sExpected.size());
                EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, pText, nSrc, nullptr, 0, nullptr, nullptr), nNeed);
                for (const int nDst : {nNeed, nNeed - 1, nNeed + 40}) {
                    std::string sOut(static_cast<size_t>(nNeed) + 64, '\x5A');
                    SetLastError(0);
                    const int nDone = WideCharToMultiByte(CP_UTF8, 0, pText, nSrc, &sOut[0], nDst, nullptr, nullptr);
                    if (nDst < nNeed) {
                        EXPECT_EQ(nDone, 0) << "into " << nDst;
                        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
                    } else {
                        EXPECT_EQ(nDone, nNeed) << "into " << nDst;
                        EXPECT_EQ(Hex(sOut.substr(0, static_cast<size_t>(nNeed))), Hex(sExpected)) << "into " << nDst;
                    }
                    EXPECT_EQ(sOut.find_first_not_of('\x5A', static_cast<size_t>(nDst)), std::string::npos)
                        << "written past a destination of " << nDst;
                }
                WideToUtf8 ToUtf8(pText);
                ASSERT_NE(static_cast<char*>(ToUtf8), nullptr);
                EXPECT_EQ(Hex(static_cast<char*>(ToUtf8)), Hex(sExpected.substr(0, sExpected.size() - 1)));
            }
        }
    }
}

#ifdef ORN_TEST_SPARSE
// 715,827,883 units of U+0800, whose UTF-8 is three bytes more than an int counts,
// made once for the tests below: reading it the first time costs most.
const SparseText& TextPastIntMax()
{
    static const SparseText s_Text(0x0800, SPARSE_UNITS_PAST_INT_MAX);
    return s_Text;
}

// The stand-in's counts past INT_MAX: a failure the converters can tell apart, never
// a count that wraps (and then passes the destination's bound).
TEST(CodePages, OutputPastIntMaxFails)
{
    const SparseText& Text = TextPastIntMax();
    ASSERT_TRUE(Text.Valid());
    // The count includes the terminator and still fits an int; only the output does not.
    const int nSrc = static_cast<int>(SPARSE_UNITS_PAST_INT_MAX) + 1;
    SetLastError(0);
    // A wrapped 32-bit count of these 2,147,483,650 bytes would come out as -2,147,483,646.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, Text.Text(), nSrc, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ARITHMETIC_OVERFLOW));
}

// The converter gives no text for it, rather than a heap area it cannot fill.
TEST(WideToUtf8, OutputPastIntMaxGivesNull)
{
    const SparseText& Text = TextPastIntMax();
    ASSERT_TRUE(Text.Valid());
    WideToUtf8 Utf8(Text.Text());
    EXPECT_EQ(static_cast<char*>(Utf8), nullptr);
}

// Past INT_MAX bytes the length itself has no int: lstrlenA says INT_MAX, and the
// converter refuses the text.
TEST(NarrowToWide, LengthPastIntMaxGivesNull)
{
    // The cast comes before the addition, which would overflow as int. 0x6161 is two 'a' bytes,
    // and the text end is set in such two-byte units: (INT_MAX + 1) / 2 = 1,073,741,824 of them
    // make 2,147,483,648 bytes.
    SparseRange Range(static_cast<size_t>(INT_MAX) + SparseRange::SPARSE_BLOCK, 0x6161);
    ASSERT_TRUE(Range.Valid());
    // The text ends right after INT_MAX + 1 bytes.
    ASSERT_TRUE(Range.EndTextAt((static_cast<size_t>(INT_MAX) + 1) / 2));
    const char* pszText = Range.Data();
    EXPECT_EQ(lstrlenA(pszText), INT_MAX);
    SetLastError(0);
    // A length of -1 makes the call measure the text itself, and that length has no int.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, pszText, -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ARITHMETIC_OVERFLOW));
    NarrowToWide Wide(pszText);
    EXPECT_EQ(static_cast<WCHAR*>(Wide), nullptr);
}
#endif

TEST(ConvBuffer, AllocMovesBetweenInlineAndHeap)
{
    char szInline[128];
    char* psz = szInline;
    // The limit of 128 counts elements: 100 keeps the inline area, 200 below needs a heap block,
    // which must arrive zero-filled.
    AllocConvBuffer(&psz, 100, szInline, 128);
    EXPECT_EQ(psz, szInline);
    AllocConvBuffer(&psz, 200, szInline, 128);
    ASSERT_NE(psz, nullptr);
    ASSERT_NE(psz, szInline);
    EXPECT_EQ(psz[199], 0);
    memset(psz, 'x', 200);
    AllocConvBuffer(&psz, 1000, szInline, 128);  // resize keeps the bytes, zero-fills the rest
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(psz[0], 'x');
    EXPECT_EQ(psz[199], 'x');
    EXPECT_EQ(psz[999], 0);
    // A size that fits again brings the pointer back to the inline area, even from the heap.
    AllocConvBuffer(&psz, 10, szInline, 128);
    EXPECT_EQ(psz, szInline);
    // A negative size leaves no buffer at all.
    AllocConvBuffer(&psz, -1, szInline, 128);
    EXPECT_EQ(psz, nullptr);
    WCHAR* pszW = nullptr;
    // Without an inline area no block is made, although 129 is past the limit.
    AllocConvBuffer(&pszW, 129, static_cast<WCHAR*>(nullptr), 128);
    EXPECT_EQ(pszW, nullptr);
}

TEST(ConvBuffer, RecallocChecksOverflow)
{
    void* p = calloc(4, 1);
    ASSERT_NE(p, nullptr);
    // The product does not fit size_t. The refusal must leave p allocated, since the next call
    // resizes that same block.
    EXPECT_EQ(OrnRecalloc(p, SIZE_MAX / 2, 4), nullptr);
    // 64 * 4 = 256 bytes: calloc cleared the first 4, the other 252 are for OrnRecalloc to clear.
    // From here on p is no longer valid and only pNew is freed.
    void* pNew = OrnRecalloc(p, 64, 4);
    ASSERT_NE(pNew, nullptr);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(static_cast<unsigned char*>(pNew)[i], 0);
    free(pNew);
}

#ifdef ORN_DEBUG
TEST(ConvBuffer, DebugBuildPoisonsTheInlineAreaWhenItGoes)
{
    // The converter is built in a byte array that outlives it, so its former bytes can still be
    // read after the destructor has run.
    alignas(WideToUtf8) unsigned char aStore[sizeof(WideToUtf8)];
    WideToUtf8* pConv = new (aStore) WideToUtf8(ORN_W("short"));
    const char* psz = *pConv;
    ASSERT_TRUE(IsInline(*pConv, psz));
    // The offset must be taken while the object lives, as the pointer comes from its conversion
    // operator.
    const size_t nOffset = static_cast<size_t>(psz - reinterpret_cast<const char*>(aStore));
    pConv->~WideToUtf8();
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ(aStore[nOffset + i], 0xFE) << i;

    alignas(NarrowToWide) unsigned char aStoreW[sizeof(NarrowToWide)];
    NarrowToWide* pConvW = new (aStoreW) NarrowToWide("short");
    const size_t nOffsetW =
        static_cast<size_t>(reinterpret_cast<const unsigned char*>(static_cast<WCHAR*>(*pConvW)) - aStoreW);
    pConvW->~NarrowToWide();
    // 128 units of two bytes each. "short" needs only six, so the offset above is that of the
    // inline area.
    for (size_t i = 0; i < 256; ++i)
        EXPECT_EQ(aStoreW[nOffsetW + i], 0xFE) << i;
}
#endif

}  // namespace
