// Code-page conversion for builds that are not Windows: UTF-8 and Windows-1252
// (the ANSI code page Windows gives an English system), with the Win32 contracts
// the converters rely on.
#include "OrnAscii.h"
#include "OrnCp1252.h"
#include "OrnPlatform.h"
#include "OrnUtf8.h"

#include <climits>

namespace {

// Initial-exec: the library's thread data then lies in the block that every thread
// gets when it starts (or when the library is loaded), never in storage allocated
// at its first use, which a thread short of memory cannot get; glibc ends the
// process then.
thread_local DWORD t_nLastError __attribute__((tls_model("initial-exec"))) = ERROR_SUCCESS;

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

DWORD GetLastError()
{
    return t_nLastError;
}

void SetLastError(DWORD nErr)
{
    t_nLastError = nErr;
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
    const int nAscii = Out.PutAsciiRun(pszSrc, nSrc);
    for (int i = nAscii; i < nSrc; ++i) {
        uint32_t nCp = pszSrc[i];
        if (nCp >= 0xD800 && nCp <= 0xDBFF && i + 1 < nSrc && pszSrc[i + 1] >= 0xDC00 && pszSrc[i + 1] <= 0xDFFF) {
            nCp = 0x10000 + ((nCp - 0xD800) << 10) + (pszSrc[i + 1] - 0xDC00);
            ++i;
        } else if (nCp >= 0xD800 && nCp <= 0xDFFF) {
            nCp = 0xFFFD;
        }
        if (nCodePage == CP_ACP) {
            int nByte = nCp <= 0xFFFF ? ornconv::UnitToCp1252(nCp) : -1;
            if (nByte < 0) {
                nByte = '?';
                if (pbUsedDefault)
                    *pbUsedDefault = TRUE;
            }
            Out.Put(static_cast<char>(nByte));
        } else if (nCp < 0x80) {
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
