// ASCII a block at a time. Log lines and messages are mostly ASCII, which is the
// same in UTF-8, Windows-1252 and UTF-16, so the converters and the POSIX stand-ins
// of the code-page calls pass over it, widen it and narrow it in blocks: 16 bytes or
// 8 UTF-16 units in one SSE2 register, tested through a mask of one bit per byte.
// Text beyond ASCII is encoded as UTF-8 in the same blocks where it has no
// surrogates. The blocks are the first part of this file, the walks over a text
// built on them the second. Where ORN_SSE2 is not defined the walks do the same in
// 64-bit or 32-bit words, or a unit at a time, and UTF-8 is written a character at a
// time by the caller.
#ifndef ORN_ASCII_H
#define ORN_ASCII_H

#include "OrnCompiler.h"
#include "OrnPlatform.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ornconv {

// ---- blocks ------------------------------------------------------------------------

// True when none of the 8 bytes at p is above 0x7F.
ORN_ALWAYS_INLINE bool IsAscii8(const unsigned char* p)
{
    uint64_t nBlock;
    memcpy(&nBlock, p, sizeof(nBlock));
    return !(nBlock & 0x8080808080808080ull);
}

#ifdef ORN_SSE2
// Sixteen bytes; from Load8, eight and zeros above them.
struct Bytes16 {
    __m128i v;

    static ORN_ALWAYS_INLINE Bytes16 Load(const unsigned char* p)
    {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    }
    static ORN_ALWAYS_INLINE Bytes16 Load8(const unsigned char* p)
    {
        return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))};
    }

    // Bit k set when byte k is above 0x7F.
    ORN_ALWAYS_INLINE unsigned HighMask() const { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
    // 0xFF in every byte that is zero, 0 in the others.
    ORN_ALWAYS_INLINE Bytes16 Zeros() const { return {_mm_cmpeq_epi8(v, _mm_setzero_si128())}; }
    ORN_ALWAYS_INLINE Bytes16 operator|(Bytes16 Other) const { return {_mm_or_si128(v, Other.v)}; }

    // Each byte zero-extended to a unit: the 16 to pOut[nAt..nAt + 16), or the low 8
    // to pOut[nAt..nAt + 8). The stores take the index apart from the pointer, so
    // that the compiler folds both into the store's address, also in a loop.
    ORN_ALWAYS_INLINE void Widen(WCHAR* pOut, size_t nAt) const
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + nAt), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + nAt + 8), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
    }
    ORN_ALWAYS_INLINE void WidenLow(WCHAR* pOut, size_t nAt) const
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + nAt), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
    }

    // The 16 bytes to pOut[nAt..nAt + 16), or the low 8 to pOut[nAt..nAt + 8).
    ORN_ALWAYS_INLINE void Store(char* pOut, size_t nAt) const
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + nAt), v);
    }
    ORN_ALWAYS_INLINE void StoreLow(char* pOut, size_t nAt) const
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut + nAt), v);
    }
};

// Eight UTF-16 units.
struct Units8 {
    __m128i v;

    static ORN_ALWAYS_INLINE Units8 Load(const WCHAR* p)
    {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    }

