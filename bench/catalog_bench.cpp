// The message catalogue side by side with what a user would write instead, in
// paired rounds: OrnGetMsg on a catalogue of 10,000 messages against
// unordered_map::find with the fastest widening of the text into a reused buffer,
// and against the platform's own catalogue (CatalogBench.h); slower floors beside
// them; OrnGetMsg on catalogues of 1,000 to 1,000,000 messages against
// unordered_map::find and a dense array by number, both with a checked widening;
// and the heap that a table of 1,000,000 messages holds against a plain
// unordered_map of the same texts. The platform's own figures follow the lookups
// of 10,000 and the heap's. The library is loaded as a host loads it.
//   catalog_bench [ROUNDS]   (catalog_bench_win.exe under Wine)
#include "BenchPrint.h"
#include "BenchTimer.h"
#include "CatalogBench.h"
#include "MessageTable.h"
#include "OrnHost.h"
#include "OrnStringConverter.h"
#include "PairedRounds.h"
#include "TestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The catalogue sizes of the lookups against the plain map and the dense floor.
constexpr int BENCH_SIZES[] = {1000, 10000, 100000, 1000000};
constexpr size_t BENCH_SIZE_MIN_NUMS = 16384;  // lookups' numbers of a size at least

OrnHost s_Host;
OrnCatalog s_Orn;
PlainMap s_mapLookup;      // the lookups' messages, as the floors look them up
BenchWideBuffer s_Buffer;  // the floors' reused buffer

void RunOrnGetMsg(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i)
        BenchKeep(s_Orn.pfnGetMsg(s_Orn.vNums[i & BENCH_NUM_MASK]));
}

// The floor: find, then the text widened into a reused buffer.
void RunFindWiden(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i) {
        const std::string& sMsg = s_mapLookup.find(s_Orn.vNums[i & BENCH_NUM_MASK])->second;
        BenchKeep(s_Buffer.WidenAscii(sMsg));
    }
}

// A slower floor: find with a byte-by-byte widening into a string resized for each
// text.
void RunFindWidenResized(size_t nOps)
{
    static std::u16string s_sOut = std::u16string(128, u' ');
    for (size_t i = 0; i < nOps; ++i) {
        const std::string& sMsg = s_mapLookup.find(s_Orn.vNums[i & BENCH_NUM_MASK])->second;
        s_sOut.resize(sMsg.size());
        for (size_t k = 0; k < sMsg.size(); ++k)
            s_sOut[k] = static_cast<unsigned char>(sMsg[k]);
        BenchKeep(s_sOut.data());
    }
}

// The lookup's own steps in the program, without the library around them: find,
// NarrowToWide (the UTF-8 test, the length, the conversion), a copy into a string.
void RunFindConvert(size_t nOps)
{
    static OrnWString s_sOut = OrnWString(128, u' ');
    for (size_t i = 0; i < nOps; ++i) {
        const std::string& sMsg = s_mapLookup.find(s_Orn.vNums[i & BENCH_NUM_MASK])->second;
        NarrowToWide Wide(sMsg.c_str());
        s_sOut.assign(Wide, static_cast<size_t>(lstrlenW(Wide)));
        BenchKeep(s_sOut.data());
    }
}

// ---- lookups by catalogue size -----------------------------------------------------

// One catalogue size: its messages as the library, a plain map and the dense floor
// hold them, and the numbers of its lookups: a power of two of them, at least one
// per message, so that the lookups of a large catalogue reach over all of its table
// and texts rather than a part that stays in the caches.
struct SizeCase {
    PlainMap mapMsg;
    DenseTable Dense;
    std::vector<int> vNums;
    size_t nMask;  // the size of vNums, less 1

    explicit SizeCase(const BenchMessages& vMsgs)
        : Dense(vMsgs)
    {
        PrepareAsLibrary(mapMsg);
        for (const auto& Msg : vMsgs)
            mapMsg.emplace(Msg.first, Msg.second);
        size_t nNums = BENCH_SIZE_MIN_NUMS;
        while (nNums < vMsgs.size())
            nNums *= 2;
        vNums = RandomNumbers(vMsgs, nNums);
        nMask = nNums - 1;
    }
};
const SizeCase* s_pSize = nullptr;

