// What the catalogue benchmark's core (catalog_bench.cpp) and its platform's side
// share: catalog_posix.cpp natively (glibc's catgets, the loads against a minimal
// loader, the heap as glibc's malloc tells it), catalog_win32.cpp for the DLL under
// Wine (LoadStringW from a string table, the heap as the DLL's and the program's
// requests count it). Here too what both use: the messages, the floor's widening and
// the plain table it is measured against. Free of Google Benchmark.
#ifndef ORN_BENCH_CATALOG_BENCH_H
#define ORN_BENCH_CATALOG_BENCH_H

#include "OrnAscii.h"
#include "OrnCompiler.h"
#include "OrnHost.h"
#include "OrnPlatform.h"
#include "OrnStringConverter.h"
#include "PairedRounds.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

constexpr int BENCH_LOAD_MESSAGES = 1000000;
constexpr int BENCH_LOOKUP_MESSAGES = 10000;
constexpr size_t BENCH_NUM_MASK = 16383;      // the random numbers repeat after 16,384 lookups
constexpr size_t BENCH_TABLE_ENTRIES = 4000;  // what the library prepares its table for, at load factor 1
constexpr int BENCH_TEXT_LENGTHS[] = {0, 1, 64, 127, 128, 200};  // the messages of the lengths file

typedef std::vector<std::pair<int, std::string>> BenchMessages;  // in file order
typedef std::unordered_map<int, std::string> PlainMap;           // what a user would write

// mapMsg prepared as the library prepares its table, so that both grow through the
// same bucket counts.
template <class Map>
inline void PrepareAsLibrary(Map& mapMsg)
{
    mapMsg.max_load_factor(1.0f);
    mapMsg.reserve(BENCH_TABLE_ENTRIES);
}

// nCount messages, numbers rising from nFirst + 1 with gaps of 1 to 3, texts of 16
// to 111 ASCII bytes of letters, digits and spaces, as a catalogue holds them: no
// markup, nothing gencat would read as an escape, no leading white space.
inline BenchMessages MakeMessages(int nCount, int nFirst = 0)
{
    static const char BENCH_TEXT_CHARS[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789";
    std::mt19937 Random(12345 + static_cast<unsigned>(nCount + nFirst));
    BenchMessages vMsgs;
    vMsgs.reserve(static_cast<size_t>(nCount));
    int nNum = nFirst;
    for (int i = 0; i < nCount; ++i) {
        nNum += 1 + static_cast<int>(Random() % 3);
        const size_t nLen = 16 + Random() % 96;
        std::string s(nLen, ' ');
        for (size_t k = 0; k < nLen; ++k)
            s[k] = BENCH_TEXT_CHARS[Random() % (sizeof(BENCH_TEXT_CHARS) - 1)];
        s.front() = 'M';
        s.back() = '.';
        vMsgs.emplace_back(nNum, std::move(s));
    }
    return vMsgs;
}

// The message file of vMsgs: "number=text" lines ended by line feeds.
inline std::string MessageFileOf(const BenchMessages& vMsgs)
{
    std::string sFile;
    for (const auto& Msg : vMsgs)
        sFile += std::to_string(Msg.first) + "=" + Msg.second + "\n";
    return sFile;
}

// nCount numbers of vMsgs drawn at random, the same on every platform.
inline std::vector<int> RandomNumbers(const BenchMessages& vMsgs, size_t nCount)
{
    std::mt19937 Random(4711);
    std::vector<int> vNums;
    for (size_t i = 0; i < nCount; ++i)
        vNums.push_back(vMsgs[Random() % vMsgs.size()].first);
    return vNums;
}

// The floor's widening: nLen bytes, which the caller knows to be ASCII, into pOut
// (room for nLen + 1 units), and a terminator. The fastest a user would write: 16
// bytes a step, the last step overlapping the one before, no test of any byte.
// Valid for the benchmark's texts only; the library tests each text.
inline void WidenKnownAscii(const char* pSrc, size_t nLen, WCHAR* pOut)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pSrc);
    size_t i = 0;
#ifdef ORN_SSE2
    if (nLen >= 16) {
        for (;; i += 16) {
            const size_t nAt = i + 16 <= nLen ? i : nLen - 16;
            ornconv::Bytes16::Load(p + nAt).Widen(pOut, nAt);
            if (nAt + 16 == nLen)
                break;
        }
        i = nLen;
    }
