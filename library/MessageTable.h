// The message table, and the rule by which a number in it is handed out. The
// loader (MessageLoader.h) fills a table; OrnGetMsg and the checker tool hand its
// texts out by HandOutMessage, so that both show a message alike.
//
// A table is an ordinary hash map from the number to where its text lies, chained,
// at most one entry per bucket on average (maximum load factor 1), with at least
// 4000 buckets; a lookup is one search of it. What the entries hold and where they
// live is what keeps the table small and its lookups fast:
// - the texts of one table lie in one arena, side by side in file order, each with
//   a zero byte behind it; an entry holds only the text's offset and length;
// - the entries come from a pool of the table's own, in blocks, with no heap
//   block and no allocator overhead of their own, and they all go at once;
// - each load makes a table afresh and frees the one it replaces, so repeated
//   loads leave behind nothing of the tables before.
#ifndef ORN_MESSAGE_TABLE_H
#define ORN_MESSAGE_TABLE_H

#include "OrnCompiler.h"
#include "OrnPlatform.h"
#include "OrnStringConverter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace orncatalog {

// The message table's hash. The standard one is the number itself, and the table
// picks a bucket by the rest of a division by its bucket count: numbers that are
// multiples of that count then all share a bucket, and a file of them loads and
// looks up hundreds of times slower.
// This one is the number with a mix of its upper bits XORed into it: the bits above
// the lowest MSGHASH_BLOCK_BITS, multiplied by an odd constant (the golden ratio in
// fixed point). Numbers below 16384 keep their own value, so a catalogue numbered
// from 0 or 1 gets what the standard hash gives it, each number in a bucket of its
// own while the bucket count lasts. Every other block of 16384 numbers is XORed
// with a value of its own, which moves the block as a whole and shuffles the
// numbers inside it: multiples of the bucket count, of a power of two, any
// arithmetic progression spread like random numbers. A shift, a multiply and an
// XOR: the lookup waits for the hash before it can read the bucket, so the hash
// costs about what the standard one does. The same 32-bit value on every platform.
// noexcept, and cheap, so that the table keeps no hash code in its entries.
constexpr int MSGHASH_BLOCK_BITS = 14;
constexpr uint32_t MSGHASH_MIX = 0x9E3779B1u;

struct MsgNumHash {
    size_t operator()(int nNum) const noexcept
    {
        const uint32_t nBits = static_cast<uint32_t>(nNum);
        return static_cast<size_t>(nBits ^ ((nBits >> MSGHASH_BLOCK_BITS) * MSGHASH_MIX));
    }
};
static_assert(std::is_nothrow_invocable_v<const MsgNumHash&, const int&>, "the table would cache hash codes");

// Where a text lies in its table's arena: nLength bytes from nOffset, and a zero
// byte behind them for the conversions, which read a text up to a zero byte. 32
// bits each keep an entry at 24 bytes (16 on 32-bit Windows), the number and its
// place together; a table holds at most 4 GiB of text.
struct MsgTextSpan {
    uint32_t nOffset;  // the text's first byte in the arena
    uint32_t nLength;  // its bytes, the zero byte behind them not counted
};

// The memory of one table's entries. Small blocks (the entries) are handed out in
// turn from blocks of the pool's own, never given back one by one (a table only
// grows, until it goes as a whole) and freed all at once with the pool; the blocks
// grow from MSGPOOL_FIRST_BLOCK to MSGPOOL_LAST_BLOCK bytes, so that what is left
// unused at the end is small beside the table. Larger requests, the bucket arrays
// that the table replaces as it grows, go to the heap and back to it at once.
constexpr size_t MSGPOOL_FIRST_BLOCK = 4 * 1024;
constexpr size_t MSGPOOL_LAST_BLOCK = 64 * 1024;
constexpr size_t MSGPOOL_LARGEST_ENTRY = 64;  // larger requests go to the heap

class MsgEntryPool final : public std::pmr::memory_resource {
public:
    MsgEntryPool() = default;
    ~MsgEntryPool() override;
    MsgEntryPool(const MsgEntryPool&) = delete;
    MsgEntryPool& operator=(const MsgEntryPool&) = delete;

    // The bytes of the pool's own blocks.
    size_t BlockBytes() const noexcept { return m_nBlockBytes; }

private:
    void* do_allocate(size_t nBytes, size_t nAlign) override;
    void do_deallocate(void* p, size_t nBytes, size_t nAlign) override;
    bool do_is_equal(const std::pmr::memory_resource& Other) const noexcept override { return this == &Other; }

