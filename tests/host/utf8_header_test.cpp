// Ornlib.hpp, the UTF-8 face of the exports: its two conversions judged case by
// case and against the independent reading of OrnReference.h, then the four
// functions through the built library, linked as a host links it: lines read back
// from the log file, message files at paths outside ASCII, texts that outlive later
// calls, and threads logging at once.
#include "Ornlib.hpp"

#include "HostTest.h"
#include "OrnReference.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef ORN_TEST_COUNT_HEAP
// This program's heap requests through operator new, which is how the header's
// strings allocate (a sanitizer's run-time owns operator new, so those builds leave
// the count out). The replacements are not inlined, so that the compiler does not
// take free in operator delete for a mismatch with a new it sees.
static std::atomic<unsigned long> s_nHeapRequests{0};

[[gnu::noinline]] void* operator new(std::size_t nBytes)
{
    s_nHeapRequests.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(nBytes ? nBytes : 1))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new[](std::size_t nBytes)
{
    return operator new(nBytes);
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete[](void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

namespace {

using ornlib::detail::Utf16String;
using ornlib::detail::Utf16ToUtf8;
using ornlib::detail::Utf8ToUtf16;
using ornref::Units;

// The header's UTF-16 (wchar_t units on Windows) as the reference's char16_t units.
Units AsUnits(const Utf16String& sText)
{
    return Units(sText.begin(), sText.end());
}

Utf16String FromUnits(const Units& sUnits)
{
    return Utf16String(sUnits.begin(), sUnits.end());
}

// What the C interface sees of a text: the part before its first NUL.
std::string UpToNul(const std::string& sText)
{
    return sText.substr(0, sText.find('\0'));
}

// A text of nCount copies of sPart.
std::string Repeat(const std::string& sPart, size_t nCount)
{
    std::string sOut;
    for (size_t i = 0; i < nCount; ++i)
        sOut += sPart;
    return sOut;
}

Units Repeat(const Units& sPart, size_t nCount)
{
    Units sOut;
    for (size_t i = 0; i < nCount; ++i)
        sOut += sPart;
    return sOut;
}

// Hex bytes, for the messages of failed checks.
std::string Hex(const std::string& sBytes)
{
    static const char* const s_szDigits = "0123456789ABCDEF";
    std::string sOut;
    for (unsigned char c : sBytes) {
        sOut += s_szDigits[c >> 4];
        sOut += s_szDigits[c & 15];
        sOut += ' ';
    }
    return sOut;
}

struct Utf8Case {
    const char* pszName;
    std::string sUtf8;  // what the host passes
    Units sUtf16;       // what the library must be given
};

const Units UTF8_FFFD = u"\uFFFD";

// clang-format off
const Utf8Case s_aUtf8Cases[] = {
    {"empty", "", u""},
    {"ascii", "plain text 0123", u"plain text 0123"},
    {"two, three and four bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", u"caf\u00E9 \u20AC \U0001F600"},
    {"edges of Table 3-7",
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xE0\xBF\xBF\xE1\x80\x80\xEC\xBF\xBF\xED\x80\x80\xED\x9F\xBF\xEE\x80\x80"
     "\xEF\xBF\xBF\xF0\x90\x80\x80\xF0\xBF\xBF\xBF\xF1\x80\x80\x80\xF3\xBF\xBF\xBF\xF4\x80\x80\x80\xF4\x8F\xBF\xBF",
     u"\u007F\u0080\u07FF\u0800\u0FFF\u1000\uCFFF\uD000\uD7FF\uE000\uFFFF\U00010000\U0003FFFF\U00040000"
     u"\U000FFFFF\U00100000\U0010FFFF"},
    // The Unicode Standard's tables of U+FFFD substitution, section 3.9.
    {"Table 3-8, non-shortest forms", "\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41",
     u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA"},
    {"Table 3-9, surrogates", "\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41",
     u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA"},
    {"Table 3-10, other ill-formed sequences", "\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42",
     u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA\uFFFD\uFFFDB"},
    {"Table 3-11, truncated sequences", "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", u"\uFFFD\uFFFD\uFFFD\uFFFDA"},
    {"the Standard's example of maximal subparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
    {"overlong NUL and 7F", "\xC0\x80\xC1\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lone continuations", "\x80 \xBF\xBF", u"\uFFFD \uFFFD\uFFFD"},
    {"truncated at the end, two bytes", "a\xC3", u"a\uFFFD"},
    {"truncated at the end, three bytes", "a\xE2\x82", u"a\uFFFD"},
    {"truncated at the end, four bytes", "a\xF0\x9F\x98", u"a\uFFFD"},
    {"a lead where a continuation belongs", "\xE2\xE2\x82\xAC", u"\uFFFD\u20AC"},
    {"NUL inside", std::string("ab\0cd", 5), u"ab"},
    {"NUL first", std::string("\0abc", 4), u""},
    {"NUL cuts a sequence short", std::string("\xE2\x82\0\xAC", 4), u"\uFFFD"},
    // Past the library's inline areas of 128 units.
    {"long, three bytes each", Repeat("\xE6\x97\xA5", 300), Repeat(Units(u"\u65E5"), 300)},
    {"long, pairs across unit 128", "x" + Repeat("\xF0\x9F\x98\x80", 200), u"x" + Repeat(Units(u"\U0001F600"), 200)},
    {"long, ill-formed past unit 128", Repeat("a", 129) + "\xFF" + Repeat("\xC3\xA9", 100) + "\xE2\x82",
     Repeat(Units(u"a"), 129) + UTF8_FFFD + Repeat(Units(u"\u00E9"), 100) + UTF8_FFFD},
};
// clang-format on

// What the functions hand the exports: the text converted on the stack or, past
// 256 bytes, on the heap.
Units AsArgument(const std::string& sText)
{
    return AsUnits(Utf16String(ornlib::detail::Utf16Arg(sText).c_str()));
}

TEST(Utf8Conversion, Table)
{
    for (const Utf8Case& Case : s_aUtf8Cases) {
        SCOPED_TRACE(Case.pszName);
        EXPECT_EQ(AsUnits(Utf8ToUtf16(Case.sUtf8)), Case.sUtf16) << Hex(Case.sUtf8);
        EXPECT_EQ(AsArgument(Case.sUtf8), Case.sUtf16) << Hex(Case.sUtf8);
        // The table and the independent reading agree, so neither is wrong alone.
        EXPECT_EQ(ornref::DecodeUtf8Replacing(UpToNul(Case.sUtf8)), Case.sUtf16);
    }
    EXPECT_TRUE(Utf8ToUtf16(std::string_view()).empty());
}

// Every one- and two-byte text, and the three- and four-byte texts from the leads
// of those lengths, with the bytes after the second at the edges of their ranges
// (past the second byte every row of Table 3-7 asks for 80 to BF).
TEST(Utf8Conversion, AgreesWithTheReferenceOnShortTexts)
{
    static const unsigned char s_aEdges[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xE1, 0xFF};
    int nFaults = 0;
    auto Check = [&](const std::string& sBytes) {
        const Units sWant = ornref::DecodeUtf8Replacing(UpToNul(sBytes));
        const Units sGot = AsUnits(Utf8ToUtf16(sBytes));
        if (sGot != sWant && ++nFaults <= 10)
            ADD_FAILURE() << "bytes " << Hex(sBytes);
    };
    for (int b0 = 0; b0 < 256; ++b0) {
        std::string s(1, static_cast<char>(b0));
        Check(s);
        for (int b1 = 0; b1 < 256; ++b1) {
            s.resize(2);
            s[1] = static_cast<char>(b1);
            Check(s);
            if (b0 < 0xE0)
                continue;
            for (unsigned char b2 : s_aEdges) {
                s.resize(3);
                s[2] = static_cast<char>(b2);
                Check(s);
                if (b0 < 0xF0)
                    continue;
                for (unsigned char b3 : s_aEdges) {
                    s.resize(4);
                    s[3] = static_cast<char>(b3);
                    Check(s);
                }
            }
        }
    }
    EXPECT_EQ(nFaults, 0);
}

// Random texts of the bytes where the rows of Table 3-7 change, to find faults in
// how one sequence hands over to the next.
TEST(Utf8Conversion, AgreesWithTheReferenceOnRandomTexts)
{
    static const unsigned char s_aBytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                             0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                             0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::mt19937 Random(19);
    std::uniform_int_distribution<size_t> Pick(0, sizeof(s_aBytes) - 1);
    std::uniform_int_distribution<size_t> Length(0, 24);
    int nFaults = 0;
    for (int nText = 0; nText < 20000; ++nText) {
        std::string sBytes(Length(Random), '\0');
        for (char& c : sBytes) {
            c = static_cast<char>(s_aBytes[Pick(Random)]);
            if (c == '\0' && Pick(Random) != 0)
                c = 'z';  // a NUL now and then, not in every other text
        }
        if (AsUnits(Utf8ToUtf16(sBytes)) != ornref::DecodeUtf8Replacing(UpToNul(sBytes)) && ++nFaults <= 10)
            ADD_FAILURE() << "bytes " << Hex(sBytes);
    }
    EXPECT_EQ(nFaults, 0);
}

// Texts of ASCII runs, which are converted eight bytes at a time, broken by a
// non-ASCII byte or sequence or a NUL at every place, of lengths on both sides of
// eight, sixteen and the 256 bytes converted on the stack.
TEST(Utf8Conversion, AsciiRunsBrokenAnywhere)
{
    static const char* const s_apszBreaks[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                               "\xFF",     "\xE2\x82",     "\x80"};
    int nFaults = 0;
    auto Check = [&](const std::string& sBytes) {
        const Units sWant = ornref::DecodeUtf8Replacing(UpToNul(sBytes));
        if ((AsUnits(Utf8ToUtf16(sBytes)) != sWant || AsArgument(sBytes) != sWant) && ++nFaults <= 10)
            ADD_FAILURE() << "bytes " << Hex(sBytes);
    };
    for (size_t nLength : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 255u, 256u, 257u, 300u}) {
        const std::string sRun(nLength, 'a');
        Check(sRun);
        for (size_t nAt = 0; nAt <= nLength; ++nAt) {
            for (const char* pszBreak : s_apszBreaks)
                Check(sRun.substr(0, nAt) + pszBreak + sRun.substr(nAt));
            Check(sRun.substr(0, nAt) + std::string(1, '\0') + sRun.substr(nAt) + "\xC3\xA9");
        }
    }
    EXPECT_EQ(nFaults, 0);
}

// Every scalar value there and back: its UTF-8 (by the reference) decodes to its
// UTF-16, and that encodes to the same UTF-8.
TEST(Utf8Conversion, EveryScalarValueThereAndBack)
{
    int nFaults = 0;
    for (uint32_t nCp = 1; nCp <= 0x10FFFF; ++nCp) {
        if (nCp >= 0xD800 && nCp <= 0xDFFF)
            continue;
        Units sUnits;
        ornref::AppendUtf16(nCp, sUnits);
        const std::string sUtf8 = ornref::EncodeUtf8(sUnits);
        const Utf16String sGot = Utf8ToUtf16(sUtf8);
        if ((AsUnits(sGot) != sUnits || Utf16ToUtf8(sGot.c_str()) != sUtf8) && ++nFaults <= 10)
            ADD_FAILURE() << "U+" << std::hex << nCp;
    }
    EXPECT_EQ(nFaults, 0);
}

struct Utf16Case {
    const char* pszName;
    Units sUtf16;       // what the library hands out
    std::string sUtf8;  // what the host must get
};

// clang-format off
const Utf16Case s_aUtf16Cases[] = {
    {"empty", u"", ""},
    {"ascii", u"Msg-2147483648", "Msg-2147483648"},
    {"one to four bytes", u"a\u00E9\u20AC\U0001F600", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"edges", u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF",
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"lone high surrogate at the end", {u'a', 0xD800}, "a\xEF\xBF\xBD"},
    {"lone high surrogate before ASCII", {0xDBFF, u'a'}, "\xEF\xBF\xBD" "a"},
    {"lone low surrogate", {0xDC00, u'a', 0xDFFF}, "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
    {"low then high", {0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"two highs, then a low", {0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
    {"a pair, then a lone low", {0xDBFF, 0xDFFF, 0xDFFF}, "\xF4\x8F\xBF\xBF\xEF\xBF\xBD"},
    {"long", Repeat(Units(u"\u20AC\U0001F600"), 150), Repeat("\xE2\x82\xAC\xF0\x9F\x98\x80", 150)},
};
// clang-format on

TEST(Utf8Conversion, FromUtf16Table)
{
    for (const Utf16Case& Case : s_aUtf16Cases) {
        SCOPED_TRACE(Case.pszName);
        EXPECT_EQ(Hex(Utf16ToUtf8(FromUnits(Case.sUtf16).c_str())), Hex(Case.sUtf8));
        EXPECT_EQ(Hex(ornref::EncodeUtf8(Case.sUtf16)), Hex(Case.sUtf8));
    }
}

// Every unit alone and before each surrogate edge and a letter, against the
// reference encoder.
TEST(Utf8Conversion, FromUtf16AgreesWithTheReference)
{
    static const char16_t s_aNext[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, u'a'};
    int nFaults = 0;
    for (uint32_t nUnit = 1; nUnit <= 0xFFFF; ++nUnit) {
        for (size_t nNext = 0; nNext <= sizeof(s_aNext) / sizeof(s_aNext[0]); ++nNext) {
            Units sUnits(1, static_cast<char16_t>(nUnit));
            if (nNext > 0)
                sUnits += s_aNext[nNext - 1];
            if (Utf16ToUtf8(FromUnits(sUnits).c_str()) != ornref::EncodeUtf8(sUnits) && ++nFaults <= 10)
                ADD_FAILURE() << "units " << std::hex << nUnit << " " << (nNext > 0 ? s_aNext[nNext - 1] : 0);
        }
    }
    EXPECT_EQ(nFaults, 0);
}

// ---- through the built library ------------------------------------------------

// Before any logger and any catalogue. Under Wine the whole program is one
// process, so this test comes first; natively every test is a process of its own.
TEST(Utf8HostFresh, NoLoggerAndNoCatalogueYet)
{
    EXPECT_FALSE(ornlib::OutLog("no logger yet", 0));
    EXPECT_EQ(ornlib::GetMsg(5), "Msg5");
    EXPECT_EQ(ornlib::GetMsg(0), "Msg0");
    EXPECT_EQ(ornlib::GetMsg(-5), "Msg-5");
    EXPECT_EQ(ornlib::GetMsg(INT_MIN), "Msg-2147483648");
    EXPECT_EQ(ornlib::GetMsg(INT_MAX), "Msg2147483647");
}

class Utf8Host : public FolderTest {
protected:
    Utf8Host()
        : FolderTest("ornlib-utf8-host")
    {}

    void TearDown() override
    {
        // A logger without a file closes the last one, so that the folder can go.
        OrnInitLogger(0, nullptr);
        FolderTest::TearDown();
    }

    // The path of sName in the test's folder, as the host passes it: in UTF-8, or
    // not quite (std::filesystem refuses ill-formed UTF-8 on Windows).
    std::string PathOf(const std::string& sName) const { return m_Dir.u8string() + "/" + sName; }
    // The file sName (well-formed UTF-8) in the test's folder.
    fs::path FileOf(const std::string& sName) const { return m_Dir / fs::u8path(sName); }
};

TEST_F(Utf8Host, LinesArriveInTheLogAsUtf8)
{
    const std::string sLog = "Protokoll \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.log";
    ASSERT_TRUE(ornlib::InitLogger(0, PathOf(sLog)));
    std::string sWant;
    for (const Utf8Case& Case : s_aUtf8Cases) {
        EXPECT_TRUE(ornlib::OutLog(Case.sUtf8, 0)) << Case.pszName;
        sWant += ornref::EncodeUtf8(Case.sUtf16) + TEST_EOL;
    }
    EXPECT_TRUE(ornlib::OutLog(std::string_view(), 0));
    sWant += TEST_EOL;
    EXPECT_EQ(ReadFile(FileOf(sLog), "(no log)"), sWant);
}

TEST_F(Utf8Host, LevelsAsOrnOutLog)
{
    const std::string sLog = "levels.log";
    ASSERT_TRUE(ornlib::InitLogger(1, PathOf(sLog)));
    EXPECT_TRUE(ornlib::OutLog("information", 0));
    EXPECT_TRUE(ornlib::OutLog("debug 1", 1));
    EXPECT_TRUE(ornlib::OutLog("debug 2, dropped", 2));
    EXPECT_TRUE(ornlib::OutLog("negative", -1));
    EXPECT_EQ(ReadFile(FileOf(sLog), "(no log)"),
              "information" + TEST_EOL + "debug 1" + TEST_EOL + "negative" + TEST_EOL);
}

#ifdef ORN_TEST_COUNT_HEAP
// The heap requests that Call makes, less those of Peer, the same call through the
// C interface with the text in UTF-16: what the header adds, whatever the library
// asks of a heap that this program's operator new serves.
template <class CallFn, class PeerFn>
long HeaderHeapRequests(CallFn Call, PeerFn Peer)
{
    const unsigned long nStart = s_nHeapRequests.load();
    Call();
    const unsigned long nMiddle = s_nHeapRequests.load();
    Peer();
    const unsigned long nEnd = s_nHeapRequests.load();
    return static_cast<long>(nMiddle - nStart) - static_cast<long>(nEnd - nMiddle);
}

// Texts of up to 256 bytes (the figure of host-interface.md) are converted on the
// stack: a line that the level drops, a line written and a path cost no heap
// request of the header's, whatever characters they hold.
TEST_F(Utf8Host, TextsOfUpTo256BytesMakeNoHeapRequest)
{
    struct Case {
        const char* pszName;
        std::string sText;
        int nLevel;  // 5: above the level, dropped
    };
    const Case aCases[] = {
        {"48 ASCII bytes, dropped", std::string(48, 'x'), 5},
        {"48 ASCII bytes, written", std::string(48, 'x'), 0},
        {"256 ASCII bytes, dropped", std::string(256, 'y'), 5},
        {"two-byte characters, 256 bytes", Repeat("\xC3\xA9", 128), 5},
        {"three-byte characters, 255 bytes", Repeat("\xE6\x97\xA5", 85), 5},
        {"pairs, 256 bytes", Repeat("\xF0\x9F\x98\x80", 64), 5},
        {"ill-formed, 256 bytes", Repeat("\xFF\xE2\x82", 85) + "a", 5},
        {"256 bytes before a NUL", std::string(256, 'z') + std::string("\0and more past it", 17), 5},
    };
    const std::string sLog = PathOf("heap.log"), sMissing = PathOf("missing \xE2\x82\xAC.txt");
    const Utf16String sLogW = Utf8ToUtf16(sLog), sMissingW = Utf8ToUtf16(sMissing);
    ASSERT_TRUE(ornlib::InitLogger(0, sLog));
    for (const Case& Row : aCases) {
        const Utf16String sTextW = Utf8ToUtf16(Row.sText);
        bool bLogged = false;
        const long nRequests = HeaderHeapRequests([&] { bLogged = ornlib::OutLog(Row.sText, Row.nLevel); },
                                                  [&] { OrnOutLog(sTextW.c_str(), Row.nLevel); });
        EXPECT_TRUE(bLogged) << Row.pszName;
        EXPECT_EQ(nRequests, 0) << Row.pszName;
    }
    EXPECT_EQ(HeaderHeapRequests([&] { ornlib::InitLogger(0, sLog); }, [&] { OrnInitLogger(0, sLogW.c_str()); }), 0)
        << "InitLogger";
    EXPECT_EQ(HeaderHeapRequests([&] { ornlib::LoadMessages(sMissing); }, [&] { OrnLoadMessages(sMissingW.c_str()); }),
              0)
        << "LoadMessages";
}
#endif

// A path is converted as a text is: cut at a NUL, each ill-formed part one U+FFFD.
TEST_F(Utf8Host, LogPathsAsTexts)
{
    ASSERT_TRUE(ornlib::InitLogger(0, PathOf("bad \xFF name \xE2\x82.log")));
    ASSERT_TRUE(ornlib::OutLog("in the file of U+FFFD", 0));
    EXPECT_EQ(ReadFile(FileOf("bad \xEF\xBF\xBD name \xEF\xBF\xBD.log"), "(no log)"),
              "in the file of U+FFFD" + TEST_EOL);

    const std::string sCut = PathOf("cut.log") + std::string("\0.ignored", 9);
    ASSERT_TRUE(ornlib::InitLogger(0, sCut));
    ASSERT_TRUE(ornlib::OutLog("up to the NUL", 0));
    EXPECT_EQ(ReadFile(FileOf("cut.log"), "(no log)"), "up to the NUL" + TEST_EOL);
}

TEST_F(Utf8Host, MessagesFromAPathOutsideAscii)
{
    const std::string sFolder = "Meldungen \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC";
    ASSERT_TRUE(fs::create_directories(FileOf(sFolder)));
    const std::string sName = sFolder + "/messages \xE2\x82\xAC \xF0\x9F\x98\x80.txt";
    const std::string sLong = Repeat("\xE6\x97\xA5\xE6\x9C\xAC ", 100);  // 300 units
    ASSERT_TRUE(WriteFile(FileOf(sName), "1=Gr\xC3\xBC\xC3\x9F"
                                         "e\n"
                                         "2=caf\xE9 in Windows-1252\n"
                                         "3=" +
                                             sLong +
                                             "\n"
                                             "4=\n"
                                             "no number here\n"
                                             "7=line one<br/>line two\n"));
    const std::string sLog = "load.log";
    ASSERT_TRUE(ornlib::InitLogger(0, PathOf(sLog)));
    ASSERT_TRUE(ornlib::LoadMessages(PathOf(sName)));
    EXPECT_EQ(ornlib::GetMsg(1), "Gr\xC3\xBC\xC3\x9F"
                                 "e");
    EXPECT_EQ(ornlib::GetMsg(2), "caf\xC3\xA9 in Windows-1252");
    EXPECT_EQ(ornlib::GetMsg(3), sLong);
    EXPECT_EQ(ornlib::GetMsg(4), "");
    EXPECT_EQ(ornlib::GetMsg(5), "Msg5");
    EXPECT_EQ(ornlib::GetMsg(7), "line one\nline two");
    // The library names the file as the host did, in UTF-8.
    EXPECT_EQ(ReadFile(FileOf(sLog), "(no log)"),
              "Problem in " + PathOf(sName) + " at line 5 : no number here" + TEST_EOL);

    // An ill-formed byte of the path is U+FFFD, the file's name holds it.
    ASSERT_TRUE(WriteFile(FileOf("messages \xEF\xBF\xBD.txt"), "1=by U+FFFD\n"));
    EXPECT_TRUE(ornlib::LoadMessages(PathOf("messages \xC0.txt")));
    EXPECT_EQ(ornlib::GetMsg(1), "by U+FFFD");
    EXPECT_TRUE(ornlib::LoadMessages(PathOf(sName) + std::string("\0.ignored", 9)));
    EXPECT_EQ(ornlib::GetMsg(1), "Gr\xC3\xBC\xC3\x9F"
                                 "e");
    EXPECT_FALSE(ornlib::LoadMessages(PathOf("missing \xE2\x82\xAC.txt")));
    EXPECT_EQ(ornlib::GetMsg(1), "Gr\xC3\xBC\xC3\x9F"
                                 "e");
}

// The text of OrnGetMsg lasts until the next call; GetMsg's copies last.
TEST_F(Utf8Host, TextsOutliveLaterCalls)
{
    const std::string sLong = Repeat("\xC3\xA9", 500);
    ASSERT_TRUE(WriteFile(FileOf("first.txt"), "1=short \xE2\x82\xAC\n2=" + sLong + "\n"));
    ASSERT_TRUE(WriteFile(FileOf("second.txt"), "1=other\n"));
    ASSERT_TRUE(ornlib::LoadMessages(PathOf("first.txt")));
    const std::string sShort = ornlib::GetMsg(1);
    const std::string sLonger = ornlib::GetMsg(2);  // the library's buffer grows and moves
    const std::string sFallback = ornlib::GetMsg(3);
    ASSERT_TRUE(ornlib::LoadMessages(PathOf("second.txt")));  // the library's buffer is void
    EXPECT_EQ(ornlib::GetMsg(1), "other");
    EXPECT_EQ(sShort, "short \xE2\x82\xAC");
    EXPECT_EQ(sLonger, sLong);
    EXPECT_EQ(sFallback, "Msg3");
}

// The header keeps nothing between calls: threads log through it at once, each
// line whole.
TEST_F(Utf8Host, ThreadsLogAtOnce)
{
    const int nThreads = 4, nLines = 300;
    const std::string sLog = "threads.log";
    ASSERT_TRUE(ornlib::InitLogger(0, PathOf(sLog)));
    auto Line = [](int t, int i) {
        return "thread " + std::to_string(t) + " Zeile " + std::to_string(i) +
               " \xC3\xA4\xE6\x97\xA5\xF0\x9F\x98\x80 " +
               std::string(static_cast<size_t>(i % 150), static_cast<char>('a' + t));
    };
    std::vector<std::thread> vThreads;
    std::vector<int> vFailures(nThreads, 0);
    for (int t = 0; t < nThreads; ++t) {
        vThreads.emplace_back([&, t] {
            for (int i = 0; i < nLines; ++i)
                if (!ornlib::OutLog(Line(t, i), 0))
                    ++vFailures[static_cast<size_t>(t)];
        });
    }
    for (std::thread& Thread : vThreads)
        Thread.join();
    EXPECT_EQ(vFailures, std::vector<int>(nThreads, 0));

    // Each thread's lines, in its order, with the others' between them.
    std::vector<int> vNext(nThreads, 0);
    const std::string sFile = ReadFile(FileOf(sLog));
    size_t nAt = 0;
    for (size_t nEnd; (nEnd = sFile.find(TEST_EOL, nAt)) != std::string::npos; nAt = nEnd + TEST_EOL.size()) {
        const std::string sLine = sFile.substr(nAt, nEnd - nAt);
        const int t = sLine.size() > 7 ? sLine[7] - '0' : -1;
        ASSERT_TRUE(t >= 0 && t < nThreads) << sLine;
        ASSERT_EQ(sLine, Line(t, vNext[static_cast<size_t>(t)]++));
    }
    EXPECT_EQ(nAt, sFile.size());
    EXPECT_EQ(vNext, std::vector<int>(nThreads, nLines));
}

}  // namespace
