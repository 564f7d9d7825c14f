// The message catalogue side by side with what a user would write instead, in
// paired rounds: OrnGetMsg on a catalogue of 10,000 messages against
// unordered_map::find and against glibc's catgets, each followed by the fastest
// widening of the text into a reused buffer; loading 1,000,000 messages against a
// minimal loader; and the heap that a table of 1,000,000 messages holds, at the end
// of a load and at its peak, against a plain unordered_map of the same texts. The
// library is loaded as a host loads it.
//   catalog_bench [ROUNDS]
#include "AllocCounter.h"
#include "BenchReport.h"
#include "CatalogBench.h"
#include "MessageTable.h"
#include "OrnHost.h"
#include "OrnStringConverter.h"
#include "PairedRounds.h"
#include "TestFiles.h"

#include <fcntl.h>
#include <malloc.h>
#include <nl_types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int BENCH_CAT_SET = 1;           // the catgets set that holds the messages
constexpr size_t BENCH_LOOKUPS = 2000000;  // lookups per timing
constexpr int BENCH_LOOKUP_ROUNDS = 9;     // rounds of lookups, unless told
constexpr int BENCH_LOAD_ROUNDS = 7;       // rounds of loads, unless told
constexpr int BENCH_MEMORY_ROUNDS = 3;     // rounds of the memory figure
const char BENCH_CAT_MISSING[] = "";       // what catgets gives for a number it lacks

OrnHost s_Host;
OrnHost::LoadMessagesFn s_pfnLoadMessages = nullptr;
OrnHost::GetMsgFn s_pfnGetMsg = nullptr;

std::string s_sLoadFile;      // 1,000,000 messages
std::string s_sOtherFile;     // 1,000,000 others, numbers none of the first has
std::string s_sLookupFile;    // 10,000 messages
std::string s_sLookupCat;     // the same, built by gencat
std::string s_sLengthsFile;   // six messages of chosen lengths
OrnWString s_sLoadPath;       // s_sLoadFile as the host passes it
std::vector<int> s_vNums;     // numbers of the 10,000 in random order, BENCH_NUM_MASK + 1 of them
BenchMessages s_vLookupMsgs;  // the 10,000

PlainMap s_mapLookup;  // the 10,000, as the floors look them up
PlainMap s_mapLoad;    // the minimal loader's table
nl_catd s_Catd = reinterpret_cast<nl_catd>(-1);
BenchWideBuffer s_Buffer;  // the floors' reused buffer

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

// ---- lookups -----------------------------------------------------------------------

void RunOrnGetMsg(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i)
        BenchKeep(s_pfnGetMsg(s_vNums[i & BENCH_NUM_MASK]));
}

// The floor: find, then the text widened into a reused buffer.
void RunFindWiden(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i) {
        const std::string& sMsg = s_mapLookup.find(s_vNums[i & BENCH_NUM_MASK])->second;
        BenchKeep(s_Buffer.WidenAscii(sMsg));
    }
}

// The other floor: catgets, then the same widening of the text it points to.
void RunCatgetsWiden(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i) {
        const char* pszMsg = catgets(s_Catd, BENCH_CAT_SET, s_vNums[i & BENCH_NUM_MASK], BENCH_CAT_MISSING);
        BenchKeep(s_Buffer.WidenAscii(pszMsg, strlen(pszMsg)));
    }
}

// The floors of before, for comparison: find with a byte-by-byte widening into a
// string resized for each text, and catgets handing out its pointer, the text unread.
void RunFindWidenResized(size_t nOps)
{
    static std::u16string s_sOut = std::u16string(128, u' ');
    for (size_t i = 0; i < nOps; ++i) {
        const std::string& sMsg = s_mapLookup.find(s_vNums[i & BENCH_NUM_MASK])->second;
        s_sOut.resize(sMsg.size());
        for (size_t k = 0; k < sMsg.size(); ++k)
            s_sOut[k] = static_cast<unsigned char>(sMsg[k]);
        BenchKeep(s_sOut.data());
    }
}

void RunCatgetsPointer(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i)
        BenchKeep(catgets(s_Catd, BENCH_CAT_SET, s_vNums[i & BENCH_NUM_MASK], BENCH_CAT_MISSING));
}

// The lookup's own steps in the program, without the library around them: find,
// NarrowToWide (the UTF-8 test, the length, the conversion), a copy into a string.
void RunFindConvert(size_t nOps)
{
    static OrnWString s_sOut = OrnWString(128, u' ');
    for (size_t i = 0; i < nOps; ++i) {
        const std::string& sMsg = s_mapLookup.find(s_vNums[i & BENCH_NUM_MASK])->second;
        NarrowToWide Wide(sMsg.c_str());
        s_sOut.assign(Wide, static_cast<size_t>(lstrlenW(Wide)));
        BenchKeep(s_sOut.data());
    }
}

