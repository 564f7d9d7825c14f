// Independent readings of what the library computes, for the fuzz targets and the
// tests that judge the library by them. Written apart from the library and in
// another way (by scalar values, not byte ranges; by strtol, not fast_float), and
// checked against outside sources by VerifyReferences before anything relies on
// them. Includes nothing of the library.
#ifndef ORN_REFERENCE_H
#define ORN_REFERENCE_H

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace ornref {

typedef std::u16string Units;

// Length of the sequence a lead byte announces by its high bits, 0 for a byte that
// cannot lead.
inline int SequenceLength(unsigned char c)
{
    if ((c & 0x80) == 0x00)
        return 1;
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    if ((c & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Decodes the scalar value of the sequence at p[0..n); false when it is ill-formed:
// a bad lead or continuation, an overlong form, a surrogate or a value above
// U+10FFFF. *pnLen receives the sequence length on success.
inline bool DecodeScalar(const unsigned char* p, size_t n, uint32_t* pnCp, int* pnLen)
{
    if (n == 0)
        return false;
    const int nLen = SequenceLength(p[0]);
    if (nLen == 0 || static_cast<size_t>(nLen) > n)
        return false;
    static const uint32_t s_aLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static const uint32_t s_aMinValue[5] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t nCp = p[0] & s_aLeadMask[nLen];
    for (int k = 1; k < nLen; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return false;
        nCp = (nCp << 6) | (p[k] & 0x3F);
    }
    if (nCp < s_aMinValue[nLen] || nCp > 0x10FFFF || (nCp >= 0xD800 && nCp <= 0xDFFF))
        return false;
    *pnCp = nCp;
    *pnLen = nLen;
    return true;
}

inline void AppendUtf16(uint32_t nCp, Units& sOut)
{
    if (nCp >= 0x10000) {
        nCp -= 0x10000;
        sOut.push_back(static_cast<char16_t>(0xD800 + (nCp >> 10)));
        sOut.push_back(static_cast<char16_t>(0xDC00 + (nCp & 0x3FF)));
    } else {
        sOut.push_back(static_cast<char16_t>(nCp));
    }
}

// The bytes of a text as UTF-8; false (and *pOut undefined) when not well-formed.
// U+0000 counts as well-formed here: callers cut their texts at the terminator.
inline bool DecodeUtf8(const std::string& sText, Units* pOut)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(sText.data());
    const size_t n = sText.size();
    if (pOut)
        pOut->clear();
    for (size_t i = 0; i < n;) {
        uint32_t nCp;
        int nLen;
        if (!DecodeScalar(p + i, n - i, &nCp, &nLen))
            return false;
        if (pOut)
            AppendUtf16(nCp, *pOut);
        i += static_cast<size_t>(nLen);
    }
    return true;
}

// Windows-1252 as Windows maps it; the five bytes the code page leaves undefined
// (81, 8D, 8F, 90, 9D) go to the C1 control of the same value.
inline char16_t Cp1252(unsigned char c)
{
    static const char16_t s_aHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    return (c >= 0x80 && c <= 0x9F) ? s_aHigh[c - 0x80] : static_cast<char16_t>(c);
}

// What the host should receive for an 8-bit text (up to its first zero byte):
// UTF-8 when it is well-formed, else Windows-1252.
inline Units NarrowToWideRef(const std::string& sBytes)
{
    const std::string sText = sBytes.substr(0, sBytes.find('\0'));
    Units sOut;
    if (DecodeUtf8(sText, &sOut))
        return sOut;
    sOut.clear();
    for (unsigned char c : sText)
        sOut.push_back(Cp1252(c));
    return sOut;
}

// UTF-16 to UTF-8, an unpaired surrogate becoming U+FFFD.
inline std::string EncodeUtf8(const Units& sUnits)
{
    std::string sOut;
    for (size_t i = 0; i < sUnits.size(); ++i) {
        uint32_t nCp = sUnits[i];
        if (nCp >= 0xD800 && nCp <= 0xDBFF && i + 1 < sUnits.size() && sUnits[i + 1] >= 0xDC00 &&
            sUnits[i + 1] <= 0xDFFF) {
            nCp = 0x10000 + ((nCp - 0xD800) << 10) + (sUnits[i + 1] - 0xDC00u);
            ++i;
        } else if (nCp >= 0xD800 && nCp <= 0xDFFF) {
            nCp = 0xFFFD;
        }
        // Table 3-6 of the Unicode Standard: the bits of the value, spread over the bytes.
        if (nCp < 0x80) {
            sOut += static_cast<char>(nCp);
        } else if (nCp < 0x800) {
            sOut += static_cast<char>(0xC0 | (nCp >> 6));
            sOut += static_cast<char>(0x80 | (nCp & 0x3F));
        } else if (nCp < 0x10000) {
            sOut += static_cast<char>(0xE0 | (nCp >> 12));
            sOut += static_cast<char>(0x80 | ((nCp >> 6) & 0x3F));
            sOut += static_cast<char>(0x80 | (nCp & 0x3F));
        } else {
            sOut += static_cast<char>(0xF0 | (nCp >> 18));
            sOut += static_cast<char>(0x80 | ((nCp >> 12) & 0x3F));
            sOut += static_cast<char>(0x80 | ((nCp >> 6) & 0x3F));
            sOut += static_cast<char>(0x80 | (nCp & 0x3F));
        }
    }
    return sOut;
}

// True when no surrogate stands unpaired.
inline bool IsWellFormedUtf16(const Units& sUnits)
{
    for (size_t i = 0; i < sUnits.size(); ++i) {
        const char16_t c = sUnits[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= sUnits.size() || sUnits[i + 1] < 0xDC00 || sUnits[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// A decimal int at the start of sText by the message number grammar: white space
// 9 to 13 and 32, one optional sign, at least one ASCII digit; the value from
// strtol, which must report no range error and fit 32 bits.
inline bool FromStringRef(const std::string& sText, int* pnVal)
{
    size_t i = 0;
    while (i < sText.size() && ((sText[i] >= 9 && sText[i] <= 13) || sText[i] == ' '))
        ++i;
    std::string sNumber;
    if (i < sText.size() && (sText[i] == '-' || sText[i] == '+'))
        sNumber += sText[i++];
    const size_t nFirstDigit = i;
    while (i < sText.size() && sText[i] >= '0' && sText[i] <= '9')
        sNumber += sText[i++];
    if (i == nFirstDigit)
        return false;
    errno = 0;
    char* pEnd = nullptr;
    const long nValue = std::strtol(sNumber.c_str(), &pEnd, 10);
    if (errno == ERANGE || *pEnd != '\0' || nValue < INT_MIN || nValue > INT_MAX)
        return false;
    *pnVal = static_cast<int>(nValue);
    return true;
}

// Replaces sOld (not empty) left to right, resuming behind each inserted text.
inline std::string ReplaceAllRef(const std::string& sText, const std::string& sOld, const std::string& sNew)
{
    std::string sOut;
    size_t i = 0;
    for (size_t nAt; (nAt = sText.find(sOld, i)) != std::string::npos; i = nAt + sOld.size()) {
        sOut.append(sText, i, nAt - i);
        sOut += sNew;
    }
    sOut.append(sText, i, std::string::npos);
    return sOut;
}

// What loading a message file should give: the result, the messages in file order
// and the report lines (as the log keeps them: cut at a zero byte).
struct MessageFileRef {
    int nResult = 1;
    std::vector<std::pair<int, std::string>> vMsgs;
    std::vector<std::string> vLog;
};

// Reads sBytes line by line. bCtrlZEnds: a byte 0x1A ends the input (Windows).
inline MessageFileRef ReadMessageFileRef(const std::string& sBytes, const std::string& sPath, bool bCtrlZEnds)
{
    MessageFileRef Ref;
    std::string sData = sBytes;
    if (bCtrlZEnds)
        sData = sData.substr(0, sData.find('\x1A'));
    std::vector<std::string> vLines;
    size_t nStart = 0;
    while (nStart < sData.size()) {
        const size_t nFeed = sData.find('\n', nStart);
        if (nFeed == std::string::npos) {
            vLines.push_back(sData.substr(nStart));
            break;
        }
        std::string sLine = sData.substr(nStart, nFeed - nStart);
        if (!sLine.empty() && sLine.back() == '\r')
            sLine.pop_back();
        vLines.push_back(sLine);
        nStart = nFeed + 1;
    }
    auto Cut = [](const std::string& s) { return s.substr(0, s.find('\0')); };
    int nMax = -1;
    for (size_t nLine = 0; nLine < vLines.size(); ++nLine) {
        const std::string& sLine = vLines[nLine];
        const size_t nEq = sLine.find('=');
        const std::string sNum = sLine.substr(0, nEq);
        const std::string sMsg = nEq == std::string::npos ? std::string() : sLine.substr(nEq + 1);
        int nNum = 0;
        if (sNum.empty() || !FromStringRef(sNum, &nNum)) {
            Ref.vLog.push_back(Cut("Problem in " + sPath + " at line " + std::to_string(nLine + 1) + " : " + sLine));
            continue;
        }
        if (nNum <= nMax) {
            Ref.vLog.push_back(Cut("Error in " + sPath + " at message " + sNum + " : " + sLine));
            Ref.nResult = 0;
            return Ref;
        }
        nMax = nNum;
        Ref.vMsgs.emplace_back(nNum, ReplaceAllRef(ReplaceAllRef(sMsg, "<br/>", "\n"), "???", ""));
    }
    return Ref;
}

// The well-formed byte sequences of the Unicode Standard, Table 3-7, as listed
// there: a lead-byte range and the ranges of the bytes that follow it.
struct Table37Row {
    unsigned char aLo[4];
    unsigned char aHi[4];
    int nLen;
};

inline const std::vector<Table37Row>& Table37()
{
    static const std::vector<Table37Row> s_vRows = {
        {{0x00}, {0x7F}, 1},
        {{0xC2, 0x80}, {0xDF, 0xBF}, 2},
        {{0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}, 3},
        {{0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}, 3},
        {{0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}, 3},
        {{0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}, 3},
        {{0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}, 4},
        {{0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}, 4},
        {{0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}, 4},
    };
    return s_vRows;
}

// Is p[0..n) exactly one row of Table 3-7?
inline bool InTable37(const unsigned char* p, int n)
{
    for (const Table37Row& Row : Table37()) {
        if (Row.nLen != n)
            continue;
        bool bIn = true;
        for (int k = 0; k < n && bIn; ++k)
            bIn = p[k] >= Row.aLo[k] && p[k] <= Row.aHi[k];
        if (bIn)
            return true;
    }
    return false;
}

// Is p[0..n) the start of a row of Table 3-7, n bytes that a well-formed sequence
// may begin with?
inline bool StartsTable37(const unsigned char* p, int n)
{
    for (const Table37Row& Row : Table37()) {
        if (Row.nLen < n)
            continue;
        bool bIn = true;
        for (int k = 0; k < n && bIn; ++k)
            bIn = p[k] >= Row.aLo[k] && p[k] <= Row.aHi[k];
        if (bIn)
            return true;
    }
    return false;
}

// UTF-8 to UTF-16 with U+FFFD for what is not well-formed, the way the Unicode
// Standard recommends (section 3.9, "U+FFFD substitution of maximal subparts"): where
// no scalar value decodes, the longest run of bytes that starts a row of Table 3-7,
// or else the one byte, becomes one U+FFFD. A zero byte is U+0000 here.
inline Units DecodeUtf8Replacing(const std::string& sText)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(sText.data());
    const size_t n = sText.size();
    Units sOut;
    for (size_t i = 0; i < n;) {
        uint32_t nCp;
        int nLen;
        if (DecodeScalar(p + i, n - i, &nCp, &nLen)) {
            AppendUtf16(nCp, sOut);
            i += static_cast<size_t>(nLen);
            continue;
        }
        size_t nPart = 1;
        while (nPart < 4 && i + nPart < n && StartsTable37(p + i, static_cast<int>(nPart) + 1))
            ++nPart;
        sOut.push_back(0xFFFD);
        i += nPart;
    }
    return sOut;
}

// The byte a platform's own Windows-1252 gives for c, or -1 when it has none.
// Natively that is glibc's iconv, which rejects the five undefined bytes.
inline long PlatformCp1252(unsigned char c)
{
#ifdef _WIN32
    WCHAR w = 0;
    const char b = static_cast<char>(c);
    if (MultiByteToWideChar(1252, 0, &b, 1, &w, 1) != 1)
        return -1;
    return static_cast<long>(w);
#else
    iconv_t hConv = iconv_open("UTF-16LE", "WINDOWS-1252");
    if (hConv == reinterpret_cast<iconv_t>(-1))
        return -2;
    char b = static_cast<char>(c);
    unsigned char aOut[4] = {0, 0, 0, 0};
    char* pIn = &b;
    char* pOut = reinterpret_cast<char*>(aOut);
    size_t nIn = 1, nOut = sizeof(aOut);
    const size_t r = iconv(hConv, &pIn, &nIn, &pOut, &nOut);
    iconv_close(hConv);
    if (r == static_cast<size_t>(-1) || sizeof(aOut) - nOut != 2)
        return -1;
    return static_cast<long>(aOut[0] | (aOut[1] << 8));
#endif
}

// Checks the readings above against their outside sources: the decoder against
// Table 3-7 for every pair of first and second bytes, with the later bytes of three-
// and four-byte sequences at the edges of their range, the encoder against the
// decoder, Windows-1252 against the platform's own. Returns
// the first disagreement, or an empty text.
inline std::string VerifyReferences()
{
    auto Hex = [](const unsigned char* p, int n) {
        static const char* const s_szDigits = "0123456789ABCDEF";
        std::string s;
        for (int k = 0; k < n; ++k) {
            s += s_szDigits[p[k] >> 4];
            s += s_szDigits[p[k] & 15];
            s += ' ';
        }
        return s;
    };
    auto Check = [&](const unsigned char* p, int n, std::string* pError) {
        uint32_t nCp = 0;
        int nLen = 0;
        const bool bRef = DecodeScalar(p, static_cast<size_t>(n), &nCp, &nLen) && nLen == n;
        if (bRef != InTable37(p, n)) {
            *pError = "decoder and Table 3-7 disagree on " + Hex(p, n);
            return false;
        }
        if (bRef) {
            Units sUnits;
            AppendUtf16(nCp, sUnits);
            const std::string sBack = EncodeUtf8(sUnits);
            if (sBack != std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n))) {
                *pError = "encoder does not give back " + Hex(p, n);
                return false;
            }
        }
        return true;
    };
    // Past the second byte every row of the table asks for 80 to BF, so the edges
    // of that range stand for all other bytes there.
    static const unsigned char s_aEdges[] = {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
    std::string sError;
    unsigned char a[4];
    for (int b0 = 0; b0 < 256; ++b0) {
        a[0] = static_cast<unsigned char>(b0);
        if (!Check(a, 1, &sError))
            return sError;
        for (int b1 = 0; b1 < 256; ++b1) {
            a[1] = static_cast<unsigned char>(b1);
            if (!Check(a, 2, &sError))
                return sError;
            for (unsigned char b2 : s_aEdges) {
                a[2] = b2;
                if (!Check(a, 3, &sError))
                    return sError;
                for (unsigned char b3 : s_aEdges) {
                    a[3] = b3;
                    if (!Check(a, 4, &sError))
                        return sError;
                }
            }
        }
    }
    for (int c = 0; c < 256; ++c) {
        const long nPlatform = PlatformCp1252(static_cast<unsigned char>(c));
        if (nPlatform == -2)
            return "no Windows-1252 converter on this system";
        const bool bUndefined = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
        const long nExpected = (nPlatform < 0 && bUndefined) ? c : nPlatform;
        if (nExpected != static_cast<long>(Cp1252(static_cast<unsigned char>(c))))
            return "Windows-1252 byte " + std::to_string(c) + " maps differently on this system";
    }
    return std::string();
}

}  // namespace ornref

#endif  // ORN_REFERENCE_H
