// The message catalogue of the Windows DLL under Wine, side by side with what a
// Windows program would write instead, in paired rounds: OrnGetMsg on a catalogue of
// 10,000 messages against LoadStringW from a string table of the same texts and
// against unordered_map::find with a widening into a reused buffer; and the heap
// that the DLL's table of 1,000,000 messages holds against a plain unordered_map of
// the same texts. Figures without goals. The DLL is loaded as a host loads it. Run
// in the folder that is to hold the files.
//   catalog_bench_win.exe [ROUNDS]
#include "CatalogBench.h"
#include "HeapImports.h"
#include "OrnHost.h"
#include "PairedRounds.h"
#include "TestFiles.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t BENCH_LOOKUPS = 1000000;  // lookups per timing
constexpr int BENCH_LOOKUP_ROUNDS = 7;     // rounds, unless told
constexpr int BENCH_MEMORY_ROUNDS = 2;
constexpr size_t BENCH_HEAP_HEADER = 8;  // what the heap keeps in front of a block, here counted with it
const wchar_t BENCH_STRINGS_FILE[] = L"bench_strings.dll";

OrnHost s_Host;
OrnHost::LoadMessagesFn s_pfnLoadMessages = nullptr;
OrnHost::GetMsgFn s_pfnGetMsg = nullptr;

BenchMessages s_vLookupMsgs;   // the 10,000
std::vector<int> s_vNums;      // their numbers in random order, BENCH_NUM_MASK + 1 of them
PlainMap s_mapLookup;          // the same in a plain table
HMODULE s_hStrings = nullptr;  // the string table of the same texts
BenchWideBuffer s_Buffer;      // the peers' reused buffer

// ---- heap bytes of either side -----------------------------------------------------

// Bytes of the blocks that the program asked for and holds, and that the DLL does:
// each block's size as the heap tells it, and its header.
long long s_nProgramBytes = 0;
long long s_nLibraryBytes = 0;

long long BlockBytes(void* pBlock)
{
    return pBlock ? static_cast<long long>(_msize(pBlock) + BENCH_HEAP_HEADER) : 0;
}

MallocFn s_pfnMalloc = nullptr;  // msvcrt's own, as the DLL imports them
CallocFn s_pfnCalloc = nullptr;
ReallocFn s_pfnRealloc = nullptr;
FreeFn s_pfnFree = nullptr;

void* __cdecl CountMalloc(size_t nSize)
{
    void* p = s_pfnMalloc(nSize);
    s_nLibraryBytes += BlockBytes(p);
    return p;
}

void* __cdecl CountCalloc(size_t nCount, size_t nSize)
{
    void* p = s_pfnCalloc(nCount, nSize);
    s_nLibraryBytes += BlockBytes(p);
    return p;
}

void* __cdecl CountRealloc(void* pBlock, size_t nSize)
{
    const long long nBefore = BlockBytes(pBlock);
    void* p = s_pfnRealloc(pBlock, nSize);
    if (p || nSize == 0)
        s_nLibraryBytes += BlockBytes(p) - nBefore;
    return p;
}

void __cdecl CountFree(void* pBlock)
{
    s_nLibraryBytes -= BlockBytes(pBlock);
    s_pfnFree(pBlock);
}

const HeapImport BENCH_HEAP_IMPORTS[] = {
    {"malloc", reinterpret_cast<void**>(&s_pfnMalloc), reinterpret_cast<void*>(CountMalloc)},
    {"calloc", reinterpret_cast<void**>(&s_pfnCalloc), reinterpret_cast<void*>(CountCalloc)},
    {"realloc", reinterpret_cast<void**>(&s_pfnRealloc), reinterpret_cast<void*>(CountRealloc)},
    {"free", reinterpret_cast<void**>(&s_pfnFree), reinterpret_cast<void*>(CountFree)},
};

// ---- the string table --------------------------------------------------------------

