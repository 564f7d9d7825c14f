// What well-formed UTF-8 is, stated once: IsValidUtf8 and the POSIX stand-in of
// MultiByteToWideChar both read their bytes by it.
#ifndef ORN_UTF8_H
#define ORN_UTF8_H

#include <cstddef>
#include <cstdint>

namespace ornconv {

// Reads one UTF-8 sequence from p[0..n), n at least 1, by the well-formed byte
// sequences of the Unicode Standard (Table 3-7), lead-byte range by lead-byte range,
// with the narrower second-byte ranges after E0, ED, F0 and F4. Returns the length of
// the sequence, its scalar value in nCp; or, where no well-formed sequence starts,
// minus the length of its maximal well-formed prefix (-1 for a byte that leads
// none), nCp then undefined. The bytes are examined one after another up to the
// first out of its range, so a zero byte, no continuation, ends the examination.
inline int ReadUtf8(const unsigned char* p, size_t n, uint32_t& nCp)
{
    const unsigned char c = p[0];
    if (c < 0x80) {
        nCp = c;
        return 1;
    }
    int nMore;
    unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        nMore = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nMore = 2;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nMore = 3;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return -1;
    }
    // The lead's bits: 5, 4 or 3 of them for sequences of 2, 3 or 4 bytes.
    nCp = c & (0x7Fu >> (nMore + 1));
    for (int k = 1; k <= nMore; ++k) {
        if (static_cast<size_t>(k) >= n || p[k] < lo || p[k] > hi)
            return -k;
        nCp = (nCp << 6) | (p[k] & 0x3Fu);
        lo = 0x80;
        hi = 0xBF;
    }
    return nMore + 1;
}

} // namespace ornconv

#endif // ORN_UTF8_H
