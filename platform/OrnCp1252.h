// Windows-1252, the ANSI code page of a Western Windows, stated once: the POSIX
// stand-ins of the Win32 conversions read and write by it, and so do the tools'
// code page tables where the build found no Wine code page files (OrnCodePage.h).
#ifndef ORN_CP1252_H
#define ORN_CP1252_H

namespace ornconv {

// The characters of the bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
// The five bytes that the code page leaves undefined map to the C1 control of the
// same value, as Windows maps them.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The character of the byte c.
constexpr char16_t Cp1252ToUnit(unsigned char c)
{
    return (c >= 0x80 && c < 0xA0) ? CP1252_HIGH[c - 0x80] : c;
}

// The byte for the character nCp, or -1 when the code page has none.
constexpr int UnitToCp1252(unsigned long nCp)
{
    if (nCp < 0x80 || (nCp >= 0xA0 && nCp <= 0xFF))
        return static_cast<int>(nCp);
    for (int i = 0; i < 32; ++i)
        if (CP1252_HIGH[i] == nCp)
            return 0x80 + i;
    return -1;
}

}  // namespace ornconv

#endif  // ORN_CP1252_H
