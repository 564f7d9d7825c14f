// Bad input through the exports of the built library, loaded as a host loads it:
// null pointers, paths that name no file, huge and hostile files and lines, the
// edges of the 32-bit range. Each row states the export's documented result and
// what must survive it: the catalogue loaded before, the lines logged before and
// a line logged after.
#include "HostTest.h"
#include "OrnReference.h"
#include "SparseText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The bytes of a literal, zero bytes inside included.
template <size_t N>
std::string Bytes(const char (&aBytes)[N])
{
    return std::string(aBytes, N - 1);
}

const int s_aEdges[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};

typedef std::vector<std::pair<int, OrnWString>> Lookups;

// The catalogue every row starts from.
const Lookups s_vBefore = {{1500007, ORN_W("seven")}, {1500008, ORN_W("eight")}};

// One bad call and what must hold after it, built by name: Call(sName, fnCall)
// .Returns(nResult), then what else the call changes.
struct BadInputRow {
    std::string sName;
    std::function<int()> fnCall;              // the one bad call
    int nResult;                              // its documented result
    bool bNewTable = false;                   // the call replaced the catalogue by vLookups
    Lookups vLookups = {};                    // texts OrnGetMsg must give afterwards
    std::string sLog = {};                    // what the call wrote to the row's log
    bool bNewLogger = false;                  // the call replaced the logger
    std::function<void()> fnCheck = nullptr;  // anything else to hold afterwards
    std::set<int> setNew = {};                // every number of the new catalogue

    BadInputRow& NewTable(const Lookups& vTexts)
    {
        bNewTable = true;
        vLookups = vTexts;
        return *this;
    }
    BadInputRow& Logs(const std::string& sLines)
    {
        sLog = sLines;
        return *this;
    }
    BadInputRow& NewLogger()
    {
        bNewLogger = true;
        return *this;
    }
    BadInputRow& Checks(std::function<void()> fnAfter)
    {
        fnCheck = std::move(fnAfter);
        return *this;
    }
};

// The call of a row, which Returns completes with the call's documented result.
struct BadCall {
    std::string sName;
    std::function<int()> fnCall;

    BadInputRow Returns(int nResult) const { return BadInputRow{sName, fnCall, nResult}; }
};

BadCall Call(const std::string& sName, std::function<int()> fnCall)
{
    return BadCall{sName, std::move(fnCall)};
}

class BadInput : public HostTest {
protected:
    BadInput()
        : HostTest("ornlib-bad")
    {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HostTest::SetUp());
        m_Log = m_Dir / "row.log";
        m_Before = m_Dir / "before.msg";
        ASSERT_TRUE(WriteFile(m_Before, "1500007=seven\n1500008=eight\n")) << m_Before;
    }

    // A row that loads sBytes from a file of its own, with no problem in any line.
    BadInputRow PlainLoadRow(const std::string& sName, const std::string& sBytes, const Lookups& vLookups)
    {
        const fs::path File = m_Dir / (std::to_string(++m_nFiles) + ".msg");
        EXPECT_TRUE(WriteFile(File, sBytes)) << File;
        return Call(sName, [this, File] { return m_pfnLoadMessages(HostPath(File).c_str()); })
            .Returns(1)
            .NewTable(vLookups);
    }

    // A row that loads sBytes from a file of its own; the result, table and log
    // come from the reference reading of the same bytes.
    BadInputRow LoadRow(const std::string& sName, const std::string& sBytes)
    {
        const fs::path File = m_Dir / (std::to_string(++m_nFiles) + ".msg");
        EXPECT_TRUE(WriteFile(File, sBytes)) << File;
        const ornref::MessageFileRef Ref = ornref::ReadMessageFileRef(sBytes, File.u8string(), TEST_CTRLZ_ENDS);
        BadInputRow Row = Call(sName, [this, File] { return m_pfnLoadMessages(HostPath(File).c_str()); })
                              .Returns(Ref.nResult)
                              .NewTable({});
        for (const auto& Msg_ : Ref.vMsgs) {
            Row.setNew.insert(Msg_.first);
            const ornref::Units sText = ornref::NarrowToWideRef(Msg_.second);
            Row.vLookups.emplace_back(Msg_.first, OrnWString(sText.begin(), sText.end()));
        }
        for (const std::string& sLine : Ref.vLog)
            Row.sLog += sLine + TEST_EOL;
        return Row;
    }

    fs::path m_Log;
    fs::path m_Before;
    int m_nFiles = 0;
};

