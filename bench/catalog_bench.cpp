// The message catalogue side by side with what it competes with: loading a
// catalogue of 1,000,000 messages against a minimal loader, and OrnGetMsg on a
// catalogue of 10,000 messages against unordered_map::find with a widening copy
// and against glibc's catgets on the same messages. The library is loaded as a
// host loads it.
#include "AllocCounter.h"
#include "BenchReport.h"
#include "OrnHost.h"
#include "OrnStringConverter.h"
#include "TestFiles.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <nl_types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int BENCH_LOAD_MESSAGES = 1000000;
constexpr int BENCH_LOOKUP_MESSAGES = 10000;
constexpr int BENCH_CAT_SET = 1;  // the catgets set that holds the messages

OrnHost s_Host;
OrnHost::LoadMessagesFn s_pfnLoadMessages = nullptr;
OrnHost::GetMsgFn s_pfnGetMsg = nullptr;
std::string s_sDir;

std::string s_sLoadFile;         // 1,000,000 messages
std::string s_sOtherFile;        // 1,000,000 others, numbers none of the first has
std::string s_sLookupFile;       // 10,000 messages
std::string s_sLookupCat;        // the same, built by gencat
std::string s_sLengthsFile;      // six messages of chosen lengths
std::vector<int> s_vLookupNums;  // the numbers of the 10,000, in random order

typedef std::unordered_map<int, std::string> PlainMap;
PlainMap s_mapPlain;  // the minimal loader's table
nl_catd s_Catd = reinterpret_cast<nl_catd>(-1);

