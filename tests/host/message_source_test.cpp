// Message files that are no plain files, through the exports of the built library
// loaded as a host loads it: pipes with and without a writer, a writer that comes a
// moment late, and a load interrupted by signals; a file whose reading fails; the
// files that the kernel makes up as they are read; the log just emptied while
// another thread logs. (The log file as the message file, which grows while it is
// read, is tested on a small filesystem too: see small_fs_test.cpp.) POSIX only.
#include "HostTest.h"
#include "InterruptingSignal.h"
#include "LoadCheck.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class MessageSource : public HostTest {
protected:
    MessageSource()
        : HostTest("ornlib-msgsource")
    {}

    // Loads "1=old" from a file of its own, as what a load must not touch.
    void LoadOld()
    {
        const fs::path Old = m_Dir / "old.txt";
        ASSERT_TRUE(WriteFile(Old, "1=old\n"));
        ASSERT_EQ(LoadMessages(Old), 1);
        ASSERT_EQ(Msg(1), Widen("old"));
    }
};

// A message file of nCount messages, numbered from 0, longer than a pipe holds.
std::string ManyMessages(int nCount)
{
    std::string s;
    for (int i = 0; i < nCount; ++i)
        s += std::to_string(i) + "=message " + std::to_string(i) + "\n";
    return s;
}

