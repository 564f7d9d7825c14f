// Sizes and counts at their edges, through the seams of the test build (see
// tests/CMakeLists.txt): the converters' limit, ORN_CONV_MAX_COUNT units or bytes
// here instead of INT_MAX, line numbers past INT_MAX, and read chunks of a few
// bytes. The exports are compiled into this program over the loader and converters
// with those seams, so the tables run the exports' own code on every platform.
#include "ChunkEdges.h"
#include "HostTest.h"
#include "LoadCheck.h"
#include "MessageLoader.h"
#include "OrnStringConverter.h"
#include "Ornlib.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using orncatalog::HandOutMessage;
using orncatalog::LoadMessageFile;
using orncatalog::MessageTable;
using orncatalog::MsgAccepted;
using orncatalog::MsgAcceptedFn;
using orncatalog::MSGCTRLZ_BYTE;
using orncatalog::MSGCTRLZ_ENDS;
using orncatalog::MsgCtrlZRule;
using orncatalog::MsgLine;
using orncatalog::MsgLineNum;
using orncatalog::MSGLOAD_COMPLETE;
using orncatalog::MSGLOAD_STOPPED;
using orncatalog::MsgLoadSetup;
using orncatalog::MsgProblem;
using orncatalog::MsgProblemFn;
using orncatalog::MSGSTOP_COUNT_LINES;
using orncatalog::MsgWideText;
using orncatalog::SetLoaderSeams;

static_assert(ORN_CONV_MAX_COUNT < INT_MAX, "the limits test needs the seams of the test build");

namespace {

constexpr int LIMIT_MAX = ORN_CONV_MAX_COUNT;
// Units of U+0800 (three UTF-8 bytes each) whose UTF-8 with the terminator fits.
constexpr size_t LIMIT_FIT_THREE = (static_cast<size_t>(LIMIT_MAX) - 1) / 3;
// Surrogate pairs (four bytes each) whose UTF-8 with the terminator fits.
constexpr size_t LIMIT_FIT_PAIRS = (static_cast<size_t>(LIMIT_MAX) - 1) / 4;

OrnWString Pairs(size_t nPairs)
{
    OrnWString s;
    for (size_t i = 0; i < nPairs; ++i) {
        s += static_cast<WCHAR>(0xD83D);
        s += static_cast<WCHAR>(0xDE00);
    }
    return s;
}

std::string Utf8Repeat(const char* pszUnit, size_t nTimes)
{
    std::string s;
    for (size_t i = 0; i < nTimes; ++i)
        s += pszUnit;
    return s;
}

// Up to the limit a text converts whole; one past it gives the null result.
TEST(Limits, WideToUtf8)
{
    const struct {
        const char* pszName;
        OrnWString sText;
        bool bFits;
        std::string sUtf8;  // when it fits
    } aCases[] = {
        {"ascii that fits", OrnWString(static_cast<size_t>(LIMIT_MAX) - 1, 'a'), true,
         std::string(static_cast<size_t>(LIMIT_MAX) - 1, 'a')},
        {"ascii one unit too long", OrnWString(static_cast<size_t>(LIMIT_MAX), 'a'), false, ""},
        {"three-byte units that fit", OrnWString(LIMIT_FIT_THREE, 0x0800), true,
         Utf8Repeat("\xE0\xA0\x80", LIMIT_FIT_THREE)},
        {"three-byte units one too many", OrnWString(LIMIT_FIT_THREE + 1, 0x0800), false, ""},
        {"pairs that fit", Pairs(LIMIT_FIT_PAIRS), true, Utf8Repeat("\xF0\x9F\x98\x80", LIMIT_FIT_PAIRS)},
        {"pairs one too many", Pairs(LIMIT_FIT_PAIRS + 1), false, ""},
    };
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        WideToUtf8 Utf8(Case.sText.c_str());
        if (!Case.bFits) {
            EXPECT_EQ(static_cast<char*>(Utf8), nullptr);
            continue;
        }
        ASSERT_NE(static_cast<char*>(Utf8), nullptr);
        EXPECT_TRUE(std::string(Utf8) == Case.sUtf8);
    }
}