// "1k", "10k", "1m": the name of a catalogue size in files and ids.
std::string SizeName(int nCount)
{
    return nCount >= 1000000 ? std::to_string(nCount / 1000000) + "m" : std::to_string(nCount / 1000) + "k";
}

std::string SizeFile(int nCount)
{
    return s_Orn.sDir + "/bench_" + SizeName(nCount) + ".txt";
}

void RunSizeOrnGetMsg(size_t nOps)
{
    const SizeCase& Size = *s_pSize;
    for (size_t i = 0; i < nOps; ++i)
        BenchKeep(s_Orn.pfnGetMsg(Size.vNums[i & Size.nMask]));
}

// The plain map's floor: find, and the checked widening, or the fallback.
void RunSizeFind(size_t nOps)
{
    const SizeCase& Size = *s_pSize;
    for (size_t i = 0; i < nOps; ++i) {
        const int nNum = Size.vNums[i & Size.nMask];
        const auto It = Size.mapMsg.find(nNum);
        BenchKeep(It != Size.mapMsg.end() ? s_Buffer.WidenChecked(It->second) : s_Buffer.Fallback(nNum));
    }
}

// The dense floor: the slot of the number, and the same widening.
void RunSizeDense(size_t nOps)
{
    const SizeCase& Size = *s_pSize;
    for (size_t i = 0; i < nOps; ++i) {
        const int nNum = Size.vNums[i & Size.nMask];
        size_t nLen = 0;
        const char* pText = Size.Dense.Find(nNum, nLen);
        BenchKeep(pText ? s_Buffer.WidenChecked(pText, nLen) : s_Buffer.Fallback(nNum));
    }
}

// The figures of a size are worth nothing unless the library, the plain map and the
// dense floor all hand out the texts of vMsgs, and nothing for a number between.
bool CheckSize(const SizeCase& Size, const BenchMessages& vMsgs)
{
    for (const auto& Msg : vMsgs) {
        const OrnWString sText = Widen(Msg.second);
        const auto It = Size.mapMsg.find(Msg.first);
        size_t nLen = 0;
        const char* pDense = Size.Dense.Find(Msg.first, nLen);
        if (OrnWString(s_Orn.pfnGetMsg(Msg.first)) != sText || It == Size.mapMsg.end() ||
            OrnWString(s_Buffer.WidenChecked(It->second)) != sText || !pDense ||
            OrnWString(s_Buffer.WidenChecked(pDense, nLen)) != sText)
            return false;
        if (Size.mapMsg.count(Msg.first + 1) == 0 &&
            (OrnWString(s_Orn.pfnGetMsg(Msg.first + 1)) != Widen("Msg" + std::to_string(Msg.first + 1)) ||
             Size.Dense.Find(Msg.first + 1, nLen)))
            return false;
    }
    return true;
}

// OrnGetMsg on catalogues of each size of BENCH_SIZES against the plain map and the
// dense floor, in paired rounds of each size; the library holds the largest after.
bool MeasureAndPrintSizes(const CatalogPeers& Peers, int nRounds)
{
    printf(" lookup of random numbers by catalogue size, against checked widening (a test of every byte)\n");
    for (const int nCount : BENCH_SIZES) {
        const BenchMessages vMsgs = MakeMessages(nCount);
        if (s_Orn.pfnLoadMessages(Widen(SizeFile(nCount)).c_str()) != 1) {
            fprintf(stderr, "OrnLoadMessages failed on %s\n", SizeFile(nCount).c_str());
            return false;
        }
        const SizeCase Size(vMsgs);
        if (!CheckSize(Size, vMsgs)) {
            fprintf(stderr, "the library and the floors disagree on %s\n", SizeFile(nCount).c_str());
            return false;
        }
        s_pSize = &Size;
        RoundRunner Lookups;
        Lookups.Run({{"OrnGetMsg", Peers.nLookups, RunSizeOrnGetMsg},
                     {"find", Peers.nLookups, RunSizeFind},
                     {"dense", Peers.nLookups, RunSizeDense}},
                    nRounds, true);
        s_pSize = nullptr;
        const std::string sName = SizeName(nCount);
        printf("  %d messages, %zu numbers\n", nCount, Size.vNums.size());
        PrintFigure("OrnGetMsg", Lookups.Median("OrnGetMsg"), "ns");
        PrintFigure("unordered_map::find + checked widening", Lookups.Median("find"), "ns");
        PrintFigure("dense array by number + checked widening", Lookups.Median("dense"), "ns");
        PrintGoalFigure((std::string(Peers.pszGoalPrefix) + ".find." + sName).c_str(),
                        "OrnGetMsg / find + checked widening", Lookups.Ratio("OrnGetMsg", "find"));
        PrintGoalFigure((std::string(Peers.pszGoalPrefix) + ".dense." + sName).c_str(), "OrnGetMsg / dense array",
                        Lookups.Ratio("OrnGetMsg", "dense"));
    }
    return true;
}