    // Bits 2k and 2k + 1 set when unit k is zero.
    ORN_ALWAYS_INLINE unsigned ZeroMask() const
    {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())));
    }
    // True when every unit is below 0x80.
    ORN_ALWAYS_INLINE bool IsAscii() const
    {
        const __m128i vHigh = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(vHigh, _mm_setzero_si128())) == 0xFFFF;
    }
    ORN_ALWAYS_INLINE Units8 operator|(Units8 Other) const { return {_mm_or_si128(v, Other.v)}; }

    // The units as bytes, each below 0x100: these in the low eight, Next's in the
    // high eight.
    ORN_ALWAYS_INLINE Bytes16 Narrow(Units8 Next) const { return {_mm_packus_epi16(v, Next.v)}; }

    // True when a unit is a high or a low surrogate.
    ORN_ALWAYS_INLINE bool HasSurrogate() const
    {
        const __m128i vTop5 = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(vTop5, _mm_set1_epi16(static_cast<short>(0xD800)))) != 0;
    }

    // The UTF-8 of units that are no surrogates, unit k in bytes 4k..4k + 3 of the
    // two halves (units 0 to 3 in Lo, 4 to 7 in Hi), its first byte lowest and zeros
    // after its last; and each unit's byte count, 1 to 3, in the 16-bit lanes of Len.
    struct Utf8Forms {
        __m128i Lo, Hi, Len;
    };
    ORN_ALWAYS_INLINE Utf8Forms ToUtf8() const
    {
        const __m128i vZero = _mm_setzero_si128();
        const __m128i vLow6 = _mm_set1_epi16(0x3F);
        // All ones in the lanes of units below 0x80, and below 0x800.
        const __m128i vOne = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), vZero);
        const __m128i vUpToTwo = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))), vZero);
        // The first two bytes of each form, as a little-endian 16-bit lane: 110xxxxx
        // 10xxxxxx below 0x800, 1110xxxx 10xxxxxx from there on.
        const __m128i vTwo =
            _mm_or_si128(_mm_or_si128(_mm_set1_epi16(static_cast<short>(0x80C0)), _mm_srli_epi16(v, 6)),
                         _mm_slli_epi16(_mm_and_si128(v, vLow6), 8));
        const __m128i vThree =
            _mm_or_si128(_mm_or_si128(_mm_set1_epi16(static_cast<short>(0x80E0)), _mm_srli_epi16(v, 12)),
                         _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(v, 6), vLow6), 8));
        const __m128i vMulti = _mm_or_si128(_mm_and_si128(vUpToTwo, vTwo), _mm_andnot_si128(vUpToTwo, vThree));
        const __m128i vFirst = _mm_or_si128(_mm_and_si128(vOne, v), _mm_andnot_si128(vOne, vMulti));
        // The third byte, 10xxxxxx, for three-byte forms only.
        const __m128i vThird = _mm_andnot_si128(vUpToTwo, _mm_or_si128(_mm_set1_epi16(0x80), _mm_and_si128(v, vLow6)));
        // 3, less one for a unit below 0x800 and one more below 0x80 (the masks are -1).
        const __m128i vLen = _mm_add_epi16(_mm_add_epi16(_mm_set1_epi16(3), vOne), vUpToTwo);
        return {_mm_unpacklo_epi16(vFirst, vThird), _mm_unpackhi_epi16(vFirst, vThird), vLen};
    }
};
#endif

// ---- walks -------------------------------------------------------------------------

// The walk over the ASCII at p[i..n), n at least i: blocks of 16 units while
// S.Take16 takes them, then one of 8, then the last 8 of the text, which may overlap
// those before i. S.Take16(nAt) and S.Take8(nAt) test the block at p[nAt..) and,
// when it is all ASCII, do their part with it and return true. Returns the end of
// the last block taken, or i; what is left is up to the caller.
template <class Index, class Steps>
ORN_ALWAYS_INLINE Index WalkAsciiBlocks(Index i, Index n, Steps& S)
{
    for (; i + 16 <= n; i += 16)
        if (!S.Take16(i))
            break;
    if (i + 8 <= n && S.Take8(i))
        i += 8;
    if (i < n && i + 8 > n && n >= 8 && S.Take8(n - 8))
        i = n;
    return i;
}

// Passes over blocks of ASCII: where p[i..n) stops being ASCII, to the block; n when
// it is ASCII to the end.
ORN_ALWAYS_INLINE size_t SkipAsciiBlocks(const unsigned char* p, size_t i, size_t n)
{
    struct Steps {
        const unsigned char* p;
        ORN_ALWAYS_INLINE bool Take16(size_t nAt) const
        {
#ifdef ORN_SSE2
            return Bytes16::Load(p + nAt).HighMask() == 0;
#else
            uint64_t aBlock[2];
            memcpy(aBlock, p + nAt, sizeof(aBlock));
            return !((aBlock[0] | aBlock[1]) & 0x8080808080808080ull);
#endif
        }
        ORN_ALWAYS_INLINE bool Take8(size_t nAt) const
        {
            return IsAscii8(p + nAt);
        }
    } S{p};
    return WalkAsciiBlocks(i, n, S);
}