TEST(Limits, NarrowToWide)
{
    const size_t nFit = static_cast<size_t>(LIMIT_MAX) - 1;
    const struct {
        const char* pszName;
        std::string sText;
        bool bFits;
    } aCases[] = {
        {"ascii that fits", std::string(nFit, 'b'), true},
        {"ascii one byte too long", std::string(nFit + 1, 'b'), false},
        {"utf-8 that fits", std::string(nFit - 2, 'b') + "\xC3\xA9", true},
        {"ansi one byte too long", std::string(nFit, 'b') + "\xE9", false},
    };
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        NarrowToWide Wide(Case.sText.c_str());
        if (!Case.bFits) {
            EXPECT_EQ(static_cast<WCHAR*>(Wide), nullptr);
            continue;
        }
        ASSERT_NE(static_cast<WCHAR*>(Wide), nullptr);
        EXPECT_EQ(static_cast<size_t>(lstrlenW(Wide)), Case.sText.back() == 'b' ? nFit : nFit - 1);
    }
}

class LimitsExports : public FolderTest {
protected:
    LimitsExports()
        : FolderTest("ornlib-limits")
    {}

    void TearDown() override
    {
        SetLoaderSeams(0, 0);
        OrnInitLogger(0, nullptr);  // closes the log file
        FolderTest::TearDown();
    }

    static OrnWString Msg(int nNum) { return OrnWString(OrnGetMsg(nNum)); }
};

// A text at the limit is the empty text, one below it is handed out whole, whatever
// was handed out before: also after texts that grew the last-message buffer past the
// limit, which the ASCII path could widen into, and after a load, which keeps the
// buffer's room. Through HandOutMessage into a buffer of each case's own, where the
// room that the history left is seen, and through the exports, whose buffer keeps
// its room from case to case. First of the tests with the exports, and the cases
// that grow the buffer first: a text just below the limit, handed out to a buffer
// smaller than it, leaves room for that text alone, and no later text grows it.
TEST_F(LimitsExports, ATextAtTheLimitWhateverWasHandedOutBefore)
{
    const size_t nFit = static_cast<size_t>(LIMIT_MAX) - 1;
    // Messages 1 and 2 are one below and at the limit, 10 and up the history's texts.
    const std::vector<size_t> vHistory = {600000, 700000};
    const struct {
        const char* pszName;
        std::vector<int> vBefore;  // messages handed out first, in order
        bool bReload;              // the file is loaded again after them
        bool bRoomPastTheLimit;    // the buffer then has room for a text at the limit
    } aCases[] = {
        {"texts that grew the buffer past the limit", {10, 11}, false, true},
        {"the same, then a load", {10, 11}, true, true},
        {"the grown buffer, then the text one below", {10, 11, 1}, false, true},
        {"nothing since the load", {}, false, false},
        {"the text one below the limit", {1}, false, false},
    };
    std::string sFile = "1=" + std::string(nFit, 'a') + "\n2=" + std::string(nFit + 1, 'b') + "\n";
    for (size_t i = 0; i < vHistory.size(); ++i)
        sFile += std::to_string(10 + i) + "=" + std::string(vHistory[i], 'h') + "\n";
    const fs::path Msgs = m_Dir / "limit.msg";
    ASSERT_TRUE(WriteFile(Msgs, sFile));

    MessageTable mapMsg;
    ASSERT_EQ(LoadMessageFile(HostPath(Msgs).c_str(), mapMsg, MsgLoadSetup()), MSGLOAD_COMPLETE);
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        MsgWideText Text;
        Text.Reset(128);
        ASSERT_EQ(OrnLoadMessages(HostPath(Msgs).c_str()), 1);
        for (int nNum : Case.vBefore) {
            HandOutMessage(mapMsg, nNum, Text);
            ASSERT_EQ(Msg(nNum).size(), nNum == 1 ? nFit : vHistory[static_cast<size_t>(nNum - 10)]);
        }
        if (Case.bReload) {
            Text.Reset(128);
            ASSERT_EQ(OrnLoadMessages(HostPath(Msgs).c_str()), 1);
        }
        EXPECT_EQ(Text.Room(static_cast<size_t>(LIMIT_MAX)) != nullptr, Case.bRoomPastTheLimit);
        for (int nRound = 0; nRound < 2; ++nRound) {
            HandOutMessage(mapMsg, 2, Text);
            EXPECT_EQ(OrnWString(Text.c_str()).size(), 0u);
            EXPECT_EQ(Msg(2).size(), 0u);
            HandOutMessage(mapMsg, 1, Text);
            EXPECT_TRUE(OrnWString(Text.c_str()) == OrnWString(nFit, 'a'));
            EXPECT_TRUE(Msg(1) == OrnWString(nFit, 'a'));
        }
    }
}

