// Texts of ornmsg: numbers and counts in words, escapes for plain output and
// diagnostics, the texts as ornmsg hands them on, and the two output streams.
#ifndef ORNMSG_TEXT_H
#define ORNMSG_TEXT_H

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
// sText up to its first zero byte, as UTF-8: kept when it is valid UTF-8, else read
// as Windows-1252 (the five bytes that it leaves undefined as the C1 controls of the
// same value, as Windows reads them), whatever the platform.
std::string HandedOutUtf8(const std::string& sStored);

// The version of the library that ornmsg reads files for.
const char* LibraryVersion();

void PrintOut(const std::string& sText);  // standard output
void PrintErr(const std::string& sText);  // standard error

#endif  // ORNMSG_TEXT_H
