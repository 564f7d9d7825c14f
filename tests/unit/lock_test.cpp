// The logger's lock with real threads: a critical section as the platform gives it
// (Win32 itself on Windows, our stand-in elsewhere, so both are held to one
// contract), and the logger's way of waiting for it (OptionalCriticalSection). The
// cases are where a lock whose waiters stand in line, spin, park and are handed it
// can go wrong: recursion, waiters that fall asleep and must be woken, a thread that
// enters without pause, many more threads than processors, and one processor.
#include "OptionalCriticalSection.h"
#include "OrnPlatform.h"
#include "ProcessorMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "ChildWait.h"

#include <csignal>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using ornlogger::CriticalSectionGuard;
using ornlogger::OptionalCriticalSection;

// One way to initialise a section: with a spin count (the heap manager's figure on
// Windows), or with none.
struct SectionKind {
    const char* pszName;  // for the failure message
    DWORD nSpinCount;     // 0: InitializeCriticalSection
};

const SectionKind s_aKinds[] = {
    {"spin count", 4000},
    {"no spin count", 0},
};

void InitSection(CRITICAL_SECTION& Section, const SectionKind& Kind)
{
    if (Kind.nSpinCount)
        ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&Section, Kind.nSpinCount));
    else
        InitializeCriticalSection(&Section);
}

// Whether another thread can enter the section right now, without waiting.
bool OtherThreadGetsIn(CRITICAL_SECTION& Section)
{
    return std::async(std::launch::async,
                      [&] {
                          if (!TryEnterCriticalSection(&Section))
                              return false;
                          LeaveCriticalSection(&Section);
                          return true;
                      })
        .get();
}

// Counts the threads inside a section and remembers any overlap.
class Occupancy {
public:
    void Enter()
    {
        if (m_nInside.fetch_add(1) != 0)
            m_bOverlap = true;
        ++m_nPasses;  // plain: only ever touched inside the section
    }

    void Leave() { m_nInside.fetch_sub(1); }

    bool Overlapped() const { return m_bOverlap.load(); }
    long Passes() const { return m_nPasses; }

private:
    std::atomic<int> m_nInside{0};        // threads inside now
    std::atomic<bool> m_bOverlap{false};  // two were inside at once
    long m_nPasses = 0;                   // entries so far
};

TEST(CriticalSection, OwnerEntersAgainAndOthersWaitForTheLastLeave)
{
    for (const SectionKind& Kind : s_aKinds) {
        SCOPED_TRACE(Kind.pszName);
        CRITICAL_SECTION Section;
        InitSection(Section, Kind);
        EXPECT_TRUE(OtherThreadGetsIn(Section));

        // Three entries by two routes, each one a recursion of the first.
        EnterCriticalSection(&Section);
        EXPECT_TRUE(TryEnterCriticalSection(&Section));
        EnterCriticalSection(&Section);
        for (int nLeft = 3; nLeft > 0; --nLeft) {
            EXPECT_FALSE(OtherThreadGetsIn(Section)) << nLeft << " entries left";
            LeaveCriticalSection(&Section);
        }
        EXPECT_TRUE(OtherThreadGetsIn(Section));

        // A waiter that blocks gets in only after the owner's last Leave.
        EnterCriticalSection(&Section);
        EnterCriticalSection(&Section);
        std::atomic<bool> bIn(false);
        std::thread Waiter([&] {
            EnterCriticalSection(&Section);
            bIn = true;
            LeaveCriticalSection(&Section);
        });
        LeaveCriticalSection(&Section);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(bIn.load()) << "the waiter got in while the owner still held the section";
        LeaveCriticalSection(&Section);
        Waiter.join();
        EXPECT_TRUE(bIn.load());
        DeleteCriticalSection(&Section);
    }
}