// Writes vMsgs as the string table of a copy of this program, numbers as string ids
// (all below 65,536), and loads the copy as a data file. Strings go in blocks of 16,
// block k holding the ids 16 (k - 1) to 16 k - 1, each string its length and its
// UTF-16 units.
HMODULE MakeStringTable(const BenchMessages& vMsgs)
{
    wchar_t szSelf[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, szSelf, MAX_PATH) || !CopyFileW(szSelf, BENCH_STRINGS_FILE, FALSE))
        return nullptr;
    HANDLE hUpdate = BeginUpdateResourceW(BENCH_STRINGS_FILE, TRUE);
    if (!hUpdate)
        return nullptr;
    std::vector<const std::string*> vById(65536, nullptr);
    for (const auto& Msg : vMsgs)
        vById[static_cast<size_t>(Msg.first)] = &Msg.second;
    bool bDone = true;
    for (size_t nBlock = 0; nBlock < vById.size() / 16 && bDone; ++nBlock) {
        std::vector<WORD> vData;
        bool bAny = false;
        for (size_t i = nBlock * 16; i < nBlock * 16 + 16; ++i) {
            const std::string* psText = vById[i];
            vData.push_back(static_cast<WORD>(psText ? psText->size() : 0));
            if (psText) {
                vData.insert(vData.end(), psText->begin(), psText->end());
                bAny = true;
            }
        }
        if (bAny)
            bDone = UpdateResourceW(hUpdate, reinterpret_cast<LPCWSTR>(RT_STRING), MAKEINTRESOURCEW(nBlock + 1),
                                    MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), vData.data(),
                                    static_cast<DWORD>(vData.size() * sizeof(WORD))) != 0;
    }
    if (!EndUpdateResourceW(hUpdate, bDone ? FALSE : TRUE) || !bDone)
        return nullptr;
    return LoadLibraryExW(BENCH_STRINGS_FILE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

// ---- lookups -----------------------------------------------------------------------

void RunOrnGetMsg(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i)
        BenchKeep(s_pfnGetMsg(s_vNums[i & BENCH_NUM_MASK]));
}

// The Windows program's floor: the string table copies its UTF-16 text into a buffer.
void RunLoadString(size_t nOps)
{
    WCHAR* pszOut = s_Buffer.Room(255);
    for (size_t i = 0; i < nOps; ++i) {
        BenchKeep(LoadStringW(s_hStrings, static_cast<UINT>(s_vNums[i & BENCH_NUM_MASK]), pszOut, 256));
        BenchKeep(pszOut);
    }
}

void RunFindWiden(size_t nOps)
{
    for (size_t i = 0; i < nOps; ++i) {
        const std::string& sMsg = s_mapLookup.find(s_vNums[i & BENCH_NUM_MASK])->second;
        BenchKeep(s_Buffer.WidenAscii(sMsg));
    }
}

bool SameText(const WCHAR* pszText, const std::string& sText)
{
    return OrnWString(pszText) == Widen(sText);
}

}  // namespace

// The program's own heap requests, counted. Kept out of line: inlined, the compiler
// pairs the malloc inside with the deletes of the standard library and warns.
ORN_NOINLINE void* operator new(size_t nSize)
{
    void* p = malloc(nSize ? nSize : 1);
    if (!p)
        throw std::bad_alloc();
    s_nProgramBytes += BlockBytes(p);
    return p;
}

ORN_NOINLINE void operator delete(void* p) noexcept
{
    s_nProgramBytes -= BlockBytes(p);
    free(p);
}

ORN_NOINLINE void operator delete(void* p, size_t) noexcept
{
    s_nProgramBytes -= BlockBytes(p);
    free(p);
}