#endif
    for (; i < nLen; ++i)
        pOut[i] = p[i];
    pOut[nLen] = 0;
}

// The floors' checked widening, for texts that may hold any byte: the nLen bytes at
// pSrc widened into pOut (room for nLen + 1 units) and a terminator, as
// WidenKnownAscii does, the high bits of the blocks gathered on the way; true when
// every byte was ASCII, else the caller converts the text as it is.
inline bool WidenCheckedAscii(const char* pSrc, size_t nLen, WCHAR* pOut)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pSrc);
    size_t i = 0;
    unsigned nHigh = 0;
#ifdef ORN_SSE2
    if (nLen >= 16) {
        for (;; i += 16) {
            const size_t nAt = i + 16 <= nLen ? i : nLen - 16;
            const ornconv::Bytes16 v = ornconv::Bytes16::Load(p + nAt);
            nHigh |= v.HighMask();
            v.Widen(pOut, nAt);
            if (nAt + 16 == nLen)
                break;
        }
        i = nLen;
    }
#endif
    for (; i < nLen; ++i) {
        nHigh |= p[i] & 0x80u;
        pOut[i] = p[i];
    }
    pOut[nLen] = 0;
    return nHigh == 0;
}

// A buffer of UTF-16 units that is reused: grown, out of the way of the lookups,
// when a text is longer than any before, never shrunk, never filled.
class BenchWideBuffer {
public:
    ORN_ALWAYS_INLINE WCHAR* Room(size_t nLen)
    {
        if (ORN_UNLIKELY(nLen >= m_nRoom))
            Grow(nLen);
        return m_pUnits;
    }

    // The floor's widening of a text known to be ASCII, the bytes at pSrc or a
    // string's, into the buffer, which it returns.
    ORN_ALWAYS_INLINE WCHAR* WidenAscii(const char* pSrc, size_t nLen)
    {
        WCHAR* pOut = Room(nLen);
        WidenKnownAscii(pSrc, nLen, pOut);
        return pOut;
    }
    ORN_ALWAYS_INLINE WCHAR* WidenAscii(const std::string& sText)
    {
        WCHAR* pOut = Room(sText.size());
        WidenKnownAscii(sText.data(), sText.size(), pOut);
        return pOut;
    }

    // The checked widening of any text into the buffer, which it returns; a text
    // that is not ASCII, or the fallback of a number that the floor lacks, is
    // converted out of the way.
    ORN_ALWAYS_INLINE WCHAR* WidenChecked(const char* pSrc, size_t nLen)
    {
        WCHAR* pOut = Room(nLen);
        if (ORN_UNLIKELY(!WidenCheckedAscii(pSrc, nLen, pOut)))
            return Convert(std::string(pSrc, nLen));
        return pOut;
    }
    ORN_ALWAYS_INLINE WCHAR* WidenChecked(const std::string& sText) { return WidenChecked(sText.data(), sText.size()); }
    ORN_NOINLINE WCHAR* Fallback(int nNum) { return Convert("Msg" + std::to_string(nNum)); }

private:
    ORN_NOINLINE WCHAR* Convert(const std::string& sText)
    {
        NarrowToWide Wide(sText.c_str());
        const size_t nLen = Wide ? static_cast<size_t>(lstrlenW(Wide)) : 0;
        WCHAR* pOut = Room(nLen);
        for (size_t i = 0; i < nLen; ++i)
            pOut[i] = Wide[i];
        pOut[nLen] = 0;
        return pOut;
    }

    ORN_NOINLINE void Grow(size_t nLen)
    {
        m_vUnits.resize(nLen + 1);
        m_pUnits = m_vUnits.data();
        m_nRoom = m_vUnits.size();
    }

    std::vector<WCHAR> m_vUnits = std::vector<WCHAR>(128);  // the storage
    WCHAR* m_pUnits = m_vUnits.data();                      // its units
    size_t m_nRoom = m_vUnits.size();                       // how many
};

