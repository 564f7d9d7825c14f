// fork while other threads hold the logger's lock: the child gets a lock it can
// take, and the lines of parent and children stay whole; and fork while a thread is
// stuck in the middle of a line, which fork does not wait for. POSIX only.
#include "ChildWait.h"
#include "OrnHost.h"
#include "OrnPlatform.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(Fork, ChildTakesASectionThatAnotherThreadHeldAtFork)
{
    CRITICAL_SECTION Section;
    InitializeCriticalSectionAndSpinCount(&Section, 4000);
    for (int nRound = 0; nRound < 3; ++nRound) {
        SCOPED_TRACE(testing::Message() << "round " << nRound);
        std::atomic<bool> bHeld(false);
        std::atomic<bool> bLeft(false);
        std::atomic<bool> bForked(false);
        std::thread Holder([&] {
            EnterCriticalSection(&Section);
            EnterCriticalSection(&Section);
            bHeld = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            bLeft = true;
            LeaveCriticalSection(&Section);
            LeaveCriticalSection(&Section);
            // Alive until the fork is done, as a thread that logs on would be.
            while (!bForked.load())
                std::this_thread::yield();
        });
        while (!bHeld.load())
            std::this_thread::yield();
        const pid_t nChild = fork();
        if (nChild == 0) {
            // fork waited for the holder to leave; the holder is not in the child.
            if (!bLeft.load())
                _exit(3);
            if (!TryEnterCriticalSection(&Section))
                _exit(4);
            LeaveCriticalSection(&Section);
            EnterCriticalSection(&Section);
            LeaveCriticalSection(&Section);
            _exit(0);
        }
        bForked = true;
        if (nChild < 0) {
            Holder.join();
            FAIL() << "fork failed";
        }
        EXPECT_EQ(WaitUpTo(nChild, 10), 0) << "-1: the child hung; 3: fork did not wait; 4: still owned";
        Holder.join();
        EXPECT_TRUE(TryEnterCriticalSection(&Section)) << "the parent's section stayed owned";
        LeaveCriticalSection(&Section);
    }
    DeleteCriticalSection(&Section);
}

TEST(Fork, ChildKeepsTheSectionsItsThreadOwned)
{
    CRITICAL_SECTION Section;
    InitializeCriticalSection(&Section);
    EnterCriticalSection(&Section);
    EnterCriticalSection(&Section);
    const pid_t nChild = fork();
    ASSERT_GE(nChild, 0);
    if (nChild == 0) {
        // Still the owner, twice over: one more entry is a recursion, and three
        // leaves give the section back.
        if (!TryEnterCriticalSection(&Section))
            _exit(4);
        for (int i = 0; i < 3; ++i)
            LeaveCriticalSection(&Section);
        EnterCriticalSection(&Section);
        LeaveCriticalSection(&Section);
        _exit(0);
    }
    EXPECT_EQ(WaitUpTo(nChild, 10), 0);
    LeaveCriticalSection(&Section);
    LeaveCriticalSection(&Section);
    std::thread Other([&] {
        EXPECT_TRUE(TryEnterCriticalSection(&Section)) << "the parent's section stayed owned";
        LeaveCriticalSection(&Section);
    });
    Other.join();
    DeleteCriticalSection(&Section);
}

// Line i of parent thread t, or of child c: who wrote it, and a tail whose length
// varies, so that a torn or mixed line cannot pass for another.
std::string ParentLine(int t, int i)
{
    return "parent " + std::to_string(t) + " line " + std::to_string(i) + " " +
           std::string(static_cast<size_t>(i % 53), static_cast<char>('a' + t));
}

std::string ChildLine(int c, int i)
{
    return "child " + std::to_string(c) + " line " + std::to_string(i) + " " +
           std::string(static_cast<size_t>(i % 37), static_cast<char>('A' + c % 26));
}

