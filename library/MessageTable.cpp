#include "MessageTable.h"

#include "OrnStringUtils.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace orncatalog {

namespace {

// The room of the first records from an input of unknown size.
constexpr size_t MSGSTORE_FIRST_ROOM = 64 * 1024;
// Beyond the input's size and an eighth, the room of the first block: the records of
// a few short lines, which take more than their bytes of input.
constexpr size_t MSGSTORE_AIM_SPARE = 64;
// Trim leaves spare room below this, which is not worth a move of the block.
constexpr size_t MSGSTORE_TRIM_SPARE = 1024;
// Nor a spare of less than this part of a block below MSGSTORE_KEEP_BELOW: a block
// that keeps the size it was made with is what a load of the same input asks for
// again, and the C heap then hands back the memory it was given rather than fresh
// pages of the system's, each of which costs a fault when first written (a load of
// 10,000 messages took twice as long with its 200 faults).
constexpr size_t MSGSTORE_TRIM_PART = 16;
// Blocks from this size the C heaps map by themselves and give back to the system
// when they are freed (glibc's from 32 MiB at most, the Windows heap's from 512
// KiB), so that the next load gets fresh pages whatever it asks for: their spare
// is always given back.
constexpr size_t MSGSTORE_KEEP_BELOW = 32 * 1024 * 1024;

// 2^nBits buckets, all empty. Throws std::bad_alloc.
MsgBucket* NewBuckets(unsigned nBits)
{
    const size_t nBytes = (static_cast<size_t>(1) << nBits) * sizeof(MsgBucket);
    MsgBucket* pBuckets = static_cast<MsgBucket*>(malloc(nBytes));
    if (!pBuckets)
        throw std::bad_alloc();
    memset(pBuckets, 0xFF, nBytes);
    static_assert(MSGTABLE_END == UINT32_MAX, "an empty bucket is all one bits");
    return pBuckets;
}

// Puts the record at nAt, of a text of nLength bytes, first in its bucket.
void LinkFirst(MsgBucket& Bucket, MsgRecord& Record, uint32_t nAt, size_t nLength) noexcept
{
    Record.nNext = Bucket.nFirst;
    Bucket = MsgBucket{nAt, static_cast<uint32_t>(nLength)};
}

}  // namespace

// ---- the records -------------------------------------------------------------------

MsgRecordStore::~MsgRecordStore()
{
    free(m_pBytes);
}

void MsgRecordStore::SetInput(size_t nBytes) noexcept
{
    m_nAim = nBytes < SIZE_MAX - nBytes / 8 - MSGSTORE_AIM_SPARE ? nBytes + nBytes / 8 + MSGSTORE_AIM_SPARE : SIZE_MAX;
}

uint32_t MsgRecordStore::Append(int nNum, const char* pText, size_t nLen)
{
    // Offsets stay below 4 GiB, where they fit their 32 bits and none is MSGTABLE_END.
    const size_t nMost = UINT32_MAX - 2 * MSGRECORD_LONG_HEAD;
    if (m_nUsed > nMost || nLen > nMost - m_nUsed)
        throw std::bad_alloc();
    const size_t nBytes = MsgRecord::BytesFor(nLen);
    const size_t nNeed = m_nUsed + nBytes;
    if (nNeed > m_nRoom) {
        size_t nRoom = m_nRoom != 0         ? (m_nRoom < SIZE_MAX / 2 ? 2 * m_nRoom : SIZE_MAX)
                       : m_nAim != SIZE_MAX ? m_nAim
                                            : MSGSTORE_FIRST_ROOM;
        if (m_nRoom < m_nAim && nRoom > m_nAim)
            nRoom = m_nAim;
        if (nRoom < nNeed)
            nRoom = nNeed;
        char* pBytes = static_cast<char*>(realloc(m_pBytes, nRoom));
        if (!pBytes)
            throw std::bad_alloc();
        m_pBytes = pBytes;
        m_nRoom = nRoom;
    }
    char* const pRecord = m_pBytes + m_nUsed;
    new (pRecord) MsgRecord{static_cast<int32_t>(nNum), MSGTABLE_END};
    const uint16_t nShort = nLen < MSGRECORD_LONG ? static_cast<uint16_t>(nLen) : MSGRECORD_LONG;
    memcpy(pRecord + sizeof(MsgRecord), &nShort, sizeof(nShort));
    if (nShort == MSGRECORD_LONG) {
        const uint32_t nLong = static_cast<uint32_t>(nLen);
        memcpy(pRecord + MSGRECORD_HEAD, &nLong, sizeof(nLong));
    }
    const size_t nHead = MsgRecord::HeadFor(nLen);
    if (nLen)
        memcpy(pRecord + nHead, pText, nLen);
    // The zero byte, and the bytes up to the next record.
    memset(pRecord + nHead + nLen, 0, nBytes - nHead - nLen);
    const uint32_t nAt = static_cast<uint32_t>(m_nUsed);
    m_nUsed = nNeed;
    return nAt;
}