// Copies the ASCII run at the start of pSrc[0..n) to pOut, which has room for n
// units, and returns its length. The blocks run only while every unit before them
// is ASCII, so a last one that overlaps them writes the same units again. A block
// that is not ASCII is marked unlikely, so that the copy is the straight path.
ORN_ALWAYS_INLINE int CopyAsciiRun(const WCHAR* pSrc, int n, char* pOut)
{
    int i = 0;
#ifdef ORN_SSE2
    struct Steps {
        const WCHAR* pSrc;
        char* pOut;
        ORN_ALWAYS_INLINE bool Take16(int nAt) const
        {
            const Units8 v0 = Units8::Load(pSrc + nAt), v1 = Units8::Load(pSrc + nAt + 8);
            if (ORN_UNLIKELY(!(v0 | v1).IsAscii()))
                return false;
            v0.Narrow(v1).Store(pOut, nAt);
            return true;
        }
        ORN_ALWAYS_INLINE bool Take8(int nAt) const
        {
            const Units8 v = Units8::Load(pSrc + nAt);
            if (ORN_UNLIKELY(!v.IsAscii()))
                return false;
            v.Narrow(v).StoreLow(pOut, nAt);
            return true;
        }
    } S{pSrc, pOut};
    i = WalkAsciiBlocks(0, n, S);
#endif
    for (; i < n && static_cast<unsigned>(pSrc[i]) < 0x80; ++i)
        pOut[i] = static_cast<char>(pSrc[i]);
    return i;
}

ORN_ALWAYS_INLINE int CopyAsciiRun(const unsigned char* pSrc, int n, WCHAR* pOut)
{
    int i = 0;
#ifdef ORN_SSE2
    struct Steps {
        const unsigned char* pSrc;
        WCHAR* pOut;
        ORN_ALWAYS_INLINE bool Take16(int nAt) const
        {
            const Bytes16 v = Bytes16::Load(pSrc + nAt);
            if (ORN_UNLIKELY(v.HighMask() != 0))
                return false;
            v.Widen(pOut, nAt);
            return true;
        }
        ORN_ALWAYS_INLINE bool Take8(int nAt) const
        {
            const Bytes16 v = Bytes16::Load8(pSrc + nAt);
            if (ORN_UNLIKELY(v.HighMask() != 0))
                return false;
            v.WidenLow(pOut, nAt);
            return true;
        }
    } S{pSrc, pOut};
    i = WalkAsciiBlocks(0, n, S);
#endif
    for (; i < n && pSrc[i] < 0x80; ++i)
        pOut[i] = pSrc[i];
    return i;
}

#ifdef ORN_SSE2
// Bytes of UTF-8 that one block of 8 units may give at most, and the room it needs
// behind what is written: each pair of units is stored as 8 bytes, zeros after its
// forms.
constexpr size_t UTF8_BLOCK_ROOM = 8 * 3 + 2;

// Encodes pSrc[i..n) as UTF-8 at pOut[nOut..), 8 units a block, while a block has no
// surrogate and nRoom, the bytes from pOut on, holds UTF8_BLOCK_ROOM more: the
// index of the first unit not encoded (where a block meets a surrogate, in the last
// 7 units, or where room runs short), nOut moved past the bytes written. The bytes
// stored behind nOut are zeros.
ORN_ALWAYS_INLINE int EncodeUtf8Blocks(const WCHAR* pSrc, int i, int n, char* pOut, uint64_t& nOut, uint64_t nRoom)
{
    for (; i + 8 <= n && nOut + UTF8_BLOCK_ROOM <= nRoom; i += 8) {
        const Units8 v = Units8::Load(pSrc + i);
        if (v.IsAscii()) {
            v.Narrow(v).StoreLow(pOut, static_cast<size_t>(nOut));
            nOut += 8;
            continue;
        }
        if (v.HasSurrogate())
            break;
        const Units8::Utf8Forms Forms = v.ToUtf8();
        alignas(16) uint64_t aPairs[4];
        alignas(16) uint16_t aLen[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(aPairs), Forms.Lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(aPairs + 2), Forms.Hi);
        _mm_store_si128(reinterpret_cast<__m128i*>(aLen), Forms.Len);
        // The two forms of a pair side by side: the second moved down to the end of
        // the first, whose bytes above its count are zero.
        for (int k = 0; k < 4; ++k) {
            const uint64_t nPair = aPairs[k];
            const unsigned nFirst = aLen[2 * k];
            const uint64_t nBytes = (nPair & 0xFFFFFFFFu) | ((nPair >> 32) << (8 * nFirst));
            memcpy(pOut + nOut, &nBytes, sizeof(nBytes));
            nOut += nFirst + aLen[2 * k + 1];
        }
    }
    return i;
}

