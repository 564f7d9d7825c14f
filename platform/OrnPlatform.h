// The one door to the platform. The library is written against the small part of
// the Win32 API that it uses; on Windows this header includes <windows.h>, elsewhere
// it declares the same names with the same contracts, implemented in platform/posix/.
// Below them are the few calls of the library's own that each platform implements.
// No other file includes <windows.h> or decides the platform.
#ifndef ORN_PLATFORM_H
#define ORN_PLATFORM_H

#include <atomic>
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

// Static objects need no ordering hint on Windows: the C run-time constructs them
// before the entry routine sees process attach and destroys them after detach.
#define ORN_INIT_FIRST

#else  // POSIX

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

// A critical section: recursive, owned by one thread at a time, over a plain pthread
// mutex. A waiter sleeps at once, as in a Win32 section without a spin count; how a
// waiter spins first is the caller's business (the logger's lock spins on a word of
// its own and takes the section with TryEnterCriticalSection).
// fork: the child can use every section, and fork never waits for them more than
// 100 ms in all. Within that time the prepare handler takes each section that
// another thread owns, so that no line is half written when the process is copied;
// the child then gets it free, or owned by the forking thread as it was. A section
// that another thread keeps past the time (a write that blocks for good) is given
// to the child as a new lock, free, and the fork hooks below put right what that
// thread left half done. The fields are the implementation's; use the functions.
struct CRITICAL_SECTION {
    pthread_mutex_t m_Mutex;           // the lock itself, not recursive
    std::atomic<pthread_t> m_Owner;    // the owning thread, or a value no thread has
    uint32_t m_nRecursion;             // entries of the owner not yet left
    std::atomic<uint32_t> m_nForking;  // 1 while fork takes it: TryEnterCriticalSection fails
    bool m_bForkTaken;                 // the prepare handler holds m_Mutex
    CRITICAL_SECTION* m_pPrev;         // neighbours in the list that fork goes through
    CRITICAL_SECTION* m_pNext;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
void InitializeCriticalSection(LPCRITICAL_SECTION pSection);
// The spin count is taken and not used. Always succeeds, as on Windows since Vista.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION pSection, DWORD nSpinCount);
void EnterCriticalSection(LPCRITICAL_SECTION pSection);
// Enters without waiting: TRUE when the caller owns the section afterwards.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION pSection);
void LeaveCriticalSection(LPCRITICAL_SECTION pSection);
void DeleteCriticalSection(LPCRITICAL_SECTION pSection);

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

// ---- the library's own calls, one contract for both platforms --------------------
// (posix/OrnSystemPosix.cpp, win32/OrnSystemWin32.cpp)

// A sleep of a poll's length: 50 microseconds asked on POSIX, more by the thread's
// timer slack; on Windows the shortest that it offers, about a millisecond.
void OrnShortSleep();

// Something to put right on either side of a fork before its thread goes on:
// pfnParent(pContext) runs in the parent once fork has given back the critical
// sections it took, for the threads that waited for them meanwhile; pfnChild(pContext)
// runs in the child once every critical section is usable again, for what the
// threads that are not in the child left half done. Either may be null. The caller
// keeps the hook alive from OrnAddForkHook to OrnRemoveForkHook. Windows has no
// fork: a hook is never run there.
struct OrnForkHook {
    void (*pfnParent)(void* pContext);  // run in the parent, or null
    void (*pfnChild)(void* pContext);   // run in the child, or null
    void* pContext;                     // handed to them
    OrnForkHook* pPrev;                 // neighbours in the list of hooks
    OrnForkHook* pNext;
};
void OrnAddForkHook(OrnForkHook* pHook);
void OrnRemoveForkHook(OrnForkHook* pHook);

// Keeps the calling thread from being cancelled for the guard's lifetime, then gives
// it back the state it had; a cancel that came meanwhile acts at the thread's next
// cancellation point after that. Each export holds one around its work, so that
// no cancellation ever unwinds through the library. Windows has no such
// cancellation: the guard does nothing there.
class OrnCancelGuard {
public:
    OrnCancelGuard();
    ~OrnCancelGuard();
    OrnCancelGuard(const OrnCancelGuard&) = delete;
    OrnCancelGuard& operator=(const OrnCancelGuard&) = delete;

private:
    int m_nOldState;  // the caller's cancel state (POSIX)
};

// ---- waiting for a lock: the platform's part, one file each ----------------------
// (posix/OrnWaitPosix.cpp, win32/OrnWaitWin32.cpp)

// The calling thread as a number that no other live thread has, never 0: its
// pthread_t on POSIX (the thread that forks keeps it in the child), its thread id
// on Windows.
uintptr_t OrnThreadSelf();

// Tells the processor that the thread spins: the pause instruction, as Windows'
// YieldProcessor gives it.
void OrnSpinPause();

// The monotonic clock in nanoseconds.
int64_t OrnNowNs();

// The processors the caller may run on, at least 1: those of its affinity mask (on
// POSIX the thread's, which taskset and a container's cpuset set for the whole
// process; on Windows the process's).
int OrnProcessorCount();

// A word that one thread parks on until another changes it and wakes the thread.
struct OrnParkSpot {
    explicit OrnParkSpot(uint32_t nValue)
        : nWord(nValue)
    {}
    OrnParkSpot(const OrnParkSpot&) = delete;
    OrnParkSpot& operator=(const OrnParkSpot&) = delete;

    std::atomic<uint32_t> nWord;  // what the parked thread waits to see change
#ifdef _WIN32
    // What the thread sleeps on: WaitOnAddress is KernelBase's (its API set), and the
    // DLLs import KERNEL32 alone.
    CONDITION_VARIABLE Cond = CONDITION_VARIABLE_INIT;
#endif
};

// Where the waiters of one lock park: a guard that the lock holds for a few
// instructions at a time, over its own list of waiters and their words, and the
// parking and waking of a thread on its spot. A spot's word is changed only with the
// guard held, so that a thread that parks cannot miss the change.
class OrnParkingLot {
public:
    void Init();
    void Delete();
    void Lock();
    // Leaves the guard, and wakes the threads parked on pWake1 and pWake2 (either
    // may be null), whose words the caller changed while it held the guard. A spot
    // may end as soon as its thread has seen its word changed; this never reads or
    // writes one that could have (on POSIX only the kernel sees its address, to wake
    // whoever waits there, on Windows the guard keeps the thread until it is woken).
    void Unlock(OrnParkSpot* pWake1 = nullptr, OrnParkSpot* pWake2 = nullptr);
    // With the guard held: sleeps while Spot's word is nValue, for at most about
    // nTimeoutNs (below 0 without a limit; on Windows in whole milliseconds, at least
    // one), then takes the guard again. May return early, and so the caller looks at
    // the word again. No cancellation point.
    void Park(OrnParkSpot& Spot, uint32_t nValue, int64_t nTimeoutNs);

private:
#ifdef _WIN32
    SRWLOCK m_Guard;
#else
    pthread_mutex_t m_Guard;
#endif
};

// ---- inline, the same for both platforms ----------------------------------------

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
