// The logging exports of the built library, loaded as a host loads it, writing
// real files.
#include "HostTest.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// A fresh load of the library and a folder of its own for each test.
class HostLogging : public HostTest {
protected:
    HostLogging()
        : HostTest("ornlib-log")
    {}
};

TEST_F(HostLogging, OutLogBeforeAnyInitFindsNoLogger)
{
    EXPECT_EQ(m_pfnOutLog(ORN_W("nobody listens"), 0), 0);
    EXPECT_EQ(m_pfnOutLog(ORN_W("nobody listens"), 1), 0);
    EXPECT_TRUE(fs::is_empty(m_Dir));
}

TEST_F(HostLogging, DebugLevelDecidesWhichLinesReachTheFile)
{
    const struct {
        int nDebugLevel;  // given to OrnInitLogger
        int nLineLevel;   // given to OrnOutLog
        bool bWritten;
    } aCases[] = {
        {0, 0, true},
        {0, 1, false},
        {0, -1, false},
        {0, INT_MIN, false},
        {1, 0, true},
        {1, 1, true},
        {1, 2, false},
        {1, -1, true},
        {2, 0, true},
        {2, 1, true},
        {2, 2, true},
        {2, 3, false},
        {5, 5, true},
        {5, 6, false},
        {5, INT_MAX, false},
        // A negative debug level is 0: no debug lines, not even negative ones.
        {-3, 0, true},
        {-3, 1, false},
        {-3, -1, false},
        {INT_MIN, 0, true},
        {INT_MAX, INT_MAX, true},
        {INT_MAX, INT_MIN, true},
        {INT_MAX, 0, true},
    };
    const fs::path Path = m_Dir / "levels.log";
    for (const auto& Case : aCases) {
        SCOPED_TRACE(testing::Message() << "debug level " << Case.nDebugLevel << ", line level " << Case.nLineLevel);
        ASSERT_EQ(InitLogger(Case.nDebugLevel, Path), 1);
        EXPECT_EQ(m_pfnOutLog(ORN_W("the line"), Case.nLineLevel), 1);
        EXPECT_EQ(ReadFile(Path), Case.bWritten ? "the line" + TEST_EOL : "");
    }
}

TEST_F(HostLogging, TextsArriveAsUtf8WithTextModeLineEnds)
{
    const struct {
        const OrnChar16* pszText;
        std::string sExpected;
    } aCases[] = {
        {ORN_W("plain ASCII"), "plain ASCII" + TEST_EOL},
        {ORN_W(""), TEST_EOL},
        {nullptr, TEST_EOL},  // a null text marks its place with an empty line
        {ORN_W("Gr\u00FC\u00DF \u20AC \U0001F600"), "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80" + TEST_EOL},
        {ORN_W("lone \xD800"
               "surrogate"),
         "lone \xEF\xBF\xBDsurrogate" + TEST_EOL},
        {ORN_W("one\ntwo\n\nthree"), "one" + TEST_EOL + "two" + TEST_EOL + TEST_EOL + "three" + TEST_EOL},
        {ORN_W("cr\ralone"), "cr\ralone" + TEST_EOL},
    };
    const fs::path Path = m_Dir / "texts.log";
    ASSERT_EQ(InitLogger(0, Path), 1);
    std::string sExpected;
    for (const auto& Case : aCases) {
        EXPECT_EQ(m_pfnOutLog(Case.pszText, 0), 1);
        sExpected += Case.sExpected;
    }
    // Beyond the converter's inline area, in characters of three bytes.
    const OrnWString sLong(50, static_cast<OrnChar16>(0x4E2D));
    EXPECT_EQ(m_pfnOutLog(sLong.c_str(), 0), 1);
    for (int i = 0; i < 50; ++i)
        sExpected += "\xE4\xB8\xAD";
    sExpected += TEST_EOL;
    // No byte order mark or anything else around the lines.
    EXPECT_EQ(ReadFile(Path), sExpected);
}