TEST(Fork, ChildrenForkedWhileThreadsLogAllLogAndExit)
{
    constexpr int FORK_WRITERS = 4;
    constexpr int FORK_CHILDREN = 20;
    constexpr int FORK_CHILD_LINES = 50;
    OrnHost Host;
    ASSERT_TRUE(Host.Load());
    OrnHost::InitLoggerFn pInit = Host.InitLogger();
    OrnHost::OutLogFn pOut = Host.OutLog();
    ASSERT_TRUE(pInit && pOut);
    const fs::path Dir = TempFolderPath("ornlib-fork");
    ASSERT_TRUE(fs::create_directories(Dir));
    const fs::path Log = Dir / "fork.log";
    ASSERT_EQ(pInit(0, HostPath(Log).c_str()), 1);

    // The writers log without pause, so that one of them is inside OrnOutLog, the
    // lock held, at nearly every fork.
    std::atomic<bool> bStop(false);
    std::atomic<int> nRunning(0);
    std::vector<int> vWritten(FORK_WRITERS, 0);
    std::vector<std::thread> vWriters;
    for (int t = 0; t < FORK_WRITERS; ++t) {
        vWriters.emplace_back([&, t] {
            ++nRunning;
            int i = 0;
            while (!bStop.load()) {
                const OrnWString sLine = Widen(ParentLine(t, i));
                pOut(sLine.c_str(), 0);
                ++i;
            }
            vWritten[static_cast<size_t>(t)] = i;
        });
    }
    while (nRunning.load() < FORK_WRITERS)
        std::this_thread::yield();

    // The children's lines are made here: a child of a process whose threads use
    // the heap must not use it itself (a sanitizer's allocator may have been held
    // by one of them at fork). Short lines take no heap inside OrnOutLog either.
    std::vector<std::vector<OrnWString>> vChildLines(FORK_CHILDREN);
    for (int c = 0; c < FORK_CHILDREN; ++c)
        for (int i = 0; i < FORK_CHILD_LINES; ++i)
            vChildLines[static_cast<size_t>(c)].push_back(Widen(ChildLine(c, i)));
    std::vector<int> vStatus;
    vStatus.reserve(FORK_CHILDREN);
    for (int c = 0; c < FORK_CHILDREN; ++c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const pid_t nChild = fork();
        if (nChild < 0)
            break;
        if (nChild == 0) {
            for (const OrnWString& sLine : vChildLines[static_cast<size_t>(c)]) {
                if (pOut(sLine.c_str(), 0) != 1)
                    _exit(2);
            }
            _exit(0);
        }
        vStatus.push_back(WaitUpTo(nChild, 10));
    }
    bStop = true;
    for (std::thread& Writer : vWriters)
        Writer.join();
    ASSERT_EQ(vStatus.size(), static_cast<size_t>(FORK_CHILDREN)) << "fork failed";
    for (int c = 0; c < FORK_CHILDREN; ++c)
        EXPECT_EQ(vStatus[static_cast<size_t>(c)], 0) << "child " << c << " (-1: it hung)";

    // Every line whole, each once, each writer's and each child's in order.
    const std::string sLog = ReadFile(Log);
    std::vector<int> vNextParent(FORK_WRITERS, 0);
    std::vector<int> vNextChild(FORK_CHILDREN, 0);
    size_t nStrange = 0;
    for (size_t nStart = 0; nStart < sLog.size();) {
        size_t nEnd = sLog.find(TEST_EOL, nStart);
        if (nEnd == std::string::npos)
            nEnd = sLog.size();
        const std::string sLine = sLog.substr(nStart, nEnd - nStart);
        nStart = nEnd + TEST_EOL.size();
        int n = -1, i = -1;
        if (std::sscanf(sLine.c_str(), "parent %d line %d ", &n, &i) == 2 && n >= 0 && n < FORK_WRITERS &&
            i == vNextParent[static_cast<size_t>(n)] && sLine == ParentLine(n, i)) {
            ++vNextParent[static_cast<size_t>(n)];
            continue;
        }
        if (std::sscanf(sLine.c_str(), "child %d line %d ", &n, &i) == 2 && n >= 0 && n < FORK_CHILDREN &&
            i == vNextChild[static_cast<size_t>(n)] && sLine == ChildLine(n, i)) {
            ++vNextChild[static_cast<size_t>(n)];
            continue;
        }
        if (nStrange++ < 5)
            ADD_FAILURE() << "a line torn, repeated or out of order: " << sLine.substr(0, 100);
    }
    EXPECT_EQ(nStrange, 0u);
    for (int t = 0; t < FORK_WRITERS; ++t)
        EXPECT_EQ(vNextParent[static_cast<size_t>(t)], vWritten[static_cast<size_t>(t)]) << "writer " << t;
    for (int c = 0; c < FORK_CHILDREN; ++c)
        EXPECT_EQ(vNextChild[static_cast<size_t>(c)], FORK_CHILD_LINES) << "child " << c;

    pInit(0, nullptr);
    RemoveFolder(Dir);
}

