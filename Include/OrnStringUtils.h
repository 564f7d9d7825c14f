// Stateless utilities on 8-bit strings for the message catalogue. Bytes are bytes:
// matching is exact and no encoding is assumed, so UTF-8 and ANSI texts pass
// through untouched. Nothing here consults a locale, logs or throws on its own
// (only the standard strings may, when memory is short).
#ifndef ORN_STRING_UTILS_H
#define ORN_STRING_UTILS_H

#include <fast_float/fast_float.h>

#include <charconv>
#include <cstring>
#include <string>
#include <system_error>

// Cuts sText at its first (bFirst) or last occurrence of sSep into sLeft and sRight,
// the separator belonging to neither. Without an occurrence sLeft is the whole text
// and sRight empty; an empty separator empties both. sText, sLeft and sRight are
// three distinct strings.
inline void SplitString(const std::string& sText, const std::string& sSep, bool bFirst,
                        std::string& sLeft, std::string& sRight)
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

// Replaces every occurrence of sOld in sText by sNew, left to right, and returns how
// many. The search resumes right behind each inserted text, so inserted text and
// the bytes in front of it are never searched again. An empty sOld changes nothing
// and counts 0, since it would match at the same place forever.
inline int ReplaceString(std::string& sText, const std::string& sOld, const std::string& sNew)
{
    const size_t nOld = sOld.size();
    if (nOld == 0)
        return 0;
    int nCount = 0;
    size_t nPos = 0;
    // memchr inline rather than std::string::find: the loader calls this twice for
    // every message, and most texts hold no pattern at all.
    while (nOld <= sText.size() - nPos) {
        const char* pszText = sText.data();
        const void* pHit = memchr(pszText + nPos, sOld[0], sText.size() - nPos - nOld + 1);
        if (!pHit)
            break;
        nPos = static_cast<size_t>(static_cast<const char*>(pHit) - pszText);
        if (memcmp(pHit, sOld.data(), nOld) != 0) {
            ++nPos;
            continue;
        }
        sText.replace(nPos, nOld, sNew);
        nPos += sNew.size();
        ++nCount;
    }
    return nCount;
}

// Reads a decimal int from the start of sText: white space 9 to 13 and 32 skipped,
// one optional sign, then ASCII digits up to the first other byte. True, with the
// value in nVal, only when a digit was read and the value fits; else nVal is kept.
inline bool FromString(const std::string& sText, int& nVal)
{
    const char* pszFirst = sText.data();
    const fast_float::parse_options Options(fast_float::chars_format::general |
                                                fast_float::chars_format::allow_leading_plus |
                                                fast_float::chars_format::skip_white_space,
                                            '.', 10);
    const fast_float::from_chars_result answer =
        fast_float::from_chars_advanced(pszFirst, pszFirst + sText.size(), nVal, Options);
    return answer.ec == std::errc() && answer.ptr != pszFirst;
}

// nVal in base nBase (2 to 36, lower-case digits, "-" for negative values), padded
// with "0" to at least nMinLen characters; the zeros go behind the sign. A base out
// of range gives "#Error"; *pnErr, when given, receives 0 or the error code.
inline std::string ToString(int nVal, int nMinLen, int nBase, int* pnErr)
{
    char szBuff[36];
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

#endif // ORN_STRING_UTILS_H