    struct Block {
        Block* pNext;  // the block made before, or null
    };
    Block* m_pBlocks = nullptr;                 // the newest block
    char* m_pFree = nullptr;                    // its unused part
    size_t m_nFree = 0;                         // bytes there
    size_t m_nNextBlock = MSGPOOL_FIRST_BLOCK;  // the size of the next block
    size_t m_nBlockBytes = 0;                   // all blocks together
};

// The texts of one table, one after another, each with a zero byte behind it. One
// block of the C run-time heap, grown by doubling up to what the load can need at
// most, and cut to its use when the load ends.
class MsgTextArena {
public:
    MsgTextArena() = default;
    ~MsgTextArena();
    MsgTextArena(const MsgTextArena&) = delete;
    MsgTextArena& operator=(const MsgTextArena&) = delete;

    // The bytes that texts can take at most from here on (a load's input bytes),
    // which growth never goes beyond; SIZE_MAX when that is not known.
    void SetLimit(size_t nBytes) noexcept { m_nLimit = nBytes; }
    // Appends nLen bytes from pText and a zero byte; where they lie. Throws
    // std::bad_alloc when the room cannot grow, or past 4 GiB of text; the arena is
    // then as before.
    MsgTextSpan Append(const char* pText, size_t nLen);
    // Cuts the room to the bytes in use. A failure keeps the larger room.
    void Trim() noexcept;

    const char* Data() const noexcept { return m_pBytes; }
    size_t RoomBytes() const noexcept { return m_nRoom; }

private:
    char* m_pBytes = nullptr;    // the block, or null before the first text
    size_t m_nUsed = 0;          // bytes of texts and their zero bytes
    size_t m_nRoom = 0;          // bytes of the block
    size_t m_nLimit = SIZE_MAX;  // growth goes no further
};

// The storage of one table, which a MessageTable owns: the pool, the map from
// number to text, the arena. Made on the heap, since the map keeps the pool's address.
struct MsgTableStorage {
    MsgTableStorage();

    MsgEntryPool Pool;                                                 // the entries' memory
    std::pmr::unordered_map<int, MsgTextSpan, MsgNumHash> mapEntries;  // number to text
    MsgTextArena Texts;
};

// The message table: number to the 8-bit text as the file holds it, markup
// rewritten. It owns its storage, which each load makes afresh; empty, and holding
// no memory, until the first message goes in. The names of the standard containers
// where it behaves as they do.
class MessageTable {
public:
    MessageTable() noexcept = default;
    MessageTable(MessageTable&&) noexcept = default;
    MessageTable& operator=(MessageTable&&) noexcept = default;

    size_t size() const noexcept { return m_pStorage ? m_pStorage->mapEntries.size() : 0; }
    bool empty() const noexcept { return size() == 0; }

    // The text stored under nNum, with nLen its bytes and a zero byte behind them;
    // null when the table does not hold the number. Valid until the table changes.
    ORN_ALWAYS_INLINE const char* Find(int nNum, size_t& nLen) const noexcept
    {
        const MsgTableStorage* pStorage = m_pStorage.get();
        if (!pStorage)
            return nullptr;
        const auto It = pStorage->mapEntries.find(nNum);
        if (It == pStorage->mapEntries.end())
            return nullptr;
        nLen = It->second.nLength;
        return pStorage->Texts.Data() + It->second.nOffset;
    }

    // Puts nNum with a copy of its nLen bytes at pText in the table, unless it
    // holds the number already: false then. May throw std::bad_alloc, the table
    // then as before.
    bool Add(int nNum, const char* pText, size_t nLen);
    bool emplace(int nNum, const std::string& sText) { return Add(nNum, sText.data(), sText.size()); }

    // Calls Fn(nNum, std::string_view sText) for every message, in no order.
    template <class Fn>
    void ForEach(Fn&& fnEach) const
    {
        if (m_pStorage)
            for (const auto& Entry : m_pStorage->mapEntries)
                fnEach(Entry.first,
                       std::string_view(m_pStorage->Texts.Data() + Entry.second.nOffset, Entry.second.nLength));
    }

