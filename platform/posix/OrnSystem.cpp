// Critical sections, thread ids, calendar time and debugger output for builds that
// are not Windows.
#include "OrnPlatform.h"

#include <cerrno>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr uint32_t CS_OWNED = 1;     // m_nState: a thread owns the section
constexpr uint32_t CS_PROMISED = 2;  // m_nState: its next owner is the waiter that set this

// A sleeper looks again after CS_NAP_NS; one that has waited CS_STARVED_NS since it
// first slept is promised the section. Long against a line (a promise moves the section,
// and the line's data, to a core that has not had them for a while), short
// against a person.
constexpr long CS_NAP_NS = 2000000;
constexpr long long CS_STARVED_NS = 8000000;

// Threads that may probe one section at once: enough for a few threads to pass it
// on without sleeping, few enough to leave the owner a processor. None on a
// single processor, where the owner cannot run while another thread spins.
uint32_t s_nMaxSpinners = 0;

// Tells the processor that the thread spins, as Windows' YieldProcessor does.
inline void Pause()
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield" ::: "memory");
#else
    __asm__ __volatile__("" ::: "memory");
#endif
}

// Sleeps while *pWord holds nValue: until woken, for at most nTimeoutNs when that
// is not 0, or less (wakes may be spurious).
void FutexWait(std::atomic<uint32_t>* pWord, uint32_t nValue, long nTimeoutNs)
{
    struct timespec Timeout = {0, nTimeoutNs};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(pWord), FUTEX_WAIT_PRIVATE, nValue, nTimeoutNs ? &Timeout : nullptr,
            nullptr, 0);
}

// Wakes one thread sleeping on *pWord, if any.
void FutexWakeOne(std::atomic<uint32_t>* pWord)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(pWord), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

long long NowNs()
{
    struct timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return static_cast<long long>(Now.tv_sec) * 1000000000 + Now.tv_nsec;
}

// Critical sections that fork goes through, oldest first, and their lock.
pthread_mutex_t s_ListMutex = PTHREAD_MUTEX_INITIALIZER;
CRITICAL_SECTION* s_pFirst = nullptr;  // oldest live section, or null
CRITICAL_SECTION* s_pLast = nullptr;   // newest live section, or null
pthread_once_t s_SetUpOnce = PTHREAD_ONCE_INIT;

// Before fork: every section owned by the forking thread, none by another, so
// that no line is half written when the process is copied.
void BeforeFork()
{
    pthread_mutex_lock(&s_ListMutex);
    for (CRITICAL_SECTION* p = s_pFirst; p; p = p->m_pNext)
        EnterCriticalSection(p);
}

void AfterForkInParent()
{
    for (CRITICAL_SECTION* p = s_pLast; p; p = p->m_pPrev)
        LeaveCriticalSection(p);
    pthread_mutex_unlock(&s_ListMutex);
}

// The child's one thread is the forking one, with the same pthread_t. The threads
// that waited on a section are not there, so their counts and promise go.
void AfterForkInChild()
{
    for (CRITICAL_SECTION* p = s_pLast; p; p = p->m_pPrev) {
        p->m_nSpinners.store(0, std::memory_order_relaxed);
        p->m_nSleepers.store(0, std::memory_order_relaxed);
        p->m_nState.store(CS_OWNED, std::memory_order_relaxed);
        LeaveCriticalSection(p);
    }
    pthread_mutex_unlock(&s_ListMutex);
}

void SetUp()
{
    const long nProcessors = sysconf(_SC_NPROCESSORS_ONLN);
    s_nMaxSpinners = nProcessors > 1 ? static_cast<uint32_t>(nProcessors - 1 < 3 ? nProcessors - 1 : 3) : 0;
    // Registered by this module: a library that is unloaded takes them along.
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
}

bool IsOwner(const CRITICAL_SECTION* pSection, pthread_t Self)
{
    return pthread_equal(pSection->m_Owner.load(std::memory_order_relaxed), Self) != 0;
}

void TakeOwnership(LPCRITICAL_SECTION pSection, pthread_t Self)
{
    pSection->m_Owner.store(Self, std::memory_order_relaxed);
    pSection->m_nRecursion = 1;
}

// Takes the section if it is free and promised to nobody: one compare-and-swap,
// after a look that leaves the cache line shared while the section is owned.
bool TryTake(std::atomic<uint32_t>& State)
{
    uint32_t nFree = 0;
    return State.load(std::memory_order_relaxed) == 0 && State.compare_exchange_strong(nFree, CS_OWNED);
}

// Probes the section up to its spin count, a pause apart, unless enough threads
// probe it already. True once the caller took it.
bool Spin(LPCRITICAL_SECTION pSection)
{
    if (pSection->m_nSpinCount == 0)
        return false;
    bool bTaken = false;
    if (pSection->m_nSpinners.fetch_add(1) < s_nMaxSpinners) {
        for (uint32_t n = pSection->m_nSpinCount; n > 0 && !bTaken; --n) {
            Pause();
            bTaken = TryTake(pSection->m_nState);
        }
    }
    pSection->m_nSpinners.fetch_sub(1);
    return bTaken;
}

// Counts the caller among the sleepers and takes the section if it is free by
// now; else sleeps until a thread that leaves it wakes the caller, or for a nap.
// True when the caller took it.
bool Nap(LPCRITICAL_SECTION pSection)
{
    pSection->m_nSleepers.fetch_add(1);
    uint32_t nState = 0;
    const bool bTaken = pSection->m_nState.compare_exchange_strong(nState, CS_OWNED);
    if (!bTaken)
        FutexWait(&pSection->m_nState, nState, CS_NAP_NS);
    pSection->m_nSleepers.fetch_sub(1);
    return bTaken;
}

