// Converters between the UTF-16 of the host interface and the library's 8-bit
// texts. Each converts once, in its constructor, into an inline area of 128 units
// or, for a longer text, into a heap area of the C run-time that it releases when
// it goes. A null result means a null source or a failed conversion.
#ifndef ORN_STRING_CONVERTER_H
#define ORN_STRING_CONVERTER_H

#include "OrnCompiler.h"
#include "OrnPlatform.h"
#include "OrnUtf8.h"

#include <climits>
#include <cstdint>
#include <cstring>

// ORN_DEBUG marks the debug build, which poisons a converter's inline area when it goes.

// The largest count of units or bytes that a conversion hands over, its terminator
// included: what the int counts of the code-page calls hold. Longer texts give the
// converters' null result. Test builds lower it, so that their texts past it need
// not be gigabytes.
#ifndef ORN_CONV_MAX_COUNT
#define ORN_CONV_MAX_COUNT INT_MAX
#endif

// Points *ppszText at the inline area or at a zero-filled heap area of nCount
// elements, or at null when nCount is negative, no inline area is given or memory
// is short. A heap area held before is resized or released on the way.
template <typename T>
inline void AllocConvBuffer(T** ppszText, int nCount, T* pszInline, int nInline)
{
    T* pszOld = *ppszText;
    const bool bHeap = pszOld && pszOld != pszInline;
    if (nCount < 0 || !pszInline) {
        if (bHeap)
            free(pszOld);
        *ppszText = nullptr;
    } else if (bHeap) {
        if (nCount > nInline) {
            T* pszNew = static_cast<T*>(OrnRecalloc(pszOld, static_cast<size_t>(nCount), sizeof(T)));
            if (!pszNew)
                free(pszOld);
            *ppszText = pszNew;
        } else {
            free(pszOld);
            *ppszText = pszInline;
        }
    } else if (nCount > nInline) {
        *ppszText = static_cast<T*>(calloc(static_cast<size_t>(nCount), sizeof(T)));
    } else {
        *ppszText = pszInline;
    }
}

// Releases a heap area; the inline area stays (poisoned with 0xFE in the debug build).
template <typename T>
inline void FreeConvBuffer(T* pszText, T* pszInline, int nInline)
{
    if (pszText != pszInline) {
        free(pszText);
    } else {
#ifdef ORN_DEBUG
        memset(pszInline, 0xFE, static_cast<size_t>(nInline) * sizeof(T));
#else
        (void)nInline;
#endif
    }
}

// True when the zero-terminated pszText is well-formed UTF-8 from its first byte to
// its terminator (ornconv::ReadUtf8). Never reads past the terminator.
inline bool IsValidUtf8(const char* pszText)
{
    if (!pszText)
        return false;
    // Measured first, so that ASCII is passed over in blocks of 16 and 8 bytes
    // without reading beyond the terminator.
    const unsigned char* const pStart = reinterpret_cast<const unsigned char*>(pszText);
    const unsigned char* const pEnd = pStart + strlen(pszText);
    const unsigned char* p = pStart;
    while (p != pEnd) {
        if (pEnd - p >= 16) {
#ifdef ORN_SSE2
            const bool bAscii = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0;
#else
            uint64_t aBlock[2];
            memcpy(aBlock, p, sizeof(aBlock));
            const bool bAscii = !((aBlock[0] | aBlock[1]) & 0x8080808080808080ull);
#endif
            if (bAscii) {
                p += 16;
                continue;
            }
        }
        if (pEnd - p >= 8) {
            uint64_t nBlock;
            memcpy(&nBlock, p, sizeof(nBlock));
            if (!(nBlock & 0x8080808080808080ull)) {
                p += 8;
                continue;
            }
        } else if (pEnd - pStart >= 8) {
            // The last eight bytes, overlapping those already passed.
            uint64_t nBlock;
            memcpy(&nBlock, pEnd - 8, sizeof(nBlock));
            if (!(nBlock & 0x8080808080808080ull))
                return true;
        }
        uint32_t nCp;
        const int nLen = ornconv::ReadUtf8(p, static_cast<size_t>(pEnd - p), nCp);
        if (nLen < 0)
            return false;
        p += nLen;
    }
    return true;
}