// ---- the catalogue of 10,000 and the heap --------------------------------------------

// The figures are worth nothing unless the library and the plain table hold the
// same messages, and the floor's widening gives their texts.
bool CheckLookups(const BenchMessages& vMsgs, const std::string& sPath)
{
    if (s_Orn.pfnLoadMessages(Widen(sPath).c_str()) != 1 || s_mapLookup.size() != vMsgs.size())
        return false;
    for (const auto& Msg : vMsgs) {
        const auto It = s_mapLookup.find(Msg.first);
        if (It == s_mapLookup.end() || It->second != Msg.second ||
            OrnWString(s_Orn.pfnGetMsg(Msg.first)) != Widen(Msg.second) ||
            OrnWString(s_Buffer.WidenAscii(Msg.second)) != Widen(Msg.second))
            return false;
    }
    return true;
}

// The share of the numbers of vMsgs that share a bucket with another, in a table of
// as many buckets as the library's has for them (a power of two from 4096 up, at
// least one per number), a number's bucket fnBucketOf(nNum, nBits) of 2^nBits.
template <class BucketOf>
double SharedBucketShare(const BenchMessages& vMsgs, BucketOf fnBucketOf)
{
    unsigned nBits = orncatalog::MSGTABLE_FIRST_BITS;
    while ((static_cast<size_t>(1) << nBits) < vMsgs.size())
        ++nBits;
    std::vector<size_t> vInBucket(static_cast<size_t>(1) << nBits);
    for (const auto& Msg : vMsgs)
        ++vInBucket[fnBucketOf(Msg.first, nBits)];
    size_t nShared = 0;
    for (const size_t nIn : vInBucket)
        nShared += nIn > 1 ? nIn : 0;
    return 100.0 * static_cast<double>(nShared) / static_cast<double>(vMsgs.size());
}

