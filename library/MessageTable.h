// The message table, and the rule by which a number in it is handed out. The
// loader (MessageLoader.h) fills a table; OrnGetMsg and the checker tool hand its
// texts out by HandOutMessage, so that both show a message alike.
//
// A table is an ordinary hash map from the number to its text, chained, at most one
// entry per bucket on average (maximum load factor 1), with at least 4000 buckets;
// a lookup is one search of it. How the entries lie is what keeps the table small
// and its lookups fast:
// - each entry is a record of the number, the link to the next record of its
//   bucket and the text's length, with the text itself and a zero byte right
//   behind; the records of a table lie in one block, side by side in file order;
// - each bucket holds the 32-bit offset of the first record of its chain and the
//   length of that record's text.
// A lookup reads the bucket and then the record, which holds what the number is
// compared with and the text's first bytes in the same cache line: two reads from
// memory, as from an array indexed by the number and its texts, more only for the
// numbers of a shared bucket; and the text's length comes with the first read.
// Each load makes a table afresh and frees the one it replaces, so repeated loads
// leave behind nothing of the tables before; freeing is two blocks, however large.
#ifndef ORN_MESSAGE_TABLE_H
#define ORN_MESSAGE_TABLE_H

#include "OrnCompiler.h"
#include "OrnPlatform.h"
#include "OrnStringConverter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orncatalog {

// The message table's hash: the bucket of a number in a table of 2^nBits buckets,
// nBits up to 31. The table takes a power of two of buckets, so that a bucket is
// picked by a mask rather than a division; the mask alone (the number itself)
// would put the numbers of any stride of a power of two in a few buckets, and a
// file of them would load and look up hundreds of times slower.
// The numbers are taken in aligned blocks of as many numbers as there are buckets.
// Inside a block the bits of its upper half are XORed onto those of its lower half,
// and the whole multiplied by an odd constant: a bijection of the block onto the
// buckets, so that the numbers of a block always lie in buckets of their own, and
// one that carries the upper bits into the lower ones, so that numbers of a
// regular pattern inside the block lie as if at random. A catalogue numbered
// closely from near 0 (gaps of 1 to 3) then shares buckets as little as with the
// number itself, 18% of its keys at 10,000 messages and 48% at 1,000,000 against
// 47% and 61% with random buckets, and a lookup reads fewer records on the way.
// Each other block is moved as a whole by an XOR with a value of its own (its
// index multiplied by the golden ratio in fixed point, folded), so that blocks lie
// over each other as at random. Strides, multiples of the bucket count or of any
// power of two, and runs of numbers at regular gaps all spread like random
// numbers. A shift, an XOR and a multiply before the mask, the block's value beside
// them: as quick as the number's own bucket nearly, and the same 32-bit result on
// every platform.
constexpr uint32_t MSGHASH_INNER_MIX = 0x85EBCA77u;  // odd: a bijection of a block
constexpr uint32_t MSGHASH_BLOCK_MIX = 0x9E3779B1u;
constexpr unsigned MSGHASH_BLOCK_FOLD = 16;

struct MsgNumHash {
    ORN_ALWAYS_INLINE size_t operator()(int nNum, unsigned nBits) const noexcept
    {
        const uint32_t nBitsOf = static_cast<uint32_t>(nNum);
        const uint32_t nInside = (nBitsOf ^ (nBitsOf >> (nBits / 2))) * MSGHASH_INNER_MIX;
        uint32_t nBlock = (nBitsOf >> nBits) * MSGHASH_BLOCK_MIX;
        nBlock ^= nBlock >> MSGHASH_BLOCK_FOLD;
        return static_cast<size_t>((nInside ^ nBlock) & ((static_cast<uint32_t>(1) << nBits) - 1));
    }
};

// The buckets of a table before it grows: 4096, at least the 4000 entries that a
// load prepares for at load factor 1.
constexpr unsigned MSGTABLE_FIRST_BITS = 12;
// A bucket without a record, and the end of a chain.
constexpr uint32_t MSGTABLE_END = UINT32_MAX;

// A bucket: where its first record lies, and that record's text length, so that a
// lookup knows how long the text is once it has read the bucket and can hand the
// text out while the record, read for its number, is still on its way.
struct MsgBucket {
    uint32_t nFirst;   // the first record of the chain, or MSGTABLE_END
    uint32_t nLength;  // its text's bytes
};

// One message in its table's block of records, at an offset that is a multiple of
// 4: the number and the link, then the text's length in 16 bits, or MSGRECORD_LONG
// there and the length in the 32 bits behind; then the text, a zero byte behind it
// for the conversions, which read a text up to a zero byte, and up to 3 bytes to
// the next record. 10 bytes of head on every platform for a text below 64 KiB; a
// table holds at most 4 GiB of records.
constexpr uint16_t MSGRECORD_LONG = 0xFFFF;
constexpr size_t MSGRECORD_HEAD = 10;
constexpr size_t MSGRECORD_LONG_HEAD = 14;

