// The message catalogue through the built library, as a host sees it: the result of
// OrnLoadMessages, the texts of OrnGetMsg and the exact lines in the log file.
#include "ChunkEdges.h"
#include "LoadCheck.h"
#include "HostTest.h"
#include "OrnReference.h"
#include "OrnStringConverter.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// What ReadFile gives for a log that was never made, so that no "" passes for one.
const std::string CATALOG_NO_LOG = "(missing)";

std::string Utf8Of(const OrnWString& sText)
{
    WideToUtf8 Text(sText.c_str());
    return Text ? std::string(Text) : std::string("(not convertible)");
}

// The library, loaded afresh for each test, with the three exports bound.
class HostCatalog : public HostTest {
protected:
    int Load(const OrnWString& sPath) { return m_pfnLoadMessages(sPath.c_str()); }

    // A new log file at sPath, replacing the logger of before.
    void StartLog(const OrnWString& sPath) { ASSERT_EQ(m_pfnInitLogger(0, sPath.c_str()), 1); }
};

typedef std::vector<std::pair<int, OrnWString>> Lookups;

struct CatalogCase {
    const char* pszName;
    std::string sFile;
    int nResult;
    Lookups vLookups;               // numbers and the texts that OrnGetMsg gives for them
    std::vector<std::string> vLog;  // log lines, %P standing for the path
};

