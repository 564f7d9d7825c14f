// Code-page conversion for builds that are not Windows: UTF-8 and Windows-1252
// (the ANSI code page Windows gives an English system), with the Win32 contracts
// the converters rely on.
#include "OrnPlatform.h"

namespace {

// Converts text between UTF-16 and either UTF-8 or Windows-1252. Both converters first pass
// CheckArgs, then turn a length of -1 into a real count, then read one character at a time and
// push its units through an Output, whose Finish gives the return value. Valid input is never
// empty, so a result of 0 always means failure, with the reason left in this per-thread value.
// Success does not reset it, so it is worth reading only after a 0.
thread_local DWORD t_nLastError = ERROR_SUCCESS;

// Windows-1252 bytes 0x80 to 0x9F; the five the code page leaves undefined map
// to the C1 control of the same value, as Windows maps them.
const char16_t s_aCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t Cp1252ToUnit(unsigned char c)
{
    return (c >= 0x80 && c < 0xA0) ? s_aCp1252High[c - 0x80] : c;
}

// The byte for a BMP character, or -1 when the code page has none.
int UnitToCp1252(uint32_t nCp)
{
    // Outside 80 to 9F the byte equals the character. A character in that gap must go through the
    // table, since the code page uses those bytes for others.
    if (nCp < 0x80 || (nCp >= 0xA0 && nCp <= 0xFF))
        return static_cast<int>(nCp);
    for (int i = 0; i < 32; ++i)
        if (s_aCp1252High[i] == nCp)
            return 0x80 + i;
    return -1;
}

// Takes void pointers so that both directions share it. A null destination passes only with size
// 0, the size query.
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
    // Equal pointers are refused because output written in place would overwrite input not yet
    // read.
    if (!pSrc || nSrc == 0 || nSrc < -1 || nDst < 0 || (nDst > 0 && !pDst) || pSrc == pDst) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// Writes units through a bounded cursor, counting what does not fit, so that one
// pass serves both the size query and the conversion.
template <typename T>
struct Output {
    T* pDst;
    int nDst;
    int nCount = 0;
    bool bOverflow = false;

    void Put(T c)
    {
        // With size 0 nothing is stored and nothing overflows; the units are only counted.
        if (nDst > 0) {
            if (nCount < nDst)
                pDst[nCount] = c;
            else
                bOverflow = true;
        }
        ++nCount;
    }

    // For three units and room for two, the first two are already stored when this returns 0, so a
    // failed call leaves a partial result.
    int Finish()
    {
        if (bOverflow) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return nCount;
    }
};

// Decodes one UTF-8 sequence at pSrc[i]; an ill-formed one yields U+FFFD and
// advances past its maximal well-formed prefix (at least one byte).
uint32_t DecodeUtf8(const unsigned char* p, int n, int& i)
{
    // Stepping past the lead at once guarantees progress, even when the byte proves ill-formed.
    const unsigned char c = p[i++];
    if (c < 0x80)
        return c;
    int nMore;
    uint32_t nCp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        nMore = 1;
        nCp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nMore = 2;
        nCp = c & 0x0F;
        // The narrowed second-byte ranges refuse overlong forms after E0 and F0, surrogates after
        // ED and values above 10FFFF after F4.
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nMore = 3;
        nCp = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0xFFFD;
    }
    for (int k = 0; k < nMore; ++k) {
        // The offending byte is not consumed: E2 82 41 gives one U+FFFD, and the next call reads
        // 41 as a letter.
        if (i >= n || p[i] < lo || p[i] > hi)
            return 0xFFFD;
        nCp = (nCp << 6) | (p[i++] & 0x3F);
        // Only the first continuation byte has a special range.
        lo = 0x80;
        hi = 0xBF;
    }
    return nCp;
}

} // namespace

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
    if (!pszText)
        return 0;
    int n = 0;
    while (pszText[n])
        ++n;
    return n;
}

int lstrlenA(LPCSTR pszText)
{
    return pszText ? static_cast<int>(strlen(pszText)) : 0;
}

int WideCharToMultiByte(UINT nCodePage, DWORD nFlags, LPCWSTR pszSrc, int nSrc, LPSTR pszDst,
                        int nDst, LPCSTR /*pszDefaultChar*/, BOOL* pbUsedDefault)
{
    if (!CheckArgs(nCodePage, nFlags, pszSrc, nSrc, pszDst, nDst))
        return 0;
    // Counts the terminator too, so it is converted and included in the result. With an explicit
    // length none is added, and a zero inside the text is ordinary data.
    if (nSrc == -1)
        nSrc = lstrlenW(pszSrc) + 1;
    if (pbUsedDefault)
        *pbUsedDefault = FALSE;
    Output<char> Out{pszDst, nDst};
    for (int i = 0; i < nSrc; ++i) {
        uint32_t nCp = pszSrc[i];
        if (nCp >= 0xD800 && nCp <= 0xDBFF && i + 1 < nSrc && pszSrc[i + 1] >= 0xDC00 &&
            pszSrc[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 10000 + F400 + 200 = 1F600, in hex. The extra step makes the pair
            // one character, hence a single '?' in the ANSI case.
            nCp = 0x10000 + ((nCp - 0xD800) << 10) + (pszSrc[i + 1] - 0xDC00);
            ++i;
        } else if (nCp >= 0xD800 && nCp <= 0xDFFF) {
            nCp = 0xFFFD;
        }
        if (nCodePage == CP_ACP) {
            int nByte = nCp <= 0xFFFF ? UnitToCp1252(nCp) : -1;
            if (nByte < 0) {
                // The caller's default character is ignored. An unpaired surrogate, by now U+FFFD,
                // also ends here and sets the flag; in UTF-8 it does not.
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

int MultiByteToWideChar(UINT nCodePage, DWORD nFlags, LPCSTR pszSrc, int nSrc, LPWSTR pszDst,
                        int nDst)
{
    if (!CheckArgs(nCodePage, nFlags, pszSrc, nSrc, pszDst, nDst))
        return 0;
    if (nSrc == -1)
        nSrc = lstrlenA(pszSrc) + 1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pszSrc);
    Output<WCHAR> Out{pszDst, nDst};
    if (nCodePage == CP_ACP) {
        for (int i = 0; i < nSrc; ++i)
            Out.Put(Cp1252ToUnit(p[i]));
        return Out.Finish();
    }
    for (int i = 0; i < nSrc;) {
        const uint32_t nCp = DecodeUtf8(p, nSrc, i);
        if (nCp >= 0x10000) {
            // Splits the 20 bits left after subtracting 10000 hex: 1F600 leaves F600, giving D83D
            // and DE00. It counts as two units.
            Out.Put(static_cast<WCHAR>(0xD800 + ((nCp - 0x10000) >> 10)));
            Out.Put(static_cast<WCHAR>(0xDC00 + ((nCp - 0x10000) & 0x3FF)));
        } else {
            Out.Put(static_cast<WCHAR>(nCp));
        }
    }
    return Out.Finish();
}