TEST_F(BadInput, Table)
{
    // Longer than any path the platform takes: PATH_MAX and NAME_MAX, MAX_PATH.
    const fs::path TooLong = m_Dir / std::string(5000, 'p');
    const fs::path Folder = m_Dir;
    const std::string sMillion = [] {
        std::string s(1000000, ' ');
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char>('a' + i % 26);
        return s;
    }();

    std::vector<BadInputRow> vRows = {
        Call("OrnInitLogger, null path", [&] { return m_pfnInitLogger(0, nullptr); }).Returns(1).NewLogger(),
        Call("OrnInitLogger, a folder", [&] { return m_pfnInitLogger(0, HostPath(Folder).c_str()); })
            .Returns(1)
            .NewLogger()
            .Checks([&] { EXPECT_TRUE(fs::is_directory(Folder)); }),
        Call("OrnInitLogger, path too long", [&] { return m_pfnInitLogger(0, HostPath(TooLong).c_str()); })
            .Returns(1)
            .NewLogger(),
        Call("OrnOutLog, null text", [&] { return m_pfnOutLog(nullptr, 0); }).Returns(1).Logs(TEST_EOL),
        Call("OrnOutLog, a line of 1,000,000 characters", [&] { return m_pfnOutLog(Widen(sMillion).c_str(), 0); })
            .Returns(1)
            .Logs(sMillion + TEST_EOL),
        Call("OrnLoadMessages, null path", [&] { return m_pfnLoadMessages(nullptr); }).Returns(0),
        Call("OrnLoadMessages, a folder", [&] { return m_pfnLoadMessages(HostPath(Folder).c_str()); }).Returns(0),
        Call("OrnLoadMessages, path too long", [&] { return m_pfnLoadMessages(HostPath(TooLong).c_str()); }).Returns(0),
        Call("OrnLoadMessages, missing file", [&] { return m_pfnLoadMessages(HostPath(m_Dir / "none.msg").c_str()); })
            .Returns(0),
        Call("OrnFreeMemory, null", [&] { return m_pfnFreeMemory(nullptr); }).Returns(0),
    };

    // Paths with an unpaired surrogate. On POSIX they name no file, not even the one
    // whose name has U+FFFD in its place, which is there; on Windows they are names
    // of their own, which no file here has (and which Wine refuses to create).
    const OrnWString sLoneMsgs = HostPath(m_Dir) + ORN_W("/lone") + static_cast<OrnChar16>(0xDC00) + ORN_W(".msg");
    const OrnWString sLoneLog = HostPath(m_Dir) + ORN_W("/lone") + static_cast<OrnChar16>(0xD800);
    const fs::path ReplacedMsgs = m_Dir / fs::path(u"lone\uFFFD.msg");
    const fs::path ReplacedLog = m_Dir / fs::path(u"lone\uFFFD");
    ASSERT_TRUE(WriteFile(ReplacedMsgs, "1500007=replaced\n"));
    int nErrno = 0;
    const auto CheckErrno = [&nErrno] {
#ifndef _WIN32
        EXPECT_EQ(nErrno, EILSEQ);
#endif
    };
    vRows.push_back(Call("OrnInitLogger, a path with an unpaired surrogate",
                         [&] {
                             const int nResult = m_pfnInitLogger(0, sLoneLog.c_str());
                             nErrno = errno;
                             return nResult;
                         })
                        .Returns(1)
                        .NewLogger()
                        .Checks([&] {
                            CheckErrno();
                            EXPECT_FALSE(fs::exists(ReplacedLog));
                        }));
    vRows.push_back(Call("OrnLoadMessages, a path with an unpaired surrogate",
                         [&] {
                             const int nResult = m_pfnLoadMessages(sLoneMsgs.c_str());
                             nErrno = errno;
                             return nResult;
                         })
                        .Returns(0)
                        .Checks(CheckErrno));

#ifdef ORN_TEST_SPARSE
    // A text whose UTF-8 is three bytes past INT_MAX: as a line, an empty line in
    // its place; as a path, a file that cannot be opened. Never a write out of bounds.
    const SparseText PastIntMax(0x0800, SPARSE_UNITS_PAST_INT_MAX);
    ASSERT_TRUE(PastIntMax.Valid());
    vRows.push_back(
        Call("OrnOutLog, a text past INT_MAX bytes of UTF-8", [&] { return m_pfnOutLog(PastIntMax.Text(), 0); })
            .Returns(1)
            .Logs(TEST_EOL));
    vRows.push_back(Call("OrnLoadMessages, a path past INT_MAX bytes of UTF-8", [&] {
                        return m_pfnLoadMessages(PastIntMax.Text());
                    }).Returns(0));
#endif
    vRows.push_back(LoadRow("OrnLoadMessages, NUL bytes", Bytes("1=ab\0cd\n2=x\0\n\0"
                                                                "3=y\n4=\0\n5=\0\0\0\n")));
    {
        std::string sHuge = "1=";
        sHuge.append(64u << 20, 'h');
        sHuge += "\n2=end\n";
        BadInputRow Row = PlainLoadRow("OrnLoadMessages, a 64 MB line", sHuge, {{2, ORN_W("end")}});
        Row.fnCheck = [this] {
            // Read in place: a copy would crowd a 32-bit address space.
            const OrnChar16* pszText = m_pfnGetMsg(1);
            ASSERT_NE(pszText, nullptr);
            size_t n = 0;
            while (pszText[n] == 'h')
                ++n;
            EXPECT_EQ(n, 64u << 20);
            EXPECT_EQ(pszText[n], 0);
        };
        vRows.push_back(Row);
    }
    {
        std::string sLines;
        for (int i = 0; i < 1000000; ++i)
            sLines += std::to_string(i) + "=m" + std::to_string(i) + "\n";
        vRows.push_back(PlainLoadRow("OrnLoadMessages, 1,000,000 lines", sLines,
                                     {{0, ORN_W("m0")},
                                      {499999, ORN_W("m499999")},
                                      {999999, ORN_W("m999999")},
                                      {1000000, ORN_W("Msg1000000")},
                                      {-1, ORN_W("Msg-1")}}));
    }
    {
        std::mt19937 Random(20240605u);
        std::string sBytes(1u << 20, '\0');
        for (char& c : sBytes)
            c = static_cast<char>(Random() & 0xFF);
        vRows.push_back(LoadRow("OrnLoadMessages, random bytes", sBytes));
        // Random lines that often begin with a number.
        std::string sLines;
        for (int i = 0; i < 20000; ++i) {
            sLines += std::to_string(static_cast<int>(Random() % 3000000) - 1000) + "=";
            for (int k = static_cast<int>(Random() % 40); k > 0; --k)
                sLines += static_cast<char>(Random() & 0xFF);
            sLines += (Random() % 5 == 0) ? "\r\n" : "\n";
        }
        vRows.push_back(LoadRow("OrnLoadMessages, random lines", sLines));
    }

    // The 32-bit edges: as message numbers in a file and in lookups, as levels.
    std::string sEdgeFile;
    for (int nNum : s_aEdges)
        if (nNum >= 0)
            sEdgeFile += std::to_string(nNum) + "=n" + std::to_string(nNum) + "\n";
    vRows.push_back(LoadRow("OrnLoadMessages, edge numbers", sEdgeFile));
    for (int nNum : s_aEdges) {
        if (nNum < 0)
            vRows.push_back(
                LoadRow("OrnLoadMessages, edge number " + std::to_string(nNum), std::to_string(nNum) + "=x\n"));
        vRows.push_back(Call("OrnGetMsg, absent edge number " + std::to_string(nNum), [this, nNum] {
                            return Msg(nNum) == Widen("Msg" + std::to_string(nNum)) ? 1 : 0;
                        }).Returns(1));
    }
    for (int nDebug : s_aEdges) {
        for (int nLine : s_aEdges) {
            const int nKept = nDebug > 0 ? nDebug : 0;
            const bool bWritten = nLine == 0 || (nKept >= 1 && nKept >= nLine);
            const fs::path LevelLog = m_Dir / "level.log";
            vRows.push_back(Call("levels " + std::to_string(nDebug) + " and " + std::to_string(nLine),
                                 [this, nDebug, nLine, LevelLog] {
                                     if (m_pfnInitLogger(nDebug, HostPath(LevelLog).c_str()) != 1)
                                         return -1;
                                     return m_pfnOutLog(ORN_W("level line"), nLine);
                                 })
                                .Returns(1)
                                .NewLogger()
                                .Checks([LevelLog, bWritten] {
                                    EXPECT_EQ(ReadFile(LevelLog), bWritten ? "level line" + TEST_EOL : "");
                                }));
        }
    }

    for (const BadInputRow& Row : vRows) {
        SCOPED_TRACE(Row.sName);
        ASSERT_EQ(m_pfnInitLogger(0, HostPath(m_Log).c_str()), 1);
        ASSERT_EQ(m_pfnLoadMessages(HostPath(m_Before).c_str()), 1);
        ASSERT_EQ(m_pfnOutLog(ORN_W("before"), 0), 1);

        EXPECT_EQ(Row.fnCall(), Row.nResult);

        // Nothing logged before is lost, and logging goes on.
        if (Row.bNewLogger) {
            EXPECT_EQ(ReadFile(m_Log), "before" + TEST_EOL);
            ASSERT_EQ(m_pfnInitLogger(0, HostPath(m_Log).c_str()), 1);
            EXPECT_EQ(m_pfnOutLog(ORN_W("after"), 0), 1);
            EXPECT_EQ(ReadFile(m_Log), "after" + TEST_EOL);
        } else {
            EXPECT_EQ(m_pfnOutLog(ORN_W("after"), 0), 1);
            const std::string sLog = ReadFile(m_Log);
            EXPECT_TRUE(sLog == "before" + TEST_EOL + Row.sLog + "after" + TEST_EOL)
                << "log of " << sLog.size() << " bytes, expected " << (Row.sLog.size() + 12);
        }
        // The catalogue is the one from before, or exactly what the file holds.
        for (const auto& Lookup : Row.vLookups)
            EXPECT_TRUE(Msg(Lookup.first) == Lookup.second) << "message " << Lookup.first;
        for (const auto& Lookup : s_vBefore) {
            if (!Row.setNew.count(Lookup.first)) {
                EXPECT_TRUE(Msg(Lookup.first) ==
                            (Row.bNewTable ? Widen("Msg" + std::to_string(Lookup.first)) : Lookup.second))
                    << "message " << Lookup.first << " of before";
            }
        }
        if (Row.fnCheck)
            Row.fnCheck();
    }
}

}  // namespace