// The dense floor: an array indexed by the number itself, each slot the offset and
// length of its text in one block of the texts in file order, a number that the
// catalogue lacks marked in its slot. What a careful engineer writes for numbers
// that lie close together: one load of an 8-byte slot, then the text. A number
// past the array is checked, so any number may be asked for.
class DenseTable {
public:
    explicit DenseTable(const BenchMessages& vMsgs)
    {
        m_vSlots.assign(vMsgs.empty() ? 0 : static_cast<size_t>(vMsgs.back().first) + 1, Slot{0, DENSE_ABSENT});
        for (const auto& Msg : vMsgs) {
            m_vSlots[static_cast<size_t>(Msg.first)] =
                Slot{static_cast<uint32_t>(m_sTexts.size()), static_cast<uint32_t>(Msg.second.size())};
            m_sTexts += Msg.second;
        }
    }

    // The text of nNum and its length; null when the table lacks the number.
    ORN_ALWAYS_INLINE const char* Find(int nNum, size_t& nLen) const
    {
        if (ORN_UNLIKELY(static_cast<size_t>(static_cast<unsigned>(nNum)) >= m_vSlots.size()))
            return nullptr;
        const Slot Found = m_vSlots[static_cast<unsigned>(nNum)];
        if (ORN_UNLIKELY(Found.nLength == DENSE_ABSENT))
            return nullptr;
        nLen = Found.nLength;
        return m_sTexts.data() + Found.nOffset;
    }

private:
    static constexpr uint32_t DENSE_ABSENT = UINT32_MAX;
    struct Slot {
        uint32_t nOffset;  // the text's first byte in m_sTexts
        uint32_t nLength;  // its bytes, or DENSE_ABSENT
    };
    std::vector<Slot> m_vSlots;  // by number, from 0 to the largest
    std::string m_sTexts;        // every text, in file order
};

// The library as the core loaded it, and the files that the core wrote.
struct OrnCatalog {
    OrnHost::LoadMessagesFn pfnLoadMessages;
    OrnHost::GetMsgFn pfnGetMsg;
    std::string sDir;          // the folder of the benchmark's files
    std::string sLoadFile;     // BENCH_LOAD_MESSAGES messages
    std::string sLookupFile;   // BENCH_LOOKUP_MESSAGES messages, those of the lookups
    std::string sLengthsFile;  // a message of each length of BENCH_TEXT_LENGTHS, numbered by it
    OrnWString sLoadPath;      // sLoadFile as the host passes it
    OrnWString sLengthsPath;   // sLengthsFile as the host passes it
    std::vector<int> vNums;    // the lookups' numbers, BENCH_NUM_MASK + 1 of them
};

// A lookup without the library, timed beside OrnGetMsg in the same rounds.
struct LookupPeer {
    RoundCase Case;         // its lookups, and the name of its times
    const char* pszLabel;   // its time per lookup
    const char* pszVersus;  // in the ratio "OrnGetMsg / " this
    const char* pszGoalId;  // that ratio in the table of goals; null: a slower floor, for comparison
};

// The platform's side of the benchmark.
struct CatalogPeers {
    const char* pszTitle = "";       // what the program measures where, its heading
    size_t nLookups = 0;             // lookups per timing
    int nLookupRounds = 0;           // rounds of lookups, unless the command line says
    int nMemoryRounds = 0;           // rounds of the heap's figure, unless the command line says
    std::vector<LookupPeer> vPeers;  // beside OrnGetMsg, unordered_map::find and the slower floors
    const char* pszGoalPrefix = "";  // of the ids of the lookups by catalogue size: PREFIX.find.10k
    const char* pszFindGoalId = "";  // OrnGetMsg against find + widening in the table of goals
    const char* pszMemoryGoalId = "";
    const char* pszMemoryNote = "";  // how the heap's bytes are counted, or ""
    // Bytes that the library's blocks and the program's hold on the heap, for the
    // differences that a load and a plain table of the same messages make.
    int64_t (*pfnLibraryHeap)() = nullptr;
    int64_t (*pfnProgramHeap)() = nullptr;
    // The platform's own figures, each run and printed after the lookups (given the
    // command line's rounds, 0 when none) and after the heap's; null for none.
    void (*pfnAfterLookups)(int nRounds) = nullptr;
    void (*pfnAfterMemory)() = nullptr;
};

// Fills Peers with the platform's side for the library that Orn holds, which
// outlives it, and for the lookups' messages vMsgs, which its peers are to hold
// too. False, after saying why on standard error, when it cannot be set up.
bool MakeCatalogPeers(const OrnHost& Host, const OrnCatalog& Orn, const BenchMessages& vMsgs, CatalogPeers& Peers);

#endif  // ORN_BENCH_CATALOG_BENCH_H
