// The Windows ANSI code pages, for the tools, which read a text that is not UTF-8
// as a Windows build of the library would on a system of any of them: 874, 932,
// 936, 949, 950 and 1250 to 1258. The library itself reads only the code page of
// its own system (CP_ACP, OrnPlatform.h) and does not link this part of the door
// (orn_codepage). OrnCodePage.cpp holds the tables, made at build time from Wine's
// code page files, the same on every platform; posix/OrnCodePagePosix.cpp and
// win32/OrnCodePageWin32.cpp hold what the system says.
#ifndef ORN_CODE_PAGE_H
#define ORN_CODE_PAGE_H

#include "OrnPlatform.h"

#include <cstddef>

namespace ornconv {

// True when nCodePage is one of the ANSI code pages above and this build can read
// it (the build found Wine's code page files for it; 1252 always).
bool IsAnsiCodePage(unsigned nCodePage);

// The system's own ANSI code page, in which the library reads a text that is not
// UTF-8: GetACP on Windows; 1252 elsewhere, where the library reads every such text
// as Windows-1252.
unsigned SystemAnsiCodePage();

// Appends the nLen bytes at pText, read in the ANSI code page nCodePage, to sOut
// in UTF-16, as MultiByteToWideChar(nCodePage, 0) converts them: on Windows by that
// very call, elsewhere by the tables. False for a code page that this build cannot
// read, sOut then as it was.
bool AnsiToWide(unsigned nCodePage, const char* pText, size_t nLen, OrnWString& sOut);

// The same by the tables, on every platform: each byte that starts no pair by its
// unit; a lead byte and the byte after it (unless that one is zero) by the pair's
// unit, a lead byte with none after it by the code page's default unit, as Wine's
// MultiByteToWideChar reads them. The tests hold the tables to MultiByteToWideChar.
bool AnsiToWideByTable(unsigned nCodePage, const char* pText, size_t nLen, OrnWString& sOut);

}  // namespace ornconv

#endif  // ORN_CODE_PAGE_H