// clang-format off
const CatalogCase s_aCases[] = {
    {"empty", "", 1, {{1, ORN_W("Msg1")}, {0, ORN_W("Msg0")}}, {}},
    {"gaps", "12=Hello\n15=World\n", 1,
     {{12, ORN_W("Hello")}, {13, ORN_W("Msg13")}, {14, ORN_W("Msg14")}, {15, ORN_W("World")}, {16, ORN_W("Msg16")}},
     {}},
    {"spaces round the sign", "12 = Hello\n", 1, {{12, ORN_W(" Hello")}}, {}},
    {"no separator", "12\n13abc=x\n0x1A=y", 0, {{12, ORN_W("")}, {13, ORN_W("x")}, {0, ORN_W("Msg0")}},
     {"Error in %P at message 0x1A : 0x1A=y"}},
    {"malformed lines", "a=b=c\n7=a=b\n\n8=x\n  \n=9\n", 1,
     {{7, ORN_W("a=b")}, {8, ORN_W("x")}, {9, ORN_W("Msg9")}},
     {"Problem in %P at line 1 : a=b=c", "Problem in %P at line 3 : ", "Problem in %P at line 5 :   ",
      "Problem in %P at line 6 : =9"}},
    {"out of order", "5=A\nx=B\n5=C\n6=D\n", 0, {{5, ORN_W("A")}, {6, ORN_W("Msg6")}},
     {"Problem in %P at line 2 : x=B", "Error in %P at message 5 : 5=C"}},
    {"falling", "1=A\n3=C\n2=D\n", 0, {{1, ORN_W("A")}, {2, ORN_W("Msg2")}, {3, ORN_W("C")}},
     {"Error in %P at message 2 : 2=D"}},
    {"negative first", "-1=A\n2=B\n", 0, {{-1, ORN_W("Msg-1")}, {2, ORN_W("Msg2")}},
     {"Error in %P at message -1 : -1=A"}},
    // A number part that reads as a negative value stops the load; "-0" reads as 0.
    {"minus zero", "-0=A\n1=B\n", 1, {{0, ORN_W("A")}, {1, ORN_W("B")}}, {}},
    {"minus zero after zero", "0=A\n-00=B\n1=C\n", 0, {{0, ORN_W("A")}, {1, ORN_W("Msg1")}},
     {"Error in %P at message -00 : -00=B"}},
    {"negative after white space", "3=A\n\t -05=B\n4=C\n", 0, {{3, ORN_W("A")}, {4, ORN_W("Msg4")}},
     {"Error in %P at message \t -05 : \t -05=B"}},
    {"smallest negative", "3=A\n-2147483648=B\n4=C\n", 0, {{3, ORN_W("A")}, {INT_MIN, ORN_W("Msg-2147483648")}},
     {"Error in %P at message -2147483648 : -2147483648=B"}},
    // Below the 32-bit range, or a minus that no digit follows: no number, skipped.
    {"minus without a number", "-2147483649=A\n- 1=B\n--1=C\n-=D\n1=E\n", 1, {{1, ORN_W("E")}},
     {"Problem in %P at line 1 : -2147483649=A", "Problem in %P at line 2 : - 1=B", "Problem in %P at line 3 : --1=C",
      "Problem in %P at line 4 : -=D"}},
    {"number part as written", "3=A\n +03x=B<br/>???\n", 0, {{3, ORN_W("A")}},
     {"Error in %P at message  +03x :  +03x=B<br/>???"}},
    {"plus and zeros", "+007=A\n2147483647=B\n", 1, {{7, ORN_W("A")}, {INT_MAX, ORN_W("B")}}, {}},
    {"range", "1=A\n2147483648=B\n000000000000000000002=C\n", 1,
     {{1, ORN_W("A")}, {2, ORN_W("C")}, {INT_MIN, ORN_W("Msg-2147483648")}},
     {"Problem in %P at line 2 : 2147483648=B"}},
    {"byte order mark", "\xEF\xBB\xBF" "1=A\n2=B\n", 1, {{1, ORN_W("Msg1")}, {2, ORN_W("B")}},
     {"Problem in %P at line 1 : \xEF\xBB\xBF" "1=A"}},
    {"cr lf", "1=A\r\n2=B\r\nbad\r\n3=C\r\n", 1, {{1, ORN_W("A")}, {2, ORN_W("B")}, {3, ORN_W("C")}},
     {"Problem in %P at line 3 : bad"}},
    {"markup", "1=Line1<br/>Line2\n2=a<br???" "/>b\n3=x????y\n4=x??????y\n5=<BR/>\n", 1,
     {{1, ORN_W("Line1\nLine2")}, {2, ORN_W("a<br/>b")}, {3, ORN_W("x?y")}, {4, ORN_W("xy")}, {5, ORN_W("<BR/>")}},
     {}},
    {"empty texts", "5=\n6=???\n", 1, {{5, ORN_W("")}, {6, ORN_W("")}, {7, ORN_W("Msg7")}}, {}},
    // UTF-8 where the text is UTF-8, else Windows-1252, decided per message.
    {"mixed encodings", "1=caf\xC3\xA9\n2=caf\xE9 ok\n3=\x80 euro\n4=\xE2\x82\xAC\n5=\xC3\n", 1,
     {{1, ORN_W("caf\u00e9")}, {2, ORN_W("caf\u00e9 ok")}, {3, ORN_W("\u20ac euro")}, {4, ORN_W("\u20ac")},
      {5, ORN_W("\u00c3")}},
     {}},
    {"nul bytes", std::string("1=ab\0cd\n2=ok\nz\0zz\n", 18), 1, {{1, ORN_W("ab")}, {2, ORN_W("ok")}},
     {"Problem in %P at line 3 : z"}},
};
// clang-format on

TEST_F(HostCatalog, Table)
{
    const OrnWString sBefore = Widen("host_catalog_before.txt");
    ASSERT_TRUE(WriteFile(sBefore, "1000000=from before\n")) << Utf8Of(sBefore);
    int nCase = 0;
    for (const CatalogCase& Case : s_aCases) {
        SCOPED_TRACE(Case.pszName);
        const std::string sName = "host_catalog_case" + std::to_string(++nCase) + ".txt";
        const OrnWString sPath = Widen(sName);
        const OrnWString sLog = Widen("host_catalog_case" + std::to_string(nCase) + ".log");
        ASSERT_TRUE(WriteFile(sPath, Case.sFile)) << Utf8Of(sPath);
        // Whatever an earlier file left goes once the new one is open.
        ASSERT_EQ(Load(sBefore), 1);
        ASSERT_EQ(Msg(1000000), ORN_W("from before"));
        StartLog(sLog);

        EXPECT_EQ(Load(sPath), Case.nResult);
        EXPECT_EQ(Msg(1000000), ORN_W("Msg1000000"));
        for (const auto& Lookup : Case.vLookups)
            EXPECT_EQ(Msg(Lookup.first), Lookup.second) << "message " << Lookup.first;
        std::string sExpected;
        for (std::string sLine : Case.vLog) {
            const size_t nAt = sLine.find("%P");
            if (nAt != std::string::npos)
                sLine.replace(nAt, 2, sName);
            sExpected += sLine + TEST_EOL;
        }
        EXPECT_EQ(ReadFile(sLog, CATALOG_NO_LOG), sExpected);
        RemoveFile(sPath);
    }
    RemoveFile(sBefore);
}