namespace ornconv {

// True when a text of nLen units or bytes, its terminator added, is within what a
// conversion hands over.
constexpr bool FitsConversion(size_t nLen)
{
    return nLen < static_cast<size_t>(ORN_CONV_MAX_COUNT);
}

// The length that lstrlenW or lstrlenA gave for pszSrc, when the conversion calls
// can take the text with its terminator in their counts; else -1. A text past
// INT_MAX units has no int length, and lstrlen may have cut its length to fit an
// int or wrapped it: then the unit at the length given is no terminator.
template <typename T>
inline int ConvLength(const T* pszSrc, int nLen)
{
    return nLen >= 0 && FitsConversion(static_cast<size_t>(nLen)) && pszSrc[nLen] == 0 ? nLen : -1;
}

// Bytes of the UTF-8 form of p[0..n), counted in 64 bits: a unit below U+0080
// takes one, below U+0800 two, a surrogate pair four, any other unit three.
inline uint64_t Utf8Size(const WCHAR* p, size_t n)
{
    uint64_t nBytes = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = p[i];
        if (c < 0x80) {
            nBytes += 1;
        } else if (c < 0x800) {
            nBytes += 2;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            nBytes += 4;
            ++i;
        } else {
            nBytes += 3;
        }
    }
    return nBytes;
}

// Units in a converter's inline area: bytes for WideToUtf8, UTF-16 units for
// NarrowToWide.
constexpr int CONV_INLINE = 128;

// The conversion both converters make, into *ppszText with the inline area
// pszInline: first into nFirstSize units, and, when that is too small, once more
// into the size that Convert asks for; on any other failure, or a second one,
// *ppszText becomes null, a heap area released. Convert(pDst, nDst) is the
// code-page call for the whole text with its terminator: the units written, or 0
// on failure (ERROR_INSUFFICIENT_BUFFER when the destination was too small), or,
// for a null pDst and nDst 0, the units needed.
template <typename T, typename Convert>
inline void ConvertInto(T** ppszText, T* pszInline, int nFirstSize, Convert Conv)
{
    AllocConvBuffer(ppszText, nFirstSize, pszInline, CONV_INLINE);
    int nDone = *ppszText ? Conv(*ppszText, nFirstSize) : 0;
    if (nDone == 0 && *ppszText && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        const int nNeed = Conv(static_cast<T*>(nullptr), 0);
        if (nNeed > 0) {
            AllocConvBuffer(ppszText, nNeed, pszInline, CONV_INLINE);
            if (*ppszText)
                nDone = Conv(*ppszText, nNeed);
        }
    }
    if (nDone == 0)
        AllocConvBuffer(ppszText, -1, pszInline, CONV_INLINE);
}

}  // namespace ornconv

// UTF-16 to UTF-8. Texts up to 63 units never touch the heap. A text whose UTF-8
// form, terminator included, is longer than ORN_CONV_MAX_COUNT bytes gives null.
class WideToUtf8 {
public:
    explicit WideToUtf8(const WCHAR* pszSrc)
        : m_pszText(nullptr)
    {
        const int n = pszSrc ? ornconv::ConvLength(pszSrc, lstrlenW(pszSrc)) : -1;
        // Three bytes a unit at most: only a text that long can need more bytes
        // than the counts hold, and only then are they counted first.
        if (n < 0 ||
            (n >= ORN_CONV_MAX_COUNT / 3 && ornconv::Utf8Size(pszSrc, static_cast<size_t>(n) + 1) > ORN_CONV_MAX_COUNT))
            return;
        // Twice the units suffices unless a unit takes three bytes.
        int nSize = n < ORN_CONV_MAX_COUNT / 2 ? 2 * (n + 1) : ORN_CONV_MAX_COUNT;
        if (nSize < ornconv::CONV_INLINE)
            nSize = ornconv::CONV_INLINE;
        m_pszText = m_szBuff;
        ornconv::ConvertInto(&m_pszText, m_szBuff, nSize, [pszSrc, n](char* pszDst, int nDst) {
            return WideCharToMultiByte(CP_UTF8, 0, pszSrc, n + 1, pszDst, nDst, nullptr, nullptr);
        });
    }

    ~WideToUtf8() { FreeConvBuffer(m_pszText, m_szBuff, ornconv::CONV_INLINE); }

    WideToUtf8(const WideToUtf8&) = delete;
    WideToUtf8& operator=(const WideToUtf8&) = delete;

    // The zero-terminated UTF-8 text, or null; valid while the object lives.
    operator char*() const { return m_pszText; }

private:
    char* m_pszText;                      // m_szBuff, an owned heap area, or null
    char m_szBuff[ornconv::CONV_INLINE];  // inline area
};

