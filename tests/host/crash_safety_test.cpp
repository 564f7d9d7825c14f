// The log under hostile conditions, with the built library loaded as a host loads
// it: a device that is full, and a process killed without warning. POSIX only.
#include "HostTest.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Line i of a run: some short, some far past any buffer of the way to the file.
std::string LineText(int i)
{
    std::string s = "line " + std::to_string(i);
    if (i % 97 == 0)
        s += " " + std::string(20000 + i, static_cast<char>('a' + i % 26));
    return s;
}

class CrashSafety : public FolderTest {
protected:
    CrashSafety()
        : FolderTest("ornlib-crash")
    {}
};

TEST_F(CrashSafety, FullDeviceLosesLinesButNotTheCaller)
{
    OrnHost Host;
    ASSERT_TRUE(Host.Load());
    OrnHost::InitLoggerFn pInit = Host.InitLogger();
    OrnHost::OutLogFn pOut = Host.OutLog();
    ASSERT_NE(pInit, nullptr);
    ASSERT_NE(pOut, nullptr);

    ASSERT_EQ(pInit(1, ORN_W("/dev/full")), 1);
    for (int i = 0; i < 300; ++i) {
        const std::string sText = LineText(i);
        const OrnWString sWide = Widen(sText);
        ASSERT_EQ(pOut(sWide.c_str(), i % 2), 1) << "line " << i;
    }
    // The logger that met the full device gives way to one that works.
    const fs::path Log = m_Dir / "after.log";
    ASSERT_EQ(pInit(0, HostPath(Log).c_str()), 1);
    EXPECT_EQ(pOut(ORN_W("written"), 0), 1);
    EXPECT_EQ(ReadFile(Log), "written\n");
    pInit(0, nullptr);
}

TEST_F(CrashSafety, KilledProcessLeavesEveryLineItLogged)
{
    const fs::path Log = m_Dir / "killed.log";
    for (int nLines : {1, 10, 1000}) {
        SCOPED_TRACE(testing::Message() << nLines << " lines");
        int aPipe[2];
        ASSERT_EQ(pipe(aPipe), 0);
        const pid_t nChild = fork();
        ASSERT_GE(nChild, 0);
        if (nChild == 0) {
            // The child logs, says so, and waits for its end; it never returns.
            close(aPipe[0]);
            OrnHost Host;
            if (!Host.Load() || Host.InitLogger()(0, HostPath(Log).c_str()) != 1)
                _exit(2);
            OrnHost::OutLogFn pOut = Host.OutLog();
            for (int i = 0; i < nLines; ++i) {
                const std::string sText = LineText(i);
                const OrnWString sWide = Widen(sText);
                pOut(sWide.c_str(), 0);
            }
            const char cDone = 'k';
            if (write(aPipe[1], &cDone, 1) != 1)
                _exit(3);
            for (;;)
                pause();
        }
        close(aPipe[1]);
        char cDone = 0;
        const ssize_t nRead = read(aPipe[0], &cDone, 1);
        close(aPipe[0]);
        ASSERT_EQ(kill(nChild, SIGKILL), 0);
        int nStatus = 0;
        ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
        ASSERT_EQ(nRead, 1) << "the child ended before it had logged, status " << nStatus;
        ASSERT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL) << nStatus;

        std::string sExpected;
        for (int i = 0; i < nLines; ++i)
            sExpected += LineText(i) + "\n";
        const std::string sLog = ReadFile(Log);
        EXPECT_EQ(sLog.size(), sExpected.size());
        EXPECT_TRUE(sLog == sExpected) << "the log of the killed process differs";
    }
}

}  // namespace