// A text too long to convert is an empty line in the log, a path too long a file
// that cannot be opened, a message too long the empty text; all else goes on.
TEST_F(LimitsExports, TextsPastTheLimit)
{
    const fs::path Log = m_Dir / "limits.log";
    ASSERT_EQ(OrnInitLogger(0, HostPath(Log).c_str()), 1);
    EXPECT_EQ(OrnOutLog(OrnWString(LIMIT_FIT_THREE + 1, 0x0800).c_str(), 0), 1);
    EXPECT_EQ(OrnOutLog(OrnWString(LIMIT_FIT_THREE, 0x0800).c_str(), 0), 1);
    EXPECT_EQ(OrnOutLog(ORN_W("after"), 0), 1);
    OrnInitLogger(0, nullptr);
    EXPECT_TRUE(ReadFile(Log) ==
                TEST_EOL + Utf8Repeat("\xE0\xA0\x80", LIMIT_FIT_THREE) + TEST_EOL + "after" + TEST_EOL);

    const fs::path Msgs = m_Dir / "limits.msg";
    const size_t nFit = static_cast<size_t>(LIMIT_MAX) - 1;
    ASSERT_TRUE(WriteFile(Msgs, "1=" + std::string(nFit, 'a') +
                                    "\n"
                                    "2=" +
                                    std::string(nFit + 1, 'a') +
                                    "\n"
                                    "3=" +
                                    std::string(nFit, 'a') +
                                    "\xC3\xA9\n"
                                    "4=" +
                                    std::string(5, 'a') + std::string(1, '\0') + std::string(nFit, 'a') +
                                    "\n"
                                    "5=short\n"));
    ASSERT_EQ(OrnLoadMessages(HostPath(Msgs).c_str()), 1);
    EXPECT_TRUE(Msg(1) == OrnWString(nFit, 'a'));
    EXPECT_EQ(Msg(2), ORN_W(""));
    EXPECT_EQ(Msg(3), ORN_W(""));
    EXPECT_EQ(Msg(4), ORN_W("aaaaa"));
    EXPECT_EQ(Msg(5), ORN_W("short"));

    // The table stays as it was: the path cannot be converted, so no file is opened.
    const OrnWString sLongPath = HostPath(m_Dir) + OrnWString(static_cast<size_t>(LIMIT_MAX), 'p');
    EXPECT_EQ(OrnLoadMessages(sLongPath.c_str()), 0);
    EXPECT_EQ(Msg(5), ORN_W("short"));
}

// Line numbers count on past INT_MAX: in the log, in what the loader tells its
// callers and in the count of lines.
TEST_F(LimitsExports, LineNumbersPastIntMax)
{
    const fs::path Log = m_Dir / "lines.log";
    const fs::path Msgs = m_Dir / "lines.msg";
    ASSERT_TRUE(WriteFile(Msgs, "1=a\nbad\nworse\n7=b\n2=c\n"));
    SetLoaderSeams(0, INT_MAX - 2);
    ASSERT_EQ(OrnInitLogger(0, HostPath(Log).c_str()), 1);
    EXPECT_EQ(OrnLoadMessages(HostPath(Msgs).c_str()), 0);
    OrnInitLogger(0, nullptr);
    const std::string sPath = Msgs.u8string();
    EXPECT_EQ(ReadFile(Log), "Problem in " + sPath + " at line 2147483647 : bad" + TEST_EOL + "Problem in " + sPath +
                                 " at line 2147483648 : worse" + TEST_EOL + "Error in " + sPath +
                                 " at message 2 : 2=c" + TEST_EOL);

    struct Heard {
        std::vector<MsgLineNum> vProblemLines;  // nLineNum of each problem
        MsgLineNum nPrevLineNum = 0;            // of the out-of-order one
        std::vector<MsgLineNum> vAccepted;      // lines of the accepted messages
    } H;
    const MsgProblemFn pfnProblem = [](const MsgProblem& P, void* pContext) {
        Heard& Into = *static_cast<Heard*>(pContext);
        Into.vProblemLines.push_back(P.nLineNum);
        Into.nPrevLineNum = P.nPrevLineNum;
    };
    const MsgAcceptedFn pfnAccepted = [](const MsgAccepted& Msg, void* pContext) {
        static_cast<Heard*>(pContext)->vAccepted.push_back(Msg.nLineNum);
    };
    MessageTable mapMsg;
    MsgLoadSetup Setup;
    Setup.pfnProblem = pfnProblem;
    Setup.pfnAccepted = pfnAccepted;
    Setup.pContext = &H;
    Setup.nStop = MSGSTOP_COUNT_LINES;
    MsgLineNum nLineCount = 0;
    EXPECT_EQ(LoadMessageFile(HostPath(Msgs).c_str(), mapMsg, Setup, &nLineCount), MSGLOAD_STOPPED);
    EXPECT_EQ(H.vProblemLines, (std::vector<MsgLineNum>{2147483647LL, 2147483648LL, 2147483650LL}));
    EXPECT_EQ(H.nPrevLineNum, 2147483649LL);
    EXPECT_EQ(H.vAccepted, (std::vector<MsgLineNum>{2147483646LL, 2147483649LL}));
    EXPECT_EQ(nLineCount, 2147483650LL);
}