    // The buckets of the map, as std::unordered_map tells them; 0 and 1.0 while the
    // table holds no memory.
    size_t bucket_count() const noexcept { return m_pStorage ? m_pStorage->mapEntries.bucket_count() : 0; }
    size_t bucket_size(size_t nBucket) const { return m_pStorage ? m_pStorage->mapEntries.bucket_size(nBucket) : 0; }
    float max_load_factor() const noexcept { return m_pStorage ? m_pStorage->mapEntries.max_load_factor() : 1.0f; }

    // The heap bytes the table holds: its pool's blocks, its bucket array, its
    // arena and its own record (not the heap's own overhead of these few blocks).
    size_t HeapBytes() const noexcept;

    // For the loader. Start makes the table afresh, empty and prepared, its texts
    // never to take more than nTextLimit bytes (SIZE_MAX: unknown); the table of
    // before is freed, and when Start throws std::bad_alloc it is still there.
    // Trim gives back what the arena does not use.
    void Start(size_t nTextLimit);
    void Trim() noexcept;

    void swap(MessageTable& Other) noexcept { m_pStorage.swap(Other.m_pStorage); }
    void clear() noexcept { m_pStorage.reset(); }

private:
    std::unique_ptr<MsgTableStorage> m_pStorage;  // null while empty and holding nothing
};

// How HandOutMessage found and read a text.
struct MsgHandOut {
    bool bFound;     // the table holds the number; else the text is its fallback
    UINT nCodePage;  // CP_UTF8 or CP_ACP: how the 8-bit text was read
};

// A UTF-16 text handed out by pointer, such as the last message of OrnGetMsg. Its
// storage stays from one text to the next and grows only for a text longer than
// any before it, so that a lookup writes the text in place: no heap request, no
// fill, no copy. The text ends at its first zero unit; the units behind it are
// what longer texts before it left.
class MsgWideText {
public:
    const WCHAR* c_str() const noexcept { return m_sStore.c_str(); }
    // Makes the text empty; the storage stays.
    void clear() noexcept
    {
        if (!m_sStore.empty())
            m_sStore[0] = 0;
    }
    // Makes the text empty, with room for texts of nRoom units at least (more when
    // it had more). May throw std::bad_alloc, the text then empty.
    void Reset(size_t nRoom);
    // Room for a text of nLen units and its terminator, to be written there; null
    // when the storage is too small for it.
    ORN_ALWAYS_INLINE WCHAR* Room(size_t nLen) noexcept { return nLen < m_sStore.size() ? &m_sStore[0] : nullptr; }
    // Makes pszText[0..nLen) the text, the storage grown for it when need be. May
    // throw std::bad_alloc, the text then empty.
    void Assign(const WCHAR* pszText, size_t nLen);

private:
    OrnWString m_sStore;  // the storage: as many units as it has room for, terminator included
};

// The rest of the hand-out rule, out of the way of the common case: texts that are
// not plain ASCII or longer than any handed out before, and the fallback.
MsgHandOut HandOutSlowly(const char* pText, int nNum, MsgWideText& Out);

// The hand-out rule: the text that mapMsg holds under nNum, or the fallback "Msg"
// and the number in decimal, up to its first zero byte, in UTF-16 in Out: read as
// UTF-8 when it is well-formed UTF-8, else in the ANSI code page, decided afresh
// for this one text. Out is empty when the conversion fails. Plain ASCII, the
// common case, is tested and widened in one pass straight into Out; any other text
// is tested and converted whole. May throw std::bad_alloc.
// Inlined into OrnGetMsg, which is no more than this, as if written there.
ORN_ALWAYS_INLINE MsgHandOut HandOutMessage(const MessageTable& mapMsg, int nNum, MsgWideText& Out)
{
    size_t nLen = 0;
    const char* pText = mapMsg.Find(nNum, nLen);
    if (pText) {
        // Past the conversions' limit the slow path refuses the text, however much
        // room the texts before it left in Out.
        WCHAR* pszOut = ornconv::FitsConversion(nLen) ? Out.Room(nLen) : nullptr;
        if (pszOut && WidenPlainAscii(pText, nLen, pszOut))
            return MsgHandOut{true, CP_UTF8};
    }
    return HandOutSlowly(pText, nNum, Out);
}

// The same into a string of the caller's, for the checker tool.
MsgHandOut HandOutMessage(const MessageTable& mapMsg, int nNum, OrnWString& sOut);

}  // namespace orncatalog

#endif  // ORN_MESSAGE_TABLE_H
