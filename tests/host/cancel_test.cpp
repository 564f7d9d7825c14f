// Threads that the host cancels with pthread_cancel while they are in the exports of
// the built library, loaded as a host loads it: a cancel that is pending when a
// call starts, and one that comes while a call waits on a pipe. The exports are no
// cancellation points: each call ends as it would have, and the cancel acts at the
// thread's next cancellation point after it. Each case runs in a child process of
// its own, so that one that ends the process says so. POSIX only.
#include "HostTest.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// How a case's child process ends, when something is wrong: its exit status.
enum CancelFault {
    CANCEL_OK = 0,
    CANCEL_NOT_CANCELLED = 10,  // the thread outlived its next cancellation point
    CANCEL_NOT_RETURNED = 11,   // the thread ended inside the call
    CANCEL_WRONG_RESULT = 12,   // the call returned something else than it would have
    CANCEL_STATE_CHANGED = 13,  // the caller's cancel state differs after the call
    CANCEL_WRONG_OUTCOME = 14,  // the line or the catalogue is not what the call makes
    CANCEL_SETUP = 15           // the case could not be set up
};

class Cancel : public HostTest {
protected:
    Cancel()
        : HostTest("ornlib-cancel")
    {}

    // Runs Case in a child process and expects it to end with status 0.
    template <class CaseFn>
    void ExpectInChild(const char* pszName, CaseFn Case)
    {
        SCOPED_TRACE(pszName);
        const pid_t nChild = fork();
        ASSERT_GE(nChild, 0);
        if (nChild == 0)
            _exit(Case());
        int nStatus = 0;
        ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
        if (WIFSIGNALED(nStatus))
            ADD_FAILURE() << "the process was ended by signal " << WTERMSIG(nStatus)
                          << (WTERMSIG(nStatus) == SIGABRT ? " (SIGABRT: the cancellation unwound through the export)"
                                                           : "");
        else
            EXPECT_EQ(WEXITSTATUS(nStatus), CANCEL_OK) << "see CancelFault";
    }
};

// What a host thread of a case reports.
struct CallReport {
    std::atomic<bool> bReturned{false};
    std::atomic<bool> bOutlived{false};    // the thread passed a cancellation point after it
    std::atomic<int> nResult{-1};          // what the call returned
    std::atomic<bool> bReady{false};       // the thread is set up, cancellation disabled
    std::atomic<bool> bCancelSent{false};  // pthread_cancel was called for it
};

// The host thread: with bPending, cancellation is disabled until the cancel has been
// sent, so that it is pending when the call starts; the call itself then runs with
// it enabled, as in any thread, followed by a cancellation point.
template <class CallFn>
void* HostThread(CallReport& Report, bool bPending, CallFn Call)
{
    int nOld = 0;
    if (bPending) {
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &nOld);
        Report.bReady = true;
        while (!Report.bCancelSent.load())
            std::this_thread::yield();
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &nOld);
    } else {
        Report.bReady = true;
    }
    Report.nResult = Call();
    Report.bReturned = true;
    // The caller's state is back: the cancel acts here.
    pthread_testcancel();
    Report.bOutlived = true;
    return nullptr;
}

// Starts the host thread; false when it could not be started.
template <class CallFn>
bool StartHostThread(pthread_t& Thread, CallReport& Report, bool bPending, CallFn& Call)
{
    struct Start {
        CallReport* pReport;
        bool bPending;
        CallFn* pCall;
        static void* Run(void* p)
        {
            Start& S = *static_cast<Start*>(p);
            return HostThread(*S.pReport, S.bPending, *S.pCall);
        }
    };
    static Start s_Start;  // one host thread per child process
    s_Start = Start{&Report, bPending, &Call};
    return pthread_create(&Thread, nullptr, Start::Run, &s_Start) == 0;
}

// Joins the host thread and judges how it ended, for a call that was to return nResult.
int JudgeHostThread(pthread_t Thread, CallReport& Report, int nResult)
{
    void* pExit = nullptr;
    pthread_join(Thread, &pExit);
    if (!Report.bReturned.load())
        return CANCEL_NOT_RETURNED;
    if (Report.bOutlived.load() || pExit != PTHREAD_CANCELED)
        return CANCEL_NOT_CANCELLED;
    if (Report.nResult.load() != nResult)
        return CANCEL_WRONG_RESULT;
    return CANCEL_OK;
}

