// Texts of ornmsg: numbers and counts in words, escapes for plain output, JSON and
// diagnostics, and the texts as ornmsg hands them on.
#include "OrnmsgText.h"

#include "OrnCodePage.h"
#include "Ornlib.h"
#include "OrnStringConverter.h"

#include <cstdio>

namespace {

const char s_szHex[] = "0123456789abcdef";

}  // namespace

// Always two digits, so that a digit following in the text cannot be taken for part of the escape:
// byte 0x07 before "1" gives \x071.
void AppendHexByte(std::string& sOut, unsigned char u)
{
    sOut += "\\x";
    sOut += s_szHex[u >> 4];
    sOut += s_szHex[u & 0xF];
}

// The first byte tells the length by its leading bits, and each later byte carries six bits under
// 0x80. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C make E2 82 AC. The
// ranges are tested from the smallest up, which yields the shortest form, the only one valid in
// UTF-8.
void AppendUtf8(std::string& sOut, unsigned long nCode)
{
    if (nCode < 0x80) {
        sOut += static_cast<char>(nCode);
    } else if (nCode < 0x800) {
        sOut += static_cast<char>(0xC0 | (nCode >> 6));
        sOut += static_cast<char>(0x80 | (nCode & 0x3F));
    } else if (nCode < 0x10000) {
        sOut += static_cast<char>(0xE0 | (nCode >> 12));
        sOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        sOut += static_cast<char>(0x80 | (nCode & 0x3F));
    } else {
        sOut += static_cast<char>(0xF0 | (nCode >> 18));
        sOut += static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
        sOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        sOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
}

std::string Dec(long long n)
{
    // The longest 64-bit value, with its sign, takes 20 characters and the closing zero.
    char szBuff[32];
    std::snprintf(szBuff, sizeof(szBuff), "%lld", n);
    return szBuff;
}

std::string Count(long long nCount, const char* pszWord)
{
    std::string sOut = Dec(nCount) + " " + pszWord;
    // Zero takes the plural too: "0 lines". A final y becomes "ies", so 2 and "entry" give "2
    // entries"; pszWord has to be a singular that follows one of these two patterns.
    if (nCount != 1) {
        if (sOut.back() == 'y')
            sOut.replace(sOut.size() - 1, 1, "ies");
        else
            sOut += "s";
    }
    return sOut;
}

std::string EscapePlain(const std::string& sText)
{
    std::string sOut;
    for (const char c : sText) {
        // Where char is signed, a byte from 0x80 up is negative and would pass the test for
        // control characters below; unsigned, it is kept, and UTF-8 text stays readable.
        const unsigned char u = static_cast<unsigned char>(c);
        // The backslash is doubled so that a backslash followed by n in the text differs from an
        // escaped line feed.
        if (c == '\\')
            sOut += "\\\\";
        else if (c == '\n')
            sOut += "\\n";
        else if (c == '\r')
            sOut += "\\r";
        else if (c == '\t')
            sOut += "\\t";
        else if (u < 0x20 || u == 0x7F)
            AppendHexByte(sOut, u);
        else
            sOut += c;
    }
    return sOut;
}

std::string QuoteBytes(const std::string& sBytes)
{
    const size_t QUOTE_MAX_BYTES = 40;
    // The limit counts bytes, not characters, and the UTF-8 test below sees only what is left. A
    // two-byte character that begins at the 40th byte is split, and the bytes above 0x7F then
    // appear as \xHH.
    const std::string sShown = sBytes.size() > QUOTE_MAX_BYTES ? sBytes.substr(0, QUOTE_MAX_BYTES) : sBytes;
    // Bytes above 0x7F stay as they are only where the whole text is UTF-8, so that a
    // diagnostic is UTF-8 whatever the file holds.
    const bool bUtf8 = sShown.find('\0') == std::string::npos && IsValidUtf8(sShown.c_str());
    std::string sOut = "\"";
    for (const char c : sShown) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            sOut += '\\';
            sOut += c;
        } else if (c == '\n') {
            sOut += "\\n";
        } else if (c == '\r') {
            sOut += "\\r";
        } else if (c == '\t') {
            sOut += "\\t";
        } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && !bUtf8)) {
            AppendHexByte(sOut, u);
        } else {
            sOut += c;
        }
    }
    sOut += "\"";
    // The dots stand outside the quotes, so they cannot be taken for bytes of the file. Exactly 40
    // bytes are shown whole, without them.
    if (sShown.size() < sBytes.size())
        sOut += "...";
    return sOut;
}

std::string ListNumbers(const std::vector<int>& vNums, size_t nMax)
{
    const size_t nShown = vNums.size() > nMax ? nMax : vNums.size();
    std::string sOut;
    for (size_t i = 0; i < nShown; ++i) {
        // "and" goes before the last number only if none is left over, since the line after the
        // loop brings its own. For 5, 7 and 9, nMax 3 gives "5, 7 and 9", nMax 2 "5, 7 and 1
        // more".
        if (i > 0)
            sOut += (i + 1 == nShown && nShown == vNums.size()) ? " and " : ", ";
        sOut += Dec(vNums[i]);
    }
    if (nShown < vNums.size())
        sOut += " and " + Dec(static_cast<long long>(vNums.size() - nShown)) + " more";
    return sOut;
}

std::string Utf8Of(const OrnWString& sWide)
{
    std::string sOut;
    for (size_t i = 0; i < sWide.size(); ++i) {
        unsigned long nCode = sWide[i];
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i consumes the second
        // unit, which would otherwise come out again as U+FFFD.
        if (nCode >= 0xD800 && nCode <= 0xDBFF && i + 1 < sWide.size() && sWide[i + 1] >= 0xDC00 &&
            sWide[i + 1] <= 0xDFFF)
            nCode = 0x10000 + ((nCode - 0xD800) << 10) + (sWide[++i] - 0xDC00);
        else if (nCode >= 0xD800 && nCode <= 0xDFFF)
            nCode = 0xFFFD;
        AppendUtf8(sOut, nCode);
    }
    return sOut;
}

std::string HandedOutUtf8(const std::string& sStored, unsigned nCodePage)
{
    // Without a zero byte find returns npos, and substr then takes the whole text. The cut also
    // lets the test below, which gets a C string, see all of sText.
    const std::string sText = sStored.substr(0, sStored.find('\0'));
    if (IsValidUtf8(sText.c_str()))
        return sText;
    OrnWString sWide;
    ornconv::AnsiToWide(nCodePage, sText.data(), sText.size(), sWide);
    return Utf8Of(sWide);
}

const char* LibraryVersion()
{
    return ORNLIB_VERSION_STRING;
}

void PrintOut(const std::string& sText)
{
    // Written by length, so zero bytes and percent signs go out unchanged. A failed write is not
    // reported here; Main finds it through fflush and ferror before the program ends.
    std::fwrite(sText.data(), 1, sText.size(), stdout);
}

void PrintErr(const std::string& sText)
{
    std::fwrite(sText.data(), 1, sText.size(), stderr);
}