// Reads one byte from nFd within nSeconds; -1 when none came.
int ReadByteWithin(int nFd, int nSeconds)
{
    struct pollfd Poll = {nFd, POLLIN, 0};
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    while (std::chrono::steady_clock::now() < tEnd) {
        const int n = poll(&Poll, 1, 100);
        if (n < 0 && errno != EINTR)
            return -1;
        unsigned char c = 0;
        if (n > 0)
            return read(nFd, &c, 1) == 1 ? c : -1;
    }
    return -1;
}

TEST(Fork, ReturnsWhileAnotherThreadIsStuckInTheMiddleOfALine)
{
    // The log is a pipe whose reader (this process) does not read. A thread of a
    // host process logs a line longer than the pipe holds, so its write blocks with
    // the lock held; the host then forks. fork must return all the same, and the
    // child, whose copy of the line buffer holds that line, must log a line of its
    // own without sending the copy again. Here the host is a child of the test, so
    // that a fork that hangs is seen, not waited for.
    constexpr size_t FORK_LONG_LINE = 200000;  // far more than a pipe holds
    OrnHost Host;
    ASSERT_TRUE(Host.Load());
    OrnHost::InitLoggerFn pInit = Host.InitLogger();
    OrnHost::OutLogFn pOut = Host.OutLog();
    ASSERT_TRUE(pInit && pOut);
    const fs::path Dir = TempFolderPath("ornlib-fork-stuck");
    ASSERT_TRUE(fs::create_directories(Dir));
    const fs::path Fifo = Dir / "log.fifo";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    const int nReader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(nReader, 0);
    const OrnWString sLongLine = Widen(std::string(FORK_LONG_LINE, 'x'));
    const OrnWString sChildLine = Widen("child line");
    int aGo[2], aForked[2];
    ASSERT_EQ(pipe(aGo), 0);
    ASSERT_EQ(pipe(aForked), 0);
    const pid_t nHost = fork();
    ASSERT_GE(nHost, 0);
    if (nHost == 0) {
        close(nReader);
        close(aGo[1]);
        close(aForked[0]);
        if (pInit(0, HostPath(Fifo).c_str()) != 1)
            _exit(3);
        std::thread Writer([&] { pOut(sLongLine.c_str(), 0); });
        char c;
        while (read(aGo[0], &c, 1) < 0 && errno == EINTR) {
        }
        const pid_t nChild = fork();
        if (nChild == 0)
            _exit(pOut(sChildLine.c_str(), 0) == 1 ? 0 : 4);
        while (write(aForked[1], "F", 1) < 0 && errno == EINTR) {
        }
        Writer.join();
        const int nStatus = nChild > 0 ? WaitUpTo(nChild, 10) : -3;
        _exit(WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 5);
    }
    close(aGo[0]);
    close(aForked[1]);

    // Once the pipe is full the writer is stuck, holding the lock.
    const int nPipeSize = fcntl(nReader, F_GETPIPE_SZ);
    int nQueued = 0;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < tEnd && (ioctl(nReader, FIONREAD, &nQueued) != 0 || nQueued < nPipeSize))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(nQueued, nPipeSize) << "the pipe never filled up";
    ASSERT_EQ(write(aGo[1], "G", 1), 1);
    const bool bForked = ReadByteWithin(aForked[0], 20) == 'F';
    EXPECT_TRUE(bForked) << "fork waited for the thread that is stuck writing";

    // Reads everything, which lets the writer and then the child go on, up to the
    // end: when both have closed the log.
    const std::string sRead = ReadPipeFor(nReader, SIZE_MAX);
    EXPECT_EQ(WaitUpTo(nHost, 10), 0) << "-1: the host hung; 3: no logger; 4: the child's line failed; 5: it hung";
    close(nReader);
    close(aGo[1]);
    close(aForked[0]);
    RemoveFolder(Dir);

    // The host's long line once, the child's line once (a pipe keeps a short write
    // whole, so it may stand inside the long one), and nothing else.
    EXPECT_EQ(static_cast<size_t>(std::count(sRead.begin(), sRead.end(), 'x')), FORK_LONG_LINE)
        << "the child sent its copy of the parent's line again";
    const size_t nChildAt = sRead.find("child line\n");
    EXPECT_NE(nChildAt, std::string::npos);
    EXPECT_EQ(sRead.find("child line\n", nChildAt + 1), std::string::npos);
    EXPECT_EQ(sRead.size(), FORK_LONG_LINE + 1 + std::string("child line\n").size());
}

}  // namespace
