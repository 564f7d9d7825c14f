// The one door to the platform. The library is written against the small part of
// the Win32 API that it uses; on Windows this header includes <windows.h>, elsewhere
// it declares the same names with the same contracts, implemented in platform/posix/.
// No other file includes <windows.h> or decides the platform.
#ifndef ORN_PLATFORM_H
#define ORN_PLATFORM_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <malloc.h>

// Enters a critical section, probing it first. Wine's critical section stops its
// own spin as soon as one thread sleeps on it, and from then on every owner that
// leaves hands it to a sleeper, which must wake before anyone writes a line. So a
// waiter probes it with TryEnterCriticalSection for a bounded while: reading the
// owner field between tries keeps the cache line shared, and now and then the
// waiter yields its processor to an owner that may be waiting for one. Only a few
// threads probe at once (*pnProbers counts them; the caller keeps one counter per
// section, starting at 0); the others nap a millisecond at a time, outside the
// section, and one that has waited some milliseconds waits in
// EnterCriticalSection, which hands it the section next.
inline void OrnEnterCriticalSection(LPCRITICAL_SECTION pSection, LONG volatile* pnProbers)
{
    const LONG PROBE_MAX_THREADS = 3;
    const unsigned PROBE_COUNT = 20000;      // about a millisecond of probing at most
    const unsigned PROBE_YIELD_EVERY = 256;  // probes between yields
    const unsigned PROBE_TRY_EVERY = 16;     // probes between tries that ignore the owner field
    const DWORD PROBE_STARVED_MS = 8;
    if (TryEnterCriticalSection(pSection))
        return;  // free, or the caller's own
    DWORD nSince = 0;
    bool bWaited = false;
    for (;;) {
        if (InterlockedIncrement(pnProbers) <= PROBE_MAX_THREADS) {
            for (unsigned n = 1; n <= PROBE_COUNT; ++n) {
                if (n % PROBE_YIELD_EVERY == 0)
                    SwitchToThread();
                else
                    YieldProcessor();
                const bool bLooksFree = *static_cast<HANDLE volatile*>(&pSection->OwningThread) == nullptr;
                if ((bLooksFree || n % PROBE_TRY_EVERY == 0) && TryEnterCriticalSection(pSection)) {
                    InterlockedDecrement(pnProbers);
                    return;
                }
            }
        }
        InterlockedDecrement(pnProbers);
        const DWORD nNow = GetTickCount();
        if (!bWaited) {
            nSince = nNow;
            bWaited = true;
        } else if (nNow - nSince >= PROBE_STARVED_MS) {
            break;
        }
        Sleep(1);
        if (TryEnterCriticalSection(pSection))
            return;
    }
    EnterCriticalSection(pSection);
}

// Static objects need no ordering hint on Windows: the C run-time constructs them
// before the entry routine sees process attach and destroys them after detach.
#define ORN_INIT_FIRST

#else  // POSIX

#include <atomic>
#include <pthread.h>

// Constructed before the load hook runs and so destroyed after the unload hook.
#define ORN_INIT_FIRST __attribute__((init_priority(101)))

typedef char16_t WCHAR;  // UTF-16 code unit; wchar_t is 32 bits here
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int BOOL;
typedef void* HANDLE;
typedef HANDLE HMODULE;
typedef HANDLE HINSTANCE;
typedef void* LPVOID;
typedef int64_t __time64_t;
typedef int errno_t;

#define TRUE 1
#define FALSE 0
#define WINAPI
#define CP_ACP 0u
#define CP_UTF8 65001u
#define ERROR_SUCCESS 0u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#define ERROR_ARITHMETIC_OVERFLOW 534u
#define ERROR_INVALID_FLAGS 1004u
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Per-thread last error, as Win32 keeps it.
DWORD GetLastError();
void SetLastError(DWORD nErr);

// Lengths of zero-terminated texts in units; INT_MAX for a text of INT_MAX units
// or more, whose length an int cannot give.
int lstrlenW(LPCWSTR pszText);
// Inline, so that the compiler sees the same strlen as IsValidUtf8's and does it once.
inline int lstrlenA(LPCSTR pszText)
{
    if (!pszText)
        return 0;
    const size_t nLen = strlen(pszText);
    return nLen < static_cast<size_t>(INT_MAX) ? static_cast<int>(nLen) : INT_MAX;
}