TEST_F(HostCatalog, FallbackBeforeAnyLoad)
{
    EXPECT_EQ(Msg(5), ORN_W("Msg5"));
    EXPECT_EQ(Msg(0), ORN_W("Msg0"));
    EXPECT_EQ(Msg(-5), ORN_W("Msg-5"));
    EXPECT_EQ(Msg(INT_MIN), ORN_W("Msg-2147483648"));
    EXPECT_EQ(Msg(INT_MAX), ORN_W("Msg2147483647"));
}

TEST_F(HostCatalog, PastFourThousandMessages)
{
    const OrnWString sPath = Widen("host_catalog_many.txt");
    std::string sFile;
    for (int n = 0; n < 9000; ++n)
        sFile += std::to_string(2 * n + 1) + "=text " + std::to_string(n) + "\n";
    ASSERT_TRUE(WriteFile(sPath, sFile)) << Utf8Of(sPath);
    ASSERT_EQ(Load(sPath), 1);
    for (int n = 0; n < 9000; ++n) {
        ASSERT_EQ(Msg(2 * n + 1), Widen("text " + std::to_string(n)));
        ASSERT_EQ(Msg(2 * n), Widen("Msg" + std::to_string(2 * n)));
    }
    RemoveFile(sPath);
}

TEST_F(HostCatalog, ReloadStartsFromEmpty)
{
    const OrnWString sFirst = Widen("host_catalog_first.txt");
    const OrnWString sSecond = Widen("host_catalog_second.txt");
    ASSERT_TRUE(WriteFile(sFirst, "1=one\n2=two\n3=three\n")) << Utf8Of(sFirst);
    ASSERT_TRUE(WriteFile(sSecond, "10=ten\n5=five\n11=eleven\n")) << Utf8Of(sSecond);
    const Lookups vFirst = {{1, ORN_W("one")}, {2, ORN_W("two")}, {3, ORN_W("three")}, {10, ORN_W("Msg10")}};
    for (int nRound = 0; nRound < 2; ++nRound) {
        ASSERT_EQ(Load(sFirst), 1);
        for (const auto& Lookup : vFirst)
            EXPECT_EQ(Msg(Lookup.first), Lookup.second);
    }
    EXPECT_EQ(Load(sSecond), 0);
    for (const auto& Lookup :
         Lookups{{1, ORN_W("Msg1")}, {3, ORN_W("Msg3")}, {5, ORN_W("Msg5")}, {10, ORN_W("ten")}, {11, ORN_W("Msg11")}})
        EXPECT_EQ(Msg(Lookup.first), Lookup.second);
    RemoveFile(sFirst);
    RemoveFile(sSecond);
}

