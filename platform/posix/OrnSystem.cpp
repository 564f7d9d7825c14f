// Critical sections, thread ids, calendar time and debugger output for builds that
// are not Windows.
#include "OrnPlatform.h"

#include <cerrno>
#include <unistd.h>

void InitializeCriticalSection(LPCRITICAL_SECTION pSection)
{
    pthread_mutexattr_t Attr;
    pthread_mutexattr_init(&Attr);
    pthread_mutexattr_settype(&Attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&pSection->m_Mutex, &Attr);
    pthread_mutexattr_destroy(&Attr);
}

void EnterCriticalSection(LPCRITICAL_SECTION pSection)
{
    pthread_mutex_lock(&pSection->m_Mutex);
}

void LeaveCriticalSection(LPCRITICAL_SECTION pSection)
{
    pthread_mutex_unlock(&pSection->m_Mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION pSection)
{
    pthread_mutex_destroy(&pSection->m_Mutex);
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
        memset(pTm, 0xFF, sizeof(*pTm)); // as the Windows routine leaves it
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
