// Ornlib for C++ hosts that hold their text as UTF-8: the exports of Ornlib.h with
// std::string_view texts in and std::string texts out. Header-only C++17; it adds no
// export and needs nothing but Ornlib.h and the library.
//
// - A text is taken up to its first NUL, as the C interface sees it. Each maximal
//   ill-formed UTF-8 subsequence becomes one U+FFFD (the Unicode Standard's
//   "substitution of maximal subparts"), so a bad byte costs one character, not the
//   call.
// - A text or path of up to 256 bytes (detail::STACK_TEXT_BYTES) is converted in a
//   buffer on the stack, with no heap request: a line that the debug level drops
//   costs its conversion and the library's comparison. Longer texts are converted
//   on the heap.
// - GetMsg returns a copy in UTF-8, which later calls leave alone. An unpaired
//   surrogate from the library becomes U+FFFD.
// - Where they allocate (a text longer than 256 bytes, GetMsg's copy), these
//   functions may throw std::bad_alloc, as std::string does; the exports under them
//   throw nothing.
// - The thread rules of Ornlib.h hold: OutLog from any thread; LoadMessages and
//   GetMsg from one thread at a time; InitLogger only while nothing else logs.
#ifndef ORNLIB_HPP
#define ORNLIB_HPP

#if defined(_MSVC_LANG)
#if _MSVC_LANG < 201703L
#error "Ornlib.hpp needs C++17 (std::string_view); use Ornlib.h from C and older C++"
#endif
#elif !defined(__cplusplus) || __cplusplus < 201703L
#error "Ornlib.hpp needs C++17 (std::string_view); use Ornlib.h from C and older C++"
#endif

#include "Ornlib.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ornlib {

// The conversions under the functions. Not part of the interface: named here so
// that the tests can judge them alone.
namespace detail {

typedef std::basic_string<OrnChar16> Utf16String;
static_assert(sizeof(OrnChar16) == 2, "OrnChar16 is a 16-bit unit");

// Reads the UTF-8 sequence at p[0..n), n at least 1, by the rows of the Unicode
// Standard's Table 3-7. Returns its length, its scalar value in nCp; where no
// well-formed sequence starts, the length of the maximal subpart there (the
// longest start of a well-formed sequence, at least one byte) and U+FFFD.
inline std::size_t ReadUtf8(const unsigned char* p, std::size_t n, char32_t& nCp)
{
    const unsigned char c = p[0];
    std::size_t nLen = 1;                  // the length the lead byte announces
    unsigned char nLo = 0x80, nHi = 0xBF;  // the range of the next byte
    if (c < 0x80) {
        nCp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        nLen = 2;
        nCp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nLen = 3;
        nCp = c & 0x0Fu;
        if (c == 0xE0)
            nLo = 0xA0;  // below: an overlong form
        else if (c == 0xED)
            nHi = 0x9F;  // above: a surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        nLen = 4;
        nCp = c & 0x07u;
        if (c == 0xF0)
            nLo = 0x90;  // below: an overlong form
        else if (c == 0xF4)
            nHi = 0x8F;  // above: past U+10FFFF
    } else {
        nCp = 0xFFFD;  // 80 to C1 and F5 to FF lead nothing
        return 1;
    }
    for (std::size_t k = 1; k < nLen; ++k) {
        if (k >= n || p[k] < nLo || p[k] > nHi) {
            nCp = 0xFFFD;
            return k;
        }
        nCp = (nCp << 6) | (p[k] & 0x3Fu);
        nLo = 0x80;
        nHi = 0xBF;
    }
    return nLen;
}

// The bytes of UTF-8 that a call converts on the stack, at most: a log line is
// seldom longer (an 80-column line of three-byte characters is 240 bytes), nor is a
// path, and the buffer's 514 bytes are little beside the smallest stacks that hosts
// run on (128 KiB for a thread of musl's).
constexpr std::size_t STACK_TEXT_BYTES = 256;

// The n bytes at p as UTF-16 in pOut, which has room for n units (never more units
// than bytes); returns the units written. A NUL becomes a zero unit, which ends the
// text where an export reads it.
inline std::size_t Utf8ToUtf16(const unsigned char* p, std::size_t n, OrnChar16* pOut) noexcept
{
    OrnChar16* const pStart = pOut;
    for (std::size_t i = 0; i < n;) {
        // Eight bytes at a time while they are ASCII, as most texts are.
        if (n - i >= 8) {
            std::uint32_t anFour[2];
            std::memcpy(anFour, p + i, 8);
            if (((anFour[0] | anFour[1]) & 0x80808080u) == 0) {
                // Each byte spread to a unit of its own, in the order of memory on
                // either kind of machine, four at a time.
                for (int k = 0; k < 2; ++k) {
                    std::uint64_t nUnits = anFour[k];
                    nUnits = (nUnits | (nUnits << 16)) & 0x0000FFFF0000FFFFu;
                    nUnits = (nUnits | (nUnits << 8)) & 0x00FF00FF00FF00FFu;
                    std::memcpy(pOut + 4 * k, &nUnits, 8);
                }
                pOut += 8;
                i += 8;
                continue;
            }
        }
        char32_t nCp = 0;
        i += ReadUtf8(p + i, n - i, nCp);
        if (nCp >= 0x10000) {
            *pOut++ = static_cast<OrnChar16>(0xD800 + ((nCp - 0x10000) >> 10));
            *pOut++ = static_cast<OrnChar16>(0xDC00 + (nCp & 0x3FF));
        } else {
            *pOut++ = static_cast<OrnChar16>(nCp);
        }
    }
    return static_cast<std::size_t>(pOut - pStart);
}

// sUtf8 up to its first NUL as zero-terminated UTF-16.
inline Utf16String Utf8ToUtf16(std::string_view sUtf8)
{
    sUtf8 = sUtf8.substr(0, sUtf8.find('\0'));  // no more room than the text needs
    Utf16String sOut(sUtf8.size(), OrnChar16(0));
    sOut.resize(Utf8ToUtf16(reinterpret_cast<const unsigned char*>(sUtf8.data()), sUtf8.size(), &sOut[0]));
    return sOut;
}

// sUtf8 as the zero-terminated UTF-16 that an export takes, which ends at the first
// NUL: converted in the object itself, on the stack, for up to STACK_TEXT_BYTES
// bytes (before a NUL), on the heap beyond. Lives for the call that it is made for.
class Utf16Arg {
public:
    explicit Utf16Arg(std::string_view sUtf8)
    {
        if (sUtf8.size() > STACK_TEXT_BYTES)
            sUtf8 = sUtf8.substr(0, sUtf8.find('\0'));  // short, perhaps, before a NUL
        if (sUtf8.size() <= STACK_TEXT_BYTES) {
            m_aShort[Utf8ToUtf16(reinterpret_cast<const unsigned char*>(sUtf8.data()), sUtf8.size(), m_aShort)] = 0;
            m_pszText = m_aShort;
        } else {
            m_sLong = Utf8ToUtf16(sUtf8);
            m_pszText = m_sLong.c_str();
        }
    }
    Utf16Arg(const Utf16Arg&) = delete;
    Utf16Arg& operator=(const Utf16Arg&) = delete;