// A load that cannot open its file leaves the table, the log and the pointer that
// OrnGetMsg handed out as they were.
TEST_F(HostCatalog, UnopenedFileChangesNothing)
{
    const OrnWString sPath = Widen("host_catalog_kept.txt");
    const OrnWString sMissing = Widen("host_catalog_missing.txt");
    const OrnWString sLog = Widen("host_catalog_kept.log");
    RemoveFile(sMissing);
    ASSERT_TRUE(WriteFile(sPath, "1=kept text\n2=other\n")) << Utf8Of(sPath);
    StartLog(sLog);
    ASSERT_EQ(Load(sPath), 1);
    const OrnChar16* pszHeld = m_pfnGetMsg(1);
    ASSERT_NE(pszHeld, nullptr);
    EXPECT_EQ(m_pfnLoadMessages(sMissing.c_str()), 0);
    EXPECT_EQ(m_pfnLoadMessages(Widen("host_catalog_no_folder/x.txt").c_str()), 0);
    EXPECT_EQ(m_pfnLoadMessages(nullptr), 0);
    EXPECT_EQ(OrnWString(pszHeld), ORN_W("kept text"));
    EXPECT_EQ(m_pfnGetMsg(1), pszHeld);
    EXPECT_EQ(Msg(2), ORN_W("other"));
    EXPECT_EQ(ReadFile(sLog, CATALOG_NO_LOG), "");
    RemoveFile(sPath);
}

TEST_F(HostCatalog, WithoutLoggerTheResultsStand)
{
    const OrnWString sPath = Widen("host_catalog_no_logger.txt");
    ASSERT_TRUE(WriteFile(sPath, "bad\n4=four\n3=three\n")) << Utf8Of(sPath);
    EXPECT_EQ(Load(sPath), 0);
    EXPECT_EQ(Msg(4), ORN_W("four"));
    EXPECT_EQ(Msg(3), ORN_W("Msg3"));
    RemoveFile(sPath);
}

// Each call replaces the text of the last one; texts longer than any before fit too.
TEST_F(HostCatalog, LastTextIsReplaced)
{
    const OrnWString sPath = Widen("host_catalog_last.txt");
    const std::string sLong(1000, 'w');
    ASSERT_TRUE(WriteFile(sPath, "1=short\n2=" + sLong + "\n3=\n")) << Utf8Of(sPath);
    ASSERT_EQ(Load(sPath), 1);
    EXPECT_EQ(Msg(1), ORN_W("short"));
    EXPECT_EQ(Msg(2), Widen(sLong));
    const OrnChar16* pszText = m_pfnGetMsg(1);
    EXPECT_EQ(OrnWString(pszText), ORN_W("short"));
    pszText = m_pfnGetMsg(3);
    ASSERT_NE(pszText, nullptr);
    EXPECT_EQ(pszText[0], 0);
    RemoveFile(sPath);
}

// The file is opened by its UTF-16 path; the reports show the path's UTF-8 text.
TEST_F(HostCatalog, PathOutsideAscii)
{
    const OrnWString sPath = ORN_W("host_catalog_\u00e9t\u00e9_\u65e5\u672c_\u0416.txt");
    const OrnWString sLog = Widen("host_catalog_path.log");
    ASSERT_TRUE(WriteFile(sPath, "1=\xC3\xA9t\xC3\xA9\nnot a number\n")) << Utf8Of(sPath);
    StartLog(sLog);
    EXPECT_EQ(Load(sPath), 1);
    EXPECT_EQ(Msg(1), ORN_W("\u00e9t\u00e9"));
    EXPECT_EQ(ReadFile(sLog, CATALOG_NO_LOG),
              "Problem in host_catalog_\xC3\xA9t\xC3\xA9_\xE6\x97\xA5\xE6\x9C\xAC_\xD0\x96.txt at line 2 : "
              "not a number" +
                  TEST_EOL);
    RemoveFile(sPath);
}

// Every event a reader meets, at every offset from 3 before to 3 after the first two
// edges of the loader's 64 KiB reads, and files that end right at them, against the
// reference's own line-by-line reading: the messages, their neighbours and the log.
TEST_F(HostCatalog, ChunkEdges)
{
    const LoadExports Fns{m_pfnInitLogger, m_pfnLoadMessages, m_pfnGetMsg};
    for (const EdgeFile& File : ChunkEdgeFiles(64 * 1024)) {
        SCOPED_TRACE(File.sName);
        EXPECT_EQ(CheckLoadAgainstReference(Fns, "host_catalog_edge.txt", "host_catalog_edge.log", File.sBytes), "");
    }
    RemoveFile("host_catalog_edge.txt");
    RemoveFile("host_catalog_edge.log");
}

