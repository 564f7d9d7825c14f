// What well-formed UTF-8 is, stated once: IsValidUtf8 and the POSIX stand-in of
// MultiByteToWideChar both read their bytes by it.
#ifndef ORN_UTF8_H
#define ORN_UTF8_H

#include <cstddef>
#include <cstdint>

namespace ornconv {

// One row of the well-formed UTF-8 byte sequences of the Unicode Standard (Table
// 3-7) that begins with a lead byte: the lead's range, the range of the byte after
// it (narrower after E0, ED, F0 and F4), and how many bytes follow the lead, each
// later one from 80 to BF.
struct Utf8Row {
    unsigned char nLeadLo;    // lowest lead byte of the row
    unsigned char nLeadHi;    // highest
    unsigned char nSecondLo;  // lowest byte after the lead
    unsigned char nSecondHi;  // highest
    unsigned char nMore;      // bytes after the lead, 1 to 3
};

// What a byte from 80 to FF allows as a lead: its row's second-byte range and the
// bytes that follow it; nMore is 0 for a byte that leads no sequence.
struct Utf8Lead {
    unsigned char nMore;      // bytes after the lead, 0 for none
    unsigned char nSecondLo;  // lowest byte after the lead
    unsigned char nSecondHi;  // highest
};

// Utf8Lead for the bytes 80 to FF, in byte order.
struct Utf8Leads {
    Utf8Lead aLead[128];  // aLead[c - 0x80] for the byte c
};

// The table, made from the rows as Table 3-7 lists them (the one-byte row, 00 to
// 7F, aside); every byte that no row names (80 to C1, F5 to FF) leads nothing.
constexpr Utf8Leads MakeUtf8Leads()
{
    constexpr Utf8Row aRows[] = {
        {0xC2, 0xDF, 0x80, 0xBF, 1}, {0xE0, 0xE0, 0xA0, 0xBF, 2}, {0xE1, 0xEC, 0x80, 0xBF, 2},
        {0xED, 0xED, 0x80, 0x9F, 2}, {0xEE, 0xEF, 0x80, 0xBF, 2}, {0xF0, 0xF0, 0x90, 0xBF, 3},
        {0xF1, 0xF3, 0x80, 0xBF, 3}, {0xF4, 0xF4, 0x80, 0x8F, 3},
    };
    Utf8Leads Leads{};
    for (const Utf8Row& Row : aRows)
        for (int c = Row.nLeadLo; c <= Row.nLeadHi; ++c)
            Leads.aLead[c - 0x80] = Utf8Lead{Row.nMore, Row.nSecondLo, Row.nSecondHi};
    return Leads;
}

// Reads one UTF-8 sequence from p[0..n), n at least 1, by the rows of Table 3-7.
// Returns the length of the sequence, its scalar value in nCp; or, where no
// well-formed sequence starts, minus the length of its maximal well-formed prefix
// (-1 for a byte that leads none), nCp then undefined. The bytes are examined one
// after another up to the first out of its range, so a zero byte, which is no
// continuation, ends the examination.
inline int ReadUtf8(const unsigned char* p, size_t n, uint32_t& nCp)
{
    static constexpr Utf8Leads s_Leads = MakeUtf8Leads();
    const unsigned char c = p[0];
    if (c < 0x80) {
        nCp = c;
        return 1;
    }
    const Utf8Lead& Lead = s_Leads.aLead[c - 0x80];
    if (Lead.nMore == 0)
        return -1;
    unsigned char lo = Lead.nSecondLo, hi = Lead.nSecondHi;  // range of the next byte
    // The lead's bits: 5, 4 or 3 of them for sequences of 2, 3 or 4 bytes.
    nCp = c & (0x7Fu >> (Lead.nMore + 1));
    for (int k = 1; k <= Lead.nMore; ++k) {
        if (static_cast<size_t>(k) >= n || p[k] < lo || p[k] > hi)
            return -k;
        nCp = (nCp << 6) | (p[k] & 0x3Fu);
        lo = 0x80;
        hi = 0xBF;
    }
    return Lead.nMore + 1;
}

}  // namespace ornconv

#endif  // ORN_UTF8_H
