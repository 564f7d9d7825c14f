#include "DebugCapture.h"
#include "OrnEntry.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "InterruptingSignal.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#endif

namespace {

TEST(EntryRoutine, AcceptsEveryReasonAndTracesOnlyAttachAndDetach)
{
    struct Case {
        DWORD nReason;
        const char* pszTrace;  // in the debug build
    };
    const Case aCases[] = {
        {DLL_PROCESS_ATTACH, "Ornlib.dll Initializing!\n"},
        {DLL_PROCESS_DETACH, "Ornlib.dll Terminating!\n"},
        {DLL_THREAD_ATTACH, ""},
        {DLL_THREAD_DETACH, ""},
        {4, ""},
        {0x7FFFFFFF, ""},
        {0xFFFFFFFF, ""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nReason);
        DebugCapture Capture;
        EXPECT_EQ(OrnEntryRoutine(nullptr, c.nReason, nullptr), TRUE);
#ifdef ORN_DEBUG
        EXPECT_EQ(Capture.Stop(), c.pszTrace);
#else
        EXPECT_EQ(Capture.Stop(), "");
#endif
    }
}

#ifndef _WIN32
// Standard error is a pipe that is full, and signals come whose handler does not
// restart an interrupted call, so that the write of the trace text fails with EINTR
// until another thread drains the pipe: the whole text still gets through.
TEST(DebugOutput, AWriteThatASignalInterruptsIsTriedAgain)
{
    InterruptingSignal Signals;
    ASSERT_TRUE(Signals.Installed());

    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    ASSERT_EQ(fcntl(aPipe[1], F_SETFL, O_NONBLOCK), 0);
    size_t nFill = 0;
    const std::string sBlock(4096, 'f');
    for (size_t nBlock = sBlock.size(); nBlock > 0; nBlock /= 2) {
        ssize_t n;
        while ((n = write(aPipe[1], sBlock.data(), nBlock)) > 0)
            nFill += static_cast<size_t>(n);
    }
    ASSERT_EQ(fcntl(aPipe[1], F_SETFL, 0), 0);

    const char* const pszText = "Ornlib.dll Initializing!\n";
    const pthread_t Writer = pthread_self();
    std::string sRead;
    std::thread Drainer([&] {
        // Long enough that the write is waiting when the signals come.
        for (int i = 0; i < 100; ++i) {
            pthread_kill(Writer, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        char szBuff[4096];
        ssize_t n;
        while ((n = read(aPipe[0], szBuff, sizeof(szBuff))) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                sRead.append(szBuff, static_cast<size_t>(n));
    });
    fflush(stderr);
    const int nSavedErr = dup(STDERR_FILENO);
    dup2(aPipe[1], STDERR_FILENO);
    OutputDebugStringA(pszText);
    dup2(nSavedErr, STDERR_FILENO);
    close(nSavedErr);
    close(aPipe[1]);  // the drainer's read ends
    Drainer.join();
    close(aPipe[0]);

    EXPECT_GE(Signals.Seen(), 50);
    ASSERT_EQ(sRead.size(), nFill + strlen(pszText));
    EXPECT_EQ(sRead.substr(nFill), pszText);
}
#endif

}  // namespace