// A markup flood of a few MiB loads with the texts the rules give (a rewriting in
// quadratic time took minutes here).
TEST_F(HostCatalog, MarkupFlood)
{
    std::string sBreaks, sCut;
    for (int i = 0; i < 400000; ++i)
        sBreaks += "<br/>";
    for (int i = 0; i < 200000; ++i)
        sCut += "a<br???"
                "/>";
    const std::string sFile = "1=" + std::string(3 << 20, '?') +
                              "\n"
                              "2=" +
                              std::string((3 << 20) + 2, '?') +
                              "x\n"
                              "3=" +
                              sBreaks +
                              "\r\n"
                              "4=" +
                              sCut + "\n";
    const LoadExports Fns{m_pfnInitLogger, m_pfnLoadMessages, m_pfnGetMsg};
    EXPECT_EQ(CheckLoadAgainstReference(Fns, "host_catalog_flood.txt", "host_catalog_flood.log", sFile), "");
    EXPECT_EQ(Msg(1), ORN_W(""));
    EXPECT_EQ(Msg(2), ORN_W("??x"));
    EXPECT_EQ(Msg(3), OrnWString(400000, '\n'));
    RemoveFile("host_catalog_flood.txt");
    RemoveFile("host_catalog_flood.log");
}

// The lookup widens plain ASCII in blocks and falls back to the full test and
// conversion at the first other byte. Texts of every length around the blocks, with
// a byte that is not ASCII, a zero byte or the last ASCII byte at every position,
// each handed out as the reference reads it; in file order and backwards, so that
// every text follows longer and shorter ones.
TEST_F(HostCatalog, WideningBlocks)
{
    // Valid UTF-8 of two and four bytes, ANSI bytes, a sequence cut short, a byte
    // order mark, the last ASCII byte and the zero byte that ends a text.
    const std::vector<std::string> vKinds = {"\xC3\xA9", "\xE9",         "\x80", "\xF0\x9F\x98\x80",
                                             "\xE2\x82", "\xEF\xBB\xBF", "\x7F", std::string(1, '\0')};
    std::vector<std::pair<int, std::string>> vMsgs;
    std::string sFile;
    int nNum = 0;
    auto Add = [&](const std::string& sText) {
        vMsgs.emplace_back(++nNum, sText);
        sFile += std::to_string(nNum) + "=" + sText + "\n";
    };
    std::vector<size_t> vLengths;
    for (size_t n = 0; n <= 72; ++n)
        vLengths.push_back(n);
    for (size_t n = 120; n <= 136; ++n)
        vLengths.push_back(n);
    for (size_t nLen : vLengths) {
        std::string sAscii(nLen, ' ');
        for (size_t i = 0; i < nLen; ++i)
            sAscii[i] = static_cast<char>('!' + (i * 7 + nLen) % 90);
        Add(sAscii);
        for (const std::string& sKind : vKinds) {
            for (size_t nAt = 0; nAt <= nLen; ++nAt)
                Add(sAscii.substr(0, nAt) + sKind + sAscii.substr(nAt));
        }
    }
    const OrnWString sPath = Widen("host_catalog_widening.txt");
    ASSERT_TRUE(WriteFile(sPath, sFile));
    ASSERT_EQ(Load(sPath), 1);
    auto Check = [&](const std::pair<int, std::string>& Msg_) {
        const OrnChar16* pszText = m_pfnGetMsg(Msg_.first);
        ornref::Units sGot;
        for (; pszText && *pszText; ++pszText)
            sGot.push_back(static_cast<char16_t>(*pszText));
        return sGot == ornref::NarrowToWideRef(Msg_.second);
    };
    for (const auto& Msg_ : vMsgs)
        ASSERT_TRUE(Check(Msg_)) << "message " << Msg_.first << ", " << Msg_.second.size() << " bytes";
    for (auto It = vMsgs.rbegin(); It != vMsgs.rend(); ++It)
        ASSERT_TRUE(Check(*It)) << "message " << It->first << " after a longer one";
    RemoveFile(sPath);
}

}  // namespace
