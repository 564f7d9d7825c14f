// Stateless utilities on 8-bit strings for the message catalogue. Bytes are bytes:
// matching is exact and no encoding is assumed, so UTF-8 and ANSI texts pass
// through untouched. Nothing here consults a locale, logs or throws on its own
// (only the standard strings may, when memory is short).
#ifndef ORN_STRING_UTILS_H
#define ORN_STRING_UTILS_H

#include <fast_float/fast_float.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

// Cuts sText at its first (bFirst) or last occurrence of sSep into sLeft and sRight,
// the separator belonging to neither. Without an occurrence sLeft is the whole text
// and sRight empty; an empty separator empties both. sText, sLeft and sRight are
// three distinct strings.
inline void SplitString(const std::string& sText, const std::string& sSep, bool bFirst, std::string& sLeft,
                        std::string& sRight)
{
    if (sSep.empty()) {
        sLeft.clear();
        sRight.clear();
        return;
    }
    const std::string::size_type nPos = bFirst ? sText.find(sSep) : sText.rfind(sSep);
    if (nPos == std::string::npos) {
        sLeft.assign(sText);
        sRight.clear();
        return;
    }
    sLeft.assign(sText, 0, nPos);
    sRight.assign(sText, nPos + sSep.size(), std::string::npos);
}

namespace ornstr {

// Position of the first occurrence of pOld[0..nOld) in pText[nFrom..nEnd), or
// nEnd when there is none. nOld is not 0.
inline size_t FindFrom(const char* pText, size_t nFrom, size_t nEnd, const char* pOld, size_t nOld)
{
    // memchr for the first byte, then a compare: the loader calls this twice for
    // every message, and most texts hold no pattern at all.
    while (nEnd - nFrom >= nOld) {
        const void* pHit = memchr(pText + nFrom, pOld[0], nEnd - nFrom - nOld + 1);
        if (!pHit)
            break;
        nFrom = static_cast<size_t>(static_cast<const char*>(pHit) - pText);
        if (memcmp(pHit, pOld, nOld) == 0)
            return nFrom;
        ++nFrom;
    }
    return nEnd;
}

}  // namespace ornstr

// Replaces every occurrence of sOld in sText by sNew, left to right, and returns how
// many (at most INT_MAX, also when there were more). The search resumes right
// behind each inserted text, so inserted text and the bytes in front of it are
// never searched again. An empty sOld changes nothing and counts 0, since it would
// match at the same place forever.
// Each byte is searched once and moved at most twice, so the time is linear in the
// text however many occurrences it holds: the text is rewritten in place by a
// writing position that runs behind the reading one.
inline int ReplaceString(std::string& sText, const std::string& sOld, const std::string& sNew)
{
    const size_t nOld = sOld.size();
    const size_t nNew = sNew.size();
    if (nOld == 0)
        return 0;
    size_t nLen = sText.size();
    size_t nHit = ornstr::FindFrom(sText.data(), 0, nLen, sOld.data(), nOld);
    if (nHit == nLen)
        return 0;
    size_t nCount = 0;
    size_t nRead = 0;  // the unread part of the text starts here
    if (nNew > nOld) {
        // Growing: count first, then move the text to the end of its new size and
        // read it from there, so that the writing never overtakes the reading.
        size_t nMore = 0;
        for (size_t nAt = nHit; nAt != nLen; nAt = ornstr::FindFrom(sText.data(), nAt + nOld, nLen, sOld.data(), nOld))
            ++nMore;
        const size_t nGrowth = nNew - nOld;
        if (nMore > (sText.max_size() - nLen) / nGrowth)
            throw std::length_error("ReplaceString");
        const size_t nNewLen = nLen + nMore * nGrowth;
        sText.resize(nNewLen);
        nRead = nNewLen - nLen;
        memmove(&sText[0] + nRead, sText.data(), nLen);
        nHit += nRead;
        nLen = nNewLen;
    }
    char* const pText = &sText[0];
    size_t nWrite = 0;
    while (nHit != nLen) {
        if (nWrite != nRead)
            memmove(pText + nWrite, pText + nRead, nHit - nRead);
        nWrite += nHit - nRead;
        memcpy(pText + nWrite, sNew.data(), nNew);
        nWrite += nNew;
        nRead = nHit + nOld;
        ++nCount;
        nHit = ornstr::FindFrom(pText, nRead, nLen, sOld.data(), nOld);
    }
    if (nWrite != nRead) {
        memmove(pText + nWrite, pText + nRead, nLen - nRead);
        sText.resize(nWrite + (nLen - nRead));
    }
    return nCount > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(nCount);
}

namespace ornstr {

// fast_float's integer parser as FromString calls it: base 10, leading white space
// (9 to 13 and 32) skipped, a leading "+" allowed.
inline fast_float::from_chars_result ParseInt(const char* pFirst, const char* pLast, int& nVal)
{
    const fast_float::parse_options Options(fast_float::chars_format::general |
                                                fast_float::chars_format::allow_leading_plus |
                                                fast_float::chars_format::skip_white_space,
                                            '.', 10);
    return fast_float::from_chars_advanced(pFirst, pLast, nVal, Options);
}

}  // namespace ornstr

// Reads a decimal int from the start of sText: white space 9 to 13 and 32 skipped,
// one optional sign, then ASCII digits up to the first other byte. True, with the
// value in nVal, only when a digit was read and the value fits; else nVal is kept.
// The second form reads the bytes [pFirst, pLast) where they lie.
inline bool FromString(const char* pFirst, const char* pLast, int& nVal)
{
    const fast_float::from_chars_result answer = ornstr::ParseInt(pFirst, pLast, nVal);
    return answer.ec == std::errc() && answer.ptr != pFirst;
}

