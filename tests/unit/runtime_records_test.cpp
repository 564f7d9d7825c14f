// The C++ run-time's thread records as the shared library keeps them
// (platform/OrnRuntime.cpp), linked into this program with the same wrapped calls,
// where they serve every exception of the program: the run-time of the shared
// C++ library calls them in place of its own natively, the static one on
// Windows. Real threads throw and catch: more of them at once than there are
// records, one after another far more than there are, exceptions nested and
// rethrown, an exception handed to another thread, and a forked child.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr int RUNTIME_RECORDS = 64;  // the records of OrnRuntime.cpp

// What the threads throw: which thread threw it.
struct Thrown {
    int nThread;
};

// Threads that stay inside a catch until as many are there as can be, counting
// how many were inside at once.
class InsideCatch {
public:
    explicit InsideCatch(int nThreads)
        : m_nThreads(nThreads)
    {}

    // Called in the catch: waits until RUNTIME_RECORDS threads are inside, or all
    // that are left, or the deadline is past. False when the deadline was.
    bool EnterAndWait()
    {
        std::unique_lock<std::mutex> Lock(m_Mutex);
        ++m_nInside;
        m_nMostInside = std::max(m_nMostInside, m_nInside);
        m_Changed.notify_all();
        const bool bMet = m_Changed.wait_until(Lock, m_tDeadline, [this] {
            return m_nInside >= RUNTIME_RECORDS || m_nInside + m_nDone >= m_nThreads || m_bLetGo;
        });
        m_bLetGo = true;  // the threads inside now all go
        return bMet;
    }

    void Leave()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        --m_nInside;
        ++m_nDone;
        if (m_nInside == 0)
            m_bLetGo = false;
        m_Changed.notify_all();
    }

    int MostInside()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_nMostInside;
    }

private:
    const int m_nThreads;
    const std::chrono::steady_clock::time_point m_tDeadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_nInside = 0;      // threads inside the catch now
    int m_nDone = 0;        // threads that left it
    int m_nMostInside = 0;  // the most that were inside at once
    bool m_bLetGo = false;  // the threads inside go on
};