// Counts the UTF-8 of pSrc[i..n) into nCount as EncodeUtf8Blocks would write it,
// with the same stops but for room: the index of the first unit not counted.
ORN_ALWAYS_INLINE int CountUtf8Blocks(const WCHAR* pSrc, int i, int n, uint64_t& nCount)
{
    for (; i + 8 <= n; i += 8) {
        const Units8 v = Units8::Load(pSrc + i);
        if (v.HasSurrogate())
            break;
        // The eight counts are the low bytes of their lanes: their sum by halves.
        const __m128i vSums = _mm_sad_epu8(v.ToUtf8().Len, _mm_setzero_si128());
        nCount += static_cast<uint64_t>(_mm_cvtsi128_si32(vSums)) +
                  static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(vSums, vSums)));
    }
    return i;
}
#endif

// The index of the first zero unit at pszText. Sixteen bytes at a time from the
// text on, as the C library's strlen does: a block that does not cross into the
// next page cannot fault, so the bytes read past the terminator are harmless; the
// sanitizers, which know nothing of pages, are told not to look. The blocks start
// at the text, not at an aligned address, so that a load mostly meets a single store
// still in flight, of a text just written from its start in blocks, and is served
// from it.
#ifdef ORN_SSE2
inline ORN_UNCHECKED_READS size_t ZeroUnitIndex(const WCHAR* pszText)
{
    constexpr uintptr_t CONV_PAGE_BYTES = 4096;  // the smallest page of the platforms built for
    size_t i = 0;
    for (;;) {
        const WCHAR* p = pszText + i;
        if ((reinterpret_cast<uintptr_t>(p) & (CONV_PAGE_BYTES - 1)) <= CONV_PAGE_BYTES - 16) {
            const unsigned nMask = Units8::Load(p).ZeroMask();
            if (nMask)
                return i + static_cast<unsigned>(__builtin_ctz(nMask)) / sizeof(WCHAR);
            i += 8;
        } else {
            // Close to the end of a page: one unit, then look again.
            if (!pszText[i])
                return i;
            ++i;
        }
    }
}
#else
inline size_t ZeroUnitIndex(const WCHAR* pszText)
{
    size_t i = 0;
    while (pszText[i])
        ++i;
    return i;
}
#endif

// The index of the first zero byte at pszText, as ZeroUnitIndex finds a zero unit:
// what strlen gives, where the C library's may go a byte at a time (msvcrt under
// Wine does); and FindByte, the search of memchr, likewise. In SSE2 blocks where
// the processor has them, else four words at a time; both ways are there for the
// tests.
#if defined(ORN_SSE2) || defined(ORN_SSE2_AT_RUN_TIME)
// Aligned blocks from the one that holds the text's first byte, whose bytes before
// it are masked off: an aligned block never crosses into the next page.
ORN_SSE2_TARGET inline ORN_UNCHECKED_READS size_t ZeroByteIndexSse2(const char* pszText)
{
    const uintptr_t nStart = reinterpret_cast<uintptr_t>(pszText);
    const __m128i* p = reinterpret_cast<const __m128i*>(nStart & ~uintptr_t(15));
    unsigned nMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(p), _mm_setzero_si128())));
    nMask >>= nStart & 15;
    if (nMask)
        return static_cast<unsigned>(__builtin_ctz(nMask));
    do
        ++p;
    while (!(nMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(p), _mm_setzero_si128())))));
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(p) - nStart) + static_cast<unsigned>(__builtin_ctz(nMask));
}

ORN_SSE2_TARGET inline const char* FindByteSse2(const char* pData, size_t nData, char c)
{
    const __m128i vByte = _mm_set1_epi8(c);
    size_t i = 0;
    for (; i + 16 <= nData; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pData + i));
        const unsigned nMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vByte)));
        if (nMask)
            return pData + i + static_cast<unsigned>(__builtin_ctz(nMask));
    }
    for (; i < nData; ++i)
        if (pData[i] == c)
            return pData + i;
    return nullptr;
}
#endif

// A word at a time: bit 7 of a byte of (v - ONES) & ~v & HIGHS is set, from the
// lowest zero byte on, exactly when the word has a zero byte. Four words a block,
// tested together, so that a block costs one branch.
constexpr uintptr_t CONV_WORD_ONES = ~uintptr_t(0) / 0xFF;
constexpr uintptr_t CONV_WORD_HIGHS = CONV_WORD_ONES * 0x80;
constexpr size_t CONV_WORD_BLOCK = 4 * sizeof(uintptr_t);

ORN_ALWAYS_INLINE uintptr_t ZeroBytes(uintptr_t v)
{
    return (v - CONV_WORD_ONES) & ~v & CONV_WORD_HIGHS;
}

