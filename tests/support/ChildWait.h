// Waiting for a forked child that may hang, for the tests that fork. POSIX only.
#ifndef ORN_CHILD_WAIT_H
#define ORN_CHILD_WAIT_H

#include <chrono>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>

// Waits up to nSeconds for nChild to end: its wait status, -1 when it hung (it is
// then killed), -2 when it cannot be waited for.
inline int WaitUpTo(pid_t nChild, int nSeconds)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    int nStatus = 0;
    while (std::chrono::steady_clock::now() < tEnd) {
        const pid_t nDone = waitpid(nChild, &nStatus, WNOHANG);
        if (nDone == nChild)
            return nStatus;
        if (nDone < 0)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(nChild, SIGKILL);
    waitpid(nChild, &nStatus, 0);
    return -1;
}

#endif  // ORN_CHILD_WAIT_H
