// Converters between the UTF-16 of the host interface and the library's 8-bit
// texts. Each converts once, in its constructor, into an inline area of 128 units
// or, for a longer text, into a heap area of the C run-time that it releases when
// it goes. A null result means a null source or a failed conversion.
#ifndef ORN_STRING_CONVERTER_H
#define ORN_STRING_CONVERTER_H

#include "OrnAscii.h"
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
    // Measured first, so that the blocks of ASCII stop at the terminator.
    const unsigned char* const p = reinterpret_cast<const unsigned char*>(pszText);
    const size_t n = strlen(pszText);
    size_t i = 0;
    for (;;) {
        i = ornconv::SkipAsciiBlocks(p, i, n);
        if (i == n)
            return true;
        uint32_t nCp;
        const int nLen = ornconv::ReadUtf8(p + i, n - i, nCp);
        if (nLen < 0)
            return false;
        i += static_cast<size_t>(nLen);
    }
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
// UTF-8 and widens byte for byte in either code page: the nLen bytes at pSrc widened
// into pOut (room for nLen + 1 units) in one pass and ended there. True when every
// byte is ASCII and none is zero: pOut then holds the text that NarrowToWide would
// give. False otherwise, pOut holding anything: the caller converts the text with
// NarrowToWide, which also ends it at its first zero byte.
using ornconv::WidenPlainAscii;

#endif  // ORN_STRING_CONVERTER_H