// CP_UTF8 and CP_ACP (Windows-1252 here) only; flags must be 0. A too small
// destination fails with ERROR_INSUFFICIENT_BUFFER, a destination size of 0 asks
// for the size needed, and an unpaired surrogate is written as U+FFFD. An output
// of more than INT_MAX bytes, which no int can count, fails with
// ERROR_ARITHMETIC_OVERFLOW; nothing is written past the destination.
int WideCharToMultiByte(UINT nCodePage, DWORD nFlags, LPCWSTR pszSrc, int nSrc, LPSTR pszDst, int nDst,
                        LPCSTR pszDefaultChar, BOOL* pbUsedDefault);
// CP_UTF8 and CP_ACP; malformed UTF-8 becomes U+FFFD, every ANSI byte has a
// character (81, 8D, 8F, 90 and 9D map to the C1 controls of the same value).
int MultiByteToWideChar(UINT nCodePage, DWORD nFlags, LPCSTR pszSrc, int nSrc, LPWSTR pszDst, int nDst);

// A critical section: recursive, owned by one thread at a time. A waiter probes it
// up to its spin count, a pause apart, and then sleeps. Only a few threads probe
// at once, and the thread that leaves wakes a sleeper only when none probes, since
// a prober takes the section sooner than a sleeper could wake. A sleeper looks
// again every two milliseconds, and one that has waited eight is promised the
// section next, so that none starves. No thread spins without bound.
// fork: the child can use every section. fork waits until no other thread owns
// one (so a thread that owns one must not initialise or delete another, and one
// that owns several must have entered them in the order they were initialised),
// and the child receives each free, or owned by the forking thread as it was. The fields are the implementation's; use the functions.
struct CRITICAL_SECTION {
    std::atomic<uint32_t> m_nState;     // owned bit, and the bit of a promise to a waiter
    std::atomic<uint32_t> m_nSpinners;  // threads probing it now
    std::atomic<uint32_t> m_nSleepers;  // threads asleep on m_nState, or about to be
    std::atomic<uint32_t> m_nHandOffs;  // times it was left to a promised waiter
    uint32_t m_nSpinCount;              // probes before a waiter sleeps
    std::atomic<pthread_t> m_Owner;     // the owning thread, or a value no thread has
    uint32_t m_nRecursion;              // entries of the owner not yet left
    CRITICAL_SECTION* m_pPrev;          // neighbours in the list that fork goes through
    CRITICAL_SECTION* m_pNext;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
// Spin count 0, as on Windows: a waiter sleeps at once.
void InitializeCriticalSection(LPCRITICAL_SECTION pSection);
// Always succeeds, as on Windows since Vista.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION pSection, DWORD nSpinCount);
void EnterCriticalSection(LPCRITICAL_SECTION pSection);
// Enters without waiting: TRUE when the caller owns the section afterwards.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION pSection);
void LeaveCriticalSection(LPCRITICAL_SECTION pSection);
void DeleteCriticalSection(LPCRITICAL_SECTION pSection);

// Enters a critical section as the logger does. The stand-in's EnterCriticalSection
// already probes before it sleeps and counts its probers itself, so pnProbers
// is left alone.
inline void OrnEnterCriticalSection(LPCRITICAL_SECTION pSection, LONG volatile* pnProbers)
{
    (void)pnProbers;
    EnterCriticalSection(pSection);
}

// The kernel's thread id, which fits 32 bits.
DWORD GetCurrentThreadId();

__time64_t _time64(__time64_t* pTime);
errno_t _localtime64_s(struct tm* pTm, const __time64_t* pTime);

// Debugger output channel: standard error here.
void OutputDebugStringA(LPCSTR pszText);

#endif  // _WIN32

#ifndef _WIN32
#include <malloc.h>
#define _msize malloc_usable_size
#endif

// _recalloc for every build (msvcrt has none): resizes a block of calloc to nCount
// elements of nSize bytes, the bytes past the old size reading as zero. Null when
// the size overflows or memory is short; the old block then stays valid and owned
// by the caller, as with realloc.
inline void* OrnRecalloc(void* pBlock, size_t nCount, size_t nSize)
{
    if (nSize != 0 && nCount > SIZE_MAX / nSize)
        return nullptr;
    const size_t nNew = nCount * nSize;
    const size_t nOld = pBlock ? _msize(pBlock) : 0;
    void* pNew = realloc(pBlock, nNew ? nNew : 1);
    if (pNew && nNew > nOld)
        memset(static_cast<char*>(pNew) + nOld, 0, nNew - nOld);
    return pNew;
}

// UTF-16 string of the platform's interface character type, and its literals.
typedef std::basic_string<WCHAR> OrnWString;
#ifdef _WIN32
#define ORN_W(s) L##s
#else
#define ORN_W(s) u##s
#endif

#endif  // ORN_PLATFORM_H
