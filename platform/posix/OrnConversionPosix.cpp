// Code-page conversion for builds that are not Windows: UTF-8 and Windows-1252
// (the ANSI code page Windows gives an English system), with the Win32 contracts
// the converters rely on.
#include "OrnAscii.h"
#include "OrnCp1252.h"
#include "OrnPlatform.h"
#include "OrnUtf8.h"

#include <climits>
#include <pthread.h>

namespace {

// The last error is the value of a thread-specific key, not thread-local data:
// a library with thread-local data cannot be loaded and unloaded freely (see
// platform/OrnRuntime.cpp). glibc keeps the values of the first 32 keys of a process
// (PTHREAD_KEY_2NDLEVEL_SIZE) in each thread's own descriptor, so setting one
// needs no heap. A later key's value goes into a block of 32 that each thread gets
// from the heap when it sets the first of them; when that fails, the error is not
// kept and GetLastError gives the one before. The converters' callers act on that
// as on any error: a stale ERROR_INSUFFICIENT_BUFFER makes them ask for the size
// and convert again, any other makes the failure final (a path that opens nothing,
// an empty log line), results they document. Without a key (the process has all
// 1024) GetLastError is always ERROR_SUCCESS.
pthread_key_t s_LastErrorKey;
bool s_bLastErrorKey = false;  // s_LastErrorKey was made

// Before any static object of the library is made, and deleted at unload after
// the last is destroyed: a library unloaded and loaded again takes a new key each
// time.
__attribute__((constructor(101))) void MakeLastErrorKey()
{
    s_bLastErrorKey = pthread_key_create(&s_LastErrorKey, nullptr) == 0;
}

__attribute__((destructor(101))) void DeleteLastErrorKey()
{
    if (s_bLastErrorKey)
        pthread_key_delete(s_LastErrorKey);
}

bool CheckArgs(UINT nCodePage, DWORD nFlags, const void* pSrc, int nSrc, const void* pDst, int nDst)
{
    if (nCodePage != CP_UTF8 && nCodePage != CP_ACP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (nFlags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return false;
    }
    if (!pSrc || nSrc == 0 || nSrc < -1 || nDst < 0 || (nDst > 0 && !pDst) || pSrc == pDst) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// Writes units through a bounded cursor, counting what does not fit, so that one
// pass serves both the size query and the conversion. The count has 64 bits, so
// that it cannot wrap however long the output: an int count would turn negative
// past INT_MAX and pass the bound.
template <typename T>
struct Output {
    T* pDst;
    int nDst;
    uint64_t nCount = 0;
    bool bOverflow = false;

    void Put(T c)
    {
        if (nDst > 0) {
            if (nCount < static_cast<uint64_t>(nDst))
                pDst[nCount] = c;
            else
                bOverflow = true;
        }
        ++nCount;
    }

    // Puts the ASCII run at the start of pSrc[0..nSrc), which maps to itself in
    // both code pages, and returns its length: what Put would do for each unit,
    // a block at a time while the destination has room for the whole source.
    template <typename S>
    int PutAsciiRun(const S* pSrc, int nSrc)
    {
        if (nDst > 0 && nCount + static_cast<uint64_t>(nSrc) <= static_cast<uint64_t>(nDst)) {
            const int nRun = ornconv::CopyAsciiRun(pSrc, nSrc, pDst + nCount);
            nCount += static_cast<uint64_t>(nRun);
            return nRun;
        }
        // A size query or a short destination: one unit at a time, as Put does.
        int i = 0;
        for (; i < nSrc && static_cast<unsigned>(pSrc[i]) < 0x80; ++i)
            Put(static_cast<T>(pSrc[i]));
        return i;
    }

    // Puts the UTF-8 of pSrc[i..nSrc) as far as it comes in blocks (EncodeUtf8Blocks,
    // CountUtf8Blocks for a size query): the index where that stops.
    int PutUtf8Blocks(const WCHAR* pSrc, int i, int nSrc)
    {
#ifdef ORN_SSE2
        if (nDst == 0)
            return ornconv::CountUtf8Blocks(pSrc, i, nSrc, nCount);
        return ornconv::EncodeUtf8Blocks(pSrc, i, nSrc, pDst, nCount, static_cast<uint64_t>(nDst));
#else
        (void)pSrc;
        (void)nSrc;
        return i;
#endif
    }

    // The count, or 0: with ERROR_INSUFFICIENT_BUFFER when the destination was too
    // small, with ERROR_ARITHMETIC_OVERFLOW when no int can give the count.
    int Finish()
    {
        if (bOverflow) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        if (nCount > static_cast<uint64_t>(INT_MAX)) {
            SetLastError(ERROR_ARITHMETIC_OVERFLOW);
            return 0;
        }
        return static_cast<int>(nCount);
    }
};

// nLen, or INT_MAX for a length that an int cannot hold, as lstrlenW gives it.
int SaturatedLength(size_t nLen)
{
    return nLen < static_cast<size_t>(INT_MAX) ? static_cast<int>(nLen) : INT_MAX;
}

// The character at p[i], i moved past it: a surrogate pair's scalar value, U+FFFD
// for a surrogate without its partner.
uint32_t ReadUtf16(const WCHAR* p, int n, int& i)
{
    uint32_t nCp = p[i++];
    if (nCp >= 0xD800 && nCp <= 0xDBFF && i < n && p[i] >= 0xDC00 && p[i] <= 0xDFFF)
        return 0x10000 + ((nCp - 0xD800) << 10) + (p[i++] - 0xDC00u);
    return nCp >= 0xD800 && nCp <= 0xDFFF ? 0xFFFD : nCp;
}

void PutUtf8(Output<char>& Out, uint32_t nCp)
{
    if (nCp < 0x80) {
        Out.Put(static_cast<char>(nCp));
    } else if (nCp < 0x800) {
        Out.Put(static_cast<char>(0xC0 | (nCp >> 6)));
        Out.Put(static_cast<char>(0x80 | (nCp & 0x3F)));
    } else if (nCp < 0x10000) {
        Out.Put(static_cast<char>(0xE0 | (nCp >> 12)));
        Out.Put(static_cast<char>(0x80 | ((nCp >> 6) & 0x3F)));
        Out.Put(static_cast<char>(0x80 | (nCp & 0x3F)));
    } else {
        Out.Put(static_cast<char>(0xF0 | (nCp >> 18)));
        Out.Put(static_cast<char>(0x80 | ((nCp >> 12) & 0x3F)));
        Out.Put(static_cast<char>(0x80 | ((nCp >> 6) & 0x3F)));
        Out.Put(static_cast<char>(0x80 | (nCp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at p[i]; an ill-formed one yields U+FFFD and
// advances past its maximal well-formed prefix (at least one byte).
uint32_t DecodeUtf8(const unsigned char* p, int n, int& i)
{
    uint32_t nCp;
    const int nLen = ornconv::ReadUtf8(p + i, static_cast<size_t>(n - i), nCp);
    if (nLen < 0) {
        i -= nLen;
        return 0xFFFD;
    }
    i += nLen;
    return nCp;
}

}  // namespace

// Out of line, also where a whole line is inlined: only a failed conversion asks.
ORN_NOINLINE DWORD GetLastError()
{
    return s_bLastErrorKey ? static_cast<DWORD>(reinterpret_cast<uintptr_t>(pthread_getspecific(s_LastErrorKey)))
                           : ERROR_SUCCESS;
}

ORN_NOINLINE void SetLastError(DWORD nErr)
{
    if (s_bLastErrorKey)
        pthread_setspecific(s_LastErrorKey, reinterpret_cast<void*>(static_cast<uintptr_t>(nErr)));
}

int lstrlenW(LPCWSTR pszText)
{
    return pszText ? SaturatedLength(ornconv::ZeroUnitIndex(pszText)) : 0;
}

int WideCharToMultiByte(UINT nCodePage, DWORD nFlags, LPCWSTR pszSrc, int nSrc, LPSTR pszDst, int nDst,
                        LPCSTR /*pszDefaultChar*/, BOOL* pbUsedDefault)
{
    if (!CheckArgs(nCodePage, nFlags, pszSrc, nSrc, pszDst, nDst))
        return 0;
    if (nSrc == -1) {
        nSrc = lstrlenW(pszSrc);
        if (nSrc == INT_MAX) {
            SetLastError(ERROR_ARITHMETIC_OVERFLOW);
            return 0;
        }
        ++nSrc;
    }
    if (pbUsedDefault)
        *pbUsedDefault = FALSE;
    Output<char> Out{pszDst, nDst};
    int i = Out.PutAsciiRun(pszSrc, nSrc);
    if (nCodePage == CP_ACP) {
        while (i < nSrc) {
            const uint32_t nCp = ReadUtf16(pszSrc, nSrc, i);
            int nByte = nCp <= 0xFFFF ? ornconv::UnitToCp1252(nCp) : -1;
            if (nByte < 0) {
                nByte = '?';
                if (pbUsedDefault)
                    *pbUsedDefault = TRUE;
            }
            Out.Put(static_cast<char>(nByte));
        }
        return Out.Finish();
    }
    while (i < nSrc) {
        i = Out.PutUtf8Blocks(pszSrc, i, nSrc);
        // What stopped the blocks, by hand: the rest of a block, or of the text.
        const int nEnd = nSrc - i > 8 ? i + 8 : nSrc;
        while (i < nEnd)
            PutUtf8(Out, ReadUtf16(pszSrc, nSrc, i));
        // A destination too small stays too small: the result is decided.
        if (Out.bOverflow)
            break;
    }
    return Out.Finish();
}

int MultiByteToWideChar(UINT nCodePage, DWORD nFlags, LPCSTR pszSrc, int nSrc, LPWSTR pszDst, int nDst)
{
    if (!CheckArgs(nCodePage, nFlags, pszSrc, nSrc, pszDst, nDst))
        return 0;
    if (nSrc == -1) {
        nSrc = lstrlenA(pszSrc);
        if (nSrc == INT_MAX) {
            SetLastError(ERROR_ARITHMETIC_OVERFLOW);
            return 0;
        }
        ++nSrc;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pszSrc);
    Output<WCHAR> Out{pszDst, nDst};
    const int nAscii = Out.PutAsciiRun(p, nSrc);
    if (nCodePage == CP_ACP) {
        for (int i = nAscii; i < nSrc; ++i)
            Out.Put(ornconv::Cp1252ToUnit(p[i]));
        return Out.Finish();
    }
    for (int i = nAscii; i < nSrc;) {
        const uint32_t nCp = DecodeUtf8(p, nSrc, i);
        if (nCp >= 0x10000) {
            Out.Put(static_cast<WCHAR>(0xD800 + ((nCp - 0x10000) >> 10)));
            Out.Put(static_cast<WCHAR>(0xDC00 + ((nCp - 0x10000) & 0x3FF)));
        } else {
            Out.Put(static_cast<WCHAR>(nCp));
        }
    }
    return Out.Finish();
}
