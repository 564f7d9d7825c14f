// A critical section that a single-threaded logger can switch off, the way a thread
// waits for it, and the guard that holds it for one scope.
#ifndef ORN_OPTIONAL_CRITICAL_SECTION_H
#define ORN_OPTIONAL_CRITICAL_SECTION_H

#include "OrnCompiler.h"
#include "OrnPlatform.h"

#include <atomic>
#include <cstdint>

namespace ornlogger {

// The critical section is initialised, entered and deleted only when enabled. It is
// the platform's own (Win32's, or the stand-in over a pthread mutex); how a thread
// waits for it is decided here, the same on every platform (OptionalCriticalSection.cpp
// says why, with the figures). In short: a line holds the section for about one
// write to the file, far less than a sleeping thread needs to wake, so one waiter
// at a time probes it, where another processor can run the owner; the other waiters
// sleep and are woken one at a time; and one that has waited long is promised it.
class OptionalCriticalSection {
public:
    explicit OptionalCriticalSection(bool bEnabled);
    // For the tests: a waiter's nap, and the wait after which it is promised the
    // section, in place of the logger's.
    OptionalCriticalSection(bool bEnabled, int64_t nNapNs, int64_t nStarvedNs);
    ~OptionalCriticalSection();

    OptionalCriticalSection(const OptionalCriticalSection&) = delete;
    OptionalCriticalSection& operator=(const OptionalCriticalSection&) = delete;

    void Enter()
    {
        if (m_bEnabled && !TryTake())
            EnterWaiting();
    }

    void Leave()
    {
        if (!m_bEnabled)
            return;
        LeaveCriticalSection(&m_Section);
        if (m_nSleepers.load(std::memory_order_relaxed) != 0)
            WakeSleeper();
    }

    // Waits that began by probing the section, since it was made: for the tests and
    // the benchmark, which check that none probes on one processor.
    uint32_t ProbingWaits() const { return m_nProbingWaits.load(std::memory_order_relaxed); }
    // Naps that waiters began, since it was made: for the tests.
    uint32_t Naps() const { return m_nNaps.load(std::memory_order_relaxed); }

private:
    // Takes the section if it is free and nobody is promised it.
    bool TryTake() { return m_nPromised.load(std::memory_order_relaxed) == 0 && TryEnterCriticalSection(&m_Section); }

    // Out of line, also where the whole of a line is inlined: only waits take them.
    ORN_NOINLINE void EnterWaiting();
    bool Probe(bool bPromised);
    ORN_NOINLINE void WakeSleeper();
    static void AfterForkInParent(void* pContext);
    static void AfterForkInChild(void* pContext);

    bool m_bEnabled;                           // false: no lock at all
    CRITICAL_SECTION m_Section;                // valid only while m_bEnabled
    uint32_t m_nMaxProbers = 0;                // waiters that may probe at once: 0 on one processor
    std::atomic<uint32_t> m_nProbers{0};       // threads probing it now, or polling it
    std::atomic<uint32_t> m_nSleepers{0};      // threads in the wait room, or about to be
    std::atomic<uint32_t> m_nWaking{0};        // 1: a sleeper was woken and has not looked yet
    std::atomic<uint32_t> m_nPromised{0};      // 1: a waiter is promised the section next
    std::atomic<uint32_t> m_nProbingWaits{0};  // waits that probed, for the tests
    OrnWaitRoom m_Room;                        // where the sleepers sleep (m_bEnabled only)
    OrnForkHook m_ForkHook;                    // wakes a sleeper after fork, resets the child's waiters
    int64_t m_nNapNs;                          // a sleeper's nap, before its jitter
    int64_t m_nStarvedNs;                      // a wait this long is promised the section
    std::atomic<uint32_t> m_nNaps{0};          // naps begun, for the tests
};

// Leaves the section on every way out of the scope, an exception included.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(OptionalCriticalSection& Lock)
        : m_Lock(Lock)
    {
        m_Lock.Enter();
    }

    ~CriticalSectionGuard() { m_Lock.Leave(); }

    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    OptionalCriticalSection& m_Lock;  // entered for the guard's lifetime
};

}  // namespace ornlogger

#endif  // ORN_OPTIONAL_CRITICAL_SECTION_H