// Waits until the pipe behind nReadFd holds nAtLeast bytes (or none, for 0); false
// after 20 seconds.
bool WaitForQueued(int nReadFd, int nAtLeast)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < tEnd) {
        int nQueued = 0;
        if (ioctl(nReadFd, FIONREAD, &nQueued) == 0 && (nAtLeast == 0 ? nQueued == 0 : nQueued >= nAtLeast))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST_F(Cancel, ACancelPendingWhenACallStartsActsAfterIt)
{
    const fs::path Log = m_Dir / "cancel.log";
    const fs::path Msgs = m_Dir / "messages.txt";
    ASSERT_TRUE(WriteFile(Msgs, "1=one\n2=two\n"));
    enum Export { INIT_LOGGER, OUT_LOG, LOAD_MESSAGES };
    const struct {
        const char* pszName;
        Export nExport;
    } aCases[] = {
        {"OrnInitLogger, which closes a file and opens one", INIT_LOGGER},
        {"OrnOutLog, which writes", OUT_LOG},
        {"OrnLoadMessages, which opens, reads and logs", LOAD_MESSAGES},
    };
    for (const auto& Case : aCases) {
        ExpectInChild(Case.pszName, [&]() -> int {
            if (InitLogger(0, Log) != 1)
                return CANCEL_SETUP;
            std::function<int()> Call;
            switch (Case.nExport) {
            case INIT_LOGGER:
                Call = [&] {
                    OutLog("a line for the old file to close with");
                    return InitLogger(0, Log);
                };
                break;
            case OUT_LOG: Call = [&] { return OutLog("a line in spite of the cancel"); }; break;
            case LOAD_MESSAGES: Call = [&] { return LoadMessages(Msgs); }; break;
            }
            CallReport Report;
            pthread_t Thread;
            if (!StartHostThread(Thread, Report, true, Call))
                return CANCEL_SETUP;
            while (!Report.bReady.load())
                std::this_thread::yield();
            pthread_cancel(Thread);
            Report.bCancelSent = true;
            const int nFault = JudgeHostThread(Thread, Report, 1);
            if (nFault != CANCEL_OK)
                return nFault;
            m_pfnInitLogger(0, nullptr);
            const std::string sLog = ReadFile(Log, "(none)");
            if (Case.nExport == INIT_LOGGER && sLog != "")
                return CANCEL_WRONG_OUTCOME;
            if (Case.nExport == OUT_LOG && sLog != "a line in spite of the cancel\n")
                return CANCEL_WRONG_OUTCOME;
            if (Case.nExport == LOAD_MESSAGES && Msg(2) != Widen("two"))
                return CANCEL_WRONG_OUTCOME;
            return CANCEL_OK;
        });
    }
}

TEST_F(Cancel, TheCallersStateComesBackDisabled)
{
    // A thread that had cancellation disabled has it disabled after each call.
    const fs::path Log = m_Dir / "state.log";
    ExpectInChild("disabled before, disabled after", [&]() -> int {
        int nOld = 0;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &nOld);
        const bool bLogged = m_pfnInitLogger(0, HostPath(Log).c_str()) == 1 && OutLog("line") == 1 &&
                             LoadMessages(m_Dir / "missing.txt") == 0;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &nOld);
        if (!bLogged)
            return CANCEL_WRONG_RESULT;
        return nOld == PTHREAD_CANCEL_DISABLE ? CANCEL_OK : CANCEL_STATE_CHANGED;
    });
}