// Writes sText to nFd whole, then closes it.
void WriteAndClose(int nFd, const std::string& sText)
{
    size_t nDone = 0;
    while (nDone < sText.size()) {
        const ssize_t n = write(nFd, sText.data() + nDone, sText.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    close(nFd);
}

// The path that names descriptor nFd, as a shell passes a process substitution.
fs::path FdPath(int nFd)
{
    return fs::path("/dev/fd") / std::to_string(nFd);
}

// Opens the named pipe at Path for writing, without waiting for a reader for longer
// than nSeconds; -1 when none came.
int OpenWriterWithin(const fs::path& Path, int nSeconds)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    for (;;) {
        const int nFd = open(Path.c_str(), O_WRONLY | O_NONBLOCK);
        if (nFd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() >= tEnd)
            return nFd;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Loads on a thread; false when the load has not returned after 20 seconds.
bool LoadsInTime(std::future<int>& Result)
{
    return Result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

TEST_F(MessageSource, PipesWithAWriterLoadAsFiles)
{
    constexpr int PIPE_MESSAGES = 12000;  // about 240 KB, far more than a pipe holds
    const std::string sText = ManyMessages(PIPE_MESSAGES);
    enum Source { NAMED_PIPE, FD_OF_A_CHILD };
    const struct {
        const char* pszName;
        Source nSource;
    } aCases[] = {
        {"a named pipe that a thread writes", NAMED_PIPE},
        {"/dev/fd/N of a pipe that a child process writes", FD_OF_A_CHILD},
    };
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        LoadOld();
        int nResult = -1;
        if (Case.nSource == NAMED_PIPE) {
            const fs::path Fifo = m_Dir / "fifo";
            RemoveFile(Fifo);
            ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
            // Opened for reading and writing, the pipe has its writer at once.
            const int nWriter = open(Fifo.c_str(), O_RDWR);
            ASSERT_GE(nWriter, 0);
            std::thread Writer(WriteAndClose, nWriter, std::cref(sText));
            nResult = LoadMessages(Fifo);
            Writer.join();
        } else {
            int aPipe[2];
            ASSERT_EQ(pipe(aPipe), 0);
            const pid_t nChild = fork();
            ASSERT_GE(nChild, 0);
            if (nChild == 0) {
                close(aPipe[0]);
                WriteAndClose(aPipe[1], sText);
                _exit(0);
            }
            close(aPipe[1]);
            nResult = LoadMessages(FdPath(aPipe[0]));
            close(aPipe[0]);
            int nStatus = 0;
            ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
        }
        EXPECT_EQ(nResult, 1);
        int nWrong = 0;
        for (int i = 0; i < PIPE_MESSAGES; ++i)
            nWrong += Msg(i) != Widen("message " + std::to_string(i));
        EXPECT_EQ(nWrong, 0);
    }
}

TEST_F(MessageSource, APipeWithoutWriterIsAFileThatCannotBeOpened)
{
    const fs::path Log = m_Dir / "load.log";
    ASSERT_EQ(m_pfnInitLogger(0, HostPath(Log).c_str()), 1);

    // A named pipe that nobody opens: the load waits a while for a writer, not for
    // ever, and then touches neither the table nor the log.
    LoadOld();
    const fs::path Fifo = m_Dir / "fifo";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    std::future<int> Result = std::async(std::launch::async, [&] { return LoadMessages(Fifo); });
    if (!LoadsInTime(Result)) {
        // Free the waiting open, so that the test can end.
        const int nFd = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK);
        close(nFd);
        Result.wait();
        FAIL() << "OrnLoadMessages waits for a writer";
    }
    EXPECT_EQ(Result.get(), 0);
    EXPECT_EQ(Msg(1), Widen("old"));
    EXPECT_EQ(ReadFile(Log), "");
}

TEST_F(MessageSource, APipeWhoseWriterComesAMomentLate)
{
    // mkfifo f; producer > f & host f: the host may open the pipe before the
    // producer does. A writer that comes within the wait is waited for; one that
    // comes and goes without a byte has sent an empty file, and so has one that went
    // before the load began.
    constexpr int PIPE_MESSAGES = 3000;  // more than a pipe holds
    const std::string sText = ManyMessages(PIPE_MESSAGES);
    enum Writer { LATE_WITH_TEXT, LATE_WITHOUT_A_BYTE, GONE_BEFORE };
    const struct {
        const char* pszName;
        Writer nWriter;
        int nMessages;  // loaded afterwards; the table emptied when 0
    } aCases[] = {
        {"a writer that comes 300 ms late and sends a file", LATE_WITH_TEXT, PIPE_MESSAGES},
        {"a writer that comes 300 ms late and closes without a byte", LATE_WITHOUT_A_BYTE, 0},
        {"/dev/fd/N of a pipe whose writer closed it without a byte", GONE_BEFORE, 0},
    };
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        LoadOld();
        std::future<int> Result;
        std::thread Writer;
        int aPipe[2] = {-1, -1};
        const fs::path Fifo = m_Dir / "fifo";
        if (Case.nWriter == GONE_BEFORE) {
            ASSERT_EQ(pipe(aPipe), 0);
            close(aPipe[1]);
            Result = std::async(std::launch::async, [&] { return LoadMessages(FdPath(aPipe[0])); });
        } else {
            RemoveFile(Fifo);
            ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
            Result = std::async(std::launch::async, [&] { return LoadMessages(Fifo); });
            Writer = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                // The loader holds the reading end by now, unless it gave up at once.
                const int nFd = OpenWriterWithin(Fifo, 5);
                if (nFd < 0)
                    return;
                if (Case.nWriter == LATE_WITH_TEXT) {
                    fcntl(nFd, F_SETFL, fcntl(nFd, F_GETFL) & ~O_NONBLOCK);
                    WriteAndClose(nFd, sText);
                } else {
                    close(nFd);
                }
            });
        }
        const bool bInTime = LoadsInTime(Result);
        if (Writer.joinable())
            Writer.join();
        ASSERT_TRUE(bInTime) << "OrnLoadMessages waits for ever";
        EXPECT_EQ(Result.get(), 1);
        if (aPipe[0] >= 0)
            close(aPipe[0]);
        if (Case.nMessages == 0) {
            EXPECT_EQ(Msg(1), Widen("Msg1")) << "an empty file empties the table";
            continue;
        }
        int nWrong = 0;
        for (int i = 0; i < Case.nMessages; ++i)
            nWrong += Msg(i) != Widen("message " + std::to_string(i));
        EXPECT_EQ(nWrong, 0);
    }
}

TEST_F(MessageSource, AReadErrorOfTheSystemEndsTheLoad)
{
    // /proc/self/mem opens, says it is empty, and fails to read at address 0.
    const fs::path Log = m_Dir / "load.log";
    ASSERT_EQ(m_pfnInitLogger(0, HostPath(Log).c_str()), 1);
    LoadOld();
    EXPECT_EQ(LoadMessages("/proc/self/mem"), 0);
    EXPECT_EQ(Msg(1), Widen("Msg1")) << "the file opened, so the old table is gone";
    EXPECT_EQ(ReadFile(Log), "Error in /proc/self/mem after line 0 : read error\n");
}

