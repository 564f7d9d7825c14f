// Texts of ornmsg: numbers and counts in words, escapes for plain output, JSON and
// diagnostics, the texts as the library hands them out, and the way back from a
// text to the bytes of a message file.
#include "Ornmsg.h"

#include "Ornlib.h"
#include "OrnStringConverter.h"
#include "OrnStringUtils.h"

#include <cstdio>

namespace {

const char s_szHex[] = "0123456789abcdef";

void AppendHexByte(std::string& sOut, unsigned char u)
{
    sOut += "\\x";
    sOut += s_szHex[u >> 4];
    sOut += s_szHex[u & 0xF];
}

// Windows-1252 from 0x80 to 0x9F; the rest of the code page is Latin-1.
const unsigned short s_aCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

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
    char szBuff[32];
    std::snprintf(szBuff, sizeof(szBuff), "%lld", n);
    return szBuff;
}

std::string Count(long long nCount, const char* pszWord)
{
    std::string sOut = Dec(nCount) + " " + pszWord;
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
        const unsigned char u = static_cast<unsigned char>(c);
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

std::string JsonString(const std::string& sText)
{
    std::string sOut = "\"";
    for (const char c : sText) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"')
            sOut += "\\\"";
        else if (c == '\\')
            sOut += "\\\\";
        else if (c == '\n')
            sOut += "\\n";
        else if (c == '\r')
            sOut += "\\r";
        else if (c == '\t')
            sOut += "\\t";
        else if (u < 0x20 || u == 0x7F) {
            sOut += "\\u00";
            sOut += s_szHex[u >> 4];
            sOut += s_szHex[u & 0xF];
        } else
            sOut += c;
    }
    return sOut + "\"";
}

std::string QuoteBytes(const std::string& sBytes)
{
    const size_t QUOTE_MAX_BYTES = 40;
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
    if (sShown.size() < sBytes.size())
        sOut += "...";
    return sOut;
}

std::string ListNumbers(const std::vector<int>& vNums, size_t QUOTE_MAX_BYTES)
{
    const size_t nShown = vNums.size() > QUOTE_MAX_BYTES ? QUOTE_MAX_BYTES : vNums.size();
    std::string sOut;
    for (size_t i = 0; i < nShown; ++i) {
        if (i > 0)
            sOut += (i + 1 == nShown && nShown == vNums.size()) ? " and " : ", ";
        sOut += Dec(vNums[i]);
    }
    if (nShown < vNums.size())
        sOut += " and " + Dec(static_cast<long long>(vNums.size() - nShown)) + " more";
    return sOut;
}

std::string HandedOutUtf8(const std::string& sStored)
{
    const std::string sText = sStored.substr(0, sStored.find('\0'));
    if (IsValidUtf8(sText.c_str()))
        return sText;
    std::string sOut;
    for (const char c : sText) {
        const unsigned char u = static_cast<unsigned char>(c);
        AppendUtf8(sOut, u >= 0x80 && u <= 0x9F ? s_aCp1252High[u - 0x80] : u);
    }
    return sOut;
}

HoldProblem EncodeText(const std::string& sUtf8, std::string& sOut)
{
    sOut.clear();
    if (!sUtf8.empty() && sUtf8.back() == '\r')
        return HOLD_ENDS_WITH_CR;
    if (sUtf8.find('\x1A') != std::string::npos)
        return HOLD_CTRL_Z;
    // The loader removes every "???" and keeps n mod 3 of a run of n question marks;
    // nothing written in the file comes out as three in a row.
    if (sUtf8.find("???") != std::string::npos)
        return HOLD_QUESTION_MARKS;
    // The loader replaces "<br/>" first and removes "???" second, so "<br???/>" is how
    // a file holds "<br/>" itself. No "<br/>" can form across the pieces written here:
    // the tag has no part that is also its beginning.
    static const std::string sBreak("<br/>");
    for (size_t nPos = 0; nPos < sUtf8.size();) {
        if (sUtf8.compare(nPos, sBreak.size(), sBreak) == 0) {
            sOut += "<br??"
                    "?/>";  // split: no trigraph warning
            nPos += sBreak.size();
        } else if (sUtf8[nPos] == '\n') {
            sOut += sBreak;
            ++nPos;
        } else {
            sOut += sUtf8[nPos++];
        }
    }
    return HOLD_OK;
}

const char* DescribeHoldProblem(HoldProblem nProblem)
{
    switch (nProblem) {
    case HOLD_ENDS_WITH_CR:
        return "ends with a carriage return, which no file with LF or CR LF line ends can hold "
               "(it would be read as part of the line end)";
    case HOLD_CTRL_Z: return "holds a byte 0x1A, which would end the file for the Windows build";
    case HOLD_QUESTION_MARKS:
        return "holds three question marks in a row, which the loader removes wherever a file holds them";
    case HOLD_OK: break;
    }
    return "";
}

const char* HoldProblemName(HoldProblem nProblem)
{
    switch (nProblem) {
    case HOLD_ENDS_WITH_CR: return "cr-at-end";
    case HOLD_CTRL_Z: return "ctrl-z";
    case HOLD_QUESTION_MARKS: return "question-marks";
    case HOLD_OK: break;
    }
    return "";
}

const char* LibraryVersion()
{
    return ORNLIB_VERSION_STRING;
}

void PrintOut(const std::string& sText)
{
    std::fwrite(sText.data(), 1, sText.size(), stdout);
}

void PrintErr(const std::string& sText)
{
    std::fwrite(sText.data(), 1, sText.size(), stderr);
}

int UsageError(const std::string& sReason)
{
    PrintErr("ornmsg: " + sReason + "\nTry 'ornmsg --help'.\n");
    return EXIT_TROUBLE;
}

bool IsOptionLike(const std::string& sArg)
{
    // "-" is standard input and "-5" a message number.
    return sArg.size() > 1 && sArg[0] == '-' && !(sArg[1] >= '0' && sArg[1] <= '9');
}

bool ParseReadingOption(const std::string& sArg, ReadingChoice& nChoice, bool& bBad)
{
    const std::string sPrefix = "--reading=";
    if (sArg.compare(0, sPrefix.size(), sPrefix) != 0)
        return false;
    const std::string sValue = sArg.substr(sPrefix.size());
    bBad = false;
    if (sValue == "windows")
        nChoice = CHOICE_WINDOWS;
    else if (sValue == "posix")
        nChoice = CHOICE_POSIX;
    else
        bBad = true;
    return true;
}