// ---- loads -------------------------------------------------------------------------

void RunOrnLoad(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i)
        if (s_pfnLoadMessages(s_sLoadPath.c_str()) != 1)
            fprintf(stderr, "OrnLoadMessages failed\n");
}

void RunMinimalLoad(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i)
        if (!MinimalLoad(s_sLoadFile, s_mapLoad))
            fprintf(stderr, "the minimal load failed\n");
}

void RunMinimalLoadKeepBuckets(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i)
        if (!MinimalLoad(s_sLoadFile, s_mapLoad, true))
            fprintf(stderr, "the minimal load failed\n");
}

// ---- memory ------------------------------------------------------------------------

// Heap bytes in use, blocks that malloc maps by themselves included.
size_t HeapInUse()
{
    const struct mallinfo2 Info = mallinfo2();
    return Info.uordblks + Info.hblkhd;
}

struct MemoryFigures {
    std::vector<double> vOrn, vPlain;  // heap held per message after a load, one per round
    double nOrnPeak = 0;               // the most held during a load over a table of as many, per message
    double nPlainPeak = 0;             // the same for the minimal loader
};

// What a table of the large catalogue takes from the heap per message, its nodes,
// texts and buckets: the library's beside a plain table prepared as the library
// prepares its own. Then the peaks of loads over a table of 1,000,000 other
// messages (the old table and the new at once, if a load holds both).
MemoryFigures MeasureMemory(int nRounds)
{
    MemoryFigures Figures;
    const OrnWString sLengths = Widen(s_sLengthsFile);
    PlainMap().swap(s_mapLoad);
    for (int r = 0; r < nRounds; ++r) {
        s_pfnLoadMessages(sLengths.c_str());
        malloc_trim(0);
        size_t nBefore = HeapInUse();
        if (s_pfnLoadMessages(s_sLoadPath.c_str()) != 1)
            return Figures;
        Figures.vOrn.push_back(static_cast<double>(HeapInUse() - nBefore) / BENCH_LOAD_MESSAGES);
        s_pfnLoadMessages(sLengths.c_str());
        MinimalLoad(s_sLoadFile, s_mapLoad);
        malloc_trim(0);
        nBefore = HeapInUse();
        {
            PlainMap mapSame;
            PrepareAsLibrary(mapSame);
            for (const auto& Entry : s_mapLoad)
                mapSame.emplace(Entry.first, Entry.second);
            Figures.vPlain.push_back(static_cast<double>(HeapInUse() - nBefore) / BENCH_LOAD_MESSAGES);
        }
        PlainMap().swap(s_mapLoad);
    }

    s_pfnLoadMessages(sLengths.c_str());
    int64_t nBase = ThreadHeapBytes();
    s_pfnLoadMessages(Widen(s_sOtherFile).c_str());
    ResetThreadHeapPeak();
    s_pfnLoadMessages(s_sLoadPath.c_str());
    Figures.nOrnPeak = static_cast<double>(ThreadHeapPeak() - nBase) / BENCH_LOAD_MESSAGES;
    s_pfnLoadMessages(sLengths.c_str());
    nBase = ThreadHeapBytes();
    MinimalLoad(s_sOtherFile, s_mapLoad);
    ResetThreadHeapPeak();
    MinimalLoad(s_sLoadFile, s_mapLoad);
    Figures.nPlainPeak = static_cast<double>(ThreadHeapPeak() - nBase) / BENCH_LOAD_MESSAGES;
    PlainMap().swap(s_mapLoad);
    return Figures;
}

// The share of the numbers of vMsgs that share a bucket with another, in a map of
// the hash Hash prepared as the library prepares its table.
template <class Hash>
double SharedBucketShare(const BenchMessages& vMsgs)
{
    std::unordered_map<int, char, Hash> mapNums;
    PrepareAsLibrary(mapNums);
    for (const auto& Msg : vMsgs)
        mapNums.emplace(Msg.first, 0);
    size_t nShared = 0;
    for (size_t b = 0; b < mapNums.bucket_count(); ++b)
        nShared += mapNums.bucket_size(b) > 1 ? mapNums.bucket_size(b) : 0;
    return 100.0 * static_cast<double>(nShared) / static_cast<double>(vMsgs.size());
}

// ---- set-up and checks -------------------------------------------------------------

const int s_aLengths[] = {0, 1, 64, 127, 128, 200};

// The figures are worth nothing unless every side holds the same messages.
bool CheckCatalogues()
{
    if (s_pfnLoadMessages(Widen(s_sLookupFile).c_str()) != 1 ||
        s_mapLookup.size() != static_cast<size_t>(BENCH_LOOKUP_MESSAGES))
        return false;
    for (const auto& Msg : s_vLookupMsgs) {
        const auto It = s_mapLookup.find(Msg.first);
        if (It == s_mapLookup.end() || It->second != Msg.second ||
            OrnWString(s_pfnGetMsg(Msg.first)) != Widen(Msg.second) ||
            Msg.second != catgets(s_Catd, BENCH_CAT_SET, Msg.first, BENCH_CAT_MISSING))
            return false;
        if (OrnWString(s_Buffer.WidenAscii(Msg.second)) != Widen(Msg.second))
            return false;
    }
    return true;
}