// Read chunks of a few bytes put every event of the files at or next to a chunk
// edge, many times over: the loader's carry-over from chunk to chunk against the
// reference's line-by-line reading.
TEST_F(LimitsExports, SmallChunks)
{
    const std::vector<EdgeFile> vFiles = ChunkEdgeFiles(120);
    const LoadExports Fns{OrnInitLogger, OrnLoadMessages, OrnGetMsg};
    for (size_t nChunk : {1, 2, 3, 4, 5, 7, 8, 13, 16, 17, 120}) {
        SetLoaderSeams(nChunk, 0);
        for (const EdgeFile& File : vFiles) {
            SCOPED_TRACE(File.sName + ", chunks of " + std::to_string(nChunk));
            ASSERT_EQ(CheckLoadAgainstReference(Fns, m_Dir / "chunks.msg", m_Dir / "chunks.log", File.sBytes), "");
        }
    }
}

// The same edges for the line callback: each line's bytes and where it stops, by
// either 0x1A rule, against the lines cut from the whole file at once.
TEST_F(LimitsExports, LinesAtChunkEdges)
{
    const fs::path Msgs = m_Dir / "lines.msg";
    // "B" and the line's bytes, then the end: L, C (CR LF), E (the end), Z (0x1A).
    const auto Cut = [](const std::string& sFile, bool bCtrlZEnds) {
        std::string sLines;
        const size_t nCtrlZ = bCtrlZEnds ? sFile.find('\x1A') : std::string::npos;
        const std::string sRead = sFile.substr(0, nCtrlZ);
        size_t nStart = 0;
        for (size_t nFeed; (nFeed = sRead.find('\n', nStart)) != std::string::npos; nStart = nFeed + 1) {
            const bool bCr = nFeed > nStart && sRead[nFeed - 1] == '\r';
            sLines += "B" + sRead.substr(nStart, nFeed - nStart - (bCr ? 1 : 0)) + (bCr ? "C" : "L");
        }
        if (nStart < sRead.size())
            sLines += "B" + sRead.substr(nStart) + (nCtrlZ != std::string::npos ? "Z" : "E");
        return sLines;
    };
    const std::vector<EdgeFile> vFiles = ChunkEdgeFiles(120);
    for (size_t nChunk : {1, 2, 3, 5, 8, 17, 120}) {
        SetLoaderSeams(nChunk, 0);
        for (const EdgeFile& File : vFiles) {
            for (const MsgCtrlZRule nRule : {MSGCTRLZ_ENDS, MSGCTRLZ_BYTE}) {
                SCOPED_TRACE(File.sName + ", chunks of " + std::to_string(nChunk));
                std::string sTold;
                MsgLoadSetup Setup;
                Setup.pfnLine = [](const MsgLine& L, void* pContext) {
                    static const char s_szEnds[] = {'L', 'C', 'E', 'Z'};
                    *static_cast<std::string*>(pContext) += "B" + std::string(L.sBytes) + s_szEnds[L.nEnd];
                };
                Setup.pContext = &sTold;
                Setup.nCtrlZ = nRule;
                Setup.nStop = MSGSTOP_COUNT_LINES;
                ASSERT_TRUE(WriteFile(Msgs, File.sBytes));
                MessageTable mapMsg;
                LoadMessageFile(HostPath(Msgs).c_str(), mapMsg, Setup);
                EXPECT_EQ(sTold, Cut(File.sBytes, nRule == MSGCTRLZ_ENDS));
            }
        }
    }
    SetLoaderSeams(0, 0);
}

}  // namespace
