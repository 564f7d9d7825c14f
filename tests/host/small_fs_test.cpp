// The log on a small filesystem, with the built library loaded as a host loads it:
// a filesystem that fills up and then frees up again, and the log given as the
// message file, which a loader that read on would feed with its own warnings until
// nothing is left (here only the small filesystem). small_fs.sh mounts the
// filesystem and names its folder in ORN_SMALL_FS; under Wine the folder is reached
// through drive Z:.
#include "HostTest.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A line of 1000 bytes: 40 of them leave part of the last page of the file free,
// so that the first line to meet the full filesystem is cut short.
std::string LineText(const std::string& sTag, int i)
{
    std::string s = sTag + " " + std::to_string(i) + " ";
    s.resize(1000, static_cast<char>('a' + i % 26));
    return s;
}

fs::path SmallFilesystem()
{
    const char* pszFolder = std::getenv("ORN_SMALL_FS");
    if (!pszFolder)
        return fs::path();
#ifdef _WIN32
    return fs::path("Z:" + std::string(pszFolder));
#else
    return fs::path(pszFolder);
#endif
}

// Fills the filesystem of Path's folder with the file at Path, to the last byte it
// takes. False when it could not even start.
bool FillUp(const fs::path& Path)
{
    std::FILE* pFile = std::fopen(Path.string().c_str(), "wb");
    if (!pFile)
        return false;
    std::setvbuf(pFile, nullptr, _IONBF, 0);
    const std::string sBlock(4096, 'f');
    while (std::fwrite(sBlock.data(), 1, sBlock.size(), pFile) == sBlock.size()) {
    }
    while (std::fwrite("f", 1, 1, pFile) == 1) {
    }
    std::fclose(pFile);
    return true;
}

// A fresh load of the library and a folder of its own on the small filesystem,
// removed afterwards, so that the next test finds the room again.
class SmallFs : public HostTest {
protected:
    void SetUp() override
    {
        const fs::path Root = SmallFilesystem();
        ASSERT_FALSE(Root.empty()) << "run by small_fs.sh, which names the filesystem in ORN_SMALL_FS";
        m_Dir = Root / testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(fs::create_directories(m_Dir));
        HostTest::SetUp();
    }
};

TEST_F(SmallFs, LinesArriveAgainOnceThereIsRoom)
{
    const fs::path Log = m_Dir / "full.log";
    const fs::path Filler = m_Dir / "filler";
    OrnHost::InitLoggerFn pInit = m_pfnInitLogger;
    OrnHost::OutLogFn pOut = m_pfnOutLog;

    constexpr int FS_LINES_BEFORE = 40, FS_LINES_DURING = 10, FS_LINES_AFTER = 10;
    ASSERT_EQ(pInit(0, HostPath(Log).c_str()), 1);
    for (int i = 0; i < FS_LINES_BEFORE; ++i)
        ASSERT_EQ(pOut(Widen(LineText("before", i)).c_str(), 0), 1);
    ASSERT_TRUE(FillUp(Filler));
    for (int i = 0; i < FS_LINES_DURING; ++i)
        EXPECT_EQ(pOut(Widen(LineText("during", i)).c_str(), 0), 1);
    std::error_code Err;
    ASSERT_TRUE(fs::remove(Filler, Err)) << Err.message();
    for (int i = 0; i < FS_LINES_AFTER; ++i)
        EXPECT_EQ(pOut(Widen(LineText("after", i)).c_str(), 0), 1);
    ASSERT_EQ(pInit(0, nullptr), 1);

    // The lines before, whole; of the lines during, some whole and at most the last
    // of them cut short, each on a line of its own; then the lines after, whole.
    const std::string sFile = ReadFile(Log);
    EXPECT_EQ(sFile.find('\0'), std::string::npos);
    std::vector<std::string> vLines;
    for (size_t nPos = 0; nPos < sFile.size();) {
        size_t nEnd = sFile.find(TEST_EOL, nPos);
        ASSERT_NE(nEnd, std::string::npos) << "the last line has no line end";
        vLines.push_back(sFile.substr(nPos, nEnd - nPos));
        nPos = nEnd + TEST_EOL.size();
    }
    size_t n = 0;
    for (int i = 0; i < FS_LINES_BEFORE; ++i, ++n) {
        ASSERT_LT(n, vLines.size());
        ASSERT_EQ(vLines[n], LineText("before", i)) << "line " << n;
    }
    int nDuring = 0;
    bool bCut = false;
    while (n < vLines.size() && vLines[n].compare(0, 6, "after ") != 0) {
        ASSERT_FALSE(bCut) << "line " << n << " follows a cut line: " << vLines[n].substr(0, 40);
        ASSERT_LT(nDuring, FS_LINES_DURING) << "line " << n;
        const std::string sWhole = LineText("during", nDuring++);
        ASSERT_EQ(sWhole.compare(0, vLines[n].size(), vLines[n]), 0) << "line " << n << ": " << vLines[n].substr(0, 40);
        bCut = vLines[n].size() < sWhole.size();
        ++n;
    }
    EXPECT_LT(nDuring, FS_LINES_DURING) << "the filesystem never was full";
    for (int i = 0; i < FS_LINES_AFTER; ++i, ++n) {
        ASSERT_LT(n, vLines.size()) << "the lines after the room came back are missing";
        ASSERT_EQ(vLines[n], LineText("after", i)) << "line " << n;
    }
    EXPECT_EQ(n, vLines.size());
}

TEST_F(SmallFs, TheLogItselfIsReadUpToTheSizeItHadWhenOpenedAndItsGrowthIsAReadError)
{
    // Each skipped line adds a warning to the very file being read: the load reads
    // the lines that were there when it opened the file, and then finds it grown.
    const fs::path Log = m_Dir / "self.log";
    ASSERT_EQ(m_pfnInitLogger(0, HostPath(Log).c_str()), 1);
    const std::vector<std::string> vLines = {"not a message", "7=seven", "also not", "9=nine"};
    for (const std::string& sLine : vLines)
        ASSERT_EQ(m_pfnOutLog(Widen(sLine).c_str(), 0), 1);
    const std::string sBefore = ReadFile(Log);

    EXPECT_EQ(m_pfnLoadMessages(HostPath(Log).c_str()), 0);
    EXPECT_EQ(OrnWString(m_pfnGetMsg(7)), Widen("seven"));
    EXPECT_EQ(OrnWString(m_pfnGetMsg(9)), Widen("nine"));
    const std::string sPath = Log.u8string();
    const std::string sLog = ReadFile(Log);
    ASSERT_LT(sLog.size(), 1000u) << "the load read its own warnings";
    EXPECT_EQ(sLog, sBefore + "Problem in " + sPath + " at line 1 : not a message" + TEST_EOL + "Problem in " + sPath +
                        " at line 3 : also not" + TEST_EOL + "Error in " + sPath + " after line 4 : read error" +
                        TEST_EOL);
}

}  // namespace