TEST(OptionalCriticalSection, OwnerEntersAgainAndWaitersGetInOnlyAfterTheLastLeave)
{
    // Waiters of every kind at once: a head that spins and then parks, ones parked
    // behind it, and, past the owner's turn, a head that finds the turn over. None
    // may get in before the owner's last Leave, the owner's own entries never wait,
    // and each waiter gets in once.
    constexpr int LOCK_WAITERS = 6;
    OptionalCriticalSection Lock(true);
    Occupancy Inside;
    Lock.Enter();
    Lock.Enter();
    std::atomic<int> nStarted(0), nIn(0);
    std::vector<std::thread> vWaiters;
    for (int t = 0; t < LOCK_WAITERS; ++t) {
        vWaiters.emplace_back([&] {
            ++nStarted;
            CriticalSectionGuard Guard(Lock);
            Inside.Enter();
            ++nIn;
            Inside.Leave();
        });
    }
    while (nStarted.load() < LOCK_WAITERS)
        std::this_thread::yield();
    // Past the owner's turn and the head's spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Lock.Enter();  // a third entry while others wait, the turn over
    Lock.Leave();
    Lock.Leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(nIn.load(), 0) << "a waiter got in while the owner still held the lock";
    Lock.Leave();
    for (std::thread& Waiter : vWaiters)
        Waiter.join();
    EXPECT_EQ(nIn.load(), LOCK_WAITERS);
    EXPECT_FALSE(Inside.Overlapped());
}

TEST(OptionalCriticalSection, SleepingWaitersAreAllWoken)
{
    // The owner holds the lock far longer than the head spins, so every waiter
    // parks; then each waiter holds it a while itself, so that the others keep
    // sleeping and waking while it passes from one to the next.
    OptionalCriticalSection Lock(true);
    Occupancy Inside;
    constexpr int LOCK_WAITERS = 12;
    constexpr int LOCK_ROUNDS = 6;
    Lock.Enter();
    std::atomic<int> nStarted(0);
    std::vector<std::thread> vThreads;
    for (int t = 0; t < LOCK_WAITERS; ++t) {
        vThreads.emplace_back([&] {
            ++nStarted;
            for (int r = 0; r < LOCK_ROUNDS; ++r) {
                CriticalSectionGuard Guard(Lock);
                Inside.Enter();
                if (r < 2)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                Inside.Leave();
            }
        });
    }
    while (nStarted.load() < LOCK_WAITERS)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Inside.Passes(), 0);
    Lock.Leave();
    for (std::thread& Thread : vThreads)
        Thread.join();
    EXPECT_FALSE(Inside.Overlapped());
    EXPECT_EQ(Inside.Passes(), long(LOCK_WAITERS) * LOCK_ROUNDS);
}

TEST(OptionalCriticalSection, AThreadThatEntersWithoutPauseShutsNobodyOut)
{
    // One thread enters and leaves in a tight loop, the way a thread that logs
    // without pause does, and so keeps the lock nearly all the time; others that
    // want it once must each get it all the same.
    constexpr int LOCK_LATECOMERS = 4;
    OptionalCriticalSection Lock(true);
    std::atomic<bool> bStop(false);
    std::atomic<long> nHogPasses(0);
    std::thread Hog([&] {
        while (!bStop.load(std::memory_order_relaxed)) {
            CriticalSectionGuard Guard(Lock);
            nHogPasses.fetch_add(1, std::memory_order_relaxed);
        }
    });
    while (nHogPasses.load() == 0)
        std::this_thread::yield();
    std::vector<std::future<void>> vLatecomers;
    for (int t = 0; t < LOCK_LATECOMERS; ++t)
        vLatecomers.push_back(std::async(std::launch::async, [&] { CriticalSectionGuard Guard(Lock); }));
    int nIn = 0;
    for (std::future<void>& Latecomer : vLatecomers)
        nIn += Latecomer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    bStop = true;
    Hog.join();
    EXPECT_EQ(nIn, LOCK_LATECOMERS) << "a thread never got the lock from one that enters without pause";
}

TEST(OptionalCriticalSection, ManyMoreThreadsThanProcessors)
{
    const unsigned nProcessors = std::max(1u, std::thread::hardware_concurrency());
    const int nThreads = static_cast<int>(std::min(64u, 4 * nProcessors));
    constexpr int LOCK_PASSES = 400;
    OptionalCriticalSection Lock(true);
    Occupancy Inside;
    std::vector<std::thread> vThreads;
    std::atomic<bool> bGo(false);
    for (int t = 0; t < nThreads; ++t) {
        vThreads.emplace_back([&, t] {
            while (!bGo.load())
                std::this_thread::yield();
            for (int i = 0; i < LOCK_PASSES; ++i) {
                CriticalSectionGuard Guard(Lock);
                Inside.Enter();
                if (i % 7 == 0) {
                    CriticalSectionGuard Again(Lock);  // recursion under contention
                }
                // Now and then a pass that yields inside, so that the owner is often
                // off its processor while others wait.
                if (i % 50 == t % 50)
                    std::this_thread::yield();
                Inside.Leave();
            }
        });
    }
    bGo = true;
    for (std::thread& Thread : vThreads)
        Thread.join();
    EXPECT_FALSE(Inside.Overlapped());
    EXPECT_EQ(Inside.Passes(), long(nThreads) * LOCK_PASSES) << nThreads << " threads";
}

