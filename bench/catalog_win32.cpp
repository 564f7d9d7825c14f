// The Windows side of the catalogue benchmark (CatalogBench.h), for the DLL under
// Wine: LoadStringW from a string table of the same messages, which copies its
// UTF-16 text into a reused buffer, and the heap as the DLL's requests (its heap
// imports, patched) and the program's (operator new) count it. Run in the folder
// that is to hold the files.
#include "CatalogBench.h"
#include "HeapImports.h"
#include "PairedRounds.h"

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

const OrnCatalog* s_pOrn = nullptr;
HMODULE s_hStrings = nullptr;  // the string table of the same texts
BenchWideBuffer s_Buffer;      // the peer's reused buffer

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

// The Windows program's floor: the string table copies its UTF-16 text into a buffer.
void RunLoadString(size_t nOps)
{
    const std::vector<int>& vNums = s_pOrn->vNums;
    WCHAR* pszOut = s_Buffer.Room(255);
    for (size_t i = 0; i < nOps; ++i) {
        BenchKeep(LoadStringW(s_hStrings, static_cast<UINT>(vNums[i & BENCH_NUM_MASK]), pszOut, 256));
        BenchKeep(pszOut);
    }
}

// Done with the string table once the lookups are.
void AfterLookups(int)
{
    FreeLibrary(s_hStrings);
    DeleteFileW(BENCH_STRINGS_FILE);
}

int64_t LibraryHeap()
{
    return s_nLibraryBytes;
}

int64_t ProgramHeap()
{
    return s_nProgramBytes;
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

bool MakeCatalogPeers(const OrnHost& Host, const OrnCatalog& Orn, const BenchMessages& vMsgs, CatalogPeers& Peers)
{
    s_pOrn = &Orn;
    if (PatchHeapImports(static_cast<HMODULE>(Host.Handle()), BENCH_HEAP_IMPORTS, 4) != 4) {
        fprintf(stderr, "the DLL does not import the four heap calls from msvcrt.dll\n");
        return false;
    }
    s_hStrings = MakeStringTable(vMsgs);
    if (!s_hStrings) {
        fprintf(stderr, "cannot make the string table (error %lu)\n", GetLastError());
        return false;
    }
    WCHAR szText[256];
    for (const auto& Msg : vMsgs) {
        if (LoadStringW(s_hStrings, static_cast<UINT>(Msg.first), szText, 256) != static_cast<int>(Msg.second.size()) ||
            OrnWString(szText) != OrnWString(Msg.second.begin(), Msg.second.end())) {
            fprintf(stderr, "the string table disagrees on message %d\n", Msg.first);
            return false;
        }
    }

    Peers.pszTitle = "Catalogue under Wine, 32-bit DLL";
    Peers.nLookups = BENCH_LOOKUPS;
    Peers.nLookupRounds = BENCH_LOOKUP_ROUNDS;
    Peers.nMemoryRounds = BENCH_MEMORY_ROUNDS;
    Peers.vPeers = {
        {{"LoadStringW", BENCH_LOOKUPS, RunLoadString},
         "LoadStringW from a string table, reused buffer",
         "LoadStringW",
         "catalog.win32.getmsg.loadstring"},
    };
    Peers.pszGoalPrefix = "catalog.win32.getmsg";
    Peers.pszFindGoalId = "catalog.win32.getmsg.find";
    Peers.pszMemoryGoalId = "catalog.win32.memory";
    static const std::string s_sMemoryNote =
        " (bytes asked for, " + std::to_string(BENCH_HEAP_HEADER) + " per block for its header)";
    Peers.pszMemoryNote = s_sMemoryNote.c_str();
    Peers.pfnLibraryHeap = LibraryHeap;
    Peers.pfnProgramHeap = ProgramHeap;
    Peers.pfnAfterLookups = AfterLookups;
    return true;
}
