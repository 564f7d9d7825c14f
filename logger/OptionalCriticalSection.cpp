#include "OptionalCriticalSection.h"

namespace ornlogger {

namespace {

// How a thread waits for the logger's lock, on every platform. The lock itself is the
// platform's (a Win32 critical section, or the stand-in over a plain pthread mutex);
// none of the standard locks waits well for a logger alone. One write(2) per line
// under each, 15 processors, processor time per line with 4 and with 64 threads
// against one thread's (bench/logging_bench.cpp, a busy machine):
//   std::mutex                 4.5 and 1.3 times; 4 threads write 0.47 times the
//                              lines of one, and at 64 one thread writes nearly all
//   glibc's adaptive mutex     3.9 and 1.4 times; 4 threads 0.62 times the lines
//   a hand-written futex lock  2.8 and 4.7 times; up to 3 waiters spin, the others
//                              sleep on the futex word, promised the lock at 8 ms
//   the waiting below          1.1 and 1.3 times; 4 threads 0.95 times the lines
// On 2 processors std::mutex 2.0 and 4.8, the adaptive mutex 2.1 and 2.9, the
// waiting below 1.1 and 1.1 times. With 48 threads on one processor the worst call
// took 0.6 s under a plain mutex, 2.6 s under that futex lock, 0.3 s with the waiting
// below. Under Wine a plain critical section costs 6.8 and 22 times, and its worst
// call on one processor 2.5 s; with the waiting below 1.0 and 1.7 times, 0.4 s.
//
// A line holds the lock for about one write to the file, a microsecond or so, and
// waking a sleeping thread costs its waker several times that. So:
// - One waiter at a time probes the lock, where another processor can run its owner
//   (on one processor the owner cannot run while a waiter spins): it looks at the
//   owner field every LOCK_PROBE_EVERY pauses, for LOCK_PROBE_NS, and takes the lock
//   when it looks free. Looks leave the owner's cache line shared, so the owner
//   writes on at its own pace; and an owner that writes line after line mostly keeps
//   the lock, with its file's data warm on its processor.
// - The prober then polls the lock after short sleeps, still the one prober, until
//   its promise is due. While it is there, a thread that leaves the lock wakes
//   nobody.
// - The other waiters sleep, each for a nap of about LOCK_NAP_NS, spread so that
//   those who began together do not wake together. One that leaves the lock wakes
//   one sleeper when nobody probes and no sleeper is on its way already.
// - A waiter that has waited LOCK_STARVED_NS is promised the lock, one waiter at a
//   time: the others leave it alone until the promised one has it. It probes, where
//   that is any use, and then waits in EnterCriticalSection, which the owner's leave
//   ends. So a thread that logs without pause cannot shut the others out for longer.
constexpr uint32_t LOCK_MAX_PROBERS = 1;
constexpr int64_t LOCK_PROBE_NS = 20000;
constexpr unsigned LOCK_PROBE_EVERY = 64;
constexpr int64_t LOCK_NAP_NS = 10000000;
constexpr int64_t LOCK_STARVED_NS = 20000000;

// nNs spread over a half to one and a half times itself, from the clock and the
// address of the caller's stack, which differ between threads.
int64_t Jittered(int64_t nNs)
{
    const int nOnTheStack = 0;
    uint64_t n =
        static_cast<uint64_t>(OrnNowNs()) ^ (reinterpret_cast<uintptr_t>(&nOnTheStack) * 0x9E3779B97F4A7C15ull);
    n ^= n >> 29;
    n *= 0xBF58476D1CE4E5B9ull;
    n ^= n >> 32;
    return nNs / 2 + static_cast<int64_t>(n % static_cast<uint64_t>(nNs));
}

}  // namespace

OptionalCriticalSection::OptionalCriticalSection(bool bEnabled)
    : OptionalCriticalSection(bEnabled, LOCK_NAP_NS, LOCK_STARVED_NS)
{}

OptionalCriticalSection::OptionalCriticalSection(bool bEnabled, int64_t nNapNs, int64_t nStarvedNs)
    : m_bEnabled(bEnabled),
      m_nNapNs(nNapNs),
      m_nStarvedNs(nStarvedNs)
{
    m_ForkHook.pfnParent = AfterForkInParent;
    m_ForkHook.pfnChild = AfterForkInChild;
    m_ForkHook.pContext = this;
    if (!m_bEnabled)
        return;
    InitializeCriticalSection(&m_Section);
    m_Room.Init();
    m_nMaxProbers = OrnProcessorCount() > 1 ? LOCK_MAX_PROBERS : 0;
    OrnAddForkHook(&m_ForkHook);
}

OptionalCriticalSection::~OptionalCriticalSection()
{
    if (!m_bEnabled)
        return;
    OrnRemoveForkHook(&m_ForkHook);
    m_Room.Delete();
    DeleteCriticalSection(&m_Section);
}

void OptionalCriticalSection::EnterWaiting()
{
    // The owner enters again whatever the others wait for.
    if (OrnOwnsCriticalSection(&m_Section)) {
        TryEnterCriticalSection(&m_Section);
        return;
    }
    const int64_t nStart = OrnNowNs();
    for (;;) {
        if (m_nMaxProbers != 0) {
            if (m_nProbers.fetch_add(1) < m_nMaxProbers) {
                m_nProbingWaits.fetch_add(1, std::memory_order_relaxed);
                bool bTaken = Probe(false);
                while (!bTaken && OrnNowNs() - nStart < m_nStarvedNs) {
                    OrnShortSleep();
                    bTaken = TryTake();
                }
                m_nProbers.fetch_sub(1);
                if (bTaken)
                    return;
            } else {
                m_nProbers.fetch_sub(1);
            }
        }
        uint32_t nNobody = 0;
        if (OrnNowNs() - nStart >= m_nStarvedNs && m_nPromised.compare_exchange_strong(nNobody, 1)) {
            if (m_nMaxProbers == 0 || !Probe(true))
                EnterCriticalSection(&m_Section);
            m_nPromised.store(0);
            return;
        }
        // Counted among the sleepers before the last try, so that a thread that
        // leaves after it sees someone to wake. A wake lost to a processor that
        // orders these more weakly than x86 costs a nap, no more.
        m_Room.Enter();
        m_nSleepers.fetch_add(1);
        const bool bTaken = TryTake();
        if (!bTaken) {
            m_nNaps.fetch_add(1, std::memory_order_relaxed);
            m_Room.Sleep(Jittered(m_nNapNs));
            m_nWaking.store(0, std::memory_order_relaxed);
        }
        m_nSleepers.fetch_sub(1);
        m_Room.Leave();
        if (bTaken || TryTake())
            return;
    }
}

// Probes for LOCK_PROBE_NS; true when the caller took the section. The promised
// waiter takes it in spite of its own promise.
bool OptionalCriticalSection::Probe(bool bPromised)
{
    const int64_t nStart = OrnNowNs();
    for (unsigned n = 1;; ++n) {
        OrnSpinPause();
        if (n % LOCK_PROBE_EVERY != 0)
            continue;
        if (OrnCriticalSectionLooksFree(&m_Section) && (bPromised ? TryEnterCriticalSection(&m_Section) : TryTake()))
            return true;
        if (OrnNowNs() - nStart >= LOCK_PROBE_NS)
            return false;
    }
}

void OptionalCriticalSection::WakeSleeper()
{
    // A prober takes the section sooner than a sleeper could wake, a promised waiter
    // is on its way already, and so is a sleeper woken before.
    if (m_nProbers.load() != 0 || m_nPromised.load() != 0 || m_nWaking.load(std::memory_order_relaxed) != 0 ||
        m_nWaking.exchange(1) != 0)
        return;
    m_Room.Enter();
    const bool bWoken = m_Room.WakeOne();
    m_Room.Leave();
    if (!bWoken)
        m_nWaking.store(0);
}

// fork took the section from under its waiters, as an owner would; its release
// in the parent wakes one of them as a leave does.
void OptionalCriticalSection::AfterForkInParent(void* pContext)
{
    OptionalCriticalSection& Lock = *static_cast<OptionalCriticalSection*>(pContext);
    if (Lock.m_nSleepers.load(std::memory_order_relaxed) != 0)
        Lock.WakeSleeper();
}

// The waiters of the parent are not in the child; one of them may have held the
// wait room's lock.
void OptionalCriticalSection::AfterForkInChild(void* pContext)
{
    OptionalCriticalSection& Lock = *static_cast<OptionalCriticalSection*>(pContext);
    Lock.m_nProbers.store(0, std::memory_order_relaxed);
    Lock.m_nSleepers.store(0, std::memory_order_relaxed);
    Lock.m_nWaking.store(0, std::memory_order_relaxed);
    Lock.m_nPromised.store(0, std::memory_order_relaxed);
    Lock.m_Room.Init();
}

}  // namespace ornlogger