int main(int argc, char** argv)
{
    const int nRounds = RoundsArgument(argc, argv);
    if (nRounds < 0)
        return 2;
    s_Host.LoadOrExit(1);
    if (PatchHeapImports(static_cast<HMODULE>(s_Host.Handle()), BENCH_HEAP_IMPORTS, 4) != 4) {
        fprintf(stderr, "the DLL does not import the four heap calls from msvcrt.dll\n");
        return 1;
    }
    s_pfnLoadMessages = s_Host.LoadMessages();
    s_pfnGetMsg = s_Host.GetMsg();

    s_vLookupMsgs = MakeMessages(BENCH_LOOKUP_MESSAGES);
    const BenchMessages vLoadMsgs = MakeMessages(BENCH_LOAD_MESSAGES);
    if (!WriteFile("bench_10k.txt", MessageFileOf(s_vLookupMsgs)) ||
        !WriteFile("bench_1m.txt", MessageFileOf(vLoadMsgs)) || !WriteFile("bench_small.txt", "1=x\n")) {
        fprintf(stderr, "cannot write the benchmark's files\n");
        return 1;
    }
    s_hStrings = MakeStringTable(s_vLookupMsgs);
    if (!s_hStrings) {
        fprintf(stderr, "cannot make the string table (error %lu)\n", GetLastError());
        return 1;
    }
    for (const auto& Msg : s_vLookupMsgs)
        s_mapLookup.emplace(Msg.first, Msg.second);
    if (s_pfnLoadMessages(L"bench_10k.txt") != 1) {
        fprintf(stderr, "OrnLoadMessages failed\n");
        return 1;
    }
    WCHAR szText[256];
    for (const auto& Msg : s_vLookupMsgs) {
        if (!SameText(s_pfnGetMsg(Msg.first), Msg.second) ||
            LoadStringW(s_hStrings, static_cast<UINT>(Msg.first), szText, 256) != static_cast<int>(Msg.second.size()) ||
            !SameText(szText, Msg.second)) {
            fprintf(stderr, "the DLL and the string table disagree on message %d\n", Msg.first);
            return 1;
        }
    }
    s_vNums = RandomNumbers(s_vLookupMsgs, BENCH_NUM_MASK + 1);

    RoundRunner Lookups;
    Lookups.Run({{"OrnGetMsg", BENCH_LOOKUPS, RunOrnGetMsg},
                 {"LoadStringW", BENCH_LOOKUPS, RunLoadString},
                 {"find+widen", BENCH_LOOKUPS, RunFindWiden}},
                nRounds ? nRounds : BENCH_LOOKUP_ROUNDS, true);
    PlainMap().swap(s_mapLookup);
    FreeLibrary(s_hStrings);
    DeleteFileW(BENCH_STRINGS_FILE);

    std::vector<double> vOrn, vPlain, vRatios;
    for (int r = 0; r < (nRounds ? nRounds : BENCH_MEMORY_ROUNDS); ++r) {
        s_pfnLoadMessages(L"bench_small.txt");
        long long nBefore = s_nLibraryBytes;
        if (s_pfnLoadMessages(L"bench_1m.txt") != 1) {
            fprintf(stderr, "OrnLoadMessages failed\n");
            return 1;
        }
        vOrn.push_back(static_cast<double>(s_nLibraryBytes - nBefore) / BENCH_LOAD_MESSAGES);
        s_pfnLoadMessages(L"bench_small.txt");
        nBefore = s_nProgramBytes;
        {
            PlainMap mapSame;
            PrepareAsLibrary(mapSame);
            for (const auto& Msg : vLoadMsgs)
                mapSame.emplace(Msg.first, Msg.second);
            vPlain.push_back(static_cast<double>(s_nProgramBytes - nBefore) / BENCH_LOAD_MESSAGES);
        }
        vRatios.push_back(vOrn.back() / vPlain.back());
    }

    printf("Catalogue under Wine, 32-bit DLL: medians, and ratios of times taken in the same round\n");
    printf(" lookup of random numbers in %d messages (texts of 16 to 111 ASCII bytes)\n", BENCH_LOOKUP_MESSAGES);
    PrintFigure("OrnGetMsg", Lookups.Median("OrnGetMsg"), "ns");
    PrintFigure("LoadStringW from a string table, reused buffer", Lookups.Median("LoadStringW"), "ns");
    PrintFigure("unordered_map::find + widening, reused buffer", Lookups.Median("find+widen"), "ns");
    PrintGoalFigure("catalog.win32.getmsg.loadstring", "OrnGetMsg / LoadStringW",
                    Lookups.Ratio("OrnGetMsg", "LoadStringW"));
    PrintGoalFigure("catalog.win32.getmsg.find", "OrnGetMsg / find + widening",
                    Lookups.Ratio("OrnGetMsg", "find+widen"));
    printf(" heap of a table of %d messages, per message (bytes asked for, %u per block for its header)\n",
           BENCH_LOAD_MESSAGES, static_cast<unsigned>(BENCH_HEAP_HEADER));
    PrintFigure("OrnLoadMessages, held after the load", MedianOf(vOrn), "bytes");
    PrintFigure("unordered_map<int, std::string>, same texts", MedianOf(vPlain), "bytes");
    PrintGoalFigure("catalog.win32.memory", "OrnLoadMessages / that", RoundFigure::Of(vRatios));
    return 0;
}
