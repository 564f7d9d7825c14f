#include "OrnmsgFormat.h"

#include <cstring>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The class of a conversion, as printf reads its argument: d and i a signed int,
// u o x X an unsigned one, c a character, s a string, f e g a double, p a pointer.
char ConversionClass(char c)
{
    switch (c) {
    case 'd':
    case 'i': return 'd';
    case 'u':
    case 'o':
    case 'x':
    case 'X': return 'u';
    case 'f':
    case 'e':
    case 'g': return 'f';
    case 'c':
    case 's':
    case 'p': return c;
    }
    return 0;
}

// Reads a directive at sText[nPos], a "%"; its length, or 0 when it is none.
size_t ReadDirective(const std::string& sText, size_t nPos, FormatDirective& Out)
{
    size_t i = nPos + 1;
    const size_t nEnd = sText.size();
    Out.nPosition = 0;
    // A position: digits, the first not 0, and "$".
    size_t k = i;
    while (k < nEnd && IsDigit(sText[k]))
        ++k;
    if (k > i && k < nEnd && sText[k] == '$' && sText[i] != '0') {
        Out.nPosition = 0;
        for (size_t n = i; n < k && Out.nPosition < 100000; ++n)
            Out.nPosition = Out.nPosition * 10 + (sText[n] - '0');
        i = k + 1;
    }
    while (i < nEnd && std::strchr("-+#0", sText[i]) && sText[i] != '\0')
        ++i;
    while (i < nEnd && IsDigit(sText[i]))
        ++i;
    if (i < nEnd && sText[i] == '.') {
        ++i;
        while (i < nEnd && IsDigit(sText[i]))
            ++i;
    }
    std::string sSize;
    if (i < nEnd && (sText[i] == 'h' || sText[i] == 'l'))
        sSize = sText[i++];
    if (i >= nEnd || ConversionClass(sText[i]) == 0)
        return 0;
    Out.sKind = sSize + ConversionClass(sText[i]);
    Out.sText = sText.substr(nPos, i + 1 - nPos);
    return i + 1 - nPos;
}

}  // namespace

FormatScan ScanFormat(const std::string& sText)
{
    FormatScan Scan;
    bool bNumbered = false;
    bool bUnnumbered = false;
    for (size_t nPos = sText.find('%'); nPos != std::string::npos; nPos = sText.find('%', nPos)) {
        if (nPos + 1 < sText.size() && sText[nPos + 1] == '%') {
            nPos += 2;
            continue;
        }
        FormatDirective Directive;
        const size_t nLen = ReadDirective(sText, nPos, Directive);
        if (nLen == 0) {
            Scan.bStray = true;
            ++nPos;
            continue;
        }
        (Directive.nPosition > 0 ? bNumbered : bUnnumbered) = true;
        Scan.vDirectives.push_back(Directive);
        nPos += nLen;
    }
    Scan.bMixed = bNumbered && bUnnumbered;
    return Scan;
}

bool IsCFormat(const std::string& sText)
{
    const FormatScan Scan = ScanFormat(sText);
    return !Scan.vDirectives.empty() && !Scan.bStray && !Scan.bMixed;
}

std::vector<std::string> FormatArguments(const FormatScan& Scan, std::string& sConflict)
{
    std::vector<std::string> vArgs;
    int nNext = 0;  // the place of the last unnumbered directive
    for (const FormatDirective& Directive : Scan.vDirectives) {
        const int nArg = Directive.nPosition > 0 ? Directive.nPosition : ++nNext;
        if (vArgs.size() < static_cast<size_t>(nArg))
            vArgs.resize(static_cast<size_t>(nArg));
        std::string& sKind = vArgs[static_cast<size_t>(nArg) - 1];
        if (!sKind.empty() && sKind != Directive.sKind && sConflict.empty())
            sConflict = Directive.sText;
        if (sKind.empty())
            sKind = Directive.sKind;
    }
    return vArgs;
}