struct MsgRecord {
    int32_t nNum;
    uint32_t nNext;  // the next record of the bucket, or MSGTABLE_END

    // The bytes of head before a text of nLength bytes, and those from its record
    // to the next one.
    static size_t HeadFor(size_t nLength) noexcept
    {
        return nLength < MSGRECORD_LONG ? MSGRECORD_HEAD : MSGRECORD_LONG_HEAD;
    }
    static size_t BytesFor(size_t nLength) noexcept
    {
        return (HeadFor(nLength) + nLength + 1 + alignof(MsgRecord) - 1) & ~(alignof(MsgRecord) - 1);
    }

    size_t Length() const noexcept
    {
        const char* const pHead = reinterpret_cast<const char*>(this);
        uint16_t nShort;
        memcpy(&nShort, pHead + sizeof(MsgRecord), sizeof(nShort));
        if (nShort != MSGRECORD_LONG)
            return nShort;
        uint32_t nLong;
        memcpy(&nLong, pHead + MSGRECORD_HEAD, sizeof(nLong));
        return nLong;
    }
    // A branch, which a lookup predicts, rather than a select that its reads of the
    // text would wait for.
    const char* Text(size_t nLength) const noexcept
    {
        const char* const pHead = reinterpret_cast<const char*>(this);
        if (ORN_UNLIKELY(nLength >= MSGRECORD_LONG))
            return pHead + MSGRECORD_LONG_HEAD;
        return pHead + MSGRECORD_HEAD;
    }
};
static_assert(sizeof(MsgRecord) == 8, "the number and the link");

// The records of one table, one after another. One block of the C run-time heap,
// cut to its use when the load ends. The records of a file take about its bytes (a
// record's head and its zero byte stand for the number, the "=" and the line end
// that the file spends), so the block is made at once with room for the
// input's size, an eighth more and 64 bytes, and doubles beyond; where the input's
// size is not known, it starts at 64 KiB and doubles.
class MsgRecordStore {
public:
    MsgRecordStore() = default;
    ~MsgRecordStore();
    MsgRecordStore(const MsgRecordStore&) = delete;
    MsgRecordStore& operator=(const MsgRecordStore&) = delete;

    // The input that the records come from has nBytes (SIZE_MAX: not known).
    void SetInput(size_t nBytes) noexcept;
    // Appends the record of nNum with nLen bytes from pText, unlinked; its offset.
    // Throws std::bad_alloc when the room cannot grow, or past 4 GiB of records;
    // the store is then as before.
    uint32_t Append(int nNum, const char* pText, size_t nLen);
    // Cuts the room to the bytes in use, unless less than 1 KiB is spare, or a
    // block below 32 MiB has less than a sixteenth spare. A failure keeps the
    // larger room.
    void Trim() noexcept;

    MsgRecord* At(uint32_t nAt) noexcept { return reinterpret_cast<MsgRecord*>(m_pBytes + nAt); }
    const char* Data() const noexcept { return m_pBytes; }
    size_t UsedBytes() const noexcept { return m_nUsed; }
    size_t RoomBytes() const noexcept { return m_nRoom; }
    void swap(MsgRecordStore& Other) noexcept;

private:
    char* m_pBytes = nullptr;  // the block, or null before the first record
    size_t m_nUsed = 0;        // bytes of records
    size_t m_nRoom = 0;        // bytes of the block
    size_t m_nAim = SIZE_MAX;  // the first room, and where growth goes before it doubles on
};

// The message table: number to the 8-bit text as the file holds it, markup
// rewritten. Empty, and holding no memory, until it is started or the first
// message goes in. The names of the standard containers where it behaves as they do.
class MessageTable {
public:
    MessageTable() noexcept = default;
    ~MessageTable();
    MessageTable(const MessageTable&) = delete;
    MessageTable& operator=(const MessageTable&) = delete;
    MessageTable(MessageTable&& Other) noexcept { swap(Other); }
    MessageTable& operator=(MessageTable&& Other) noexcept
    {
        MessageTable Old(static_cast<MessageTable&&>(Other));
        swap(Old);
        return *this;
    }

    size_t size() const noexcept { return m_nSize; }
    bool empty() const noexcept { return m_nSize == 0; }

    // The text stored under nNum, with nLen its bytes and a zero byte behind them;
    // null when the table does not hold the number. Valid until the table changes.
    ORN_ALWAYS_INLINE const char* Find(int nNum, size_t& nLen) const noexcept
    {
        if (ORN_UNLIKELY(!m_pLinked))
            return FindUnlinked(nNum, nLen);
        return FindLinked(m_pLinked, nNum, nLen);
    }

