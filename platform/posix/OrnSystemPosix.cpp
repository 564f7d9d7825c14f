// Critical sections, fork hooks, the cancel guard, the short sleep, thread ids,
// calendar time and debugger output for builds that are not Windows. How a thread
// waits for a lock is OrnWaitPosix.cpp's.
#include "OrnPlatform.h"
#include "OrnRetry.h"

#include <cerrno>
#include <unistd.h>

namespace {

// fork waits at most this long for the critical sections that other threads own,
// all of them together: long against a line, short against a person.
constexpr long FORK_WAIT_NS = 100000000;

// OrnShortSleep's sleep: a poll's worth, long against a line, short against the
// time a sleeping thread needs to be woken.
constexpr long SHORT_SLEEP_NS = 50000;

// Critical sections and fork hooks that fork goes through, oldest first, and their
// lock.
pthread_mutex_t s_ListMutex = PTHREAD_MUTEX_INITIALIZER;
CRITICAL_SECTION* s_pFirst = nullptr;  // oldest live section, or null
CRITICAL_SECTION* s_pLast = nullptr;   // newest live section, or null
OrnForkHook* s_pFirstHook = nullptr;   // oldest hook, or null
OrnForkHook* s_pLastHook = nullptr;    // newest hook, or null
pthread_once_t s_SetUpOnce = PTHREAD_ONCE_INIT;

bool IsOwner(const CRITICAL_SECTION* pSection, pthread_t Self)
{
    return pthread_equal(pSection->m_Owner.load(std::memory_order_relaxed), Self) != 0;
}

void TakeOwnership(LPCRITICAL_SECTION pSection, pthread_t Self)
{
    pSection->m_Owner.store(Self, std::memory_order_relaxed);
    pSection->m_nRecursion = 1;
}

// Before fork: every section that another thread owns, taken within the time left,
// so that no line is half written when the process is copied. Tries of waiters fail
// meanwhile, so that fork is not overtaken again and again; a section that stays
// owned past the time is left to its owner.
void BeforeFork()
{
    pthread_mutex_lock(&s_ListMutex);
    const pthread_t Self = pthread_self();
    struct timespec Deadline;
    clock_gettime(CLOCK_REALTIME, &Deadline);  // pthread_mutex_timedlock's clock
    Deadline.tv_nsec += FORK_WAIT_NS;
    Deadline.tv_sec += Deadline.tv_nsec / 1000000000;
    Deadline.tv_nsec %= 1000000000;
    for (CRITICAL_SECTION* p = s_pFirst; p; p = p->m_pNext) {
        p->m_bForkTaken = false;
        if (IsOwner(p, Self))
            continue;  // the child keeps it as it is
        p->m_nForking.store(1, std::memory_order_relaxed);
        p->m_bForkTaken = pthread_mutex_timedlock(&p->m_Mutex, &Deadline) == 0;
    }
}

void AfterForkInParent()
{
    for (CRITICAL_SECTION* p = s_pLast; p; p = p->m_pPrev) {
        if (p->m_bForkTaken)
            pthread_mutex_unlock(&p->m_Mutex);
        p->m_bForkTaken = false;
        p->m_nForking.store(0, std::memory_order_relaxed);
    }
    for (OrnForkHook* p = s_pFirstHook; p; p = p->pNext) {
        if (p->pfnParent)
            p->pfnParent(p->pContext);
    }
    pthread_mutex_unlock(&s_ListMutex);
}

// The child's one thread is the forking one, with the same pthread_t. A section it
// owned stays its own; the others are free, a section that another thread kept
// through the fork a new mutex, since no thread of the child could unlock that one.
void AfterForkInChild()
{
    const pthread_t Self = pthread_self();
    for (CRITICAL_SECTION* p = s_pLast; p; p = p->m_pPrev) {
        p->m_nForking.store(0, std::memory_order_relaxed);
        if (IsOwner(p, Self))
            continue;
        if (p->m_bForkTaken)
            pthread_mutex_unlock(&p->m_Mutex);
        else
            pthread_mutex_init(&p->m_Mutex, nullptr);
        p->m_bForkTaken = false;
        p->m_Owner.store(pthread_t(), std::memory_order_relaxed);
        p->m_nRecursion = 0;
    }
    for (OrnForkHook* p = s_pFirstHook; p; p = p->pNext) {
        if (p->pfnChild)
            p->pfnChild(p->pContext);
    }
    pthread_mutex_unlock(&s_ListMutex);
}

void SetUp()
{
    // Registered by this module: a library that is unloaded takes them along.
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION pSection)
{
    InitializeCriticalSectionAndSpinCount(pSection, 0);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION pSection, DWORD /*nSpinCount*/)
{
    pthread_once(&s_SetUpOnce, SetUp);
    pthread_mutex_init(&pSection->m_Mutex, nullptr);
    pSection->m_Owner.store(pthread_t(), std::memory_order_relaxed);
    pSection->m_nRecursion = 0;
    pSection->m_nForking.store(0, std::memory_order_relaxed);
    pSection->m_bForkTaken = false;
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
    if (pSection->m_nForking.load(std::memory_order_relaxed) != 0 || pthread_mutex_trylock(&pSection->m_Mutex) != 0)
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
    pthread_mutex_lock(&pSection->m_Mutex);
    TakeOwnership(pSection, Self);
}

void LeaveCriticalSection(LPCRITICAL_SECTION pSection)
{
    if (--pSection->m_nRecursion != 0)
        return;
    pSection->m_Owner.store(pthread_t(), std::memory_order_relaxed);
    pthread_mutex_unlock(&pSection->m_Mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION pSection)
{
    pthread_mutex_lock(&s_ListMutex);
    (pSection->m_pPrev ? pSection->m_pPrev->m_pNext : s_pFirst) = pSection->m_pNext;
    (pSection->m_pNext ? pSection->m_pNext->m_pPrev : s_pLast) = pSection->m_pPrev;
    pthread_mutex_unlock(&s_ListMutex);
    pthread_mutex_destroy(&pSection->m_Mutex);
}

void OrnAddForkHook(OrnForkHook* pHook)
{
    pthread_once(&s_SetUpOnce, SetUp);
    pthread_mutex_lock(&s_ListMutex);
    pHook->pPrev = s_pLastHook;
    pHook->pNext = nullptr;
    (s_pLastHook ? s_pLastHook->pNext : s_pFirstHook) = pHook;
    s_pLastHook = pHook;
    pthread_mutex_unlock(&s_ListMutex);
}

void OrnRemoveForkHook(OrnForkHook* pHook)
{
    pthread_mutex_lock(&s_ListMutex);
    (pHook->pPrev ? pHook->pPrev->pNext : s_pFirstHook) = pHook->pNext;
    (pHook->pNext ? pHook->pNext->pPrev : s_pLastHook) = pHook->pPrev;
    pthread_mutex_unlock(&s_ListMutex);
}

OrnCancelGuard::OrnCancelGuard()
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_nOldState);
}

OrnCancelGuard::~OrnCancelGuard()
{
    pthread_setcancelstate(m_nOldState, nullptr);
}

void OrnShortSleep()
{
    // An interruption only ends the poll early.
    const struct timespec Nap = {0, SHORT_SLEEP_NS};
    nanosleep(&Nap, nullptr);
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
    size_t nDone = 0;
    while (nDone < n) {
        const ssize_t r = RetryAfterSignal<ssize_t>(-1, write, STDERR_FILENO, pszText + nDone, n - nDone);
        if (r <= 0)
            break;
        nDone += static_cast<size_t>(r);
    }
}