TEST_F(Cancel, ACallWaitingOnAPipeEndsBeforeTheCancelActs)
{
    // As a host in the field meets it: the thread waits inside the call, on a pipe
    // whose other end does nothing for a while, when the host cancels it. The pipe's
    // other end then does its part, and the call ends as it would have.
    constexpr size_t CANCEL_LONG_LINE = 200000;  // far more than a pipe holds
    constexpr int CANCEL_MESSAGES = 2000;
    enum Wait { LOG_PIPE_FULL, MESSAGE_PIPE_SILENT, LOG_PIPE_WITHOUT_READER };
    const struct {
        const char* pszName;
        Wait nWait;
    } aCases[] = {
        {"OrnOutLog writing to a pipe that is full", LOG_PIPE_FULL},
        {"OrnLoadMessages reading a pipe whose writer is silent", MESSAGE_PIPE_SILENT},
        {"OrnInitLogger waiting for the reader of a pipe", LOG_PIPE_WITHOUT_READER},
    };
    const fs::path Fifo = m_Dir / "pipe";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    const std::string sLongLine(CANCEL_LONG_LINE, 'x');
    std::string sMessages;
    for (int i = 0; i < CANCEL_MESSAGES; ++i)
        sMessages += std::to_string(i) + "=message " + std::to_string(i) + "\n";
    const std::string sHalf = sMessages.substr(0, sMessages.size() / 2);
    const std::string sRest = sMessages.substr(sHalf.size());
    for (const auto& Case : aCases) {
        ExpectInChild(Case.pszName, [&]() -> int {
            int nPeer = -1;  // the test's end of the pipe
            int aPipe[2];    // the message pipe
            std::function<int()> Call;
            switch (Case.nWait) {
            case LOG_PIPE_FULL:
                nPeer = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
                if (nPeer < 0 || InitLogger(0, Fifo) != 1)
                    return CANCEL_SETUP;
                Call = [&] { return OutLog(sLongLine); };
                break;
            case MESSAGE_PIPE_SILENT:
                if (pipe(aPipe) != 0 ||
                    write(aPipe[1], sHalf.data(), sHalf.size()) != static_cast<ssize_t>(sHalf.size()))
                    return CANCEL_SETUP;
                nPeer = aPipe[1];
                Call = [&] { return LoadMessages(fs::path("/dev/fd") / std::to_string(aPipe[0])); };
                break;
            case LOG_PIPE_WITHOUT_READER: Call = [&] { return InitLogger(0, Fifo); }; break;
            }
            CallReport Report;
            pthread_t Thread;
            if (!StartHostThread(Thread, Report, false, Call))
                return CANCEL_SETUP;
            // Until the thread waits inside the call.
            if (Case.nWait == LOG_PIPE_FULL && !WaitForQueued(nPeer, fcntl(nPeer, F_GETPIPE_SZ)))
                return CANCEL_SETUP;
            if (Case.nWait == MESSAGE_PIPE_SILENT && !WaitForQueued(aPipe[0], 0))
                return CANCEL_SETUP;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pthread_cancel(Thread);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));

            // The other end does its part.
            std::string sRead;
            switch (Case.nWait) {
            case LOG_PIPE_FULL: sRead = ReadPipeFor(nPeer, sLongLine.size() + 1); break;
            case MESSAGE_PIPE_SILENT:
                if (write(nPeer, sRest.data(), sRest.size()) != static_cast<ssize_t>(sRest.size()))
                    return CANCEL_SETUP;
                close(nPeer);
                nPeer = -1;
                break;
            case LOG_PIPE_WITHOUT_READER:
                nPeer = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
                if (nPeer < 0)
                    return CANCEL_SETUP;
                break;
            }
            const int nFault = JudgeHostThread(Thread, Report, 1);
            if (nFault != CANCEL_OK)
                return nFault;
            bool bOutcome = false;
            switch (Case.nWait) {
            case LOG_PIPE_FULL: bOutcome = sRead == sLongLine + "\n"; break;
            case MESSAGE_PIPE_SILENT:
                bOutcome = Msg(CANCEL_MESSAGES - 1) == Widen("message " + std::to_string(CANCEL_MESSAGES - 1));
                break;
            case LOG_PIPE_WITHOUT_READER:
                // The logger that the cancelled call made writes to the pipe.
                bOutcome = OutLog("after") == 1 && ReadPipeFor(nPeer, 6) == "after\n";
                break;
            }
            if (nPeer >= 0)
                close(nPeer);
            return bOutcome ? CANCEL_OK : CANCEL_WRONG_OUTCOME;
        });
    }
}

}  // namespace
