// How a thread waits for a lock, on Windows: it parks on a condition variable of its
// own spot under the lot's slim reader/writer lock, and the clock, the pause and the
// processors it may run on.
#include "OrnPlatform.h"

namespace {

// QueryPerformanceFrequency is fixed at boot; asked once, when the DLL is loaded.
int64_t CounterFrequency()
{
    LARGE_INTEGER Frequency;
    QueryPerformanceFrequency(&Frequency);
    return static_cast<int64_t>(Frequency.QuadPart);
}

const int64_t s_nCounterHz = CounterFrequency();

}  // namespace

uintptr_t OrnThreadSelf()
{
    return static_cast<uintptr_t>(GetCurrentThreadId());
}

void OrnSpinPause()
{
    YieldProcessor();
}

int64_t OrnNowNs()
{
    LARGE_INTEGER Now;
    QueryPerformanceCounter(&Now);
    const int64_t nTicks = static_cast<int64_t>(Now.QuadPart);
    return nTicks / s_nCounterHz * 1000000000 + nTicks % s_nCounterHz * 1000000000 / s_nCounterHz;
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

void OrnParkingLot::Init()
{
    InitializeSRWLock(&m_Guard);
}

void OrnParkingLot::Delete() {}

void OrnParkingLot::Lock()
{
    AcquireSRWLockExclusive(&m_Guard);
}

void OrnParkingLot::Unlock(OrnParkSpot* pWake1, OrnParkSpot* pWake2)
{
    // Woken before the guard is left: a parked thread needs the guard to return from
    // its sleep, so its spot lives until then.
    if (pWake1)
        WakeConditionVariable(&pWake1->Cond);
    if (pWake2)
        WakeConditionVariable(&pWake2->Cond);
    ReleaseSRWLockExclusive(&m_Guard);
}

void OrnParkingLot::Park(OrnParkSpot& Spot, uint32_t nValue, int64_t nTimeoutNs)
{
    if (Spot.nWord.load(std::memory_order_relaxed) != nValue)
        return;
    DWORD nMs = INFINITE;
    if (nTimeoutNs >= 0)
        nMs = nTimeoutNs >= 2000000 ? static_cast<DWORD>(nTimeoutNs / 1000000) : 1;
    SleepConditionVariableSRW(&Spot.Cond, &m_Guard, nMs, 0);
}
