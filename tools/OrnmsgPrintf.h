// printf's whole grammar, as msgfmt -c reads a c-format string: a "%" or "%N$",
// flags among "-+ #0'" (and "I", in a translation), a width (digits, "*" or "*N$"),
// a precision ("." and digits, "*" or "*N$"), size letters among hh h l ll L q j z Z
// t, and a conversion: d i u o x X c C s S e E f F g G a A p n, or % and m, which
// take no argument; or "%<PRId32>" and the other macros of <inttypes.h> between
// "<" and ">". Numbered and unnumbered arguments do not mix, and numbered ones
// leave no argument out. Unlike the narrow rule of OrnmsgFormat.h, this one takes
// "100% sure" for a directive ("% s", a string), as printf does.
#ifndef ORNMSG_PRINTF_H
#define ORNMSG_PRINTF_H

#include <string>
#include <vector>

// An argument that printf reads for a format.
struct PrintfArg {
    unsigned nType;          // what printf reads it as (kind, signedness and size), for comparing
    std::string sDirective;  // the directive that reads it, as written: "%-5ld", "%*d"
    bool bStar;              // it is the width or precision ("*") of that directive
};

// What printf reads for a format, or why the text is none.
struct PrintfReading {
    bool bValid = false;           // a format that printf reads as gettext's rules have it
    std::string sReason;           // why not, in words
    std::vector<PrintfArg> vArgs;  // the arguments in their order, argument 1 first
};

// Reads sText as a format; bTranslation: it is a msgstr, where the flag "I" is allowed.
PrintfReading ReadPrintf(const std::string& sText, bool bTranslation);

// How printf's reading of the translation sMsgstr differs from that of sMsgid, in
// words, as msgfmt -c judges a c-format entry: another number of arguments, another
// type of one, or a translation that is no format. Empty when they read the same
// arguments, and when sMsgid is no format (msgfmt -c checks nothing then).
std::string PrintfMismatch(const std::string& sMsgid, const std::string& sMsgstr);

#endif  // ORNMSG_PRINTF_H
