// Texts of gigabytes that cost a few MiB, for the real limits of the conversions:
// one block of memory, mapped again and again side by side into one reserved range
// of addresses, so that reading the range reads the block over and over, with
// inaccessible pages on both sides. The memory is cheap, the time is not: a pass
// over such a text takes seconds. So ORN_TEST_SPARSE is defined, and the classes
// exist, only where that is worth it: natively on 64 bits (memfd_create), in
// optimised builds, and not under ThreadSanitizer, which would shadow every byte
// read. Everywhere the seams of the test build (limits_test) cover the same paths
// with a limit of 1 MiB.
#ifndef ORN_SPARSE_TEXT_H
#define ORN_SPARSE_TEXT_H

#include "OrnCompiler.h"
#include "OrnPlatform.h"

#include <cstdint>

#if !defined(_WIN32) && SIZE_MAX > UINT32_MAX && defined(NDEBUG) && !defined(ORN_TSAN)
#define ORN_TEST_SPARSE 1
#endif

#ifdef ORN_TEST_SPARSE

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

class SparseRange {
public:
    // nBytes bytes (rounded up to whole blocks) of the one block, which starts
    // filled with the 16-bit unit nFill. Valid() is false when the system refused.
    SparseRange(size_t nBytes, uint16_t nFill)
    {
        m_nFd = memfd_create("ornlib-sparse", MFD_CLOEXEC);
        if (m_nFd < 0 || ftruncate(m_nFd, static_cast<off_t>(SPARSE_BLOCK)) != 0)
            return;
        void* pFill = mmap(nullptr, SPARSE_BLOCK, PROT_READ | PROT_WRITE, MAP_SHARED, m_nFd, 0);
        if (pFill == MAP_FAILED)
            return;
        uint16_t* pUnits = static_cast<uint16_t*>(pFill);
        for (size_t i = 0; i < SPARSE_BLOCK / 2; ++i)
            pUnits[i] = nFill;
        munmap(pFill, SPARSE_BLOCK);

        m_nBlocks = (nBytes + SPARSE_BLOCK - 1) / SPARSE_BLOCK;
        // The range with a guard block on each side, all inaccessible at first.
        m_nReserved = (m_nBlocks + 2) * SPARSE_BLOCK;
        void* pAll = mmap(nullptr, m_nReserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (pAll == MAP_FAILED)
            return;
        m_pReserved = static_cast<char*>(pAll);
        for (size_t i = 0; i < m_nBlocks; ++i) {
            void* pAt = m_pReserved + (i + 1) * SPARSE_BLOCK;
            if (mmap(pAt, SPARSE_BLOCK, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, m_nFd, 0) != pAt)
                return;
        }
        m_bValid = true;
    }

    ~SparseRange()
    {
        if (m_pReserved)
            munmap(m_pReserved, m_nReserved);
        if (m_nFd >= 0)
            close(m_nFd);
    }

    SparseRange(const SparseRange&) = delete;
    SparseRange& operator=(const SparseRange&) = delete;

    bool Valid() const { return m_bValid; }
    char* Data() const { return m_pReserved + SPARSE_BLOCK; }
    size_t Size() const { return m_nBlocks * SPARSE_BLOCK; }

    // Ends a text of units at unit nUnits: the block that holds it becomes a private
    // copy with a zero there, and nothing follows but the guard.
    bool EndTextAt(size_t nUnits)
    {
        const size_t nByte = nUnits * 2;
        const size_t nBlock = nByte / SPARSE_BLOCK;
        if (!m_bValid || nBlock + 1 != m_nBlocks)
            return false;
        char* pAt = Data() + nBlock * SPARSE_BLOCK;
        if (mmap(pAt, SPARSE_BLOCK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, m_nFd, 0) != pAt)
            return false;
        pAt[nByte % SPARSE_BLOCK] = 0;
        pAt[nByte % SPARSE_BLOCK + 1] = 0;
        return true;
    }

    static constexpr size_t SPARSE_BLOCK = 2u << 20;

private:
    int m_nFd = -1;               // the block's memory
    char* m_pReserved = nullptr;  // the range and its guards
    size_t m_nReserved = 0;       // their size
    size_t m_nBlocks = 0;         // blocks mapped into the range
    bool m_bValid = false;        // every mapping succeeded
};

// A zero-terminated UTF-16 text of nUnits units of cUnit.
class SparseText {
public:
    SparseText(WCHAR cUnit, size_t nUnits)
        : m_Range((nUnits + 1) * 2, static_cast<uint16_t>(cUnit))
    {
        m_bValid = m_Range.EndTextAt(nUnits);
    }

    bool Valid() const { return m_bValid; }
    const WCHAR* Text() const { return reinterpret_cast<const WCHAR*>(m_Range.Data()); }

private:
    SparseRange m_Range;  // the units and the block with the terminator
    bool m_bValid;        // the text is complete
};

// Units of U+0800, three UTF-8 bytes each: with the terminator's byte this many make
// 3 * 715827883 + 1 = 2147483650 bytes, three more than an int counts.
constexpr size_t SPARSE_UNITS_PAST_INT_MAX = 715827883;

#endif  // ORN_TEST_SPARSE

#endif  // ORN_SPARSE_TEXT_H