    // Puts nNum with a copy of its nLen bytes at pText in the table, unless it
    // holds the number already: false then. A number above every one in the table
    // is new without a search. May throw std::bad_alloc, the table then holding
    // the same messages as before.
    bool Add(int nNum, const char* pText, size_t nLen);
    bool emplace(int nNum, const std::string& sText) { return Add(nNum, sText.data(), sText.size()); }

    // For the loader, whose numbers rise: puts nNum, which the table does not
    // hold, with a copy of its nLen bytes behind the last record, and leaves it to
    // Link to put the record in its bucket. The buckets grow here as the records
    // pass their count, unfilled, so that Link needs no memory. May throw
    // std::bad_alloc, the table then holding the same messages as before.
    void AddNew(int nNum, const char* pText, size_t nLen);
    // Puts every record that AddNew left in its bucket: all in one pass over the
    // records, where the reads of many buckets are on their way at once, rather
    // than one at a time between the lines of a file. Until then a lookup finds
    // those records, but slowly.
    void Link() noexcept;

    // Calls Fn(nNum, std::string_view sText) for every message, in the order added.
    template <class Fn>
    void ForEach(Fn&& fnEach) const
    {
        for (size_t nAt = 0; nAt < m_Records.UsedBytes();) {
            const MsgRecord* pRecord = reinterpret_cast<const MsgRecord*>(m_Records.Data() + nAt);
            const size_t nLength = pRecord->Length();
            fnEach(static_cast<int>(pRecord->nNum), std::string_view(pRecord->Text(nLength), nLength));
            nAt += MsgRecord::BytesFor(nLength);
        }
    }

    // The buckets, as std::unordered_map tells them; 0 and 1.0 while the table
    // holds no memory.
    size_t bucket_count() const noexcept { return m_pBuckets ? static_cast<size_t>(1) << m_nBits : 0; }
    size_t bucket_size(size_t nBucket) const noexcept;
    float max_load_factor() const noexcept { return 1.0f; }

    // The heap bytes the table holds: its buckets and its records (not the heap's
    // own overhead of these two blocks).
    size_t HeapBytes() const noexcept { return bucket_count() * sizeof(MsgBucket) + m_Records.RoomBytes(); }

    // For the loader. Start makes the table afresh, empty and prepared, for records
    // from an input of nInputBytes (SIZE_MAX: unknown); the table of before is
    // freed, and when Start throws std::bad_alloc it is still there. Trim links
    // what AddNew left and gives back the room that the records do not use.
    void Start(size_t nInputBytes);
    void Trim() noexcept
    {
        Link();
        m_Records.Trim();
    }

    void swap(MessageTable& Other) noexcept;
    void clear() noexcept;

private:
    // The lookup in the buckets. The bucket's first record is the straight way,
    // its length taken from the bucket; the rest of the chain is the rare one.
    ORN_ALWAYS_INLINE const char* FindLinked(const MsgBucket* pBuckets, int nNum, size_t& nLen) const noexcept
    {
        const MsgBucket Bucket = pBuckets[MsgNumHash()(nNum, m_nBits)];
        if (ORN_UNLIKELY(Bucket.nFirst == MSGTABLE_END))
            return nullptr;
        const char* const pRecords = m_Records.Data();
        const MsgRecord* pRecord = reinterpret_cast<const MsgRecord*>(pRecords + Bucket.nFirst);
        size_t nLength = Bucket.nLength;
        if (ORN_UNLIKELY(pRecord->nNum != nNum)) {
            do {
                if (pRecord->nNext == MSGTABLE_END)
                    return nullptr;
                pRecord = reinterpret_cast<const MsgRecord*>(pRecords + pRecord->nNext);
            } while (pRecord->nNum != nNum);
            nLength = pRecord->Length();
        }
        nLen = nLength;
        return pRecord->Text(nLength);
    }
    // The lookup in a table without buckets, or while records wait for Link: those
    // one by one, then the buckets.
    const char* FindUnlinked(int nNum, size_t& nLen) const noexcept;

    MsgBucket* m_pBuckets = nullptr;       // null while empty and holding nothing
    const MsgBucket* m_pLinked = nullptr;  // m_pBuckets while every record is in them, else null
    unsigned m_nBits = 0;                  // 2^m_nBits buckets
    size_t m_nSize = 0;                    // records
    int m_nLastNum = 0;                    // the largest number in the table, while it holds any
    size_t m_nLinkedBytes = 0;             // records up to here are in their buckets; 0: buckets unfilled
    MsgRecordStore m_Records;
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