// The code page in which NarrowToWide reads pszSrc, decided for this one text:
// CP_UTF8 when it is well-formed UTF-8 (plain ASCII is), else the ANSI code page.
inline UINT NarrowCodePage(const char* pszSrc)
{
    return IsValidUtf8(pszSrc) ? CP_UTF8 : CP_ACP;
}

// 8-bit to UTF-16, in the code page NarrowCodePage chooses, or in one chosen
// beforehand by it. Texts up to 127 bytes never touch the heap; a text of
// ORN_CONV_MAX_COUNT bytes or more gives null.
class NarrowToWide {
public:
    explicit NarrowToWide(const char* pszSrc)
        : NarrowToWide(pszSrc, NarrowCodePage(pszSrc))
    {}

    NarrowToWide(const char* pszSrc, UINT nCodePage)
        : m_pszText(nullptr)
    {
        const int n = pszSrc ? ornconv::ConvLength(pszSrc, lstrlenA(pszSrc)) : -1;
        if (n < 0)
            return;
        m_pszText = m_szBuffW;
        // n bytes never give more than n units, in either code page.
        ornconv::ConvertInto(&m_pszText, m_szBuffW, n + 1, [pszSrc, n, nCodePage](WCHAR* pszDst, int nDst) {
            return MultiByteToWideChar(nCodePage, 0, pszSrc, n + 1, pszDst, nDst);
        });
    }

    ~NarrowToWide() { FreeConvBuffer(m_pszText, m_szBuffW, ornconv::CONV_INLINE); }

    NarrowToWide(const NarrowToWide&) = delete;
    NarrowToWide& operator=(const NarrowToWide&) = delete;

    // The zero-terminated UTF-16 text, or null; valid while the object lives.
    operator WCHAR*() const { return m_pszText; }

private:
    WCHAR* m_pszText;                       // m_szBuffW, an owned heap area, or null
    WCHAR m_szBuffW[ornconv::CONV_INLINE];  // inline area
};

// The short way of handing out a text that is plain ASCII, which is well-formed
// UTF-8 and widens byte for byte in either code page: one pass over the nLen bytes
// at pSrc that widens each into pOut (room for nLen + 1 units) and ends the text
// there. True when every byte is ASCII and none is zero: pOut then holds the text
// that NarrowToWide would give. False otherwise, pOut holding anything: the caller
// converts the text with NarrowToWide, which also ends it at its first zero byte.
// The tests of the bytes are gathered over the whole text and looked at once at the
// end, so that no branch but the loop's own depends on them, and a text costs about
// what widening it without any test costs.
inline bool WidenPlainAscii(const char* pSrc, size_t nLen, WCHAR* pOut)
{
    const unsigned char* const p = reinterpret_cast<const unsigned char*>(pSrc);
    size_t i = 0;
#ifdef ORN_SSE2
    if (nLen >= 16) {
        const __m128i vZero = _mm_setzero_si128();
        __m128i vBad = vZero;  // the high bit of every byte above 0x7F or zero
        for (;; i += 16) {
            // The last block may overlap the one before.
            const size_t nAt = i + 16 <= nLen ? i : nLen - 16;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + nAt));
            vBad = _mm_or_si128(vBad, _mm_or_si128(v, _mm_cmpeq_epi8(v, vZero)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + nAt), _mm_unpacklo_epi8(v, vZero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + nAt + 8), _mm_unpackhi_epi8(v, vZero));
            if (nAt + 16 == nLen)
                break;
        }
        pOut[nLen] = 0;
        return _mm_movemask_epi8(vBad) == 0;
    }
#endif
    // Without SSE2, four bytes a step, tested in one 32-bit word: the high bit of a
    // byte is set in nBad by a byte above 0x7F, and by a zero byte through
    // (v - 0x01010101) & ~v, the exact test for a zero byte in a word.
    uint32_t nBad = 0;
    for (; i + 4 <= nLen; i += 4) {
        uint32_t v;
        memcpy(&v, p + i, 4);
        nBad |= v | ((v - 0x01010101u) & ~v);
        pOut[i] = p[i];
        pOut[i + 1] = p[i + 1];
        pOut[i + 2] = p[i + 2];
        pOut[i + 3] = p[i + 3];
    }
    for (; i < nLen; ++i) {
        const uint32_t c = p[i];
        nBad |= c | (c - 1);
        pOut[i] = static_cast<WCHAR>(c);
    }
    pOut[nLen] = 0;
    return (nBad & 0x80808080u) == 0;
}

#endif  // ORN_STRING_CONVERTER_H