void PrintLookups(const CatalogPeers& Peers, const RoundRunner& Lookups, const BenchMessages& vMsgs)
{
    printf(" lookup of random numbers in %d messages (texts of 16 to 111 ASCII bytes)\n", BENCH_LOOKUP_MESSAGES);
    PrintFigure("OrnGetMsg", Lookups.Median("OrnGetMsg"), "ns");
    PrintFigure("unordered_map::find + widening, reused buffer", Lookups.Median("find+widen"), "ns");
    for (const LookupPeer& Peer : Peers.vPeers)
        if (Peer.pszGoalId)
            PrintFigure(Peer.pszLabel, Lookups.Median(Peer.Case.pszName), "ns");
    for (const LookupPeer& Peer : Peers.vPeers)
        if (Peer.pszGoalId)
            PrintGoalFigure(Peer.pszGoalId, (std::string("OrnGetMsg / ") + Peer.pszVersus).c_str(),
                            Lookups.Ratio("OrnGetMsg", Peer.Case.pszName));
    PrintGoalFigure(Peers.pszFindGoalId, "OrnGetMsg / find + widening", Lookups.Ratio("OrnGetMsg", "find+widen"));
    PrintFigure(
        "keys in a shared bucket, the table's hash",
        SharedBucketShare(vMsgs, [](int nNum, unsigned nBits) { return orncatalog::MsgNumHash()(nNum, nBits); }), "%");
    PrintFigure("keys in a shared bucket, the number itself",
                SharedBucketShare(vMsgs,
                                  [](int nNum, unsigned nBits) {
                                      return static_cast<size_t>(static_cast<unsigned>(nNum)) &
                                             ((static_cast<size_t>(1) << nBits) - 1);
                                  }),
                "%");

    printf(" slower floors, for comparison\n");
    PrintFigure("find + byte loop into a resized u16string", Lookups.Median("find+resized"), "ns");
    for (const LookupPeer& Peer : Peers.vPeers)
        if (!Peer.pszGoalId)
            PrintFigure(Peer.pszLabel, Lookups.Median(Peer.Case.pszName), "ns");
    PrintRoundRatio("OrnGetMsg / find + byte loop, resized", Lookups.Ratio("OrnGetMsg", "find+resized"));
    for (const LookupPeer& Peer : Peers.vPeers)
        if (!Peer.pszGoalId)
            PrintRoundRatio((std::string("OrnGetMsg / ") + Peer.pszVersus).c_str(),
                            Lookups.Ratio("OrnGetMsg", Peer.Case.pszName));
    PrintFigure("find + NarrowToWide + copy, in the program", Lookups.Median("find+convert"), "ns");
    PrintRoundRatio("that / find + widening", Lookups.Ratio("find+convert", "find+widen"));
}

// What a table of the large catalogue takes from the heap per message, its nodes,
// texts and buckets: the library's beside a plain table of the same messages,
// prepared as the library prepares its own; a round of each, nRounds times. The
// messages are made again here, so that the lookups before ran on a heap that did
// not hold them.
void MeasureAndPrintMemory(const CatalogPeers& Peers, int nRounds)
{
    const BenchMessages vMsgs = MakeMessages(BENCH_LOAD_MESSAGES);
    std::vector<double> vOrn, vPlain, vRatios;
    for (int r = 0; r < nRounds; ++r) {
        s_Orn.pfnLoadMessages(s_Orn.sLengthsPath.c_str());
        int64_t nBefore = Peers.pfnLibraryHeap();
        if (s_Orn.pfnLoadMessages(s_Orn.sLoadPath.c_str()) != 1) {
            fprintf(stderr, "OrnLoadMessages failed\n");
            return;
        }
        vOrn.push_back(static_cast<double>(Peers.pfnLibraryHeap() - nBefore) / BENCH_LOAD_MESSAGES);
        s_Orn.pfnLoadMessages(s_Orn.sLengthsPath.c_str());
        nBefore = Peers.pfnProgramHeap();
        {
            PlainMap mapSame;
            PrepareAsLibrary(mapSame);
            for (const auto& Msg : vMsgs)
                mapSame.emplace(Msg.first, Msg.second);
            vPlain.push_back(static_cast<double>(Peers.pfnProgramHeap() - nBefore) / BENCH_LOAD_MESSAGES);
        }
        vRatios.push_back(vOrn.back() / vPlain.back());
    }
    printf(" heap of a table of %d messages, per message%s\n", BENCH_LOAD_MESSAGES, Peers.pszMemoryNote);
    PrintFigure("OrnLoadMessages, held after the load", MedianOf(vOrn), "bytes");
    PrintFigure("unordered_map<int, std::string>, same texts", MedianOf(vPlain), "bytes");
    PrintGoalFigure(Peers.pszMemoryGoalId, "OrnLoadMessages / that", RoundFigure::Of(vRatios));
}

// The one argument, ROUNDS: how many rounds every kind of figure takes, 0 when not
// given (each kind its own number); -1 after the usage on standard error.
int RoundsArgument(int argc, char** argv)
{
    const int nRounds = argc > 1 ? atoi(argv[1]) : 0;
    if (argc > 2 || (argc > 1 && nRounds < 1)) {
        fprintf(stderr, "usage: %s [ROUNDS]\n", argv[0]);
        return -1;
    }
    return nRounds;
}

}  // namespace