void MsgRecordStore::Trim() noexcept
{
    const size_t nSpare = m_nRoom - m_nUsed;
    if (m_nUsed != 0 &&
        (nSpare < MSGSTORE_TRIM_SPARE || (m_nRoom < MSGSTORE_KEEP_BELOW && nSpare < m_nRoom / MSGSTORE_TRIM_PART)))
        return;
    if (m_nUsed == 0) {
        free(m_pBytes);
        m_pBytes = nullptr;
        m_nRoom = 0;
        return;
    }
    // Shrinking keeps the bytes where they are, or moves them whole.
    char* pBytes = static_cast<char*>(realloc(m_pBytes, m_nUsed));
    if (pBytes) {
        m_pBytes = pBytes;
        m_nRoom = m_nUsed;
    }
}

void MsgRecordStore::swap(MsgRecordStore& Other) noexcept
{
    std::swap(m_pBytes, Other.m_pBytes);
    std::swap(m_nUsed, Other.m_nUsed);
    std::swap(m_nRoom, Other.m_nRoom);
    std::swap(m_nAim, Other.m_nAim);
}

// ---- the table ---------------------------------------------------------------------

MessageTable::~MessageTable()
{
    free(m_pBuckets);
}

bool MessageTable::Add(int nNum, const char* pText, size_t nLen)
{
    Link();
    size_t nFoundLen = 0;
    if (m_nSize && nNum <= m_nLastNum && Find(nNum, nFoundLen))
        return false;
    AddNew(nNum, pText, nLen);
    Link();
    return true;
}

void MessageTable::AddNew(int nNum, const char* pText, size_t nLen)
{
    if (!m_pBuckets)
        Start(SIZE_MAX);
    if (m_nSize == bucket_count()) {
        // Twice the buckets, for Link to fill and link every record into.
        if (bucket_count() > SIZE_MAX / 2 / sizeof(MsgBucket))
            throw std::bad_alloc();
        MsgBucket* const pBuckets = static_cast<MsgBucket*>(malloc(2 * bucket_count() * sizeof(MsgBucket)));
        if (!pBuckets)
            throw std::bad_alloc();
        free(m_pBuckets);
        m_pBuckets = pBuckets;
        m_pLinked = nullptr;
        ++m_nBits;
        m_nLinkedBytes = 0;
    }
    m_Records.Append(nNum, pText, nLen);
    m_pLinked = nullptr;
    if (m_nSize == 0 || nNum > m_nLastNum)
        m_nLastNum = nNum;
    ++m_nSize;
}

void MessageTable::Link() noexcept
{
    if (!m_pBuckets || m_pLinked)
        return;
    if (m_nLinkedBytes == 0)
        memset(m_pBuckets, 0xFF, bucket_count() * sizeof(MsgBucket));
    for (size_t nAt = m_nLinkedBytes; nAt < m_Records.UsedBytes();) {
        MsgRecord& Record = *m_Records.At(static_cast<uint32_t>(nAt));
        const size_t nLength = Record.Length();
        LinkFirst(m_pBuckets[MsgNumHash()(Record.nNum, m_nBits)], Record, static_cast<uint32_t>(nAt), nLength);
        nAt += MsgRecord::BytesFor(nLength);
    }
    m_nLinkedBytes = m_Records.UsedBytes();
    m_pLinked = m_pBuckets;
}

