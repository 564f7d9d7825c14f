// The order of the library's unload, seen from outside it: first the debug build's
// trace "Ornlib.dll Terminating!\n", then the last-message buffer goes, then the
// message table. The heap blocks that a load and a lookup leave with the library
// are watched until they are freed: on Windows through the DLL's imports of the C
// run-time heap from msvcrt.dll, pointed at the watch; natively through this
// program's own malloc and free, which the library's heap requests reach because
// the program exports them. Each free during the unload is noted in its order, with
// the number of trace bytes written before it.
#include "OrnHost.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#ifdef _WIN32
#include "HeapImports.h"

#include <windows.h>
#else
#include "DebugCapture.h"

#include <unistd.h>
#endif

namespace {

// What the program is doing while a block is made or freed.
enum UnloadPhase {
    UNLOAD_PHASE_OFF = 0,     // nothing is watched
    UNLOAD_PHASE_LOAD = 1,    // OrnLoadMessages runs: its blocks belong to the table
    UNLOAD_PHASE_LOOKUP = 2,  // OrnGetMsg runs: its block is the last-message buffer
    UNLOAD_PHASE_UNLOAD = 3   // the library is unloaded: frees are noted in order
};

constexpr int UNLOAD_MAX_BLOCKS = 4096;  // blocks watched at most

// One block made while a phase was on. Fixed storage: the watch runs inside the
// heap's own calls and must not ask the heap for anything.
struct WatchedBlock {
    const void* pBlock;  // its address
    size_t nSize;        // the bytes asked for
    int nPhase;          // the phase that made it
    bool bLive;          // not freed yet
    int nFreeOrder;      // its place among the frees of the unload, -1 when not freed there
    size_t nTraceAt;     // the trace bytes written before that free
};

WatchedBlock s_aBlocks[UNLOAD_MAX_BLOCKS];  // in the order made
int s_nBlocks = 0;                          // entries used
bool s_bOverflow = false;                   // more blocks were made than fit
int s_nUnloadFrees = 0;                     // watched blocks freed during the unload
volatile int s_nPhase = UNLOAD_PHASE_OFF;   // the current UnloadPhase

#ifdef _WIN32
char s_szTrace[1024];      // the trace texts written during the unload
size_t s_nTraceBytes = 0;  // their length

// Keeps what OutputDebugStringA raises; the debugger channel's exception goes on.
LONG WINAPI OnTrace(PEXCEPTION_POINTERS pInfo)
{
    const EXCEPTION_RECORD* pRec = pInfo->ExceptionRecord;
    if (pRec->ExceptionCode == 0x40010006 && pRec->NumberParameters >= 2) {
        size_t n = static_cast<size_t>(pRec->ExceptionInformation[0]);
        const char* psz = reinterpret_cast<const char*>(pRec->ExceptionInformation[1]);
        if (psz && n > 0) {
            --n;  // the length counts the terminator
            if (n > sizeof(s_szTrace) - s_nTraceBytes)
                n = sizeof(s_szTrace) - s_nTraceBytes;
            memcpy(s_szTrace + s_nTraceBytes, psz, n);
            s_nTraceBytes += n;
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

size_t TraceBytes()
{
    return s_nTraceBytes;
}

// Collects the trace texts from construction to Stop.
class TraceCapture {
public:
    TraceCapture()
    {
        s_nTraceBytes = 0;
        m_pHandler = AddVectoredExceptionHandler(1, OnTrace);
    }
    ~TraceCapture() { Stop(); }

    std::string Stop()
    {
        if (m_pHandler) {
            RemoveVectoredExceptionHandler(m_pHandler);
            m_pHandler = nullptr;
        }
        return std::string(s_szTrace, s_nTraceBytes);
    }

private:
    PVOID m_pHandler = nullptr;  // the vectored handler while capturing
};
#else
// The trace goes to standard error, which the capture points at a file of its own
// from its start: the file's offset counts the bytes written.
size_t TraceBytes()
{
    const off_t nAt = lseek(STDERR_FILENO, 0, SEEK_CUR);
    return nAt < 0 ? 0 : static_cast<size_t>(nAt);
}

typedef DebugCapture TraceCapture;
#endif

void NoteMade(const void* pBlock, size_t nSize)
{
    const int nPhase = s_nPhase;
    if (!pBlock || (nPhase != UNLOAD_PHASE_LOAD && nPhase != UNLOAD_PHASE_LOOKUP))
        return;
    if (s_nBlocks == UNLOAD_MAX_BLOCKS) {
        s_bOverflow = true;
        return;
    }
    s_aBlocks[s_nBlocks++] = WatchedBlock{pBlock, nSize, nPhase, true, -1, 0};
}

void NoteFreed(const void* pBlock)
{
    const int nPhase = s_nPhase;
    if (!pBlock || nPhase == UNLOAD_PHASE_OFF)
        return;
    for (int i = s_nBlocks - 1; i >= 0; --i) {
        WatchedBlock& Block = s_aBlocks[i];
        if (Block.bLive && Block.pBlock == pBlock) {
            Block.bLive = false;
            if (nPhase == UNLOAD_PHASE_UNLOAD) {
                Block.nFreeOrder = s_nUnloadFrees++;
                Block.nTraceAt = TraceBytes();
            }
            return;
        }
    }
}

#ifdef _WIN32
MallocFn s_pfnMalloc = nullptr;  // msvcrt's own
CallocFn s_pfnCalloc = nullptr;
ReallocFn s_pfnRealloc = nullptr;
FreeFn s_pfnFree = nullptr;

void* __cdecl WatchMalloc(size_t nSize)
{
    void* p = s_pfnMalloc(nSize);
    NoteMade(p, nSize);
    return p;
}

void* __cdecl WatchCalloc(size_t nCount, size_t nSize)
{
    void* p = s_pfnCalloc(nCount, nSize);
    NoteMade(p, nCount * nSize);
    return p;
}

void* __cdecl WatchRealloc(void* pBlock, size_t nSize)
{
    void* p = s_pfnRealloc(pBlock, nSize);
    if (p || nSize == 0) {
        NoteFreed(pBlock);
        NoteMade(p, nSize);
    }
    return p;
}

void __cdecl WatchFree(void* pBlock)
{
    NoteFreed(pBlock);
    s_pfnFree(pBlock);
}

// The heap calls of the library's module, pointed at the watchers above.
const HeapImport UNLOAD_HEAP_IMPORTS[] = {
    {"malloc", reinterpret_cast<void**>(&s_pfnMalloc), reinterpret_cast<void*>(WatchMalloc)},
    {"calloc", reinterpret_cast<void**>(&s_pfnCalloc), reinterpret_cast<void*>(WatchCalloc)},
    {"realloc", reinterpret_cast<void**>(&s_pfnRealloc), reinterpret_cast<void*>(WatchRealloc)},
    {"free", reinterpret_cast<void**>(&s_pfnFree), reinterpret_cast<void*>(WatchFree)},
};
#endif

// The watched blocks as text, for a failure's message.
std::string DescribeBlocks()
{
    static const char* const UNLOAD_PHASE_NAMES[] = {"off", "load", "lookup", "unload"};
    std::ostringstream Out;
    for (int i = 0; i < s_nBlocks; ++i) {
        const WatchedBlock& Block = s_aBlocks[i];
        Out << "\n  " << Block.pBlock << ", " << Block.nSize << " bytes made in " << UNLOAD_PHASE_NAMES[Block.nPhase];
        if (Block.bLive)
            Out << ", live";
        else if (Block.nFreeOrder >= 0)
            Out << ", free " << Block.nFreeOrder << " of the unload after " << Block.nTraceAt << " trace bytes";
        else
            Out << ", freed before the unload";
    }
    return Out.str();
}

TEST(UnloadOrder, TraceFirstThenTheLastMessageThenTheTable)
{
    const fs::path Dir = TempFolderPath("ornlib-unload-order");
    ASSERT_TRUE(fs::create_directories(Dir));
    // Texts too long to live inside the table's entries, so that they lie in a block
    // of the table's, and a lookup longer than the room that a load gives the
    // buffer, so that it has a block of its own.
    const std::string sTextA(300, 'a'), sTextB(300, 'b');
    ASSERT_TRUE(WriteFile(Dir / "unload.msg", "0=zero\n1=" + sTextA + "\n2=" + sTextB + "\n"));
    const OrnWString sPath = HostPath(Dir / "unload.msg");

    OrnHost Host;
    ASSERT_TRUE(Host.Load());
#ifdef _WIN32
    ASSERT_EQ(PatchHeapImports(static_cast<HMODULE>(Host.Handle()), UNLOAD_HEAP_IMPORTS, 4), 4);
#endif
    OrnHost::LoadMessagesFn pLoad = Host.LoadMessages();
    OrnHost::GetMsgFn pGetMsg = Host.GetMsg();
    ASSERT_TRUE(pLoad && pGetMsg);

    s_nPhase = UNLOAD_PHASE_LOAD;
    const int nLoaded = pLoad(sPath.c_str());
    s_nPhase = UNLOAD_PHASE_LOOKUP;
    const OrnChar16* pszLast = pGetMsg(1);
    s_nPhase = UNLOAD_PHASE_OFF;
    ASSERT_EQ(nLoaded, 1);
    ASSERT_NE(pszLast, nullptr);
    ASSERT_TRUE(OrnWString(pszLast) == Widen(sTextA));
    ASSERT_FALSE(s_bOverflow);

    // The buffer is the block that the lookup made and handed out; the table is
    // every block that the load left, the two long texts in them.
    int nBuffer = -1;
    bool bTextA = false, bTextB = false;
    auto Holds = [](const WatchedBlock& Block, const std::string& sText) {
        const char* pBytes = static_cast<const char*>(Block.pBlock);
        return std::search(pBytes, pBytes + Block.nSize, sText.begin(), sText.end()) != pBytes + Block.nSize;
    };
    for (int i = 0; i < s_nBlocks; ++i) {
        const WatchedBlock& Block = s_aBlocks[i];
        if (!Block.bLive)
            continue;
        if (Block.nPhase == UNLOAD_PHASE_LOOKUP) {
            EXPECT_EQ(Block.pBlock, static_cast<const void*>(pszLast)) << "a lookup kept another block";
            if (Block.pBlock == pszLast)
                nBuffer = i;
        } else {
            bTextA = bTextA || Holds(Block, sTextA);
            bTextB = bTextB || Holds(Block, sTextB);
        }
    }
    ASSERT_GE(nBuffer, 0) << "the text handed out is in no block of the lookup" << DescribeBlocks();
    ASSERT_TRUE(bTextA && bTextB) << "the long texts are not in the blocks of the load" << DescribeBlocks();

    std::string sTrace;
    {
        TraceCapture Capture;
        s_nPhase = UNLOAD_PHASE_UNLOAD;
        Host.Unload();
        s_nPhase = UNLOAD_PHASE_OFF;
        sTrace = Capture.Stop();
    }
#ifdef ORN_DEBUG
    const std::string sWantedTrace = "Ornlib.dll Terminating!\n";
#else
    const std::string sWantedTrace;
#endif
    EXPECT_EQ(sTrace, sWantedTrace);

    int nFirstTableFree = -1;
    for (int i = 0; i < s_nBlocks; ++i) {
        const WatchedBlock& Block = s_aBlocks[i];
        if (Block.nPhase == UNLOAD_PHASE_LOOKUP && i != nBuffer)
            continue;
        if (Block.nFreeOrder < 0 && Block.bLive) {
            ADD_FAILURE() << "block " << Block.pBlock << " was not freed at the unload";
            continue;
        }
        if (Block.nFreeOrder < 0)
            continue;  // gone before the unload: no part of the table
        EXPECT_GE(Block.nTraceAt, sWantedTrace.size()) << "block " << Block.pBlock << " freed before the trace";
        if (i != nBuffer && (nFirstTableFree < 0 || Block.nFreeOrder < nFirstTableFree))
            nFirstTableFree = Block.nFreeOrder;
    }
    ASSERT_GE(nFirstTableFree, 0) << "no block of the table was freed at the unload" << DescribeBlocks();
    EXPECT_LT(s_aBlocks[nBuffer].nFreeOrder, nFirstTableFree)
        << "the table went before the last-message buffer" << DescribeBlocks();
    if (HasFailure())
        std::printf("watched blocks:%s\n", DescribeBlocks().c_str());
    RemoveFolder(Dir);
}

}  // namespace

#ifndef _WIN32
// This program's heap, exported so that the library's requests come here too.
extern "C" {
void* __libc_malloc(size_t nSize);
void* __libc_calloc(size_t nCount, size_t nSize);
void* __libc_realloc(void* pBlock, size_t nSize);
void __libc_free(void* pBlock);

void* malloc(size_t nSize) noexcept
{
    void* p = __libc_malloc(nSize);
    NoteMade(p, nSize);
    return p;
}

void* calloc(size_t nCount, size_t nSize) noexcept
{
    void* p = __libc_calloc(nCount, nSize);
    NoteMade(p, nCount * nSize);
    return p;
}

void* realloc(void* pBlock, size_t nSize) noexcept
{
    void* p = __libc_realloc(pBlock, nSize);
    if (p || nSize == 0) {
        NoteFreed(pBlock);
        NoteMade(p, nSize);
    }
    return p;
}

void free(void* pBlock) noexcept
{
    NoteFreed(pBlock);
    __libc_free(pBlock);
}
}
#endif