TEST(OptionalCriticalSection, WaitersGetTheLockInTheOrderTheyCame)
{
    // The owner holds the lock while waiters come one by one, each once the one
    // before it stands in line; then it leaves. Only the first in line may take the
    // lock, and a thread that comes while others wait goes to the back: they get in
    // as they came, whether a turn is over at once or not, with a head that spins
    // and with one that sleeps.
    constexpr int LOCK_WAITERS = 6;
    const struct {
        int nProcessors;  // in the mask while the lock is made and used
        bool bNoTurn;     // a turn of nothing, or the logger's
    } aCases[] = {{1, true}, {1, false}, {2, true}, {2, false}};
    for (const auto& Case : aCases) {
        SCOPED_TRACE(testing::Message() << Case.nProcessors << " processors, "
                                        << (Case.bNoTurn ? "no turn" : "the logger's turn"));
        Processors Mask(Case.nProcessors);
        if (!Mask.Pinned()) {
            ASSERT_GT(Case.nProcessors, 1) << "the mask could not be set to one processor";
            continue;
        }
        std::unique_ptr<OptionalCriticalSection> pLock(Case.bNoTurn ? new OptionalCriticalSection(true, 0)
                                                                    : new OptionalCriticalSection(true));
        pLock->Enter();
        std::vector<int> vOrder;  // written with the lock held
        std::vector<std::thread> vWaiters;
        for (int w = 0; w < LOCK_WAITERS; ++w) {
            vWaiters.emplace_back([&, w] {
                CriticalSectionGuard Guard(*pLock);
                vOrder.push_back(w);
            });
            while (pLock->Waiters() < static_cast<uint32_t>(w + 1))
                std::this_thread::yield();
        }
        pLock->Leave();
        for (std::thread& Waiter : vWaiters)
            Waiter.join();
        std::vector<int> vCame(LOCK_WAITERS);
        for (int w = 0; w < LOCK_WAITERS; ++w)
            vCame[static_cast<size_t>(w)] = w;
        EXPECT_EQ(vOrder, vCame);
        EXPECT_EQ(pLock->Waiters(), 0u);
    }
}

TEST(OptionalCriticalSection, AnOwnerPastItsTurnGetsBackInOnlyAfterTheHead)
{
    // With a turn of nothing the turn is over as soon as a waiter stands in line: the
    // owner's leave hands the lock to it, and the owner, though it runs already and
    // enters again at once, waits for its turn behind it.
    for (int nProcessors : {1, 2}) {
        SCOPED_TRACE(testing::Message() << nProcessors << " processors");
        Processors Mask(nProcessors);
        if (!Mask.Pinned()) {
            ASSERT_GT(nProcessors, 1) << "the mask could not be set to one processor";
            continue;
        }
        OptionalCriticalSection Lock(true, 0);
        std::vector<std::string> vOrder;  // written with the lock held
        Lock.Enter();
        std::thread Head([&] {
            CriticalSectionGuard Guard(Lock);
            vOrder.push_back("head");
        });
        while (Lock.Waiters() == 0)
            std::this_thread::yield();
        // Time for the head to look at the lock and find the turn over.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Lock.Leave();
        Lock.Enter();
        vOrder.push_back("owner");
        Lock.Leave();
        Head.join();
        EXPECT_EQ(vOrder, (std::vector<std::string>{"head", "owner"})) << "the owner kept the lock past its turn";
    }
}