// Heap requests of one OrnGetMsg per text length, once the last-message buffer
// has held the longest text: the lengths of a small catalogue loaded for this.
void PrintLookupAllocs()
{
    s_pfnLoadMessages(Widen(s_sLengthsFile).c_str());
    s_pfnGetMsg(200);
    printf(" heap requests of one OrnGetMsg by text length, after the buffer grew:\n");
    for (int n : s_aLengths) {
        const uint64_t nStart = ThreadAllocCount();
        s_pfnGetMsg(n);
        printf("  %3d bytes: %llu\n", n, static_cast<unsigned long long>(ThreadAllocCount() - nStart));
    }
    const uint64_t nStart = ThreadAllocCount();
    s_pfnGetMsg(-2147483647 - 1);
    printf("  fallback Msg-2147483648: %llu\n", static_cast<unsigned long long>(ThreadAllocCount() - nStart));
}

}  // namespace

int main(int argc, char** argv)
{
    const int nRounds = RoundsArgument(argc, argv);
    if (nRounds < 0)
        return 2;
    s_Host.LoadOrExit(1);
    s_pfnLoadMessages = s_Host.LoadMessages();
    s_pfnGetMsg = s_Host.GetMsg();
    const std::string sDir = BenchDir();
    s_sLoadFile = sDir + "/bench_1m.txt";
    s_sOtherFile = sDir + "/bench_1m_other.txt";
    s_sLookupFile = sDir + "/bench_10k.txt";
    s_sLookupCat = sDir + "/bench_10k.cat";
    s_sLengthsFile = sDir + "/bench_lengths.txt";
    const std::string sGencatSource = sDir + "/bench_10k.msg";
    s_sLoadPath = Widen(s_sLoadFile);

    std::string sLengths;
    for (int n : s_aLengths)
        sLengths += std::to_string(n) + "=" + std::string(static_cast<size_t>(n), 'x') + "\n";
    s_vLookupMsgs = MakeMessages(BENCH_LOOKUP_MESSAGES);
    std::string sGencat = "$set " + std::to_string(BENCH_CAT_SET) + "\n";
    for (const auto& Msg : s_vLookupMsgs)
        sGencat += std::to_string(Msg.first) + " " + Msg.second + "\n";
    if (!WriteFile(s_sLengthsFile, sLengths) ||
        !WriteFile(s_sLoadFile, MessageFileOf(MakeMessages(BENCH_LOAD_MESSAGES))) ||
        !WriteFile(s_sOtherFile, MessageFileOf(MakeMessages(BENCH_LOAD_MESSAGES, 100000000))) ||
        !WriteFile(s_sLookupFile, MessageFileOf(s_vLookupMsgs)) || !WriteFile(sGencatSource, sGencat)) {
        fprintf(stderr, "cannot write the benchmark's files in %s\n", sDir.c_str());
        return 1;
    }
    const std::string sMakeCat = "gencat '" + s_sLookupCat + "' '" + sGencatSource + "'";
    if (system(sMakeCat.c_str()) != 0) {
        fprintf(stderr, "%s failed\n", sMakeCat.c_str());
        return 1;
    }
    s_Catd = catopen(s_sLookupCat.c_str(), 0);
    MinimalLoad(s_sLookupFile, s_mapLookup);
    s_vNums = RandomNumbers(s_vLookupMsgs, BENCH_NUM_MASK + 1);
    if (s_Catd == reinterpret_cast<nl_catd>(-1) || !CheckCatalogues()) {
        fprintf(stderr, "the library, the plain table and catgets disagree on %s\n", s_sLookupFile.c_str());
        return 1;
    }

    PrintLoadAverage("before");
    // Every text once, so that the last-message buffer has grown to the longest.
    for (const auto& Msg : s_vLookupMsgs)
        s_pfnGetMsg(Msg.first);
    RoundRunner Lookups;
    Lookups.Run({{"OrnGetMsg", BENCH_LOOKUPS, RunOrnGetMsg},
                 {"find+widen", BENCH_LOOKUPS, RunFindWiden},
                 {"catgets+widen", BENCH_LOOKUPS, RunCatgetsWiden},
                 {"find+resized", BENCH_LOOKUPS, RunFindWidenResized},
                 {"catgets", BENCH_LOOKUPS, RunCatgetsPointer},
                 {"find+convert", BENCH_LOOKUPS, RunFindConvert}},
                nRounds ? nRounds : BENCH_LOOKUP_ROUNDS, true);
    const uint64_t nAllocsBefore = ThreadAllocCount();
    RunOrnGetMsg(BENCH_LOOKUPS);
    const double nAllocs = static_cast<double>(ThreadAllocCount() - nAllocsBefore) / BENCH_LOOKUPS;
    catclose(s_Catd);
    PlainMap().swap(s_mapLookup);

    // Each loader starts from its own table of the large catalogue.
    RunOrnLoad(1);
    RunMinimalLoad(1);
    RoundRunner Loads;
    Loads.Run({{"OrnLoadMessages", 1, RunOrnLoad},
               {"minimal", 1, RunMinimalLoad},
               {"minimal, buckets kept", 1, RunMinimalLoadKeepBuckets}},
              nRounds ? nRounds : BENCH_LOAD_ROUNDS, false);
    const MemoryFigures Memory = MeasureMemory(nRounds ? nRounds : BENCH_MEMORY_ROUNDS);
    PrintLoadAverage("after");

    printf("\nCatalogue: medians, and ratios of times taken in the same round\n");
    printf(" lookup of random numbers in %d messages (texts of 16 to 111 ASCII bytes)\n", BENCH_LOOKUP_MESSAGES);
    PrintFigure("OrnGetMsg", Lookups.Median("OrnGetMsg"), "ns");
    PrintFigure("unordered_map::find + widening, reused buffer", Lookups.Median("find+widen"), "ns");
    PrintFigure("glibc catgets + the same widening", Lookups.Median("catgets+widen"), "ns");
    PrintGoalFigure("catalog.getmsg.catgets", "OrnGetMsg / catgets + widening",
                    Lookups.Ratio("OrnGetMsg", "catgets+widen"));
    PrintGoalFigure("catalog.getmsg.find", "OrnGetMsg / find + widening", Lookups.Ratio("OrnGetMsg", "find+widen"));
    PrintFigure("keys in a shared bucket, the table's hash", SharedBucketShare<MsgNumHash>(s_vLookupMsgs), "%");
    PrintFigure("keys in a shared bucket, std::hash", SharedBucketShare<std::hash<int>>(s_vLookupMsgs), "%");
    printf(" the floors of before, for comparison\n");
    PrintFigure("find + byte loop into a resized u16string", Lookups.Median("find+resized"), "ns");
    PrintFigure("glibc catgets, the pointer only", Lookups.Median("catgets"), "ns");
    PrintRoundRatio("OrnGetMsg / find + byte loop, resized", Lookups.Ratio("OrnGetMsg", "find+resized"));
    PrintRoundRatio("OrnGetMsg / catgets pointer", Lookups.Ratio("OrnGetMsg", "catgets"));
    PrintFigure("find + NarrowToWide + copy, in the program", Lookups.Median("find+convert"), "ns");
    PrintRoundRatio("that / find + widening", Lookups.Ratio("find+convert", "find+widen"));
    // The texts are 16 to 111 bytes, all below the converter's heap size.
    PrintCount("heap requests per OrnGetMsg", nAllocs, "0", nAllocs == 0);
    PrintLookupAllocs();

    printf(" loading %d messages\n", BENCH_LOAD_MESSAGES);
    PrintFigure("OrnLoadMessages", Loads.Median("OrnLoadMessages") / 1e6, "ms");
    PrintFigure("minimal loader (one read, memchr, unordered_map)", Loads.Median("minimal") / 1e6, "ms");
    PrintGoalFigure("catalog.load", "OrnLoadMessages / minimal loader", Loads.Ratio("OrnLoadMessages", "minimal"));
    PrintFigure("minimal loader keeping its buckets (no growth)", Loads.Median("minimal, buckets kept") / 1e6, "ms");
    PrintRoundRatio("OrnLoadMessages / that", Loads.Ratio("OrnLoadMessages", "minimal, buckets kept"));

    printf(" heap of a table of %d messages, per message\n", BENCH_LOAD_MESSAGES);
    PrintFigure("OrnLoadMessages, held after the load", MedianOf(Memory.vOrn), "bytes");
    PrintFigure("unordered_map<int, std::string>, same texts", MedianOf(Memory.vPlain), "bytes");
    std::vector<double> vMemoryRatios;
    for (size_t r = 0; r < Memory.vOrn.size() && r < Memory.vPlain.size(); ++r)
        vMemoryRatios.push_back(Memory.vOrn[r] / Memory.vPlain[r]);
    PrintGoalFigure("catalog.memory", "OrnLoadMessages / that", RoundFigure::Of(vMemoryRatios));
    PrintFigure("OrnLoadMessages, peak over a table of as many", Memory.nOrnPeak, "bytes");
    PrintFigure("minimal loader, peak over a table of as many", Memory.nPlainPeak, "bytes");
    return 0;
}