    const OrnChar16* c_str() const noexcept { return m_pszText; }

private:
    OrnChar16 m_aShort[STACK_TEXT_BYTES + 1];  // a short text, zero-terminated
    Utf16String m_sLong;                       // a longer one
    const OrnChar16* m_pszText;                // whichever of the two holds it
};

// The zero-terminated UTF-16 text pszText as UTF-8.
inline std::string Utf16ToUtf8(const OrnChar16* pszText)
{
    // The unit's 16-bit value, whether OrnChar16 is wchar_t or char16_t.
    auto Unit = [](OrnChar16 c) { return static_cast<char32_t>(static_cast<char16_t>(c)); };
    std::size_t nMost = 0;  // 3 bytes for each unit from U+0800 on: a pair needs 4
    for (const OrnChar16* p = pszText; *p; ++p)
        nMost += Unit(*p) < 0x80 ? 1u : Unit(*p) < 0x800 ? 2u : 3u;
    std::string sOut(nMost, '\0');
    char* pOut = &sOut[0];
    for (const OrnChar16* p = pszText; *p; ++p) {
        char32_t nCp = Unit(*p);
        if (nCp >= 0xD800 && nCp <= 0xDFFF) {
            const char32_t nNext = Unit(p[1]);  // at most the terminator
            if (nCp <= 0xDBFF && nNext >= 0xDC00 && nNext <= 0xDFFF) {
                nCp = 0x10000 + ((nCp - 0xD800) << 10) + (nNext - 0xDC00);
                ++p;
            } else {
                nCp = 0xFFFD;
            }
        }
        // Table 3-6 of the Unicode Standard: the bits of the value over 1 to 4 bytes.
        if (nCp < 0x80) {
            *pOut++ = static_cast<char>(nCp);
        } else if (nCp < 0x800) {
            *pOut++ = static_cast<char>(0xC0 | (nCp >> 6));
            *pOut++ = static_cast<char>(0x80 | (nCp & 0x3F));
        } else if (nCp < 0x10000) {
            *pOut++ = static_cast<char>(0xE0 | (nCp >> 12));
            *pOut++ = static_cast<char>(0x80 | ((nCp >> 6) & 0x3F));
            *pOut++ = static_cast<char>(0x80 | (nCp & 0x3F));
        } else {
            *pOut++ = static_cast<char>(0xF0 | (nCp >> 18));
            *pOut++ = static_cast<char>(0x80 | ((nCp >> 12) & 0x3F));
            *pOut++ = static_cast<char>(0x80 | ((nCp >> 6) & 0x3F));
            *pOut++ = static_cast<char>(0x80 | (nCp & 0x3F));
        }
    }
    sOut.resize(static_cast<std::size_t>(pOut - &sOut[0]));
    return sOut;
}

}  // namespace detail

// Creates the log file at sUtf8Path (truncating it) with debug level nLevel, as
// OrnInitLogger: true when a logger exists afterwards.
inline bool InitLogger(int nLevel, std::string_view sUtf8Path)
{
    return OrnInitLogger(nLevel, detail::Utf16Arg(sUtf8Path).c_str()) != 0;
}

// Writes sUtf8Text as one line at nLevel, as OrnOutLog: false when there is no logger.
inline bool OutLog(std::string_view sUtf8Text, int nLevel)
{
    return OrnOutLog(detail::Utf16Arg(sUtf8Text).c_str(), nLevel) != 0;
}

// Loads the message file at sUtf8Path, as OrnLoadMessages: true when the whole file
// was read.
inline bool LoadMessages(std::string_view sUtf8Path)
{
    return OrnLoadMessages(detail::Utf16Arg(sUtf8Path).c_str()) != 0;
}

// The text of message nMsgNum ("Msg" and the number when there is none) as UTF-8,
// the caller's own copy.
inline std::string GetMsg(int nMsgNum)
{
    return detail::Utf16ToUtf8(OrnGetMsg(nMsgNum));
}

}  // namespace ornlib

#endif  // ORNLIB_HPP