TEST(OptionalCriticalSection, NoWaiterProbesWhereOneProcessorIsAllThereIs)
{
    // A waiter that spins on one processor keeps the owner from running. The lock
    // counts the processors of the affinity mask when it is made; with one, waiters
    // must park without spinning. With two, the head spins: the count is worth
    // something.
    const struct {
        int nProcessors;     // in the mask while the lock is made and used
        bool bSpinExpected;  // whether the head spins
    } aCases[] = {{1, false}, {2, true}};
    for (const auto& Case : aCases) {
        SCOPED_TRACE(testing::Message() << Case.nProcessors << " processors");
        Processors Mask(Case.nProcessors);
        if (!Mask.Pinned()) {
            ASSERT_GT(Case.nProcessors, 1) << "the mask could not be set to one processor";
            continue;  // a machine with one processor has no second case
        }
        std::unique_ptr<OptionalCriticalSection> pLock(new OptionalCriticalSection(true));
        constexpr int LOCK_WAITERS = 4;
        pLock->Enter();
        std::atomic<int> nStarted(0);
        std::vector<std::thread> vWaiters;
        for (int t = 0; t < LOCK_WAITERS; ++t) {
            vWaiters.emplace_back([&] {
                ++nStarted;
                CriticalSectionGuard Guard(*pLock);
            });
        }
        while (nStarted.load() < LOCK_WAITERS)
            std::this_thread::yield();
        // Long enough for every waiter to arrive and, on one processor, sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pLock->Leave();
        for (std::thread& Waiter : vWaiters)
            Waiter.join();
        if (Case.bSpinExpected)
            EXPECT_GT(pLock->SpinningWaits(), 0u);
        else
            EXPECT_EQ(pLock->SpinningWaits(), 0u);
    }
}

#ifndef _WIN32
TEST(OptionalCriticalSection, ForkGivesTheLockBackToASleeperAsALeaveDoes)
{
    // fork's prepare handler takes the sections oldest first. While it waits for a
    // younger one, which another thread holds, the lock is fork's, and a waiter on
    // one processor falls asleep on it; the release in the parent must wake it, as
    // a leave would. The turn is an hour, so a head that cannot spin parks until
    // something wakes it, and one that nothing wakes sleeps through the test. A
    // round in which the waiter did not run while fork held the lock shows nothing
    // and is run again.
    constexpr int64_t LOCK_HOUR_NS = 3600LL * 1000000000;
    constexpr int LOCK_ROUNDS = 5;
    Processors Mask(1);
    ASSERT_TRUE(Mask.Pinned()) << "the mask could not be set to one processor";
    bool bSlept = false;
    bool bWoken = false;
    for (int nRound = 0; nRound < LOCK_ROUNDS && !bSlept; ++nRound) {
        OptionalCriticalSection Lock(true, LOCK_HOUR_NS);
        CRITICAL_SECTION Younger;
        InitializeCriticalSection(&Younger);
        std::atomic<bool> bStop(false);
        std::atomic<long> nPasses(0);
        std::thread Waiter([&] {
            while (!bStop.load()) {
                CriticalSectionGuard Guard(Lock);
                nPasses.fetch_add(1);
            }
        });
        std::atomic<bool> bHeld(false);
        std::thread Holder([&] {
            EnterCriticalSection(&Younger);
            bHeld = true;
            while (Lock.Parks() == 0 && !bStop.load())
                std::this_thread::yield();
            LeaveCriticalSection(&Younger);
        });
        while (!bHeld.load() || nPasses.load() == 0)
            std::this_thread::yield();
        const pid_t nChild = fork();
        if (nChild == 0)
            _exit(0);
        EXPECT_GT(nChild, 0);
        int nStatus = 0;
        if (nChild > 0)
            waitpid(nChild, &nStatus, 0);
        bSlept = Lock.Parks() > 0;
        const long nAtFork = nPasses.load();
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (nPasses.load() == nAtFork && std::chrono::steady_clock::now() < tEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bWoken = nPasses.load() != nAtFork;
        bStop = true;
        if (!bWoken) {
            // The leave that lets a sleeper go, so that the waiter ends.
            Lock.Enter();
            Lock.Leave();
        }
        Holder.join();
        Waiter.join();
        DeleteCriticalSection(&Younger);
    }
    ASSERT_TRUE(bSlept) << "in " << LOCK_ROUNDS << " rounds the waiter never slept on the lock while fork held it";
    EXPECT_TRUE(bWoken) << "the waiter slept on after fork gave the lock back";
}

// Runs threads that enter and leave the lock without pause while this thread forks
// children that take the lock themselves and another thread cancels the workers at
// any point of their waits; in the process that calls it, which exits with the result.
// 0 when every thread got in and out, the children too, and the lock is free and
// empty of waiters afterwards.
enum StressFault {
    STRESS_OK = 0,
    STRESS_OVERLAP = 10,   // two threads had the lock at once
    STRESS_CHILD = 11,     // a child did not take and give back the lock, or hung
    STRESS_LEFTOVER = 12,  // waiters counted in line at the end
    STRESS_NOTHING = 13,   // no passes, forks or cancels: the case showed nothing
    STRESS_SETUP = 14
};

int RunStress(OptionalCriticalSection& Lock, double nSeconds)
{
    constexpr int STRESS_WORKERS = 8;
    struct Shared {
        OptionalCriticalSection* pLock;
        Occupancy Inside;
        std::atomic<bool> bStop{false};
        std::atomic<long> nPasses{0};
    } S;
    S.pLock = &Lock;
    // Cancellation is on, deferred: a cancel acts at pthread_testcancel, outside the
    // lock, unless the waiting has a cancellation point of its own.
    auto Work = [](void* p) -> void* {
        Shared& S = *static_cast<Shared*>(p);
        for (long n = 0; !S.bStop.load(std::memory_order_relaxed); ++n) {
            S.pLock->Enter();
            S.Inside.Enter();
            if (n % 16 == 0) {
                S.pLock->Enter();  // again, while others wait
                S.pLock->Leave();
            }
            S.Inside.Leave();
            S.pLock->Leave();
            S.nPasses.fetch_add(1, std::memory_order_relaxed);
            pthread_testcancel();
        }
        return nullptr;
    };
    pthread_t aWorkers[STRESS_WORKERS];
    for (pthread_t& Worker : aWorkers)
        if (pthread_create(&Worker, nullptr, Work, &S) != 0)
            return STRESS_SETUP;
    std::atomic<long> nCancels(0);
    std::thread Canceller([&] {
        for (unsigned n = 0; !S.bStop.load(); ++n) {
            std::this_thread::sleep_for(std::chrono::microseconds(700));
            pthread_t& Worker = aWorkers[n % STRESS_WORKERS];
            pthread_cancel(Worker);
            pthread_join(Worker, nullptr);
            ++nCancels;
            if (pthread_create(&Worker, nullptr, Work, &S) != 0)
                abort();
        }
    });
    int nResult = STRESS_OK;
    long nForks = 0;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(nSeconds);
    while (nResult == STRESS_OK && std::chrono::steady_clock::now() < tEnd) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const pid_t nChild = fork();
        if (nChild == 0) {
            for (int i = 0; i < 20; ++i) {
                Lock.Enter();
                Lock.Leave();
            }
            _exit(Lock.Waiters() == 0 ? 0 : 1);
        }
        if (nChild < 0 || WaitUpTo(nChild, 10) != 0)
            nResult = STRESS_CHILD;
        ++nForks;
    }
    S.bStop = true;
    Canceller.join();
    for (pthread_t& Worker : aWorkers)
        pthread_join(Worker, nullptr);
    if (nResult != STRESS_OK)
        return nResult;
    if (S.Inside.Overlapped())
        return STRESS_OVERLAP;
    Lock.Enter();
    Lock.Leave();
    if (Lock.Waiters() != 0)
        return STRESS_LEFTOVER;
    return S.nPasses.load() > 0 && nForks > 0 && nCancels.load() > 0 ? STRESS_OK : STRESS_NOTHING;
}

