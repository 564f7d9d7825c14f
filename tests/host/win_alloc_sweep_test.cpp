// The built DLL short of memory, as any Windows host loads it. Its C run-time heap
// is reached through the DLL's imports of malloc, calloc and realloc from
// msvcrt.dll; the test points those imports at a seam that fails the Nth request
// of one thread, N = 0, 1, 2, ... until a call meets no failure. Each call runs on
// a thread started after the DLL was loaded, its first call there. The call
// returns a documented result, the process goes on, and the DLL works normally
// afterwards.
// Only one request fails at a time here. With every request failing from some
// point on, MinGW's C++ run-time cannot throw at all: std::bad_alloc then comes
// from its emergency pool, whose lock (a winpthreads mutex with a static
// initializer) allocates its state when it is first taken, and the lock's failure
// throws again, without end. The native sweeps (alloc_sweep_test) cover that case.
#include "HeapImports.h"
#include "HostTest.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// The seam. Only the armed thread counts and fails.
volatile DWORD s_nArmedThread = 0;  // its id, 0 when disarmed
long s_nCount = 0;                  // requests seen since armed
long s_nFailAt = -1;                // the request that fails
long s_nFailed = 0;                 // failures handed out since armed

bool SeamFails()
{
    if (s_nArmedThread == 0 || s_nArmedThread != GetCurrentThreadId())
        return false;
    const long n = s_nCount++;
    if (n == s_nFailAt) {
        ++s_nFailed;
        return true;
    }
    return false;
}

// The heap calls of the library's module, pointed at the seam.
using SweepHeap = FailingHeap<SeamFails>;

// What a thread of OnThread runs.
struct Job {
    const std::function<void()>* pfnCall;
    bool bArm;  // with the seam armed around it
};

DWORD WINAPI RunJob(LPVOID pJob)
{
    const Job& Into = *static_cast<const Job*>(pJob);
    if (Into.bArm)
        s_nArmedThread = GetCurrentThreadId();
    (*Into.pfnCall)();
    s_nArmedThread = 0;
    return 0;
}

// Runs fnCall on a new thread, armed when bArm; false when no thread could be had.
bool OnThread(const std::function<void()>& fnCall, bool bArm)
{
    Job J{&fnCall, bArm};
    HANDLE hThread = CreateThread(nullptr, 0, RunJob, &J, 0, nullptr);
    if (!hThread)
        return false;
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    return true;
}

class WinAllocSweep : public HostTest {
protected:
    WinAllocSweep()
        : HostTest("ornlib-winsweep")
    {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HostTest::SetUp());
        ASSERT_EQ(PatchHeapImports(static_cast<HMODULE>(m_Host.Handle()), SweepHeap::aImports, SweepHeap::IMPORTS), 3);
        m_Msgs = m_Dir / "sweep.msg";
        m_Before = m_Dir / "before.msg";
        m_Log = m_Dir / "sweep.log";
        ASSERT_TRUE(
            WriteFile(m_Msgs, "1=one\n2=" + std::string(400, 'L') + "\nno number\n5=a<br/>b???\r\n\n9=caf\xE9\n"));
        ASSERT_TRUE(WriteFile(m_Before, "1000=from before\n"));
    }

    // Unarmed, on a thread of its own: the swept file loads whole and hands out its texts.
    void ExpectWorks()
    {
        int nResult = -1;
        OrnWString s1, s2;
        ASSERT_TRUE(OnThread(
            [&] {
                nResult =
                    m_pfnInitLogger(0, HostPath(m_Log).c_str()) == 1 ? m_pfnLoadMessages(HostPath(m_Msgs).c_str()) : -1;
                s1 = Msg(1);
                s2 = Msg(2);
            },
            false));
        EXPECT_EQ(nResult, 1);
        EXPECT_EQ(s1, ORN_W("one"));
        EXPECT_TRUE(s2 == OrnWString(400, 'L'));
    }

    // The call on a fresh thread with the Nth request failing, for N = 0, 1, ...
    // until one meets no failure; fnJudge(result, met a failure).
    void Sweep(const char* pszCase, const std::function<void()>& fnPrepare, const std::function<int()>& fnCall,
               const std::function<void(int, bool)>& fnJudge)
    {
        for (long nFailAt = 0;; ++nFailAt) {
            SCOPED_TRACE(testing::Message() << pszCase << ", request " << nFailAt << " failing");
            fnPrepare();
            s_nCount = 0;
            s_nFailAt = nFailAt;
            s_nFailed = 0;
            int nResult = -1;
            ASSERT_TRUE(OnThread([&] { nResult = fnCall(); }, true));
            const bool bMet = s_nFailed > 0;
            fnJudge(nResult, bMet);
            ExpectWorks();
            if (HasFailure())
                return;
            if (!bMet) {
                std::printf("sweep %s: %ld requests\n", pszCase, nFailAt);
                break;
            }
        }
    }

    fs::path m_Msgs, m_Before, m_Log;
};

TEST_F(WinAllocSweep, FirstCallsOfThreads)
{
    const OrnWString sMsgs = HostPath(m_Msgs);
    const OrnWString sLog = HostPath(m_Log);
    Sweep(
        "OrnLoadMessages",
        [&] {
            ASSERT_TRUE(OnThread(
                [&] {
                    m_pfnInitLogger(0, sLog.c_str());
                    m_pfnLoadMessages(HostPath(m_Before).c_str());
                },
                false));
        },
        [&] { return m_pfnLoadMessages(sMsgs.c_str()); },
        [&](int nResult, bool bMet) {
            if (bMet) {
                EXPECT_TRUE(nResult == 0 || nResult == 1) << nResult;
            } else {
                EXPECT_EQ(nResult, 1);
            }
        });
    // A text longer than any before, so that the last-message buffer must grow.
    {
        const std::string sText(1000, 'g');
        const fs::path Long = m_Dir / "long.msg";
        ASSERT_TRUE(WriteFile(Long, "7=" + sText + "\n"));
        OrnWString sGot;
        Sweep(
            "OrnGetMsg of a text longer than any before",
            [&] { ASSERT_TRUE(OnThread([&] { m_pfnLoadMessages(HostPath(Long).c_str()); }, false)); },
            [&] {
                const OrnChar16* psz = m_pfnGetMsg(7);
                sGot = psz ? OrnWString(psz) : OrnWString(ORN_W("(null)"));
                return 1;
            },
            [&](int, bool bMet) { EXPECT_TRUE(sGot == Widen(sText) || (bMet && sGot.empty())); });
    }
    Sweep(
        "OrnInitLogger", [] {}, [&] { return m_pfnInitLogger(1, sLog.c_str()); },
        [&](int nResult, bool bMet) {
            if (bMet) {
                EXPECT_TRUE(nResult == 0 || nResult == 1) << nResult;
            } else {
                EXPECT_EQ(nResult, 1);
            }
        });
}

}  // namespace
