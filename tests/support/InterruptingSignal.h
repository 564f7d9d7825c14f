// A signal whose handler does not restart an interrupted call, for the tests that
// check a system call the signal interrupts (EINTR) is tried again. POSIX only.
#ifndef ORN_INTERRUPTING_SIGNAL_H
#define ORN_INTERRUPTING_SIGNAL_H

#include <atomic>
#include <csignal>

// For its lifetime SIGUSR1 is counted by a handler without SA_RESTART; the handler
// of before comes back at the end.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction Action = {};
        Action.sa_handler = Count;
        sigemptyset(&Action.sa_mask);
        Action.sa_flags = 0;
        s_nSeen = 0;
        m_bInstalled = sigaction(SIGUSR1, &Action, &m_Old) == 0;
    }
    ~InterruptingSignal()
    {
        if (m_bInstalled)
            sigaction(SIGUSR1, &m_Old, nullptr);
    }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

    bool Installed() const { return m_bInstalled; }
    // The signals the handler has seen.
    int Seen() const { return s_nSeen.load(); }

private:
    static void Count(int) { s_nSeen.fetch_add(1, std::memory_order_relaxed); }

    static inline std::atomic<int> s_nSeen{0};
    struct sigaction m_Old = {};
    bool m_bInstalled = false;
};

#endif  // ORN_INTERRUPTING_SIGNAL_H