int main(int argc, char** argv)
{
    const int nRounds = RoundsArgument(argc, argv);
    if (nRounds < 0)
        return 2;
    s_Host.LoadOrExit(1);
    s_Orn.pfnLoadMessages = s_Host.LoadMessages();
    s_Orn.pfnGetMsg = s_Host.GetMsg();
    s_Orn.sDir = BenchDir();
    s_Orn.sLoadFile = SizeFile(BENCH_LOAD_MESSAGES);
    s_Orn.sLengthsFile = s_Orn.sDir + "/bench_lengths.txt";
    s_Orn.sLoadPath = Widen(s_Orn.sLoadFile);
    s_Orn.sLengthsPath = Widen(s_Orn.sLengthsFile);
    s_Orn.sLookupFile = SizeFile(BENCH_LOOKUP_MESSAGES);

    std::string sLengths;
    for (int n : BENCH_TEXT_LENGTHS)
        sLengths += std::to_string(n) + "=" + std::string(static_cast<size_t>(n), 'x') + "\n";
    bool bWritten = WriteFile(s_Orn.sLengthsFile, sLengths);
    // The catalogues of every size, those of the loads and of the lookups among them.
    for (const int nCount : BENCH_SIZES)
        bWritten = bWritten && WriteFile(SizeFile(nCount), MessageFileOf(MakeMessages(nCount)));
    if (!bWritten) {
        fprintf(stderr, "cannot write the benchmark's files in %s\n", s_Orn.sDir.c_str());
        return 1;
    }
    const BenchMessages vLookupMsgs = MakeMessages(BENCH_LOOKUP_MESSAGES);
    s_Orn.vNums = RandomNumbers(vLookupMsgs, BENCH_NUM_MASK + 1);
    CatalogPeers Peers;
    if (!MakeCatalogPeers(s_Host, s_Orn, vLookupMsgs, Peers))
        return 1;
    for (const auto& Msg : vLookupMsgs)
        s_mapLookup.emplace(Msg.first, Msg.second);
    if (!CheckLookups(vLookupMsgs, s_Orn.sLookupFile)) {
        fprintf(stderr, "the library and the plain table disagree on %s\n", s_Orn.sLookupFile.c_str());
        return 1;
    }

    PrintLoadAverage("before");
    printf("%s: medians, and ratios of times taken in the same round\n", Peers.pszTitle);
    // Every text once, so that the last-message buffer has grown to the longest.
    for (const auto& Msg : vLookupMsgs)
        s_Orn.pfnGetMsg(Msg.first);
    // The floors with goals first, then the slower ones.
    std::vector<RoundCase> vLookups = {{"OrnGetMsg", Peers.nLookups, RunOrnGetMsg},
                                       {"find+widen", Peers.nLookups, RunFindWiden}};
    for (const LookupPeer& Peer : Peers.vPeers)
        if (Peer.pszGoalId)
            vLookups.push_back(Peer.Case);
    vLookups.push_back({"find+resized", Peers.nLookups, RunFindWidenResized});
    for (const LookupPeer& Peer : Peers.vPeers)
        if (!Peer.pszGoalId)
            vLookups.push_back(Peer.Case);
    vLookups.push_back({"find+convert", Peers.nLookups, RunFindConvert});
    RoundRunner Lookups;
    Lookups.Run(vLookups, nRounds ? nRounds : Peers.nLookupRounds, true);
    PrintLookups(Peers, Lookups, vLookupMsgs);
    PlainMap().swap(s_mapLookup);
    if (Peers.pfnAfterLookups)
        Peers.pfnAfterLookups(nRounds);
    if (!MeasureAndPrintSizes(Peers, nRounds ? nRounds : Peers.nLookupRounds))
        return 1;

    MeasureAndPrintMemory(Peers, nRounds ? nRounds : Peers.nMemoryRounds);
    if (Peers.pfnAfterMemory)
        Peers.pfnAfterMemory();
    PrintLoadAverage("after");
    return 0;
}
