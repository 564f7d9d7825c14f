#include "OptionalCriticalSection.h"

namespace ornlogger {

namespace {

// How a thread waits for the logger's lock, on every platform. The lock itself is the
// platform's critical section; what is decided here is who gets it next, and how the
// others wait meanwhile.
//
// A line holds the lock for about one write to the file, half a microsecond to a few,
// while parking a thread and waking it again costs far more: here the waker's system
// call takes some 9 us and the woken thread runs some 25 us later. So:
// - Waiters stand in line in the order they came. Only the first of them, the head,
//   may take the lock; a thread that comes while others stand in line goes to the
//   back, so nobody waits for more than the turns of those before it (fairness, and
//   no starvation of a thread by others that log without pause).
// - The owner keeps the lock for a turn of LOCK_TURN_NS, line after line, with its
//   file's data warm on its processor; a leave in the turn wakes nobody. The head
//   keeps the time: when the turn is over it says so, and the owner's next leave
//   hands the lock to the head directly (hand-off): the lock is the head's, and no
//   other thread may take it meanwhile.
// - The head spins for it, where another processor can run the owner (on one
//   processor the owner cannot run while a waiter spins): it watches a word of its
//   own, which the hand-off writes, so that its spinning costs the owner nothing, and
//   every LOCK_LOOK_NS it looks at the lock itself, and takes it when it is free and
//   the turn is over, or when it is free at two looks without an entry between (an
//   owner that stopped logging). It spins LOCK_SPIN_NS at most, then parks: until
//   the turn is over, then LOCK_NAP_NS at a time.
// - The others park. When a waiter becomes the head it is woken, a turn before the
//   lock can be its own, by the thread that handed the lock on, out of the section;
//   until it runs and finds the turn over, the owner goes on, rather than leave the
//   lock idle while a thread wakes.
// So a thread that logs without pause shares the file with the others turn by turn,
// and the longest wait is about one turn for each thread before it in line.
//
// The numbers, and the figures that chose them (natively, a 48-byte line of 0.7 us,
// threads that log without pause on 7 processors):
// - LOCK_TURN_NS: with 64 threads a call waits 63 turns, 1.9 to 2.1 ms at 99.9 %,
//   where a plain mutex's calls wait 1.7 to 1.9 ms; with 16 threads 0.5 ms against
//   the mutex's 0.5 to 0.6. A turn of 50 us gives 0.94 to 0.98 of one thread's lines
//   per second at 4 to 64 threads instead of 0.82 to 0.86 (the file's data moves to
//   another processor less often), but a 99.9th percentile of 1.1 to 1.4 times the
//   mutex's at 4 and 16 threads.
// - LOCK_LOOK_NS: about three lines, so that the head sees an owner that stopped
//   logging within two looks, and reads the owner's words no more often than that.
// - LOCK_SPIN_NS: several turns, longer than a park and a wake (some 35 us), so that
//   a head parks only when the owner is held up, not in an ordinary turn.
// - LOCK_NAP_NS: how long a parked head whose turn is over sleeps before it looks
//   at the lock again, should no leave come to wake it (the owner blocked in its
//   write); parks of a millisecond or two are what Windows' waits can time.
constexpr int64_t LOCK_TURN_NS = 25000;
constexpr int64_t LOCK_LOOK_NS = 2000;
constexpr int64_t LOCK_SPIN_NS = 200000;
constexpr int64_t LOCK_NAP_NS = 2000000;
// The head's pauses between two readings of the clock.
constexpr unsigned LOCK_PAUSES = 4;
// Tries of the section by a waiter that was handed the lock, before it blocks in
// EnterCriticalSection: only a thread that got past the fast way in just before the
// hand-off, or fork, can hold it then, for a line at most.
constexpr unsigned LOCK_HANDED_TRIES = 2000;

// A waiter's word: its place in line, and whether it parks.
constexpr uint32_t WAIT_BEHIND = 0;  // in line behind the head
constexpr uint32_t WAIT_HEAD = 1;    // first in line
constexpr uint32_t WAIT_HANDED = 2;  // the lock was handed to it; out of line
constexpr uint32_t WAIT_PARKED = 4;  // with one of the above: it sleeps, or is about to, and must be woken

}  // namespace

// One thread in line, on its own stack while it waits. Its word changes only under
// the lot's guard; pNext is the line's, under the guard too.
struct OptionalCriticalSection::Waiter {
    explicit Waiter(uintptr_t nSelf)
        : Spot(WAIT_BEHIND),
          nThread(nSelf)
    {}

