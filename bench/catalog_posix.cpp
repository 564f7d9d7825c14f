// The native side of the catalogue benchmark (CatalogBench.h): glibc's catgets on a
// catalogue that gencat built from the same messages, with the floor's widening and
// as the bare pointer; the heap requests of OrnGetMsg; loading 10,000 and 1,000,000
// messages against a tuned loader, and 1,000,000 against a minimal one; the heap as
// glibc's malloc tells it, and the peaks of loads over a table of as many.
#include "AllocCounter.h"
#include "BenchPrint.h"
#include "CatalogBench.h"
#include "PairedRounds.h"
#include "TestFiles.h"

#include <fcntl.h>
#include <malloc.h>
#include <nl_types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int BENCH_CAT_SET = 1;             // the catgets set that holds the messages
constexpr size_t BENCH_LOOKUPS = 2000000;    // lookups per timing
constexpr int BENCH_LOOKUP_ROUNDS = 9;       // rounds of lookups, unless told
constexpr int BENCH_LOAD_ROUNDS = 7;         // rounds of loads, unless told
constexpr int BENCH_SMALL_LOADS = 20;        // loads of the small catalogue per timing
constexpr int BENCH_SMALL_LOAD_ROUNDS = 15;  // rounds of those, unless told
constexpr int BENCH_MEMORY_ROUNDS = 3;       // rounds of the memory figure
const char BENCH_CAT_MISSING[] = "";         // what catgets gives for a number it lacks

const OrnCatalog* s_pOrn = nullptr;
std::string s_sOtherFile;  // 1,000,000 messages, numbers none of the load file has
PlainMap s_mapLoad;        // the minimal loader's table
nl_catd s_Catd = reinterpret_cast<nl_catd>(-1);
BenchWideBuffer s_Buffer;  // the floor's reused buffer

// The baseline of loading: the whole file in one read, lines cut with memchr, the
// number read with from_chars, the text copied into the table. Like the library's
// table on every load, it grows from small (a table that kept its buckets from the
// last load would never grow), unless bKeepBuckets; it frees what it held first.
bool MinimalLoad(const std::string& sPath, PlainMap& mapMsg, bool bKeepBuckets = false)
{
    const int nFd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFd < 0)
        return false;
    struct stat Stat;
    std::string sData;
    if (fstat(nFd, &Stat) == 0) {
        sData.resize(static_cast<size_t>(Stat.st_size));
        size_t nDone = 0;
        while (nDone < sData.size()) {
            const ssize_t n = read(nFd, &sData[nDone], sData.size() - nDone);
            if (n <= 0)
                break;
            nDone += static_cast<size_t>(n);
        }
        sData.resize(nDone);
    }
    close(nFd);
    if (bKeepBuckets)
        mapMsg.clear();
    else
        PlainMap().swap(mapMsg);
    const char* p = sData.data();
    const char* pEnd = p + sData.size();
    while (p < pEnd) {
        const char* pLineEnd = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(pEnd - p)));
        if (!pLineEnd)
            pLineEnd = pEnd;
        const char* pSep = static_cast<const char*>(memchr(p, '=', static_cast<size_t>(pLineEnd - p)));
        int nNum;
        if (pSep && std::from_chars(p, pSep, nNum).ec == std::errc())
            mapMsg.emplace(nNum, std::string(pSep + 1, pLineEnd));
        p = pLineEnd + 1;
    }
    return true;
}

// Where a text lies in the tuned loader's arena.
struct TunedSpan {
    uint32_t nOffset;
    uint32_t nLength;
};

// The tuned loader's table: its texts in one arena, its map's nodes and buckets from
// a pool that goes as a whole.
struct TunedTable {
    std::unique_ptr<char[]> pTexts;
    std::pmr::monotonic_buffer_resource Pool;
    std::pmr::unordered_map<int, TunedSpan> mapMsg{&Pool};
};