TEST(OptionalCriticalSection, NoWaiterIsLostAmongForksAndCancels)
{
    // Turns of nothing hand the lock on at nearly every leave, the logger's turns
    // now and then; on one processor the head sleeps, elsewhere it spins. Each case
    // runs in a child process of its own: a waiter that nobody wakes hangs it, and
    // shows here as a time-out.
    const struct {
        int nProcessors;  // in the mask while the lock is made and used
        bool bNoTurn;     // a turn of nothing, or the logger's
    } aCases[] = {{1, true}, {1, false}, {4, true}, {4, false}};
    for (const auto& Case : aCases) {
        SCOPED_TRACE(testing::Message() << Case.nProcessors << " processors, "
                                        << (Case.bNoTurn ? "no turn" : "the logger's turn"));
        const pid_t nChild = fork();
        ASSERT_GE(nChild, 0);
        if (nChild == 0) {
            Processors Mask(Case.nProcessors);
            if (!Mask.Pinned())
                _exit(Case.nProcessors > 1 ? STRESS_OK : STRESS_SETUP);
            std::unique_ptr<OptionalCriticalSection> pLock(Case.bNoTurn ? new OptionalCriticalSection(true, 0)
                                                                        : new OptionalCriticalSection(true));
            _exit(RunStress(*pLock, 1.0));
        }
        const int nStatus = WaitUpTo(nChild, 60);
        EXPECT_EQ(nStatus, 0) << "-1: it hung, a waiter never woken; else see StressFault, as exit status << 8";
    }
}
#endif

}  // namespace
