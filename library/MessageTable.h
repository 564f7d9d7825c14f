// The message table, and the rule by which a number in it is handed out. The
// loader (MessageLoader.h) fills a table; OrnGetMsg and the checker tool hand its
// texts out by HandOutMessage, so that both show a message alike.
#ifndef ORN_MESSAGE_TABLE_H
#define ORN_MESSAGE_TABLE_H

#include "OrnCompiler.h"
#include "OrnPlatform.h"
#include "OrnStringConverter.h"
#include "OrnStringUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>

// The message table's hash. The standard one is the number itself, and the table
// picks a bucket by the rest of a division by its bucket count: numbers that are
// multiples of that count, or of a power of two near it, then all share a bucket,
// and a file of them loads and looks up hundreds of times slower.
// This one keeps the low MSGHASH_RUN_BITS bits of the number and puts in front of
// them a mix of the 24 bits above: a multiply by an odd constant (the golden ratio
// in fixed point) between two shifts and exclusive ors, taken modulo 2^24, each
// step a bijection; the first shift brings the upper bits down into the multiply,
// the last brings the product's upper bits back down.
// So each run of 256 consecutive numbers still lands in 256 consecutive buckets,
// which no two of them share (every bucket count is larger), and where a run lands
// is as good as random: multiples of the bucket count, of a power of two, any
// arithmetic progression spread like random numbers. Files numbered in sequence
// keep what the standard hash gives them, neighbouring numbers in neighbouring
// buckets. The hash is the same 32-bit value on every platform, which also keeps
// the division that picks the bucket short.
// noexcept, and cheap, so that the table keeps no hash code in its entries.
constexpr int MSGHASH_RUN_BITS = 8;
constexpr uint32_t MSGHASH_MASK = 0xFFFFFFu;  // the 24 bits that are mixed

struct MsgNumHash {
    size_t operator()(int nNum) const noexcept
    {
        const uint32_t nBits = static_cast<uint32_t>(nNum);
        uint32_t h = nBits >> MSGHASH_RUN_BITS;
        h ^= h >> 12;
        h = (h * 0x9E3779B1u) & MSGHASH_MASK;
        h ^= h >> 12;
        return static_cast<size_t>((h << MSGHASH_RUN_BITS) | (nBits & ((1u << MSGHASH_RUN_BITS) - 1)));
    }
};
static_assert(std::is_nothrow_invocable_v<const MsgNumHash&, const int&>, "the table would cache hash codes");

// Message number to the 8-bit text as the file holds it, markup rewritten.
typedef std::unordered_map<int, std::string, MsgNumHash> MessageMap;

// How HandOutMessage found and read a text.
struct MsgHandOut {
    bool bFound;     // the table holds the number; else the text is its fallback
    UINT nCodePage;  // CP_UTF8 or CP_ACP: how the 8-bit text was read
};

// The hand-out rule: the text that mapMsg holds under nNum, or the fallback "Msg"
// and the number in decimal, up to its first zero byte, in UTF-16 in sOut: read as
// UTF-8 when it is well-formed UTF-8, else in the ANSI code page, decided for this
// one text. sOut is empty when the conversion fails. Plain ASCII, the common case,
// is tested and widened in one pass straight into sOut, which keeps its storage;
// any other text is tested and converted whole. May throw std::bad_alloc.
// Inlined into OrnGetMsg, which is no more than this, as if written there.
ORN_ALWAYS_INLINE MsgHandOut HandOutMessage(const MessageMap& mapMsg, int nNum, OrnWString& sOut)
{
    const MessageMap::const_iterator Iter = mapMsg.find(nNum);
    const bool bFound = Iter != mapMsg.end();
    // The stored text is read in place; only the fallback is made.
    std::string sFallback;
    if (!bFound)
        sFallback = "Msg" + ToString(nNum, 1, 10, nullptr);
    const std::string& sMsg = bFound ? Iter->second : sFallback;
    if (WidenAscii(sMsg.data(), sMsg.size(), sOut))
        return MsgHandOut{bFound, CP_UTF8};
    const UINT nCodePage = NarrowCodePage(sMsg.c_str());
    NarrowToWide Wide(sMsg.c_str(), nCodePage);
    if (Wide)
        sOut.assign(Wide, static_cast<size_t>(lstrlenW(Wide)));
    else
        sOut.clear();
    return MsgHandOut{bFound, nCodePage};
}

#endif  // ORN_MESSAGE_TABLE_H