// The text p[0..n) into pOut with every "<br/>" a line feed, then every "???" of
// that removed; its new length.
size_t CopyRewritten(const char* p, size_t n, char* pOut)
{
    size_t nOut = 0;
    for (size_t i = 0; i < n;) {
        if (p[i] == '<' && n - i >= 5 && memcmp(p + i, "<br/>", 5) == 0) {
            pOut[nOut++] = '\n';
            i += 5;
        } else {
            pOut[nOut++] = p[i++];
        }
    }
    size_t nKept = 0;
    for (size_t i = 0; i < nOut;) {
        if (nOut - i >= 3 && memcmp(pOut + i, "???", 3) == 0)
            i += 3;
        else
            pOut[nKept++] = pOut[i++];
    }
    return nKept;
}

// The whole file in one new block, read at once; false when it cannot be opened.
bool ReadWhole(const std::string& sPath, std::unique_ptr<char[]>& pData, size_t& nData)
{
    const int nFd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFd < 0)
        return false;
    struct stat Stat;
    nData = 0;
    if (fstat(nFd, &Stat) == 0) {
        const size_t nSize = static_cast<size_t>(Stat.st_size);
        pData.reset(new char[nSize ? nSize : 1]);
        while (nData < nSize) {
            const ssize_t n = read(nFd, pData.get() + nData, nSize - nData);
            if (n <= 0)
                break;
            nData += static_cast<size_t>(n);
        }
    }
    close(nFd);
    return true;
}

// The floor of loading, the fastest honest loader of the same rules: one read of the
// whole file; its lines counted with memchr, so that the map is reserved for them
// and never grows; each line cut with memchr at its line feed and its first "=",
// a carriage return before the line feed dropped; the number read with from_chars,
// a line without one skipped; the order check, which ends the load; the markup
// scan, memchr for "<" and "?", and the rewriting only of a text that holds one; the
// texts side by side in one arena of the file's size, the map's nodes and buckets
// from a pool. Like the library, it frees the table it held first.
bool TunedLoad(const std::string& sPath, std::unique_ptr<TunedTable>& pTable)
{
    std::unique_ptr<char[]> pData;
    size_t nData = 0;
    if (!ReadWhole(sPath, pData, nData))
        return false;
    pTable.reset();
    pTable.reset(new TunedTable);
    TunedTable& Table = *pTable;
    const char* p = pData.get();
    const char* const pEnd = p + nData;
    size_t nLines = 1;
    for (const char* q = p; (q = static_cast<const char*>(memchr(q, '\n', static_cast<size_t>(pEnd - q)))); ++q)
        ++nLines;
    Table.mapMsg.max_load_factor(1.0f);
    Table.mapMsg.reserve(nLines);
    Table.pTexts.reset(new char[nData ? nData : 1]);
    char* const pTexts = Table.pTexts.get();
    size_t nUsed = 0;
    int nMax = -1;
    while (p < pEnd) {
        const char* pLineEnd = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(pEnd - p)));
        const char* const pNext = pLineEnd ? pLineEnd + 1 : pEnd;
        if (!pLineEnd)
            pLineEnd = pEnd;
        if (pLineEnd != p && pLineEnd[-1] == '\r')
            --pLineEnd;
        const char* const pSep = static_cast<const char*>(memchr(p, '=', static_cast<size_t>(pLineEnd - p)));
        int nNum;
        if (std::from_chars(p, pSep ? pSep : pLineEnd, nNum).ec == std::errc()) {
            if (nNum <= nMax)
                return true;
            nMax = nNum;
            const char* const pText = pSep ? pSep + 1 : pLineEnd;
            const size_t nLen = static_cast<size_t>(pLineEnd - pText);
            size_t nStored = nLen;
            if (memchr(pText, '<', nLen) || memchr(pText, '?', nLen))
                nStored = CopyRewritten(pText, nLen, pTexts + nUsed);
            else
                memcpy(pTexts + nUsed, pText, nLen);
            Table.mapMsg.emplace(nNum, TunedSpan{static_cast<uint32_t>(nUsed), static_cast<uint32_t>(nStored)});
            nUsed += nStored;
        }
        p = pNext;
    }
    return true;
}