// Takes the section once its owner left it to the caller, its promised waiter.
bool TakePromised(std::atomic<uint32_t>& State)
{
    uint32_t nPromised = CS_PROMISED;
    return State.load(std::memory_order_relaxed) == CS_PROMISED && State.compare_exchange_strong(nPromised, CS_OWNED);
}

// For a waiter that waited too long: has the section promised to the caller and
// waits for its owner to leave it. False, at once, when it is promised to another
// waiter already; true when the caller took it.
bool TakeByPromise(LPCRITICAL_SECTION pSection)
{
    std::atomic<uint32_t>& State = pSection->m_nState;
    uint32_t nState = State.load();
    do {
        if (nState & CS_PROMISED)
            return false;
    } while (!State.compare_exchange_weak(nState, nState == 0 ? CS_OWNED : (CS_OWNED | CS_PROMISED)));
    if (nState == 0)
        return true;  // it was free
    for (;;) {
        for (uint32_t n = pSection->m_nSpinCount; n > 0; --n) {
            if (TakePromised(State))
                return true;
            Pause();
        }
        const uint32_t nHandOffs = pSection->m_nHandOffs.load();
        if (TakePromised(State))
            return true;
        FutexWait(&pSection->m_nHandOffs, nHandOffs, 0);
    }
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION pSection)
{
    InitializeCriticalSectionAndSpinCount(pSection, 0);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION pSection, DWORD nSpinCount)
{
    pthread_once(&s_SetUpOnce, SetUp);
    pSection->m_nState.store(0, std::memory_order_relaxed);
    pSection->m_nSpinners.store(0, std::memory_order_relaxed);
    pSection->m_nSleepers.store(0, std::memory_order_relaxed);
    pSection->m_nHandOffs.store(0, std::memory_order_relaxed);
    pSection->m_nSpinCount = nSpinCount;
    pSection->m_Owner.store(pthread_t(), std::memory_order_relaxed);
    pSection->m_nRecursion = 0;
    pthread_mutex_lock(&s_ListMutex);
    pSection->m_pPrev = s_pLast;
    pSection->m_pNext = nullptr;
    (s_pLast ? s_pLast->m_pNext : s_pFirst) = pSection;
    s_pLast = pSection;
    pthread_mutex_unlock(&s_ListMutex);
    return TRUE;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION pSection)
{
    const pthread_t Self = pthread_self();
    if (IsOwner(pSection, Self)) {
        ++pSection->m_nRecursion;
        return TRUE;
    }
    if (!TryTake(pSection->m_nState))
        return FALSE;
    TakeOwnership(pSection, Self);
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION pSection)
{
    const pthread_t Self = pthread_self();
    if (IsOwner(pSection, Self)) {
        ++pSection->m_nRecursion;
        return;
    }
    uint32_t nFree = 0;
    if (!pSection->m_nState.compare_exchange_strong(nFree, CS_OWNED)) {
        long long nSleptAt = 0;  // when the caller first slept, 0 before
        for (;;) {
            if (Spin(pSection))
                break;
            if (nSleptAt == 0)
                nSleptAt = NowNs();
            else if (NowNs() - nSleptAt >= CS_STARVED_NS && TakeByPromise(pSection))
                break;
            if (Nap(pSection))
                break;
        }
    }
    TakeOwnership(pSection, Self);
}

void LeaveCriticalSection(LPCRITICAL_SECTION pSection)
{
    if (--pSection->m_nRecursion != 0)
        return;
    pSection->m_Owner.store(pthread_t(), std::memory_order_relaxed);
    if (pSection->m_nState.fetch_and(~CS_OWNED) & CS_PROMISED) {
        pSection->m_nHandOffs.fetch_add(1);
        FutexWakeOne(&pSection->m_nHandOffs);
        return;
    }
    // Wakes come after the section is free, outside the next owner's time.
    if (pSection->m_nSleepers.load() != 0 && pSection->m_nSpinners.load() == 0)
        FutexWakeOne(&pSection->m_nState);
}

void DeleteCriticalSection(LPCRITICAL_SECTION pSection)
{
    pthread_mutex_lock(&s_ListMutex);
    (pSection->m_pPrev ? pSection->m_pPrev->m_pNext : s_pFirst) = pSection->m_pNext;
    (pSection->m_pNext ? pSection->m_pNext->m_pPrev : s_pLast) = pSection->m_pPrev;
    pthread_mutex_unlock(&s_ListMutex);
}

DWORD GetCurrentThreadId()
{
    // A kernel thread id is a positive pid_t, so it reads the same signed or not.
    // Not cached: a forked child's thread has a new id.
    return static_cast<DWORD>(gettid());
}

__time64_t _time64(__time64_t* pTime)
{
    const __time64_t nNow = static_cast<__time64_t>(time(nullptr));
    if (pTime)
        *pTime = nNow;
    return nNow;
}

errno_t _localtime64_s(struct tm* pTm, const __time64_t* pTime)
{
    if (!pTm || !pTime)
        return EINVAL;
    const time_t nTime = static_cast<time_t>(*pTime);
    if (!localtime_r(&nTime, pTm)) {
        memset(pTm, 0xFF, sizeof(*pTm));  // as the Windows routine leaves it
        return EINVAL;
    }
    return 0;
}

void OutputDebugStringA(LPCSTR pszText)
{
    if (!pszText)
        return;
    const size_t n = strlen(pszText);
    ssize_t nDone = 0;
    while (static_cast<size_t>(nDone) < n) {
        const ssize_t r = write(STDERR_FILENO, pszText + nDone, n - nDone);
        if (r <= 0)
            break;
        nDone += r;
    }
}
