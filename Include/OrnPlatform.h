// The one door to the platform. The library is written against the small part of
// the Win32 API that it uses; on Windows this header includes <windows.h>, elsewhere
// it declares the same names with the same contracts, implemented in platform/posix/.
// No other file includes <windows.h> or decides the platform.
#ifndef ORN_PLATFORM_H
#define ORN_PLATFORM_H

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

#else // POSIX

#include <pthread.h>

// Constructed before the load hook runs and so destroyed after the unload hook.
#define ORN_INIT_FIRST __attribute__((init_priority(101)))

typedef char16_t WCHAR;            // UTF-16 code unit; wchar_t is 32 bits here
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef uint32_t DWORD;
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
#define ERROR_INVALID_FLAGS 1004u
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Per-thread last error, as Win32 keeps it.
DWORD GetLastError();
void SetLastError(DWORD nErr);

int lstrlenW(LPCWSTR pszText);
// Inline, so that the compiler sees the same strlen as IsValidUtf8's and does it once.
inline int lstrlenA(LPCSTR pszText)
{
    return pszText ? static_cast<int>(strlen(pszText)) : 0;
}

// CP_UTF8 and CP_ACP (Windows-1252 here) only; flags must be 0. A too small
// destination fails with ERROR_INSUFFICIENT_BUFFER, a destination size of 0 asks
// for the size needed, and an unpaired surrogate is written as U+FFFD.
int WideCharToMultiByte(UINT nCodePage, DWORD nFlags, LPCWSTR pszSrc, int nSrc, LPSTR pszDst,
                        int nDst, LPCSTR pszDefaultChar, BOOL* pbUsedDefault);
// CP_UTF8 and CP_ACP; malformed UTF-8 becomes U+FFFD, every ANSI byte has a
// character (81, 8D, 8F, 90 and 9D map to the C1 controls of the same value).
int MultiByteToWideChar(UINT nCodePage, DWORD nFlags, LPCSTR pszSrc, int nSrc, LPWSTR pszDst,
                        int nDst);

struct CRITICAL_SECTION {
    pthread_mutex_t m_Mutex;       // recursive, as a critical section is
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
void InitializeCriticalSection(LPCRITICAL_SECTION pSection);
void EnterCriticalSection(LPCRITICAL_SECTION pSection);
void LeaveCriticalSection(LPCRITICAL_SECTION pSection);
void DeleteCriticalSection(LPCRITICAL_SECTION pSection);

// The kernel's thread id, which fits 32 bits.
DWORD GetCurrentThreadId();

__time64_t _time64(__time64_t* pTime);
errno_t _localtime64_s(struct tm* pTm, const __time64_t* pTime);

// Debugger output channel: standard error here.
void OutputDebugStringA(LPCSTR pszText);

#endif // _WIN32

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

#endif // ORN_PLATFORM_H