// The tuned loader's figures are worth nothing unless it reads sFile as the library
// does, and rewrites the markup as the library does.
bool TunedAgrees(const std::string& sFile, const BenchMessages& vMsgs)
{
    static const struct {
        const char* pszText;
        const char* pszStored;
    } aMarkup[] = {{"Line1<br/>Line2", "Line1\nLine2"},
                   {"a<br\?\?\?/>b", "a<br/>b"},
                   {"<br/", "<br/"},
                   {"x????y", "x?y"},
                   {"??????", ""},
                   {"\?\?<br/>?", "\?\?\n?"}};
    for (const auto& Markup : aMarkup) {
        const size_t nLen = strlen(Markup.pszText);
        std::string sOut(nLen, ' ');
        sOut.resize(CopyRewritten(Markup.pszText, nLen, &sOut[0]));
        if (sOut != Markup.pszStored)
            return false;
    }
    std::unique_ptr<TunedTable> pTable;
    if (!TunedLoad(sFile, pTable) || pTable->mapMsg.size() != vMsgs.size())
        return false;
    for (const auto& Msg : vMsgs) {
        const auto It = pTable->mapMsg.find(Msg.first);
        if (It == pTable->mapMsg.end() ||
            Msg.second != std::string(pTable->pTexts.get() + It->second.nOffset, It->second.nLength))
            return false;
    }
    return true;
}

// ---- lookups -----------------------------------------------------------------------

// catgets, then the floor's widening of the text it points to.
void RunCatgetsWiden(size_t nOps)
{
    const std::vector<int>& vNums = s_pOrn->vNums;
    for (size_t i = 0; i < nOps; ++i) {
        const char* pszMsg = catgets(s_Catd, BENCH_CAT_SET, vNums[i & BENCH_NUM_MASK], BENCH_CAT_MISSING);
        BenchKeep(s_Buffer.WidenAscii(pszMsg, strlen(pszMsg)));
    }
}

// A slower floor, as a catalogue's own hand-out: catgets's pointer, the text unread.
void RunCatgetsPointer(size_t nOps)
{
    const std::vector<int>& vNums = s_pOrn->vNums;
    for (size_t i = 0; i < nOps; ++i)
        BenchKeep(catgets(s_Catd, BENCH_CAT_SET, vNums[i & BENCH_NUM_MASK], BENCH_CAT_MISSING));
}

void RunOrnGetMsg(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i)
        BenchKeep(s_pOrn->pfnGetMsg(s_pOrn->vNums[i & BENCH_NUM_MASK]));
}

// Heap requests of one OrnGetMsg per text length, once the last-message buffer
// has held the longest text: the messages of the lengths file.
void PrintLookupAllocs()
{
    s_pOrn->pfnLoadMessages(s_pOrn->sLengthsPath.c_str());
    s_pOrn->pfnGetMsg(200);
    printf(" heap requests of one OrnGetMsg by text length, after the buffer grew:\n");
    for (int n : BENCH_TEXT_LENGTHS) {
        const uint64_t nStart = ThreadAllocCount();
        s_pOrn->pfnGetMsg(n);
        printf("  %3d bytes: %llu\n", n, static_cast<unsigned long long>(ThreadAllocCount() - nStart));
    }
    const uint64_t nStart = ThreadAllocCount();
    s_pOrn->pfnGetMsg(-2147483647 - 1);
    printf("  fallback Msg-2147483648: %llu\n", static_cast<unsigned long long>(ThreadAllocCount() - nStart));
}

// ---- loads -------------------------------------------------------------------------

std::unique_ptr<TunedTable> s_pTunedLoad;  // the tuned loader's table

// The file that the loads read, by its two names.
const std::string* s_psLoadFile = nullptr;
OrnWString s_sLoadPath;

void RunOrnLoad(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i)
        if (s_pOrn->pfnLoadMessages(s_sLoadPath.c_str()) != 1)
            fprintf(stderr, "OrnLoadMessages failed\n");
}

void RunTunedLoad(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i)
        if (!TunedLoad(*s_psLoadFile, s_pTunedLoad))
            fprintf(stderr, "the tuned load failed\n");
}

void LoadsOf(const std::string& sFile)
{
    s_psLoadFile = &sFile;
    s_sLoadPath = Widen(sFile);
}

void RunMinimalLoad(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i)
        if (!MinimalLoad(*s_psLoadFile, s_mapLoad))
            fprintf(stderr, "the minimal load failed\n");
}