// A text of 16 to 111 ASCII bytes, letters, digits and spaces, as a message
// catalogue holds them: no markup, nothing gencat would read as an escape.
std::string MessageText(std::mt19937& Random)
{
    static const char BENCH_TEXT_CHARS[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789";
    const size_t nLen = 16 + Random() % 96;
    std::string s(nLen, ' ');
    for (size_t i = 0; i < nLen; ++i)
        s[i] = BENCH_TEXT_CHARS[Random() % (sizeof(BENCH_TEXT_CHARS) - 1)];
    s.front() = 'M';  // gencat would drop leading white space
    s.back() = '.';
    return s;
}

// A message file of nCount messages, numbers rising from nFirst + 1 with gaps, and
// the same messages as a gencat source when pszGencat is given. Returns the numbers.
std::vector<int> WriteMessageFile(const std::string& sPath, int nCount, const std::string* psGencat, int nFirst = 0)
{
    std::mt19937 Random(12345 + nCount + nFirst);
    std::string sFile, sGencat = "$set " + std::to_string(BENCH_CAT_SET) + "\n";
    std::vector<int> vNums;
    int nNum = nFirst;
    for (int i = 0; i < nCount; ++i) {
        nNum += 1 + static_cast<int>(Random() % 3);
        const std::string sText = MessageText(Random);
        sFile += std::to_string(nNum) + "=" + sText + "\n";
        if (psGencat)
            sGencat += std::to_string(nNum) + " " + sText + "\n";
        vNums.push_back(nNum);
    }
    std::ofstream(sPath, std::ios::binary) << sFile;
    if (psGencat)
        std::ofstream(*psGencat, std::ios::binary) << sGencat;
    return vNums;
}

// The baseline of loading: the whole file in one read, lines cut with memchr, the
// number read with from_chars, the text copied into the table. Like the library's
// table on every load, it grows from small (a table that kept its buckets from the
// last load would never grow); it frees what it held first, where the library
// takes the entries it held over for the new messages.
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

// Each loader starts from its own table holding the large catalogue and the other
// one's table small, so that neither meets a heap that the other has filled. The
// library's table is first made small too, so that the large one is made afresh,
// its entries in file order, whatever the benchmark before it loaded.
void PrepareOrnLoad(const benchmark::State&)
{
    PlainMap().swap(s_mapPlain);
    s_pfnLoadMessages(Widen(s_sLengthsFile).c_str());
    s_pfnLoadMessages(Widen(s_sLoadFile).c_str());
}

void PrepareMinimalLoad(const benchmark::State&)
{
    s_pfnLoadMessages(Widen(s_sLookupFile).c_str());
    MinimalLoad(s_sLoadFile, s_mapPlain);
}

void BM_OrnLoadMessages(benchmark::State& State)
{
    const OrnWString sPath = Widen(s_sLoadFile);
    for (auto _ : State) {
        if (s_pfnLoadMessages(sPath.c_str()) != 1)
            State.SkipWithError("OrnLoadMessages failed");
    }
}

// For comparison only: each load over the table of the other file, whose entries
// have none of its numbers, so that each message takes over any entry, not its own.
void BM_OrnLoadOtherNumbers(benchmark::State& State)
{
    const OrnWString aPaths[2] = {Widen(s_sOtherFile), Widen(s_sLoadFile)};
    size_t i = 0;
    for (auto _ : State) {
        if (s_pfnLoadMessages(aPaths[i++ & 1].c_str()) != 1)
            State.SkipWithError("OrnLoadMessages failed");
    }
}

void BM_MinimalLoad(benchmark::State& State)
{
    for (auto _ : State) {
        if (!MinimalLoad(s_sLoadFile, s_mapPlain))
            State.SkipWithError("minimal load failed");
    }
    if (s_mapPlain.size() != static_cast<size_t>(BENCH_LOAD_MESSAGES))
        State.SkipWithError("minimal load lost messages");
}

// Both tables of 10,000 are made afresh, one after the other, once the large
// ones are gone, so that neither is scattered over a heap the other left behind.
// For comparison only: the same loader clearing its table instead, so that the
// buckets of the last load stay and the table never grows, which the library's
// table (prepared for 4000 entries on every load) does.
void BM_MinimalLoadKeepBuckets(benchmark::State& State)
{
    for (auto _ : State) {
        if (!MinimalLoad(s_sLoadFile, s_mapPlain, true))
            State.SkipWithError("minimal load failed");
    }
}

void LoadLookupCatalogue(const benchmark::State&)
{
    s_pfnLoadMessages(Widen(s_sLengthsFile).c_str());
    PlainMap().swap(s_mapPlain);
    malloc_trim(0);
    s_pfnLoadMessages(Widen(s_sLookupFile).c_str());
    MinimalLoad(s_sLookupFile, s_mapPlain);
}

// Heap requests of this thread per iteration.
void ReportAllocs(benchmark::State& State, uint64_t nStart)
{
    const double nAllocs = static_cast<double>(ThreadAllocCount() - nStart);
    State.counters["allocs_per_op"] =
        benchmark::Counter(State.iterations() ? nAllocs / static_cast<double>(State.iterations()) : 0);
}

constexpr size_t BENCH_NUM_MASK = 16383;  // the random numbers repeat after 16,384 lookups

void BM_OrnGetMsg(benchmark::State& State)
{
    // Every text once, so that the last-message buffer has grown to the longest.
    for (int nNum : s_vLookupNums)
        s_pfnGetMsg(nNum);
    size_t i = 0;
    const uint64_t nStart = ThreadAllocCount();
    for (auto _ : State) {
        const OrnChar16* pszMsg = s_pfnGetMsg(s_vLookupNums[i++ & BENCH_NUM_MASK]);
        benchmark::DoNotOptimize(pszMsg);
    }
    ReportAllocs(State, nStart);
}

void BM_FindWiden(benchmark::State& State)
{
    std::u16string sOut;
    sOut.reserve(128);
    size_t i = 0;
    const uint64_t nStart = ThreadAllocCount();
    for (auto _ : State) {
        const PlainMap::const_iterator Iter = s_mapPlain.find(s_vLookupNums[i++ & BENCH_NUM_MASK]);
        const std::string& sMsg = Iter->second;
        sOut.resize(sMsg.size());
        for (size_t k = 0; k < sMsg.size(); ++k)
            sOut[k] = static_cast<unsigned char>(sMsg[k]);
        benchmark::DoNotOptimize(sOut.data());
    }
    ReportAllocs(State, nStart);
}

// The lookup's own steps without the library around them: find, NarrowToWide
// (the UTF-8 test, the length, the conversion) and the copy into a reused string.
// Shows what the steps cost against what the call into the library adds.
void BM_FindConvert(benchmark::State& State)
{
    OrnWString sOut;
    sOut.reserve(128);
    size_t i = 0;
    const uint64_t nStart = ThreadAllocCount();
    for (auto _ : State) {
        const PlainMap::const_iterator Iter = s_mapPlain.find(s_vLookupNums[i++ & BENCH_NUM_MASK]);
        NarrowToWide Wide(Iter->second.c_str());
        sOut.assign(Wide, static_cast<size_t>(lstrlenW(Wide)));
        benchmark::DoNotOptimize(sOut.data());
    }
    ReportAllocs(State, nStart);
}

void OpenCatalogue(const benchmark::State&)
{
    s_Catd = catopen(s_sLookupCat.c_str(), 0);
}

void CloseCatalogue(const benchmark::State&)
{
    if (s_Catd != reinterpret_cast<nl_catd>(-1))
        catclose(s_Catd);
    s_Catd = reinterpret_cast<nl_catd>(-1);
}

void BM_Catgets(benchmark::State& State)
{
    if (s_Catd == reinterpret_cast<nl_catd>(-1)) {
        State.SkipWithError("catopen failed");
        return;
    }
    static const char BENCH_CAT_MISSING[] = "";
    size_t i = 0;
    const uint64_t nStart = ThreadAllocCount();
    for (auto _ : State) {
        const char* pszMsg = catgets(s_Catd, BENCH_CAT_SET, s_vLookupNums[i++ & BENCH_NUM_MASK], BENCH_CAT_MISSING);
        benchmark::DoNotOptimize(pszMsg);
    }
    ReportAllocs(State, nStart);
}

BENCHMARK(BM_OrnLoadMessages)->Setup(PrepareOrnLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrnLoadOtherNumbers)->Setup(PrepareOrnLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinimalLoad)->Setup(PrepareMinimalLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinimalLoadKeepBuckets)->Setup(PrepareMinimalLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrnGetMsg)->Setup(LoadLookupCatalogue);
BENCHMARK(BM_FindWiden)->Setup(LoadLookupCatalogue);
BENCHMARK(BM_FindConvert)->Setup(LoadLookupCatalogue);
BENCHMARK(BM_Catgets)->Setup(OpenCatalogue)->Teardown(CloseCatalogue);

// The figures are worth nothing unless both sides hold the same messages.
bool CheckCatalogues()
{
    if (s_pfnLoadMessages(Widen(s_sLookupFile).c_str()) != 1 || !MinimalLoad(s_sLookupFile, s_mapPlain))
        return false;
    const nl_catd Catd = catopen(s_sLookupCat.c_str(), 0);
    if (Catd == reinterpret_cast<nl_catd>(-1))
        return false;
    bool bSame = s_mapPlain.size() == static_cast<size_t>(BENCH_LOOKUP_MESSAGES);
    for (int nNum : s_vLookupNums) {
        const std::string& sText = s_mapPlain[nNum];
        bSame =
            bSame && OrnWString(s_pfnGetMsg(nNum)) == Widen(sText) && sText == catgets(Catd, BENCH_CAT_SET, nNum, "");
    }
    catclose(Catd);
    return bSame;
}

const int s_aLengths[] = {0, 1, 64, 127, 128, 200};

void WriteLengthsFile()
{
    std::ofstream File(s_sLengthsFile, std::ios::binary);
    for (int n : s_aLengths)
        File << n << "=" << std::string(static_cast<size_t>(n), 'x') << "\n";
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

// Heap bytes in use, blocks that malloc maps by themselves included.
size_t HeapInUse()
{
    const struct mallinfo2 Info = mallinfo2();
    return Info.uordblks + Info.hblkhd;
}

// What a table of the large catalogue takes from the heap per message, its nodes,
// texts and buckets: the library's beside a table of the standard hash, which
// keeps no hash code in its entries, prepared as the library prepares its own
// (4000 entries at load factor 1), so that both grow through the same bucket counts.
void PrintTableMemory()
{
    s_pfnLoadMessages(Widen(s_sLengthsFile).c_str());
    PlainMap().swap(s_mapPlain);
    malloc_trim(0);
    size_t nBefore = HeapInUse();
    if (s_pfnLoadMessages(Widen(s_sLoadFile).c_str()) != 1)
        return;
    const double nOrn = static_cast<double>(HeapInUse() - nBefore) / BENCH_LOAD_MESSAGES;
    s_pfnLoadMessages(Widen(s_sLengthsFile).c_str());
    MinimalLoad(s_sLoadFile, s_mapPlain);
    malloc_trim(0);
    nBefore = HeapInUse();
    double nPlain = 0;
    {
        PlainMap mapSame;
        mapSame.max_load_factor(1.0f);
        mapSame.reserve(4000);
        for (const auto& Entry : s_mapPlain)
            mapSame.emplace(Entry.first, Entry.second);
        nPlain = static_cast<double>(HeapInUse() - nBefore) / BENCH_LOAD_MESSAGES;
    }
    PlainMap().swap(s_mapPlain);
    printf(" heap memory of a table of %d messages (texts of 16 to 111 bytes), per message:\n", BENCH_LOAD_MESSAGES);
    PrintFigure("OrnLoadMessages", nOrn, "bytes");
    PrintFigure("standard hash, same preparation", nPlain, "bytes");
    printf("  %-44s %14.3fx  (target <= 1.0, no hash codes kept: %s)\n", "OrnLoadMessages / that", nOrn / nPlain,
           nOrn <= nPlain * 1.005 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    s_Host.LoadOrExit(1);
    s_pfnLoadMessages = s_Host.LoadMessages();
    s_pfnGetMsg = s_Host.GetMsg();
    s_sDir = BenchDir();
    s_sLoadFile = s_sDir + "/bench_1m.txt";
    s_sOtherFile = s_sDir + "/bench_1m_other.txt";
    s_sLookupFile = s_sDir + "/bench_10k.txt";
    s_sLookupCat = s_sDir + "/bench_10k.cat";
    const std::string sGencatSource = s_sDir + "/bench_10k.msg";
    s_sLengthsFile = s_sDir + "/bench_lengths.txt";
    WriteLengthsFile();

    WriteMessageFile(s_sLoadFile, BENCH_LOAD_MESSAGES, nullptr);
    WriteMessageFile(s_sOtherFile, BENCH_LOAD_MESSAGES, nullptr, 100000000);
    s_vLookupNums = WriteMessageFile(s_sLookupFile, BENCH_LOOKUP_MESSAGES, &sGencatSource);
    const std::string sGencat = "gencat '" + s_sLookupCat + "' '" + sGencatSource + "'";
    if (system(sGencat.c_str()) != 0) {
        fprintf(stderr, "%s failed\n", sGencat.c_str());
        return 1;
    }
    std::vector<int> vRandom;
    std::mt19937 Random(4711);
    for (size_t i = 0; i <= BENCH_NUM_MASK; ++i)
        vRandom.push_back(s_vLookupNums[Random() % s_vLookupNums.size()]);
    const std::vector<int> vAll = s_vLookupNums;
    s_vLookupNums = vRandom;
    if (!CheckCatalogues()) {
        fprintf(stderr, "the library, the minimal loader and catgets disagree on %s\n", s_sLookupFile.c_str());
        return 1;
    }
    // The warm-up of BM_OrnGetMsg walks these; every number once is enough.
    s_vLookupNums.insert(s_vLookupNums.end(), vAll.begin(), vAll.end());

    MedianReporter Reporter;
    if (!RunBenchmarks(argc, argv, Reporter))
        return 1;

    printf("\nCatalogue: medians\n");
    const double nLoad = Reporter.Median("BM_OrnLoadMessages", 1, "ns_per_op") / 1e6;
    const double nMinimal = Reporter.Median("BM_MinimalLoad", 1, "ns_per_op") / 1e6;
    if (nLoad > 0 && nMinimal > 0) {
        printf(" loading %d messages\n", BENCH_LOAD_MESSAGES);
        PrintFigure("OrnLoadMessages", nLoad, "ms");
        PrintFigure("minimal loader (one read, memchr, unordered_map)", nMinimal, "ms");
        PrintRatio("OrnLoadMessages / minimal loader", nLoad / nMinimal, "<= 0.8", nLoad <= 0.8 * nMinimal);
        const double nKeep = Reporter.Median("BM_MinimalLoadKeepBuckets", 1, "ns_per_op") / 1e6;
        if (nKeep > 0) {
            PrintFigure("minimal loader keeping its buckets (no growth)", nKeep, "ms");
            printf("  %-44s %14.3fx\n", "OrnLoadMessages / that", nLoad / nKeep);
        }
        // The load above takes over the entry of each number from the table it
        // replaces; this one finds none of its numbers there.
        const double nOther = Reporter.Median("BM_OrnLoadOtherNumbers", 1, "ns_per_op") / 1e6;
        if (nOther > 0) {
            PrintFigure("OrnLoadMessages over a table of other numbers", nOther, "ms");
            printf("  %-44s %14.3fx\n", "that / minimal loader", nOther / nMinimal);
        }
    }
    const double nGet = Reporter.Median("BM_OrnGetMsg", 1, "ns_per_op");
    const double nFind = Reporter.Median("BM_FindWiden", 1, "ns_per_op");
    const double nCat = Reporter.Median("BM_Catgets", 1, "ns_per_op");
    if (nGet > 0) {
        printf(" lookup of random numbers in %d messages\n", BENCH_LOOKUP_MESSAGES);
        PrintFigure("OrnGetMsg", nGet, "ns");
        if (nFind > 0) {
            PrintFigure("unordered_map::find + widen into a u16string", nFind, "ns");
            PrintRatio("OrnGetMsg / find and widen", nGet / nFind, "<= 1.2", nGet <= 1.2 * nFind);
        }
        const double nConvert = Reporter.Median("BM_FindConvert", 1, "ns_per_op");
        if (nConvert > 0) {
            PrintFigure("find + NarrowToWide + copy, in the program", nConvert, "ns");
            printf("  %-44s %14.3fx\n", "that / find and widen", nConvert / nFind);
        }
        if (nCat > 0) {
            PrintFigure("glibc catgets (gencat catalogue)", nCat, "ns");
            PrintRatio("OrnGetMsg / catgets", nGet / nCat, "<= 3.0", nGet <= 3.0 * nCat);
        }
        // The texts are 16 to 111 bytes, all below the converter's heap size.
        const double nAllocs = Reporter.Median("BM_OrnGetMsg", 1, "allocs_per_op");
        printf("  %-44s %14.3f   (target 0: %s)\n", "heap requests per OrnGetMsg", nAllocs,
               nAllocs == 0 ? "met" : "MISSED");
    }
    PrintLookupAllocs();
    PrintTableMemory();
    return 0;
}