// Waits until nEnded reaches nCount; ends the program, failed, after 10 s.
void AwaitEnded(const std::atomic<int>& nEnded, int nCount)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (nEnded.load() < nCount && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (nEnded.load() < nCount) {
        std::fprintf(stderr, "runtime_records_test: %d of %d threads ended; the others wait for a record\n",
                     nEnded.load(), nCount);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

// The question an ostream's sentry asks under unitbuf, deprecated since C++17.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
bool ExceptionOnItsWay()
{
    return std::uncaught_exception();
}
#pragma GCC diagnostic pop

// Runs pfnBody on each of nThreads threads, all at once or one after another. A
// thread that has not ended after 10 s waits for a record that never comes back,
// as every thread after it would: the program ends there, failed.
template <typename Body>
void OnThreads(int nThreads, bool bAtOnce, Body pfnBody)
{
    std::atomic<int> nEnded(0);
    std::vector<std::thread> vThreads;
    for (int t = 0; t < nThreads; ++t) {
        vThreads.emplace_back([&, t] {
            pfnBody(t);
            ++nEnded;
        });
        if (!bAtOnce)
            AwaitEnded(nEnded, t + 1);
    }
    AwaitEnded(nEnded, nThreads);
    for (std::thread& Thread : vThreads)
        Thread.join();
}

TEST(RuntimeRecords, MoreThreadsThanRecordsInsideACatchAtOnce)
{
    // Each thread holds its record from the throw to the end of its catch; the
    // threads past the records wait for one, and every thread still finds its own
    // exception in its catch.
    constexpr int RUNTIME_THREADS = 3 * RUNTIME_RECORDS + 7;
    InsideCatch Inside(RUNTIME_THREADS);
    std::atomic<int> nOwnException(0);
    std::atomic<int> nMetDeadline(0);
    OnThreads(RUNTIME_THREADS, true, [&](int t) {
        try {
            throw Thrown{t};
        } catch (const Thrown& Caught) {
            if (!Inside.EnterAndWait())
                ++nMetDeadline;
            if (Caught.nThread == t && std::uncaught_exceptions() == 0)
                ++nOwnException;
            Inside.Leave();
        }
    });
    EXPECT_EQ(nMetDeadline.load(), 0);
    EXPECT_EQ(nOwnException.load(), RUNTIME_THREADS);
    EXPECT_EQ(Inside.MostInside(), RUNTIME_RECORDS);
}

TEST(RuntimeRecords, ARecordComesBackWhenItsThreadIsDone)
{
    // Far more threads than records, one after another: each throws once, or only
    // asks whether an exception is on its way, which takes no record. Afterwards
    // all the records are there to be held at once.
    constexpr int RUNTIME_THREADS = 8 * RUNTIME_RECORDS;
    std::atomic<int> nRight(0);
    OnThreads(RUNTIME_THREADS, false, [&](int t) {
        if (t % 2 == 0) {
            nRight += std::uncaught_exceptions() == 0 && !ExceptionOnItsWay();
            return;
        }
        try {
            throw Thrown{t};
        } catch (const Thrown& Caught) {
            nRight += Caught.nThread == t;
        }
    });
    EXPECT_EQ(nRight.load(), RUNTIME_THREADS);
    InsideCatch Inside(RUNTIME_RECORDS);
    OnThreads(RUNTIME_RECORDS, true, [&](int t) {
        try {
            throw Thrown{t};
        } catch (const Thrown&) {
            Inside.EnterAndWait();
            Inside.Leave();
        }
    });
    EXPECT_EQ(Inside.MostInside(), RUNTIME_RECORDS);
}

// Sees, in its destructor, how many exceptions are on their way.
struct Witness {
    int* pnSeen;
    ~Witness() { *pnSeen = std::uncaught_exceptions(); }
};

TEST(RuntimeRecords, ExceptionsNestedRethrownAndHandedToAnotherThread)
{
    // The record stays while an outer exception is still being handled, counts the
    // exceptions on their way through a destructor, and an exception caught in one
    // thread is rethrown and caught in another.
    int nInUnwinding = -1;
    int nInInner = -1;
    int nInner = 0;
    int nRethrown = 0;
    std::exception_ptr pCaught;
    try {
        try {
            Witness Seen{&nInUnwinding};
            throw Thrown{1};
        } catch (const Thrown&) {
            try {
                throw Thrown{2};
            } catch (const Thrown& Inner) {
                nInner = Inner.nThread;
                nInInner = std::uncaught_exceptions();
            }
            pCaught = std::current_exception();
            throw;
        }
    } catch (const Thrown& Outer) {
        nRethrown = Outer.nThread;
    }
    EXPECT_EQ(nInUnwinding, 1);
    EXPECT_EQ(nInInner, 0);
    EXPECT_EQ(nInner, 2);
    EXPECT_EQ(nRethrown, 1);
    EXPECT_EQ(std::uncaught_exceptions(), 0);
    int nInOther = 0;
    std::thread Other([&] {
        try {
            std::rethrow_exception(pCaught);
        } catch (const Thrown& Caught) {
            nInOther = Caught.nThread;
        }
    });
    Other.join();
    EXPECT_EQ(nInOther, 1);
}

#ifndef _WIN32
TEST(RuntimeRecords, AForkedChildHasTheRecordsOfTheThreadsNotInIt)
{
    // Every record is held by a thread inside a catch when the process forks; the
    // child's one thread must still be able to throw, though none of them is there
    // to give its record back.
    std::mutex Mutex;
    std::condition_variable Changed;
    int nInside = 0;
    bool bForked = false;
    std::vector<std::thread> vHolders;
    for (int t = 0; t < RUNTIME_RECORDS; ++t) {
        vHolders.emplace_back([&, t] {
            try {
                throw Thrown{t};
            } catch (const Thrown&) {
                std::unique_lock<std::mutex> Lock(Mutex);
                ++nInside;
                Changed.notify_all();
                Changed.wait(Lock, [&] { return bForked; });
            }
        });
    }
    {
        std::unique_lock<std::mutex> Lock(Mutex);
        Changed.wait(Lock, [&] { return nInside == RUNTIME_RECORDS; });
    }
    const pid_t nChild = fork();
    if (nChild == 0) {
        try {
            throw Thrown{-1};
        } catch (const Thrown& Caught) {
            _exit(Caught.nThread == -1 ? 0 : 3);
        }
        _exit(4);
    }
    int nStatus = -1;
    bool bEnded = false;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (nChild > 0 && !bEnded && std::chrono::steady_clock::now() < tEnd) {
        bEnded = waitpid(nChild, &nStatus, WNOHANG) == nChild;
        if (!bEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (nChild > 0 && !bEnded) {
        kill(nChild, SIGKILL);
        waitpid(nChild, &nStatus, 0);
    }
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        bForked = true;
        Changed.notify_all();
    }
    for (std::thread& Holder : vHolders)
        Holder.join();
    ASSERT_GT(nChild, 0);
    EXPECT_TRUE(bEnded) << "the child waited for a record of a thread that is not in it";
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "status " << nStatus;
}
#endif

}  // namespace