void RunMinimalLoadKeepBuckets(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i)
        if (!MinimalLoad(*s_psLoadFile, s_mapLoad, true))
            fprintf(stderr, "the minimal load failed\n");
}

// The heap requests of OrnGetMsg, with the lookups' catalogue still loaded, and
// loads of the large catalogue against the minimal loader.
void AfterLookups(int nRounds)
{
    catclose(s_Catd);
    const uint64_t nAllocsBefore = ThreadAllocCount();
    RunOrnGetMsg(BENCH_LOOKUPS);
    const double nAllocs = static_cast<double>(ThreadAllocCount() - nAllocsBefore) / BENCH_LOOKUPS;
    // The texts are 16 to 111 bytes, all below the converter's heap size.
    PrintCount("heap requests per OrnGetMsg", nAllocs, "0", nAllocs == 0);
    PrintLookupAllocs();

    // Each loader starts from its own table of the catalogue.
    LoadsOf(s_pOrn->sLookupFile);
    RunOrnLoad(1);
    RunTunedLoad(1);
    RoundRunner SmallLoads;
    SmallLoads.Run({{"OrnLoadMessages", BENCH_SMALL_LOADS, RunOrnLoad}, {"tuned", BENCH_SMALL_LOADS, RunTunedLoad}},
                   nRounds ? nRounds : BENCH_SMALL_LOAD_ROUNDS, false);
    printf(" loading %d messages\n", BENCH_LOOKUP_MESSAGES);
    PrintFigure("OrnLoadMessages", SmallLoads.Median("OrnLoadMessages") / 1e6, "ms");
    PrintFigure("tuned loader (one read, memchr, a pool)", SmallLoads.Median("tuned") / 1e6, "ms");
    PrintGoalFigure("catalog.load.tuned.10k", "OrnLoadMessages / tuned loader",
                    SmallLoads.Ratio("OrnLoadMessages", "tuned"));

    LoadsOf(s_pOrn->sLoadFile);
    RunOrnLoad(1);
    RunTunedLoad(1);
    RunMinimalLoad(1);
    RoundRunner Loads;
    Loads.Run({{"OrnLoadMessages", 1, RunOrnLoad},
               {"tuned", 1, RunTunedLoad},
               {"minimal", 1, RunMinimalLoad},
               {"minimal, buckets kept", 1, RunMinimalLoadKeepBuckets}},
              nRounds ? nRounds : BENCH_LOAD_ROUNDS, false);
    PlainMap().swap(s_mapLoad);
    s_pTunedLoad.reset();
    printf(" loading %d messages\n", BENCH_LOAD_MESSAGES);
    PrintFigure("OrnLoadMessages", Loads.Median("OrnLoadMessages") / 1e6, "ms");
    PrintFigure("tuned loader (one read, memchr, a pool)", Loads.Median("tuned") / 1e6, "ms");
    PrintGoalFigure("catalog.load.tuned.1m", "OrnLoadMessages / tuned loader", Loads.Ratio("OrnLoadMessages", "tuned"));
    PrintFigure("minimal loader (one read, memchr, unordered_map)", Loads.Median("minimal") / 1e6, "ms");
    PrintGoalFigure("catalog.load", "OrnLoadMessages / minimal loader", Loads.Ratio("OrnLoadMessages", "minimal"));
    PrintFigure("minimal loader keeping its buckets (no growth)", Loads.Median("minimal, buckets kept") / 1e6, "ms");
    PrintRoundRatio("OrnLoadMessages / that", Loads.Ratio("OrnLoadMessages", "minimal, buckets kept"));
}

// ---- memory ------------------------------------------------------------------------

// Heap bytes in use, blocks that malloc maps by themselves included, after glibc
// gave back what it could: the library's and the program's alike.
int64_t HeapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 Info = mallinfo2();
    return static_cast<int64_t>(Info.uordblks + Info.hblkhd);
}

