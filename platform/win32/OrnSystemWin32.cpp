// The waiters' sleeps, the clock, the processor count, and the fork hooks and the
// cancel guard, which have nothing to do here, for Windows.
#include "OrnPlatform.h"

void OrnAddForkHook(OrnForkHook*) {}

void OrnRemoveForkHook(OrnForkHook*) {}

void OrnWaitRoom::Init()
{
    InitializeCriticalSection(&m_Lock);
    InitializeConditionVariable(&m_Cond);
    m_nAsleep = 0;
}

void OrnWaitRoom::Delete()
{
    DeleteCriticalSection(&m_Lock);
}

void OrnWaitRoom::Enter()
{
    EnterCriticalSection(&m_Lock);
}

void OrnWaitRoom::Leave()
{
    LeaveCriticalSection(&m_Lock);
}

void OrnWaitRoom::Sleep(int64_t nNs)
{
    ++m_nAsleep;
    SleepConditionVariableCS(&m_Cond, &m_Lock, nNs >= 2000000 ? static_cast<DWORD>(nNs / 1000000) : 1);
    --m_nAsleep;
}

bool OrnWaitRoom::WakeOne()
{
    if (m_nAsleep == 0)
        return false;
    WakeConditionVariable(&m_Cond);
    return true;
}

OrnCancelGuard::OrnCancelGuard() {}

OrnCancelGuard::~OrnCancelGuard() {}

void OrnShortSleep()
{
    Sleep(1);
}

int64_t OrnNowNs()
{
    LARGE_INTEGER Frequency, Now;
    QueryPerformanceFrequency(&Frequency);
    QueryPerformanceCounter(&Now);
    const int64_t nHz = static_cast<int64_t>(Frequency.QuadPart);
    const int64_t nTicks = static_cast<int64_t>(Now.QuadPart);
    return nTicks / nHz * 1000000000 + nTicks % nHz * 1000000000 / nHz;
}

int OrnProcessorCount()
{
    DWORD_PTR nProcess = 0, nSystem = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &nProcess, &nSystem))
        return 1;
    int nCount = 0;
    for (; nProcess; nProcess &= nProcess - 1)
        ++nCount;
    return nCount > 0 ? nCount : 1;
}