TEST_F(HostLogging, InitAgainOnTheSamePathStartsTheFileAnew)
{
    const fs::path Path = m_Dir / "again.log";
    ASSERT_EQ(InitLogger(1, Path), 1);
    for (int i = 0; i < 50; ++i)
        m_pfnOutLog(ORN_W("an older line, longer than the one that follows"), 0);
    ASSERT_EQ(InitLogger(1, Path), 1);
    EXPECT_EQ(m_pfnOutLog(ORN_W("new"), 1), 1);
    EXPECT_EQ(ReadFile(Path), "new" + TEST_EOL);
}

TEST_F(HostLogging, UnopenableOrNullPathGivesALoggerThatWritesNothing)
{
    const fs::path Missing = m_Dir / "no such folder";
    ASSERT_EQ(InitLogger(1, Missing / "x.log"), 1);
    EXPECT_EQ(m_pfnOutLog(ORN_W("lost"), 0), 1);
    EXPECT_EQ(m_pfnOutLog(ORN_W("lost"), 1), 1);
    EXPECT_FALSE(fs::exists(Missing));

    ASSERT_EQ(m_pfnInitLogger(1, nullptr), 1);
    EXPECT_EQ(m_pfnOutLog(ORN_W("lost"), 0), 1);
    EXPECT_TRUE(fs::is_empty(m_Dir));
}

TEST_F(HostLogging, NonAsciiLogPath)
{
    const fs::path Folder = m_Dir / OrnWString(ORN_W("\u0436\u0443\u0440\u043D\u0430\u043B \u00E9\u00DF"));
    ASSERT_TRUE(fs::create_directories(Folder));
    const fs::path Path = Folder / OrnWString(ORN_W("\u6F22\u5B57-\u00F6.log"));
    ASSERT_EQ(InitLogger(0, Path), 1);
    EXPECT_EQ(m_pfnOutLog(ORN_W("found"), 0), 1);
    EXPECT_EQ(ReadFile(Path), "found" + TEST_EOL);
}

TEST_F(HostLogging, OtherHandlesReadAndOpenTheFileWhileItIsWritten)
{
    const fs::path Path = m_Dir / "shared.log";
    ASSERT_EQ(InitLogger(0, Path), 1);
    ASSERT_EQ(m_pfnOutLog(ORN_W("alpha"), 0), 1);

    std::ifstream Reader(Path, std::ios::binary);
    ASSERT_TRUE(Reader.is_open());
    std::string sSeen(std::istreambuf_iterator<char>(Reader), {});
    EXPECT_EQ(sSeen, "alpha" + TEST_EOL);

    // Each line is on disk when the call returns. The seek makes the C run-time
    // read again after the end of file it met (Wine's msvcrt remembers it).
    ASSERT_EQ(m_pfnOutLog(ORN_W("beta"), 0), 1);
    Reader.clear();
    Reader.seekg(static_cast<std::streamoff>(sSeen.size()));
    sSeen.assign(std::istreambuf_iterator<char>(Reader), {});
    EXPECT_EQ(sSeen, "beta" + TEST_EOL);

    std::ofstream Writer(Path, std::ios::app);
    EXPECT_TRUE(Writer.is_open());
}

TEST_F(HostLogging, LinesOfManyThreadsArriveWholeOnceAndInOrder)
{
    constexpr int HOST_THREADS = 8;
    constexpr int HOST_LINES = 3000;
    const fs::path Path = m_Dir / "threads.log";
    ASSERT_EQ(InitLogger(2, Path), 1);

    // Every seventh line is too long for the converter's inline area.
    auto LineText = [](int t, int i) {
        char szHead[32];
        snprintf(szHead, sizeof(szHead), "thread %d line %05d ", t, i);
        return std::string(szHead) + std::string(i % 7 == 0 ? 150 : 30, static_cast<char>('a' + t));
    };
    std::vector<std::thread> vThreads;
    for (int t = 0; t < HOST_THREADS; ++t) {
        vThreads.emplace_back([&, t] {
            for (int i = 0; i < HOST_LINES; ++i) {
                const std::string sLine = LineText(t, i);
                const OrnWString sWide(sLine.begin(), sLine.end());
                m_pfnOutLog(sWide.c_str(), i % 2 ? 0 : 2);
            }
        });
    }
    for (std::thread& Thread : vThreads)
        Thread.join();

    const std::string sFile = ReadFile(Path);
    std::vector<int> vNext(HOST_THREADS, 0);
    size_t nPos = 0;
    int nLines = 0;
    while (nPos < sFile.size()) {
        const size_t nEnd = sFile.find(TEST_EOL, nPos);
        ASSERT_NE(nEnd, std::string::npos) << "last line unended";
        const std::string sLine = sFile.substr(nPos, nEnd - nPos);
        nPos = nEnd + TEST_EOL.size();
        ++nLines;
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(sLine.c_str(), "thread %d line %d", &t, &i), 2) << sLine;
        ASSERT_TRUE(t >= 0 && t < HOST_THREADS) << sLine;
        ASSERT_EQ(sLine, LineText(t, i));
        ASSERT_EQ(i, vNext[t]) << "thread " << t << ": a line lost, repeated or out of order";
        vNext[t] = i + 1;
    }
    EXPECT_EQ(nLines, HOST_THREADS * HOST_LINES);
    for (int t = 0; t < HOST_THREADS; ++t)
        EXPECT_EQ(vNext[t], HOST_LINES) << "thread " << t;
}

}  // namespace