inline bool FromString(const std::string& sText, int& nVal)
{
    return FromString(sText.data(), sText.data() + sText.size(), nVal);
}

// Why FromString reads no number from a text.
enum NumberFault {
    NUMFAULT_NONE = 0,       // it reads one
    NUMFAULT_EMPTY = 1,      // the text is empty
    NUMFAULT_NO_DIGITS = 2,  // no digit where the number must begin, behind white space and a sign
    NUMFAULT_TOO_LARGE = 3,  // digits whose value is above INT_MAX
    NUMFAULT_TOO_SMALL = 4   // a "-" and digits whose value is below INT_MIN
};

// A text as FromString reads it, in parts: white space [0, nSign), the sign
// [nSign, nDigits) or none, the digits [nDigits, nDigitsEnd), leading zeros
// included, and behind them the bytes that it does not examine. Without digits
// (NUMFAULT_EMPTY, NUMFAULT_NO_DIGITS) the three offsets are 0.
struct NumberParts {
    NumberFault nFault;  // why no number was read, NUMFAULT_NONE when one was
    size_t nSign;        // offset of the sign, or of the first digit when there is none
    size_t nDigits;      // offset of the first digit
    size_t nDigitsEnd;   // offset just behind the last digit
};

// Reads sText exactly as FromString does, nVal written only when FromString would
// write it, and tells why it reads no number and where the parts lie, for callers
// that word what a text holds (the checker tool, through the loader). The parser
// decides all of it: the parts are read off where it stopped, and what counts as
// white space, a sign, a digit or the range is not said here again.
inline NumberParts ReadNumberParts(const std::string& sText, int& nVal)
{
    NumberParts Parts{NUMFAULT_NONE, 0, 0, 0};
    if (sText.empty()) {
        Parts.nFault = NUMFAULT_EMPTY;
        return Parts;
    }
    const char* pszFirst = sText.data();
    int nRead = 0;
    const fast_float::from_chars_result answer = ornstr::ParseInt(pszFirst, pszFirst + sText.size(), nRead);
    if (answer.ptr == pszFirst || (answer.ec != std::errc() && answer.ec != std::errc::result_out_of_range)) {
        Parts.nFault = NUMFAULT_NO_DIGITS;
        return Parts;
    }
    // The parser stops behind the digits, also when their value is out of range;
    // in front of them stand only the white space and the sign it passed.
    Parts.nDigitsEnd = static_cast<size_t>(answer.ptr - pszFirst);
    Parts.nDigits = Parts.nDigitsEnd;
    while (Parts.nDigits > 0 && sText[Parts.nDigits - 1] >= '0' && sText[Parts.nDigits - 1] <= '9')
        --Parts.nDigits;
    const bool bSign = Parts.nDigits > 0 && (sText[Parts.nDigits - 1] == '-' || sText[Parts.nDigits - 1] == '+');
    Parts.nSign = bSign ? Parts.nDigits - 1 : Parts.nDigits;
    if (answer.ec == std::errc::result_out_of_range)
        Parts.nFault = bSign && sText[Parts.nSign] == '-' ? NUMFAULT_TOO_SMALL : NUMFAULT_TOO_LARGE;
    else
        nVal = nRead;
    return Parts;
}

namespace ornstr {

// ToString for any integer type, formatting into szBuff[0..N-1) (the last byte
// stays 0).
template <typename T, size_t N>
inline std::string ToStringIn(T nVal, int nMinLen, int nBase, int* pnErr)
{
    char szBuff[N];
    memset(szBuff, 0, sizeof(szBuff));
    int nErr = 0;
    std::to_chars_result Result{szBuff, std::errc()};
    if (nBase < 2 || nBase > 36)
        nErr = static_cast<int>(std::errc::invalid_argument);
    else
        Result = std::to_chars(szBuff, szBuff + sizeof(szBuff) - 1, nVal, nBase);
    if (nErr == 0 && Result.ec != std::errc())
        nErr = static_cast<int>(Result.ec);
    if (pnErr)
        *pnErr = nErr;
    if (nErr != 0)
        return "#Error";

    const int nLen = static_cast<int>(Result.ptr - szBuff);
    if (nLen >= nMinLen)
        return std::string(szBuff, static_cast<size_t>(nLen));
    const int nSign = szBuff[0] == '-' ? 1 : 0;
    std::string sBuff;
    sBuff.reserve(static_cast<size_t>(nMinLen));
    sBuff.append(szBuff, static_cast<size_t>(nSign));
    sBuff.append(static_cast<size_t>(nMinLen - nLen), '0');
    sBuff.append(szBuff + nSign, static_cast<size_t>(nLen - nSign));
    return sBuff;
}

}  // namespace ornstr

// nVal in base nBase (2 to 36, lower-case digits, "-" for negative values), padded
// with "0" to at least nMinLen characters; the zeros go behind the sign. A base out
// of range gives "#Error"; *pnErr, when given, receives 0 or the error code.
inline std::string ToString(int nVal, int nMinLen, int nBase, int* pnErr)
{
    return ornstr::ToStringIn<int, 36>(nVal, nMinLen, nBase, pnErr);
}

// The same for the 64-bit counts of lines, in a buffer that holds any of them.
inline std::string ToString(long long nVal, int nMinLen, int nBase, int* pnErr)
{
    return ornstr::ToStringIn<long long, 72>(nVal, nMinLen, nBase, pnErr);
}

#endif  // ORN_STRING_UTILS_H