// The lines of sText, each without its line feed.
std::vector<std::string> LinesOf(const std::string& sText)
{
    std::vector<std::string> vLines;
    for (size_t nPos = 0; nPos < sText.size();) {
        const size_t nEnd = std::min(sText.find('\n', nPos), sText.size());
        vLines.push_back(sText.substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;
    }
    return vLines;
}

TEST_F(MessageSource, FilesThatTheKernelMakesUpAreReadToTheirEnd)
{
    // procfs says that its files are empty, sysfs that each holds 4096 bytes: the
    // size tells nothing of what a read gives, and each file is read to its end.
    // Files whose text stays the same from read to read are judged by the
    // reference reading of what a read gives; /proc/self/status, which does not,
    // by its lines, each of them a line without a number.
    const struct {
        const char* pszName;
        std::vector<const char*> vCandidates;  // the first one that can be read is taken
        off_t nStatSize;                       // what fstat says of its size
        bool bStable;                          // its text is the same in every read
    } aCases[] = {
        {"a procfs file of one number", {"/proc/sys/kernel/pid_max"}, 0, true},
        {"a procfs file of many lines", {"/proc/self/status"}, 0, false},
        {"a sysfs attribute",
         {"/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "/sys/devices/system/cpu/online",
          "/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state"},
         4096,
         true},
    };
    const LoadExports Fns{m_pfnInitLogger, m_pfnLoadMessages, m_pfnGetMsg};
    const fs::path Log = m_Dir / "load.log";
    std::string sMissing;
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        const char* pszPath = nullptr;
        std::string sBytes;
        for (const char* pszCandidate : Case.vCandidates) {
            std::ifstream File(pszCandidate, std::ios::binary);
            sBytes.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
            if (File.is_open() && !File.bad() && !sBytes.empty()) {
                pszPath = pszCandidate;
                break;
            }
        }
        if (!pszPath) {
            sMissing += std::string(sMissing.empty() ? "" : "; ") + "no readable file for " + Case.pszName;
            continue;
        }
        SCOPED_TRACE(pszPath);
        struct stat Stat;
        ASSERT_EQ(stat(pszPath, &Stat), 0);
        ASSERT_EQ(Stat.st_size, Case.nStatSize);
        ASSERT_NE(sBytes.size(), static_cast<size_t>(Stat.st_size));
        if (Case.bStable) {
            EXPECT_EQ(CheckLoadOfFile(Fns, pszPath, Log, sBytes), "");
            continue;
        }
        LoadOld();
        ASSERT_EQ(m_pfnInitLogger(0, HostPath(Log).c_str()), 1);
        EXPECT_EQ(LoadMessages(pszPath), 1);
        ASSERT_EQ(m_pfnInitLogger(0, nullptr), 1);
        EXPECT_EQ(Msg(1), Widen("Msg1"));
        const std::vector<std::string> vLog = LinesOf(ReadFile(Log));
        const size_t nLines = LinesOf(sBytes).size();
        ASSERT_GT(nLines, 10u);
        ASSERT_EQ(vLog.size(), nLines);
        for (size_t i = 0; i < nLines; ++i) {
            const std::string sStart =
                std::string("Problem in ") + pszPath + " at line " + std::to_string(i + 1) + " : ";
            EXPECT_EQ(vLog[i].compare(0, sStart.size(), sStart), 0) << vLog[i];
        }
    }
    if (!sMissing.empty())
        GTEST_SKIP() << sMissing;
}

