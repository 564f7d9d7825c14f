// The logger's lock with real threads: a critical section as the platform gives it
// (Win32 itself on Windows, our stand-in elsewhere, so both are held to one
// contract), entered the way the logger enters it. The cases are where a lock that
// spins before it sleeps can go wrong: recursion, waiters that fall asleep and must
// be woken, and many more threads than processors.
#include "OptionalCriticalSection.h"
#include "OrnPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using ornlogger::CriticalSectionGuard;
using ornlogger::OptionalCriticalSection;

// One way to initialise a section: with the logger's spin count, or with none, so
// that a waiter sleeps at once.
struct SectionKind {
    const char* pszName;  // for the failure message
    DWORD nSpinCount;     // 0: InitializeCriticalSection
};

const SectionKind s_aKinds[] = {
    {"spin count", OptionalCriticalSection::LOCK_SPIN_COUNT},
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
        LONG volatile nProbers = 0;  // for OrnEnterCriticalSection
        InitSection(Section, Kind);
        EXPECT_TRUE(OtherThreadGetsIn(Section));

        // Three entries by three routes, each one a recursion of the first.
        EnterCriticalSection(&Section);
        EXPECT_TRUE(TryEnterCriticalSection(&Section));
        OrnEnterCriticalSection(&Section, &nProbers);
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
            OrnEnterCriticalSection(&Section, &nProbers);
            bIn = true;
            LeaveCriticalSection(&Section);
        });
        LeaveCriticalSection(&Section);
        // Long enough for the waiter to spin out and fall asleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(bIn.load()) << "the waiter got in while the owner still held the section";
        LeaveCriticalSection(&Section);
        Waiter.join();
        EXPECT_TRUE(bIn.load());
        DeleteCriticalSection(&Section);
    }
}

TEST(CriticalSection, SleepingWaitersAreAllWoken)
{
    for (const SectionKind& Kind : s_aKinds) {
        SCOPED_TRACE(Kind.pszName);
        CRITICAL_SECTION Section;
        LONG volatile nProbers = 0;  // for OrnEnterCriticalSection
        InitSection(Section, Kind);
        Occupancy Inside;
        constexpr int LOCK_WAITERS = 12;
        constexpr int LOCK_ROUNDS = 6;

        // The owner holds the section far longer than any spin, so every waiter
        // sleeps; then each waiter holds it a while itself, so that the others keep
        // sleeping and waking while it passes from one to the next.
        EnterCriticalSection(&Section);
        std::atomic<int> nStarted(0);
        std::vector<std::thread> vThreads;
        for (int t = 0; t < LOCK_WAITERS; ++t) {
            vThreads.emplace_back([&] {
                ++nStarted;
                for (int r = 0; r < LOCK_ROUNDS; ++r) {
                    OrnEnterCriticalSection(&Section, &nProbers);
                    Inside.Enter();
                    if (r < 2)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    Inside.Leave();
                    LeaveCriticalSection(&Section);
                }
            });
        }
        while (nStarted.load() < LOCK_WAITERS)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(Inside.Passes(), 0);
        LeaveCriticalSection(&Section);
        for (std::thread& Thread : vThreads)
            Thread.join();
        EXPECT_FALSE(Inside.Overlapped());
        EXPECT_EQ(Inside.Passes(), long(LOCK_WAITERS) * LOCK_ROUNDS);
        DeleteCriticalSection(&Section);
    }
}

TEST(CriticalSection, ManyMoreThreadsThanProcessors)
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

}  // namespace
