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
// the platform's own (Win32's, or the stand-in over a pthread mutex), and it is the
// lock; how a thread waits for it is decided here, the same on every platform
// (OptionalCriticalSection.cpp gives the policy and the figures that chose it). In
// short: the waiters stand in line, first come first served. The owner keeps the
// lock for a turn, line after line; then it hands the lock to the first in line,
// the head, which spins for it, where another processor can run the owner. The
// others park, and each is woken when it becomes the head, a turn ahead.
class OptionalCriticalSection {
public:
    explicit OptionalCriticalSection(bool bEnabled);
    // For the tests: a turn of nTurnNs in place of the logger's. With 0 every leave
    // hands the lock to the head, if one stands in line; with an hour a head that
    // cannot spin sleeps until something wakes it.
    OptionalCriticalSection(bool bEnabled, int64_t nTurnNs);
    ~OptionalCriticalSection();

    OptionalCriticalSection(const OptionalCriticalSection&) = delete;
    OptionalCriticalSection& operator=(const OptionalCriticalSection&) = delete;

    void Enter()
    {
        if (!m_bEnabled)
            return;
        if (m_nState.load(std::memory_order_relaxed) == 0 && TryEnterCriticalSection(&m_Section))
            TookSection();
        else
            EnterWaiting();
    }

    void Leave()
    {
        if (!m_bEnabled)
            return;
        const bool bLast = --m_nDepth == 0;
        if (bLast)
            m_nOwner.store(0, std::memory_order_relaxed);
        LeaveCriticalSection(&m_Section);
        if (bLast && m_nState.load(std::memory_order_relaxed) != 0)
            LeaveWaiting();
    }

    // For the tests and the benchmark, since the lock was made: waits in which the
    // head spun (none where one processor is all there is), and parks begun.
    uint32_t SpinningWaits() const { return m_nSpinningWaits.load(std::memory_order_relaxed); }
    uint32_t Parks() const { return m_nParks.load(std::memory_order_relaxed); }
    // For the tests: the threads in line now.
    uint32_t Waiters() const { return m_nInLine.load(std::memory_order_relaxed); }

private:
    struct Waiter;
    // What the head saw at its last look at the lock.
    struct Look {
        bool bFree = false;     // nobody had the section
        uint32_t nEntries = 0;  // m_nEntries then
    };

    // The calling thread has the section, by a first entry or again.
    void TookSection()
    {
        if (m_nDepth++ == 0)
            m_nOwner.store(OrnThreadSelf(), std::memory_order_relaxed);
    }

    // A first entry by the way of a waiter or of the owner of the turn, by the owner.
    void CountEntry() { m_nEntries.store(m_nEntries.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

    // Out of line, also where the whole of a line is inlined: only waits take them.
    ORN_NOINLINE void EnterWaiting();
    ORN_NOINLINE void LeaveWaiting();
    void WaitInLine(uintptr_t nSelf);
    void StandInLine(Waiter& Me, int64_t nNow);
    void BeginTurn(uintptr_t nOwner, int64_t nNow);
    bool SpinAsHead(Waiter& Me, uintptr_t nSelf, Look& Last);
    bool LookAsHead(Waiter& Me, uintptr_t nSelf, int64_t nNow, Look& Last);
    void TakeOutOfLine(Waiter& Me);
    static OrnParkSpot* GiveRole(Waiter& W, uint32_t nRole);
    void TakeHandedOn();
    void HandOn();
    void Park(Waiter& Me, uint32_t nRole, int64_t nTimeoutNs);
    static void AfterForkInParent(void* pContext);
    static void AfterForkInChild(void* pContext);

    // m_nState: what a thread that comes or leaves must know, in one word. Zero when
    // nobody stands in line: the fast ways in and out look at it and nothing else.
    // Changed under the lot's guard.
    static constexpr uint32_t LOCK_IN_LINE = 1;    // m_pFirst is not null
    static constexpr uint32_t LOCK_TURN_OVER = 2;  // the turn of m_nTurnOwner is over: its next leave hands
                                                   // the lock to the head. Set by the head, which keeps the time
    static constexpr uint32_t LOCK_HANDED_ON = 4;  // the lock was handed to a waiter that has not taken the
                                                   // section yet: nobody else takes it meanwhile
    static constexpr uint32_t LOCK_WAKE_DUE = 8;   // m_pToWake, the head, sleeps still: the owner's leave
                                                   // wakes it, out of the section

    // The lock. The owner's fields are written by the owner alone, while it has the
    // section.
    bool m_bEnabled;                         // false: no lock at all
    CRITICAL_SECTION m_Section;              // valid only while m_bEnabled
    std::atomic<uint32_t> m_nState{0};       // LOCK_ bits above
    std::atomic<uintptr_t> m_nOwner{0};      // OrnThreadSelf of the thread that has the section, or 0
    uint32_t m_nDepth = 0;                   // the owner's entries not yet left
    std::atomic<uint32_t> m_nEntries{0};     // first entries by a way other than the fast one: the head's
                                             // sign that the owner still comes and goes
    std::atomic<uintptr_t> m_nTurnOwner{0};  // whose turn it is while others stand in line, or 0: nobody's;
                                             // changed under the guard, with m_nTurnEnd
    std::atomic<int64_t> m_nTurnEnd{0};      // OrnNowNs when that turn is over
    // The line, under the lot's guard: waiters in the order they came, each on its
    // own stack, the first of them the head.
    OrnParkingLot m_Lot;          // the guard, and where waiters park (m_bEnabled only)
    Waiter* m_pFirst = nullptr;   // the head, or null
    Waiter* m_pLast = nullptr;    // the last to come, or null
    Waiter* m_pToWake = nullptr;  // a head that is still parked, while LOCK_WAKE_DUE
    OrnForkHook m_ForkHook;       // wakes the head after fork, empties the child's line
    // The policy, and what it can do here.
    int64_t m_nTurnNs;  // a turn
    bool m_bSpin;       // false on one processor: no waiter spins while the owner cannot run
    // For the tests.
    std::atomic<uint32_t> m_nInLine{0};         // waiters in line
    std::atomic<uint32_t> m_nSpinningWaits{0};  // waits in which the head spun
    std::atomic<uint32_t> m_nParks{0};          // parks begun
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