// True when one of the block's bytes at p, each xor nPattern, is zero.
ORN_ALWAYS_INLINE bool BlockHasZero(const char* p, uintptr_t nPattern)
{
    uintptr_t a[4];
    memcpy(a, p, sizeof(a));
    return (ZeroBytes(a[0] ^ nPattern) | ZeroBytes(a[1] ^ nPattern) | ZeroBytes(a[2] ^ nPattern) |
            ZeroBytes(a[3] ^ nPattern)) != 0;
}

// Blocks from the first aligned one on: an aligned block never crosses into the
// next page.
inline ORN_UNCHECKED_READS size_t ZeroByteIndexWords(const char* pszText)
{
    const char* p = pszText;
    for (; reinterpret_cast<uintptr_t>(p) % CONV_WORD_BLOCK != 0; ++p)
        if (!*p)
            return static_cast<size_t>(p - pszText);
    while (!BlockHasZero(p, 0))
        p += CONV_WORD_BLOCK;
    while (*p)
        ++p;
    return static_cast<size_t>(p - pszText);
}

inline const char* FindByteWords(const char* pData, size_t nData, char c)
{
    const uintptr_t nPattern = CONV_WORD_ONES * static_cast<unsigned char>(c);
    size_t i = 0;
    while (i + CONV_WORD_BLOCK <= nData && !BlockHasZero(pData + i, nPattern))
        i += CONV_WORD_BLOCK;
    for (; i < nData; ++i)
        if (pData[i] == c)
            return pData + i;
    return nullptr;
}

#ifdef ORN_SSE2_AT_RUN_TIME
// Asked once: cpuid may be a trip to the hypervisor.
inline bool CpuHasSse2()
{
    static const bool s_bSse2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse2") != 0;
    }();
    return s_bSse2;
}
#endif

inline size_t ZeroByteIndex(const char* pszText)
{
#if defined(ORN_SSE2)
    return ZeroByteIndexSse2(pszText);
#elif defined(ORN_SSE2_AT_RUN_TIME)
    return CpuHasSse2() ? ZeroByteIndexSse2(pszText) : ZeroByteIndexWords(pszText);
#else
    return ZeroByteIndexWords(pszText);
#endif
}

inline const char* FindByte(const char* pData, size_t nData, char c)
{
#if defined(ORN_SSE2)
    return FindByteSse2(pData, nData, c);
#elif defined(ORN_SSE2_AT_RUN_TIME)
    return CpuHasSse2() ? FindByteSse2(pData, nData, c) : FindByteWords(pData, nData, c);
#else
    return FindByteWords(pData, nData, c);
#endif
}

// The length of a zero-terminated byte string: glibc's strlen, in wide vectors,
// where there is one; ZeroByteIndex under msvcrt, whose strlen goes a byte at a time.
ORN_ALWAYS_INLINE size_t TextLength(const char* pszText)
{
#ifdef _WIN32
    return ZeroByteIndex(pszText);
#else
    return strlen(pszText);
#endif
}

// Widens the nLen bytes at pSrc into pOut, which has room for nLen + 1 units, and
// ends the text there; true when every byte is ASCII and none is zero, pOut then
// holding the bytes as units. The tests of the bytes are gathered over the whole
// text and looked at once at the end, so that no branch but the loop's own depends
// on them, and a text costs about what widening it without any test costs.
inline bool WidenPlainAscii(const char* pSrc, size_t nLen, WCHAR* pOut)
{
    const unsigned char* const p = reinterpret_cast<const unsigned char*>(pSrc);
    size_t i = 0;
#ifdef ORN_SSE2
    if (nLen >= 16) {
        Bytes16 Bad{_mm_setzero_si128()};  // the high bit of every byte above 0x7F or zero
        for (;; i += 16) {
            // The last block may overlap the one before.
            const size_t nAt = i + 16 <= nLen ? i : nLen - 16;
            const Bytes16 v = Bytes16::Load(p + nAt);
            Bad = Bad | (v | v.Zeros());
            v.Widen(pOut, nAt);
            if (nAt + 16 == nLen)
                break;
        }
        pOut[nLen] = 0;
        return Bad.HighMask() == 0;
    }
#endif
    // Four bytes a step, tested in one 32-bit word: the high bit of a byte is set in
    // nBad by a byte above 0x7F, and by a zero byte through (v - 0x01010101) & ~v,
    // the exact test for a zero byte in a word.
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

}  // namespace ornconv

#endif  // ORN_ASCII_H