const char* MessageTable::FindUnlinked(int nNum, size_t& nLen) const noexcept
{
    for (size_t nAt = m_nLinkedBytes; nAt < m_Records.UsedBytes();) {
        const MsgRecord* pRecord = reinterpret_cast<const MsgRecord*>(m_Records.Data() + nAt);
        const size_t nLength = pRecord->Length();
        if (pRecord->nNum == nNum) {
            nLen = nLength;
            return pRecord->Text(nLength);
        }
        nAt += MsgRecord::BytesFor(nLength);
    }
    // Unfilled buckets hold nothing yet.
    return m_nLinkedBytes ? FindLinked(m_pBuckets, nNum, nLen) : nullptr;
}

size_t MessageTable::bucket_size(size_t nBucket) const noexcept
{
    size_t nCount = 0;
    if (!m_pBuckets || nBucket >= bucket_count())
        return 0;
    if (m_nLinkedBytes)
        for (uint32_t nAt = m_pBuckets[nBucket].nFirst; nAt != MSGTABLE_END; ++nCount)
            nAt = reinterpret_cast<const MsgRecord*>(m_Records.Data() + nAt)->nNext;
    for (size_t nAt = m_nLinkedBytes; nAt < m_Records.UsedBytes();) {
        const MsgRecord* pRecord = reinterpret_cast<const MsgRecord*>(m_Records.Data() + nAt);
        nCount += MsgNumHash()(pRecord->nNum, m_nBits) == nBucket ? 1 : 0;
        nAt += MsgRecord::BytesFor(pRecord->Length());
    }
    return nCount;
}

void MessageTable::Start(size_t nInputBytes)
{
    MessageTable Fresh;
    Fresh.m_pBuckets = NewBuckets(MSGTABLE_FIRST_BITS);
    Fresh.m_nBits = MSGTABLE_FIRST_BITS;
    Fresh.m_pLinked = Fresh.m_pBuckets;
    Fresh.m_Records.SetInput(nInputBytes);
    swap(Fresh);
}

void MessageTable::swap(MessageTable& Other) noexcept
{
    std::swap(m_pBuckets, Other.m_pBuckets);
    std::swap(m_pLinked, Other.m_pLinked);
    std::swap(m_nBits, Other.m_nBits);
    std::swap(m_nSize, Other.m_nSize);
    std::swap(m_nLastNum, Other.m_nLastNum);
    std::swap(m_nLinkedBytes, Other.m_nLinkedBytes);
    m_Records.swap(Other.m_Records);
}

void MessageTable::clear() noexcept
{
    MessageTable Old(static_cast<MessageTable&&>(*this));
}

// ---- handing out -------------------------------------------------------------------

void MsgWideText::Reset(size_t nRoom)
{
    clear();
    if (m_sStore.size() <= nRoom)
        m_sStore.resize(nRoom + 1);
}

void MsgWideText::Assign(const WCHAR* pszText, size_t nLen)
{
    if (nLen >= m_sStore.size()) {
        clear();
        m_sStore.resize(nLen + 1);
        // What the string holds anyway is room too.
        m_sStore.resize(m_sStore.capacity());
    }
    memcpy(&m_sStore[0], pszText, nLen * sizeof(WCHAR));
    m_sStore[nLen] = 0;
}

MsgHandOut HandOutSlowly(const char* pText, int nNum, MsgWideText& Out)
{
    const bool bFound = pText != nullptr;
    // The stored text is read in place; only the fallback is made.
    std::string sFallback;
    if (!bFound) {
        sFallback = "Msg" + ToString(nNum, 1, 10, nullptr);
        pText = sFallback.c_str();
    }
    const UINT nCodePage = NarrowCodePage(pText);
    NarrowToWide Wide(pText, nCodePage);
    if (Wide)
        Out.Assign(Wide, static_cast<size_t>(lstrlenW(Wide)));
    else
        Out.clear();
    return MsgHandOut{bFound, nCodePage};
}

MsgHandOut HandOutMessage(const MessageTable& mapMsg, int nNum, OrnWString& sOut)
{
    MsgWideText Text;
    const MsgHandOut How = HandOutMessage(mapMsg, nNum, Text);
    sOut.assign(Text.c_str());
    return How;
}

}  // namespace orncatalog