// The most the heap held during a load over a table of 1,000,000 other messages
// (the old table and the new at once, if a load holds both), per message.
void AfterMemory()
{
    s_pOrn->pfnLoadMessages(s_pOrn->sLengthsPath.c_str());
    int64_t nBase = ThreadHeapBytes();
    s_pOrn->pfnLoadMessages(Widen(s_sOtherFile).c_str());
    ResetThreadHeapPeak();
    s_pOrn->pfnLoadMessages(s_pOrn->sLoadPath.c_str());
    const double nOrnPeak = static_cast<double>(ThreadHeapPeak() - nBase) / BENCH_LOAD_MESSAGES;
    s_pOrn->pfnLoadMessages(s_pOrn->sLengthsPath.c_str());
    nBase = ThreadHeapBytes();
    MinimalLoad(s_sOtherFile, s_mapLoad);
    ResetThreadHeapPeak();
    MinimalLoad(s_pOrn->sLoadFile, s_mapLoad);
    const double nPlainPeak = static_cast<double>(ThreadHeapPeak() - nBase) / BENCH_LOAD_MESSAGES;
    PlainMap().swap(s_mapLoad);
    PrintFigure("OrnLoadMessages, peak over a table of as many", nOrnPeak, "bytes");
    PrintFigure("minimal loader, peak over a table of as many", nPlainPeak, "bytes");
}

}  // namespace

bool MakeCatalogPeers(const OrnHost&, const OrnCatalog& Orn, const BenchMessages& vMsgs, CatalogPeers& Peers)
{
    s_pOrn = &Orn;
    s_sOtherFile = Orn.sDir + "/bench_1m_other.txt";
    const std::string sCatalogue = Orn.sDir + "/bench_10k.cat";
    const std::string sGencatSource = Orn.sDir + "/bench_10k.msg";
    std::string sGencat = "$set " + std::to_string(BENCH_CAT_SET) + "\n";
    for (const auto& Msg : vMsgs)
        sGencat += std::to_string(Msg.first) + " " + Msg.second + "\n";
    if (!WriteFile(s_sOtherFile, MessageFileOf(MakeMessages(BENCH_LOAD_MESSAGES, 100000000))) ||
        !WriteFile(sGencatSource, sGencat)) {
        fprintf(stderr, "cannot write the benchmark's files in %s\n", Orn.sDir.c_str());
        return false;
    }
    const std::string sMakeCat = "gencat '" + sCatalogue + "' '" + sGencatSource + "'";
    if (system(sMakeCat.c_str()) != 0) {
        fprintf(stderr, "%s failed\n", sMakeCat.c_str());
        return false;
    }
    if (!TunedAgrees(s_pOrn->sLookupFile, vMsgs) || !TunedAgrees(Orn.sLoadFile, MakeMessages(BENCH_LOAD_MESSAGES))) {
        fprintf(stderr, "the tuned loader disagrees with the messages\n");
        return false;
    }
    s_Catd = catopen(sCatalogue.c_str(), 0);
    bool bSame = s_Catd != reinterpret_cast<nl_catd>(-1);
    for (size_t i = 0; bSame && i < vMsgs.size(); ++i)
        bSame = vMsgs[i].second == catgets(s_Catd, BENCH_CAT_SET, vMsgs[i].first, BENCH_CAT_MISSING);
    if (!bSame) {
        fprintf(stderr, "catgets disagrees with the messages of %s\n", sGencatSource.c_str());
        return false;
    }

    Peers.pszTitle = "Catalogue";
    Peers.nLookups = BENCH_LOOKUPS;
    Peers.nLookupRounds = BENCH_LOOKUP_ROUNDS;
    Peers.nMemoryRounds = BENCH_MEMORY_ROUNDS;
    Peers.vPeers = {
        {{"catgets+widen", BENCH_LOOKUPS, RunCatgetsWiden},
         "glibc catgets + the same widening",
         "catgets + widening",
         "catalog.getmsg.catgets"},
        {{"catgets", BENCH_LOOKUPS, RunCatgetsPointer}, "glibc catgets, the pointer only", "catgets pointer", nullptr},
    };
    Peers.pszGoalPrefix = "catalog.getmsg";
    Peers.pszFindGoalId = "catalog.getmsg.find";
    Peers.pszMemoryGoalId = "catalog.memory";
    Peers.pfnLibraryHeap = HeapInUse;
    Peers.pfnProgramHeap = HeapInUse;
    Peers.pfnAfterLookups = AfterLookups;
    Peers.pfnAfterMemory = AfterMemory;
    return true;
}