TEST_F(MessageSource, TheLogJustEmptiedWhileAnotherThreadLogsLoadsWithinItsSize)
{
    // The library's log as the message file, emptied right before each load as
    // copytruncate empties it, while another thread logs without pause. A load that
    // read a file empty at its opening to the end would read the other thread's
    // lines and its own warnings about them until the disk is full: the child that
    // loads has a file-size limit, which such a load meets within milliseconds, and
    // a time limit, and it stops at the first load that leaves the log at that
    // limit. The other thread alone would need the loading thread kept off the
    // processor for about half a second to fill it between a truncation and a look.
    constexpr int SELF_LOADS = 300;
    constexpr off_t SELF_LOG_LIMIT = 8 << 20;
    constexpr off_t SELF_LOG_TOO_LARGE = SELF_LOG_LIMIT - 4096;
    const fs::path Log = m_Dir / "self.log";
    const pid_t nChild = fork();
    ASSERT_GE(nChild, 0);
    if (nChild == 0) {
        const struct rlimit Limit = {static_cast<rlim_t>(SELF_LOG_LIMIT), static_cast<rlim_t>(SELF_LOG_LIMIT)};
        alarm(20);
        if (setrlimit(RLIMIT_FSIZE, &Limit) != 0 || m_pfnInitLogger(0, HostPath(Log).c_str()) != 1)
            _exit(2);
        std::atomic<bool> bLogging{true};
        std::thread Other([&] {
            while (bLogging.load(std::memory_order_relaxed))
                m_pfnOutLog(ORN_W("not a message"), 0);
        });
        int nStatus = 0;
        for (int i = 0; i < SELF_LOADS && nStatus == 0; ++i) {
            struct stat Stat;
            if (truncate(Log.c_str(), 0) != 0)
                nStatus = 2;
            else if (LoadMessages(Log) < 0 || stat(Log.c_str(), &Stat) != 0)
                nStatus = 2;
            else if (Stat.st_size >= SELF_LOG_TOO_LARGE)
                nStatus = 3;
        }
        bLogging = false;
        Other.join();
        _exit(nStatus);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
    ASSERT_FALSE(WIFSIGNALED(nStatus)) << "the child ended by signal " << WTERMSIG(nStatus) << ": a load did not end";
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_NE(WEXITSTATUS(nStatus), 3) << "a load grew the log past " << SELF_LOG_TOO_LARGE << " bytes";
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
}

TEST_F(MessageSource, SignalsDuringALoadFromAPipeInterruptNothing)
{
    // A handler without SA_RESTART: a read that a signal interrupts fails with EINTR.
    InterruptingSignal Signals;
    ASSERT_TRUE(Signals.Installed());

    constexpr int PIPE_MESSAGES = 20000;
    constexpr int PIPE_BURST = 500;
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    // The writer sends the file in bursts, so that the loader mostly waits in a read.
    std::thread Writer([&] {
        for (int nFirst = 0; nFirst < PIPE_MESSAGES; nFirst += PIPE_BURST) {
            std::string sBurst;
            for (int i = nFirst; i < nFirst + PIPE_BURST; ++i)
                sBurst += std::to_string(i) + "=text " + std::to_string(i) + "\n";
            size_t nDone = 0;
            while (nDone < sBurst.size()) {
                const ssize_t n = write(aPipe[1], sBurst.data() + nDone, sBurst.size() - nDone);
                if (n > 0)
                    nDone += static_cast<size_t>(n);
                else if (n < 0 && errno != EINTR)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        close(aPipe[1]);
    });
    std::atomic<bool> bLoading{true};
    const pthread_t Loader = pthread_self();
    std::thread Signaller([&] {
        while (bLoading.load()) {
            pthread_kill(Loader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    const int nResult = LoadMessages(FdPath(aPipe[0]));
    bLoading = false;
    Signaller.join();
    // What a load that stopped early left in the pipe, so that the writer ends.
    char szRest[4096];
    ssize_t nRest;
    while ((nRest = read(aPipe[0], szRest, sizeof(szRest))) > 0 || (nRest < 0 && errno == EINTR)) {
    }
    Writer.join();
    close(aPipe[0]);

    EXPECT_GE(Signals.Seen(), 3) << "too few signals arrived to tell";
    EXPECT_EQ(nResult, 1);
    int nWrong = 0;
    for (int i = 0; i < PIPE_MESSAGES; ++i)
        nWrong += Msg(i) != Widen("text " + std::to_string(i));
    EXPECT_EQ(nWrong, 0) << "of " << PIPE_MESSAGES << " messages";
}

}  // namespace