    OrnParkSpot Spot;         // WAIT_ word, and where it parks
    Waiter* pNext = nullptr;  // the next in line, or null
    uintptr_t nThread;        // OrnThreadSelf of the waiter
};

OptionalCriticalSection::OptionalCriticalSection(bool bEnabled)
    : OptionalCriticalSection(bEnabled, LOCK_TURN_NS)
{}

OptionalCriticalSection::OptionalCriticalSection(bool bEnabled, int64_t nTurnNs)
    : m_bEnabled(bEnabled),
      m_nTurnNs(nTurnNs),
      m_bSpin(false)
{
    m_ForkHook.pfnParent = AfterForkInParent;
    m_ForkHook.pfnChild = AfterForkInChild;
    m_ForkHook.pContext = this;
    if (!m_bEnabled)
        return;
    InitializeCriticalSection(&m_Section);
    m_Lot.Init();
    m_bSpin = OrnProcessorCount() > 1;
    OrnAddForkHook(&m_ForkHook);
}

OptionalCriticalSection::~OptionalCriticalSection()
{
    if (!m_bEnabled)
        return;
    OrnRemoveForkHook(&m_ForkHook);
    m_Lot.Delete();
    DeleteCriticalSection(&m_Section);
}

void OptionalCriticalSection::EnterWaiting()
{
    const uintptr_t nSelf = OrnThreadSelf();
    // The owner enters again whoever waits.
    if (m_nOwner.load(std::memory_order_relaxed) == nSelf) {
        EnterCriticalSection(&m_Section);
        ++m_nDepth;
        return;
    }
    // The owner of the turn goes on with it, line after line, until the head finds
    // the turn over.
    if (m_nTurnOwner.load(std::memory_order_relaxed) == nSelf &&
        (m_nState.load(std::memory_order_relaxed) & (LOCK_HANDED_ON | LOCK_TURN_OVER)) == 0 &&
        TryEnterCriticalSection(&m_Section)) {
        TookSection();
        CountEntry();
        return;
    }
    WaitInLine(nSelf);
}

void OptionalCriticalSection::WaitInLine(uintptr_t nSelf)
{
    Waiter Me(nSelf);
    m_Lot.Lock();
    StandInLine(Me, OrnNowNs());
    m_Lot.Unlock();
    Look Last;
    for (;;) {
        const uint32_t nRole = Me.Spot.nWord.load(std::memory_order_acquire);
        if (nRole == WAIT_HANDED) {
            TakeHandedOn();
            return;
        }
        int64_t nTimeoutNs = -1;  // behind the head: until it is made the head
        if (nRole == WAIT_HEAD) {
            if (m_bSpin ? SpinAsHead(Me, nSelf, Last) : LookAsHead(Me, nSelf, OrnNowNs(), Last))
                return;
            // Until the turn is over, then a nap at a time: the leave that hands it the
            // lock wakes it.
            const int64_t nLeft = m_nTurnEnd.load(std::memory_order_relaxed) - OrnNowNs();
            nTimeoutNs = nLeft > 0 ? nLeft : (m_nTurnNs > LOCK_NAP_NS ? m_nTurnNs : LOCK_NAP_NS);
        }
        Park(Me, nRole, nTimeoutNs);
    }
}

// With the guard held: Me goes to the back of the line.
void OptionalCriticalSection::StandInLine(Waiter& Me, int64_t nNow)
{
    if (m_pFirst) {
        m_pLast->pNext = &Me;
        m_pLast = &Me;
    } else {
        m_pFirst = m_pLast = &Me;
        Me.Spot.nWord.store(WAIT_HEAD, std::memory_order_relaxed);
        // The first to come: the owner's turn begins now, unless a waiter's is about to.
        if ((m_nState.load(std::memory_order_relaxed) & LOCK_HANDED_ON) == 0)
            BeginTurn(m_nOwner.load(std::memory_order_relaxed), nNow);
    }
    // Before the head's first look at the lock: an owner that leaves after it sees
    // someone in line, and one that left before it is seen gone by that look.
    m_nState.fetch_or(LOCK_IN_LINE);
    m_nInLine.fetch_add(1, std::memory_order_relaxed);
}

// With the guard held: the turn of nOwner, or nobody's (0), begins at nNow.
void OptionalCriticalSection::BeginTurn(uintptr_t nOwner, int64_t nNow)
{
    m_nTurnOwner.store(nOwner, std::memory_order_relaxed);
    m_nTurnEnd.store(nNow + m_nTurnNs, std::memory_order_relaxed);
    m_nState.fetch_and(~LOCK_TURN_OVER);
}

// The head spins until the lock is handed to it or it takes the lock itself, or for
// LOCK_SPIN_NS at most; true when it took it. Between its looks it reads nothing
// that the owner writes.
bool OptionalCriticalSection::SpinAsHead(Waiter& Me, uintptr_t nSelf, Look& Last)
{
    m_nSpinningWaits.fetch_add(1, std::memory_order_relaxed);
    const int64_t nStart = OrnNowNs();
    int64_t nTurnEnd = 0;
    for (int64_t nLookAt = nStart;;) {
        for (unsigned n = 0; n < LOCK_PAUSES; ++n)
            OrnSpinPause();
        if (Me.Spot.nWord.load(std::memory_order_acquire) != WAIT_HEAD)
            return false;  // handed the lock
        const int64_t nNow = OrnNowNs();
        if (nNow < nLookAt && nNow < nTurnEnd)
            continue;
        if (LookAsHead(Me, nSelf, nNow, Last))
            return true;
        if (nNow - nStart >= LOCK_SPIN_NS)
            return false;
        nLookAt = nNow + LOCK_LOOK_NS;
        // Once the turn is over, the owner's leave hands the lock on.
        nTurnEnd = (m_nState.load(std::memory_order_relaxed) & LOCK_TURN_OVER)
                       ? INT64_MAX
                       : m_nTurnEnd.load(std::memory_order_relaxed);
    }
}

// The head keeps the time: a turn that is over it marks so, for the owner's next
// leave to hand the lock on. And it takes the lock itself when the lock is free and
// nobody's: the turn over, a turn of nobody, or an owner that it sees gone (free at
// this look and the last, with no entry between). True when it took it.
bool OptionalCriticalSection::LookAsHead(Waiter& Me, uintptr_t nSelf, int64_t nNow, Look& Last)
{
    uint32_t nState = m_nState.load(std::memory_order_relaxed);
    if ((nState & (LOCK_TURN_OVER | LOCK_HANDED_ON)) == 0 && nNow >= m_nTurnEnd.load(std::memory_order_relaxed)) {
        m_Lot.Lock();
        // Not a turn that was handed on since.
        if (Me.Spot.nWord.load(std::memory_order_relaxed) == WAIT_HEAD &&
            (m_nState.load(std::memory_order_relaxed) & LOCK_HANDED_ON) == 0 &&
            nNow >= m_nTurnEnd.load(std::memory_order_relaxed))
            m_nState.fetch_or(LOCK_TURN_OVER);
        m_Lot.Unlock();
        nState = m_nState.load(std::memory_order_relaxed);
    }
    const bool bFree = m_nOwner.load(std::memory_order_relaxed) == 0;
    const uint32_t nEntries = m_nEntries.load(std::memory_order_relaxed);
    const bool bGone = bFree && Last.bFree && nEntries == Last.nEntries;
    Last.bFree = bFree;
    Last.nEntries = nEntries;
    if (!bFree || (nState & LOCK_HANDED_ON) != 0)
        return false;
    if (!bGone && (nState & LOCK_TURN_OVER) == 0 && m_nTurnOwner.load(std::memory_order_relaxed) != 0)
        return false;
    if (!TryEnterCriticalSection(&m_Section))
        return false;  // taken meanwhile, or fork has it
    TookSection();
    CountEntry();
    m_Lot.Lock();
    if (Me.Spot.nWord.load(std::memory_order_relaxed) == WAIT_HANDED) {
        // Handed the lock meanwhile, and so out of line already.
        BeginTurn(nSelf, nNow);
        m_nState.fetch_and(~LOCK_HANDED_ON);
    } else {
        TakeOutOfLine(Me);
        BeginTurn(nSelf, nNow);
    }
    m_Lot.Unlock();
    return true;
}

// With the guard held: the head Me, which has the section now, leaves the line. The
// next becomes the head; if it sleeps, the owner's leave wakes it, out of the section.
void OptionalCriticalSection::TakeOutOfLine(Waiter& Me)
{
    m_pFirst = Me.pNext;
    m_nInLine.fetch_sub(1, std::memory_order_relaxed);
    if (m_pToWake == &Me) {
        m_pToWake = nullptr;
        m_nState.fetch_and(~LOCK_WAKE_DUE);
    }
    if (!m_pFirst) {
        m_pLast = nullptr;
        m_nState.fetch_and(~LOCK_IN_LINE);
    } else if (GiveRole(*m_pFirst, WAIT_HEAD)) {
        m_pToWake = m_pFirst;
        m_nState.fetch_or(LOCK_WAKE_DUE);
    }
}

// With the guard held: W's new role. WAIT_PARKED stays until W itself has woken and
// cleared it, so that whoever changes the role again knows to wake it. W's spot, if
// it must be woken.
OrnParkSpot* OptionalCriticalSection::GiveRole(Waiter& W, uint32_t nRole)
{
    const uint32_t nParked = W.Spot.nWord.load(std::memory_order_relaxed) & WAIT_PARKED;
    W.Spot.nWord.store(nRole | nParked, std::memory_order_release);
    return nParked ? &W.Spot : nullptr;
}

// The lock was handed to this thread: it takes the section, which nobody else takes
// meanwhile but a thread that was on the fast way in already, or fork.
void OptionalCriticalSection::TakeHandedOn()
{
    bool bTaken = false;
    for (unsigned n = 0; m_bSpin && !bTaken && n < LOCK_HANDED_TRIES; ++n) {
        bTaken = TryEnterCriticalSection(&m_Section) != FALSE;
        if (!bTaken)
            OrnSpinPause();
    }
    if (!bTaken)
        EnterCriticalSection(&m_Section);
    TookSection();
    CountEntry();
    m_Lot.Lock();
    BeginTurn(m_nTurnOwner.load(std::memory_order_relaxed), OrnNowNs());
    m_nState.fetch_and(~LOCK_HANDED_ON);
    m_Lot.Unlock();
}

void OptionalCriticalSection::LeaveWaiting()
{
    uint32_t nState = m_nState.load(std::memory_order_relaxed);
    if (nState & LOCK_WAKE_DUE) {
        m_Lot.Lock();
        Waiter* pToWake = m_pToWake;
        m_pToWake = nullptr;
        m_nState.fetch_and(~LOCK_WAKE_DUE);
        m_Lot.Unlock(pToWake ? &pToWake->Spot : nullptr);
        nState = m_nState.load(std::memory_order_relaxed);
    }
    if ((nState & (LOCK_IN_LINE | LOCK_TURN_OVER | LOCK_HANDED_ON)) == (LOCK_IN_LINE | LOCK_TURN_OVER))
        HandOn();
}

// The turn is over: the lock goes to the head, and the next in line, the head now,
// is woken to be ready when its turn comes.
void OptionalCriticalSection::HandOn()
{
    m_Lot.Lock();
    Waiter* const pHead = m_pFirst;
    if (!pHead || (m_nState.load(std::memory_order_relaxed) & (LOCK_TURN_OVER | LOCK_HANDED_ON)) != LOCK_TURN_OVER) {
        m_Lot.Unlock();
        return;
    }
    m_pFirst = pHead->pNext;
    m_nInLine.fetch_sub(1, std::memory_order_relaxed);
    if (m_pToWake == pHead) {
        m_pToWake = nullptr;
        m_nState.fetch_and(~LOCK_WAKE_DUE);
    }
    BeginTurn(pHead->nThread, OrnNowNs());
    m_nState.fetch_or(LOCK_HANDED_ON);
    OrnParkSpot* const pWakeHanded = GiveRole(*pHead, WAIT_HANDED);
    OrnParkSpot* pWakeNext = nullptr;
    if (m_pFirst) {
        pWakeNext = GiveRole(*m_pFirst, WAIT_HEAD);
    } else {
        m_pLast = nullptr;
        m_nState.fetch_and(~LOCK_IN_LINE);
    }
    m_Lot.Unlock(pWakeHanded, pWakeNext);
}

// Parks Me while its word is nRole, at most nTimeoutNs (below 0: no limit).
void OptionalCriticalSection::Park(Waiter& Me, uint32_t nRole, int64_t nTimeoutNs)
{
    m_Lot.Lock();
    if (Me.Spot.nWord.load(std::memory_order_relaxed) == nRole) {
        Me.Spot.nWord.store(nRole | WAIT_PARKED, std::memory_order_relaxed);
        m_nParks.fetch_add(1, std::memory_order_relaxed);
        m_Lot.Park(Me.Spot, nRole | WAIT_PARKED, nTimeoutNs);
        Me.Spot.nWord.store(Me.Spot.nWord.load(std::memory_order_relaxed) & ~WAIT_PARKED, std::memory_order_relaxed);
    }
    m_Lot.Unlock();
}

// fork took the section from under its waiters, as an owner would, and gave it back
// without a leave: the head is woken to look at it, as after a leave.
void OptionalCriticalSection::AfterForkInParent(void* pContext)
{
    OptionalCriticalSection& Lock = *static_cast<OptionalCriticalSection*>(pContext);
    Lock.m_Lot.Lock();
    OrnParkSpot* pWake = nullptr;
    if (Lock.m_pFirst && (Lock.m_pFirst->Spot.nWord.load(std::memory_order_relaxed) & WAIT_PARKED))
        pWake = &Lock.m_pFirst->Spot;
    Lock.m_Lot.Unlock(pWake);
}

// The waiters of the parent are not in the child, and one of them may have held the
// guard; the section is the child's thread's if it was its own, else free.
void OptionalCriticalSection::AfterForkInChild(void* pContext)
{
    OptionalCriticalSection& Lock = *static_cast<OptionalCriticalSection*>(pContext);
    Lock.m_Lot.Init();
    Lock.m_pFirst = Lock.m_pLast = Lock.m_pToWake = nullptr;
    Lock.m_nState.store(0, std::memory_order_relaxed);
    Lock.m_nInLine.store(0, std::memory_order_relaxed);
    Lock.m_nTurnOwner.store(0, std::memory_order_relaxed);
    if (Lock.m_nOwner.load(std::memory_order_relaxed) != OrnThreadSelf()) {
        Lock.m_nOwner.store(0, std::memory_order_relaxed);
        Lock.m_nDepth = 0;
    }
}

}  // namespace ornlogger
