// Texts of ornmsg: numbers and counts in words, escapes for plain output and
// diagnostics, the texts as ornmsg hands them on, and the two output streams.
#ifndef ORNMSG_TEXT_H
#define ORNMSG_TEXT_H

#include "OrnPlatform.h"

#include <string>
#include <vector>

// Decimal text of n.
std::string Dec(long long n);
// "1 line", "2 lines".
std::string Count(long long nCount, const char* pszWord);
// Appends the UTF-8 form of the scalar value nCode (at most 0x10FFFF, no surrogate).
void AppendUtf8(std::string& sOut, unsigned long nCode);
// Appends \xHH, the byte u in lower-case hexadecimal.
void AppendHexByte(std::string& sOut, unsigned char u);
// One message on one line: control characters and the backslash escaped.
std::string EscapePlain(const std::string& sText);
// Bytes of a file shown in a diagnostic, in double quotes: control characters
// escaped, bytes that are not UTF-8 as \xHH, long texts cut short with "...".
std::string QuoteBytes(const std::string& sBytes);
// "5", "5 and 7", "5, 7 and 9", at most nMax named and then "and N more".
std::string ListNumbers(const std::vector<int>& vNums, size_t nMax);
// The UTF-16 text sWide as UTF-8, a unit that is no character as U+FFFD.
std::string Utf8Of(const OrnWString& sWide);
// sStored up to its first zero byte, as a host gets it, in UTF-8: kept when it is
// valid UTF-8, else read in the ANSI code page nCodePage, as MultiByteToWideChar
// reads it (OrnCodePage.h), whatever the platform.
std::string HandedOutUtf8(const std::string& sStored, unsigned nCodePage);

// The version of the library that ornmsg reads files for.
const char* LibraryVersion();

void PrintOut(const std::string& sText);  // standard output
void PrintErr(const std::string& sText);  // standard error

#endif  // ORNMSG_TEXT_H
