#include "OrnmsgPrintf.h"

#include "OrnmsgText.h"

#include <algorithm>
#include <cstring>

namespace {

// What printf reads an argument as: a kind, whether it is unsigned, and a size.
// Two arguments are the same to msgfmt -c when all three are.
enum PrintfKind : unsigned {
    KIND_NONE = 0,  // the directive takes no argument (%%, %m)
    KIND_INT = 1,
    KIND_DOUBLE = 2,
    KIND_CHAR = 3,
    KIND_STRING = 4,
    KIND_POINTER = 5,
    KIND_COUNT = 6  // %n: a pointer to an integer that printf stores the count in
};
const unsigned TYPE_UNSIGNED = 0x8;
const unsigned TYPE_SIZE_SHIFT = 4;

// The sizes of the size letters and of the macros of <inttypes.h>.
enum PrintfSize : unsigned {
    SIZE_NONE,
    SIZE_CHAR,      // hh
    SIZE_SHORT,     // h
    SIZE_LONG,      // l; for %c and %s a wide character
    SIZE_LONGLONG,  // ll L q; for %f and the like a long double
    SIZE_INTMAX,    // j, and the macros ...MAX
    SIZE_SIZE,      // z Z
    SIZE_PTRDIFF,   // t
    SIZE_INTPTR,    // the macros ...PTR
    SIZE_EXACT,     // the macros of 8, 16, 32 and 64 bits: SIZE_EXACT + 0 to 3
    SIZE_LEAST = SIZE_EXACT + 4,
    SIZE_FAST = SIZE_LEAST + 4
};

unsigned MakeType(unsigned nKind, bool bUnsigned, unsigned nSize)
{
    return nKind | (bUnsigned ? TYPE_UNSIGNED : 0) | (nSize << TYPE_SIZE_SHIFT);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A count or a position as written, held at a bound far beyond any argument list.
size_t ReadDigits(const std::string& sText, size_t& i)
{
    const size_t DIGITS_BOUND = 1000000000;
    size_t nValue = 0;
    for (; i < sText.size() && IsDigit(sText[i]); ++i)
        nValue = std::min(nValue * 10 + static_cast<size_t>(sText[i] - '0'), DIGITS_BOUND);
    return nValue;
}

enum PositionResult { POSITION_NONE, POSITION_NUMBER, POSITION_ZERO };

// Digits and "$" at sText[i]: an argument's number, after which i stands. Digits
// without "$" are no position, and i stays.
PositionResult ReadPosition(const std::string& sText, size_t& i, size_t& nNumber)
{
    size_t k = i;
    const size_t nValue = ReadDigits(sText, k);
    if (k == i || k >= sText.size() || sText[k] != '$')
        return POSITION_NONE;
    if (nValue == 0)
        return POSITION_ZERO;
    nNumber = nValue;
    i = k + 1;
    return POSITION_NUMBER;
}

// The bits of an exact, least or fast width: 8, 16, 32 or 64 as 0 to 3; -1 for none.
int ReadBits(const std::string& sText, size_t& i)
{
    static const char* const s_apszBits[] = {"8", "16", "32", "64"};
    for (int n = 0; n < 4; ++n) {
        const size_t nLen = std::strlen(s_apszBits[n]);
        if (sText.compare(i, nLen, s_apszBits[n]) == 0) {
            i += nLen;
            return n;
        }
    }
    return -1;
}

// A macro of <inttypes.h> after "%...<": PRI, a conversion among d i o u x X, then
// MAX, PTR, or 8 16 32 64 with LEAST or FAST before them or not, and ">". Its type,
// or false when there is none.
bool ReadInttypesMacro(const std::string& sText, size_t& i, unsigned& nType)
{
    if (sText.compare(i, 3, "PRI") != 0 || i + 3 >= sText.size() || !std::strchr("dioxXu", sText[i + 3]))
        return false;
    const bool bUnsigned = sText[i + 3] != 'd' && sText[i + 3] != 'i';
    i += 4;
    unsigned nSize;
    if (sText.compare(i, 3, "MAX") == 0) {
        nSize = SIZE_INTMAX;
        i += 3;
    } else if (sText.compare(i, 3, "PTR") == 0) {
        nSize = SIZE_INTPTR;
        i += 3;
    } else {
        unsigned nBase = SIZE_EXACT;
        if (sText.compare(i, 5, "LEAST") == 0) {
            nBase = SIZE_LEAST;
            i += 5;
        } else if (sText.compare(i, 4, "FAST") == 0) {
            nBase = SIZE_FAST;
            i += 4;
        }
        const int nBits = ReadBits(sText, i);
        if (nBits < 0)
            return false;
        nSize = nBase + static_cast<unsigned>(nBits);
    }
    nType = MakeType(KIND_INT, bUnsigned, nSize);
    return true;
}

// Size letters, as gettext reads a run of them: a second h or l doubles the first,
// any other letter replaces what came before.
unsigned ReadSize(const std::string& sText, size_t& i)
{
    unsigned nSize = SIZE_NONE;
    for (; i < sText.size(); ++i) {
        const char c = sText[i];
        if (c == 'h')
            nSize = nSize == SIZE_SHORT || nSize == SIZE_CHAR ? SIZE_CHAR : SIZE_SHORT;
        else if (c == 'l')
            nSize = nSize == SIZE_LONG || nSize == SIZE_LONGLONG ? SIZE_LONGLONG : SIZE_LONG;
        else if (c == 'L' || c == 'q')
            nSize = SIZE_LONGLONG;
        else if (c == 'j')
            nSize = SIZE_INTMAX;
        else if (c == 'z' || c == 'Z')
            nSize = SIZE_SIZE;
        else if (c == 't')
            nSize = SIZE_PTRDIFF;
        else
            break;
    }
    return nSize;
}

// The type that conversion c reads with the size nSize; false for no conversion.
bool ConversionType(char c, unsigned nSize, unsigned& nType)
{
    const bool bWide = nSize == SIZE_LONG || nSize == SIZE_LONGLONG;
    switch (c) {
    case '%':
    case 'm': nType = KIND_NONE; return true;
    case 'c': nType = MakeType(KIND_CHAR, false, bWide ? SIZE_LONG : SIZE_NONE); return true;
    case 'C': nType = MakeType(KIND_CHAR, false, SIZE_LONG); return true;
    case 's': nType = MakeType(KIND_STRING, false, bWide ? SIZE_LONG : SIZE_NONE); return true;
    case 'S': nType = MakeType(KIND_STRING, false, SIZE_LONG); return true;
    case 'd':
    case 'i': nType = MakeType(KIND_INT, false, nSize); return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X': nType = MakeType(KIND_INT, true, nSize); return true;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': nType = MakeType(KIND_DOUBLE, false, nSize == SIZE_LONGLONG ? SIZE_LONGLONG : SIZE_NONE); return true;
    case 'p': nType = MakeType(KIND_POINTER, false, SIZE_NONE); return true;
    case 'n': nType = MakeType(KIND_COUNT, false, nSize); return true;
    }
    return false;
}

// One character of a text in a reason, escaped where it is no printable ASCII.
std::string ShownChar(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    std::string sOut;
    if (u < 0x20 || u >= 0x7F)
        AppendHexByte(sOut, u);
    else
        sOut = c;
    return "'" + sOut + "'";
}

// An argument that a directive takes, before the directive is read to its end.
struct PendingArg {
    size_t nNumber;  // its position, 0 when unnumbered
    unsigned nType;
    bool bStar;
};

// A width or a precision at sText[i]: "*", "*N$" or digits; the argument of a "*"
// goes to vPending. False with the reason when its position is 0.
bool ReadStar(const std::string& sText, size_t& i, std::vector<PendingArg>& vPending, std::string& sReason,
              const std::string& sDirective)
{
    if (i >= sText.size() || sText[i] != '*') {
        ReadDigits(sText, i);
        return true;
    }
    ++i;
    size_t nNumber = 0;
    if (ReadPosition(sText, i, nNumber) == POSITION_ZERO) {
        sReason = sDirective + " names argument 0 for a width or precision; arguments count from 1";
        return false;
    }
    vPending.push_back(PendingArg{nNumber, MakeType(KIND_INT, false, SIZE_NONE), true});
    return true;
}

// The name of an argument in a reason: its directive, or the "*" of it.
std::string ArgName(const PrintfArg& Arg)
{
    return Arg.bStar ? "the * of " + Arg.sDirective : Arg.sDirective;
}

std::string ArgList(const std::vector<PrintfArg>& vArgs)
{
    std::string sOut;
    for (const PrintfArg& Arg : vArgs)
        sOut += (sOut.empty() ? "" : ", ") + ArgName(Arg);
    return sOut;
}

}  // namespace

PrintfReading ReadPrintf(const std::string& sText, bool bTranslation)
{
    PrintfReading Out;
    std::vector<std::pair<size_t, PrintfArg>> vNumbered;  // position and argument, in the order of the text
    std::vector<PrintfArg> vUnnumbered;
    const auto Invalid = [&Out](const std::string& sReason) {
        Out.sReason = sReason;
        return Out;
    };
    int nDirective = 0;
    for (size_t i = sText.find('%'); i != std::string::npos; i = sText.find('%', i)) {
        const size_t nStart = i++;
        const std::string sNth = "directive " + Dec(++nDirective);
        std::vector<PendingArg> vPending;
        size_t nNumber = 0;
        if (ReadPosition(sText, i, nNumber) == POSITION_ZERO)
            return Invalid(sNth + " names argument 0; arguments count from 1");
        while (i < sText.size() && (std::strchr("-+ #0'", sText[i]) || (bTranslation && sText[i] == 'I')) &&
               sText[i] != '\0')
            ++i;
        std::string sReason;
        if (!ReadStar(sText, i, vPending, sReason, sNth))
            return Invalid(sReason);
        if (i < sText.size() && sText[i] == '.') {
            ++i;
            if (!ReadStar(sText, i, vPending, sReason, sNth))
                return Invalid(sReason);
        }
        unsigned nType = KIND_NONE;
        if (i < sText.size() && sText[i] == '<') {
            ++i;
            if (!ReadInttypesMacro(sText, i, nType))
                return Invalid(sNth + " names no macro of <inttypes.h> after '<'");
            if (i >= sText.size() || sText[i] != '>')
                return Invalid(sNth + " has no '>' after its macro");
        } else {
            const unsigned nSize = ReadSize(sText, i);
            if (i >= sText.size())
                return Invalid("the text ends in the middle of a directive");
            if (!ConversionType(sText[i], nSize, nType))
                return Invalid(sNth + " ends with " + ShownChar(sText[i]) + ", which is no conversion");
        }
        ++i;
        if (nType != KIND_NONE)
            vPending.push_back(PendingArg{nNumber, nType, false});
        const std::string sDirective = sText.substr(nStart, i - nStart);
        for (const PendingArg& Pending : vPending) {
            if (Pending.nNumber > 0 ? !vUnnumbered.empty() : !vNumbered.empty())
                return Invalid("numbered and unnumbered arguments are mixed, which printf does not allow");
            const PrintfArg Arg{Pending.nType, sDirective, Pending.bStar};
            if (Pending.nNumber > 0)
                vNumbered.emplace_back(Pending.nNumber, Arg);
            else
                vUnnumbered.push_back(Arg);
        }
    }
    if (vNumbered.empty()) {
        Out.vArgs = vUnnumbered;
    } else {
        std::stable_sort(vNumbered.begin(), vNumbered.end(),
                         [](const std::pair<size_t, PrintfArg>& A, const std::pair<size_t, PrintfArg>& B) {
                             return A.first < B.first;
                         });
        for (const auto& Numbered : vNumbered) {
            if (Numbered.first <= Out.vArgs.size()) {
                if (Out.vArgs[Numbered.first - 1].nType != Numbered.second.nType)
                    return Invalid("argument " + Dec(static_cast<long long>(Numbered.first)) + " is read as " +
                                   ArgName(Out.vArgs[Numbered.first - 1]) + " and as " + ArgName(Numbered.second));
                continue;
            }
            if (Numbered.first != Out.vArgs.size() + 1)
                return Invalid("argument " + Dec(static_cast<long long>(Numbered.first)) + " is read, but argument " +
                               Dec(static_cast<long long>(Out.vArgs.size() + 1)) + " is not");
            Out.vArgs.push_back(Numbered.second);
        }
    }
    Out.bValid = true;
    return Out;
}

std::string PrintfMismatch(const std::string& sMsgid, const std::string& sMsgstr)
{
    const PrintfReading Source = ReadPrintf(sMsgid, false);
    if (!Source.bValid)
        return "";
    const PrintfReading Translated = ReadPrintf(sMsgstr, true);
    if (!Translated.bValid)
        return "is no format that printf reads: " + Translated.sReason;
    const std::vector<PrintfArg>& vSource = Source.vArgs;
    const std::vector<PrintfArg>& vTranslated = Translated.vArgs;
    if (vSource.size() != vTranslated.size()) {
        const auto List = [](const std::vector<PrintfArg>& vArgs) {
            return vArgs.empty() ? std::string() : " (" + ArgList(vArgs) + ")";
        };
        return "takes " + Count(static_cast<long long>(vTranslated.size()), "argument") + List(vTranslated) +
               " where the msgid takes " + Dec(static_cast<long long>(vSource.size())) + List(vSource);
    }
    for (size_t n = 0; n < vSource.size(); ++n)
        if (vSource[n].nType != vTranslated[n].nType)
            return "reads argument " + Dec(static_cast<long long>(n + 1)) + " with " + ArgName(vTranslated[n]) +
                   " where the msgid reads it with " + ArgName(vSource[n]);
    return "";
}