namespace {

// Whether a handle or descriptor of this process is open on the file at Path.
bool IsOpenInThisProcess(const fs::path& Path)
{
#ifdef _WIN32
    // The handles of a process are small multiples of 4, handed out lowest free
    // first; each is asked for the file it is open on, which a volume and a file
    // index name, until a long run of values that are no handle.
    BY_HANDLE_FILE_INFORMATION Wanted;
    const HANDLE hProbe = CreateFileW(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (hProbe == INVALID_HANDLE_VALUE)
        return false;
    const bool bKnown = GetFileInformationByHandle(hProbe, &Wanted) != 0;
    CloseHandle(hProbe);
    if (!bKnown)
        return false;
    int nNoHandles = 0;  // values in a row that are no handle
    for (uintptr_t n = 4; n < 0x1000000 && nNoHandles < 1024; n += 4) {
        const HANDLE h = reinterpret_cast<HANDLE>(n);
        DWORD nFlags = 0;
        if (!GetHandleInformation(h, &nFlags)) {
            ++nNoHandles;
            continue;
        }
        nNoHandles = 0;
        BY_HANDLE_FILE_INFORMATION Info;
        if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &Info) &&
            Info.dwVolumeSerialNumber == Wanted.dwVolumeSerialNumber && Info.nFileIndexHigh == Wanted.nFileIndexHigh &&
            Info.nFileIndexLow == Wanted.nFileIndexLow)
            return true;
    }
    return false;
#else
    for (const fs::directory_entry& Fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code Err;
        if (fs::read_symlink(Fd.path(), Err) == fs::canonical(Path))
            return true;
    }
    return false;
#endif
}

// The logger outlives the library: nothing closes the file at unload, and every
// line is already in it.
TEST_F(HostLogging, UnloadLeavesTheFileCompleteAndOpen)
{
    const fs::path Path = m_Dir / "unload.log";
    ASSERT_EQ(InitLogger(0, Path), 1);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(m_pfnOutLog(ORN_W("before unload"), 0), 1);
    ASSERT_TRUE(IsOpenInThisProcess(Path));
    m_pfnInitLogger = nullptr;  // the teardown must not replace the logger
    m_Host.Unload();

    std::string sExpected;
    for (int i = 0; i < 100; ++i)
        sExpected += "before unload" + TEST_EOL;
    EXPECT_EQ(ReadFile(Path), sExpected);
    EXPECT_TRUE(IsOpenInThisProcess(Path));
}

// A logger that a later one replaces is destroyed and its file closed, which the
// probe above tells apart from a file kept open.
TEST_F(HostLogging, ReplacedLoggerLeavesItsFileClosed)
{
    const fs::path Path = m_Dir / "replaced.log";
    ASSERT_EQ(InitLogger(0, Path), 1);
    ASSERT_EQ(m_pfnOutLog(ORN_W("the only line"), 0), 1);
    ASSERT_TRUE(IsOpenInThisProcess(Path));
    ASSERT_EQ(m_pfnInitLogger(0, nullptr), 1);
    EXPECT_FALSE(IsOpenInThisProcess(Path));
    EXPECT_EQ(ReadFile(Path), "the only line" + TEST_EOL);
}

}  // namespace
