#include "MessageTable.h"

#include "OrnStringUtils.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace orncatalog {

namespace {

// The table is prepared for this many entries before a load's first line, at load
// factor 1: catalogues up to that size load without the map growing.
constexpr size_t MSGTABLE_ENTRIES = 4000;
// The arena's first room, unless the load can need less.
constexpr size_t MSGARENA_FIRST_ROOM = 64 * 1024;
// Where the first entry of a block lies behind the block's header.
constexpr size_t MSGPOOL_HEADER = alignof(std::max_align_t);

}  // namespace

// ---- the entries' pool -------------------------------------------------------------

MsgEntryPool::~MsgEntryPool()
{
    while (m_pBlocks) {
        Block* pNext = m_pBlocks->pNext;
        ::operator delete(m_pBlocks);
        m_pBlocks = pNext;
    }
}

void* MsgEntryPool::do_allocate(size_t nBytes, size_t nAlign)
{
    // The plain operator new, as every other block of the library: the standard
    // resource would take the aligned one, which comes from another heap function.
    if (nAlign > MSGPOOL_HEADER)
        return std::pmr::new_delete_resource()->allocate(nBytes, nAlign);
    if (nBytes > MSGPOOL_LARGEST_ENTRY)
        return ::operator new(nBytes);
    size_t nPad = static_cast<size_t>(-reinterpret_cast<uintptr_t>(m_pFree)) & (nAlign - 1);
    if (nPad + nBytes > m_nFree) {
        Block* pBlock = static_cast<Block*>(::operator new(m_nNextBlock));
        pBlock->pNext = m_pBlocks;
        m_pBlocks = pBlock;
        m_pFree = reinterpret_cast<char*>(pBlock) + MSGPOOL_HEADER;
        m_nFree = m_nNextBlock - MSGPOOL_HEADER;
        m_nBlockBytes += m_nNextBlock;
        if (m_nNextBlock < MSGPOOL_LAST_BLOCK)
            m_nNextBlock *= 2;
        nPad = 0;
    }
    void* p = m_pFree + nPad;
    m_pFree += nPad + nBytes;
    m_nFree -= nPad + nBytes;
    return p;
}

void MsgEntryPool::do_deallocate(void* p, size_t nBytes, size_t nAlign)
{
    // An entry stays until the pool goes.
    if (nAlign > MSGPOOL_HEADER)
        std::pmr::new_delete_resource()->deallocate(p, nBytes, nAlign);
    else if (nBytes > MSGPOOL_LARGEST_ENTRY)
        ::operator delete(p);
}

// ---- the texts' arena --------------------------------------------------------------

MsgTextArena::~MsgTextArena()
{
    free(m_pBytes);
}

MsgTextSpan MsgTextArena::Append(const char* pText, size_t nLen)
{
    // Past 4 GiB an offset no longer fits its 32 bits.
    if (nLen >= UINT32_MAX - m_nUsed)
        throw std::bad_alloc();
    const size_t nNeed = m_nUsed + nLen + 1;
    if (nNeed > m_nRoom) {
        size_t nRoom = m_nRoom < MSGARENA_FIRST_ROOM / 2 ? MSGARENA_FIRST_ROOM : 2 * m_nRoom;
        if (nRoom > m_nLimit)
            nRoom = m_nLimit;
        if (nRoom < nNeed)
            nRoom = nNeed;
        char* pBytes = static_cast<char*>(realloc(m_pBytes, nRoom));
        if (!pBytes)
            throw std::bad_alloc();
        m_pBytes = pBytes;
        m_nRoom = nRoom;
    }
    const MsgTextSpan Span{static_cast<uint32_t>(m_nUsed), static_cast<uint32_t>(nLen)};
    if (nLen)
        memcpy(m_pBytes + m_nUsed, pText, nLen);
    m_pBytes[m_nUsed + nLen] = 0;
    m_nUsed = nNeed;
    return Span;
}

void MsgTextArena::Trim() noexcept
{
    if (m_nUsed == m_nRoom)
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

// ---- the table ---------------------------------------------------------------------

MsgTableStorage::MsgTableStorage()
    : mapEntries(&Pool)
{
    mapEntries.max_load_factor(1.0f);
    mapEntries.reserve(MSGTABLE_ENTRIES);
}

bool MessageTable::Add(int nNum, const char* pText, size_t nLen)
{
    if (!m_pStorage)
        m_pStorage.reset(new MsgTableStorage);
    MsgTableStorage& Storage = *m_pStorage;
    // The text first: if the entry cannot be made, or the number is there already,
    // the text is only bytes that nothing refers to.
    const MsgTextSpan Span = Storage.Texts.Append(pText, nLen);
    return Storage.mapEntries.emplace(nNum, Span).second;
}

size_t MessageTable::HeapBytes() const noexcept
{
    if (!m_pStorage)
        return 0;
    const size_t nBuckets = m_pStorage->mapEntries.bucket_count();
    // A map of a single bucket keeps it inside itself.
    return sizeof(MsgTableStorage) + m_pStorage->Pool.BlockBytes() + (nBuckets > 1 ? nBuckets * sizeof(void*) : 0) +
           m_pStorage->Texts.RoomBytes();
}

void MessageTable::Start(size_t nTextLimit)
{
    std::unique_ptr<MsgTableStorage> pStorage(new MsgTableStorage);
    pStorage->Texts.SetLimit(nTextLimit);
    m_pStorage.swap(pStorage);
}

void MessageTable::Trim() noexcept
{
    if (m_pStorage)
        m_pStorage->Texts.Trim();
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
