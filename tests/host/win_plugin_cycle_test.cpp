// The DLL loaded and unloaded as a plugin host does, a thousand times: one copy,
// and two copies unloaded in the order they were loaded (a plugin that brings its
// own copy; ORN_CYCLE_LIBRARIES, two paths and a '|' between them, gives the pair
// instead, as the SDK suite gives the debug and the release DLL). Every load must
// succeed, a cycle that makes no logger must give back its heap (the msvcrt heap
// in use, by _heapwalk, less than 1 KiB a cycle) and take no TLS index for good;
// each cycle also throws inside the DLL, a load whose first heap request fails (the
// DLL's imports of the heap calls pointed at a seam), and a thread of its own ends
// only after the DLL is gone. A cycle that closes its log with
// OrnInitLogger(0, NULL) before the unload gives the log's handle back.
#include "HeapImports.h"
#include "OrnHost.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

constexpr int CYCLE_WARM_UP = 20;
constexpr int CYCLE_COUNT = 1000;
constexpr int CYCLE_LOG_COUNT = 100;
constexpr double CYCLE_GOAL_BYTES = 1024;

// The seam: the armed thread's first heap request fails.
volatile DWORD s_nArmedThread = 0;  // its id, 0 when disarmed

bool SeamFails()
{
    if (s_nArmedThread == 0 || s_nArmedThread != GetCurrentThreadId())
        return false;
    s_nArmedThread = 0;
    return true;
}

// The heap calls of each copy of the library, pointed at the seam.
using CycleHeap = FailingHeap<SeamFails>;

// The bytes in use in the C run-time's heap, which the DLL and this program share.
size_t HeapInUse()
{
    _HEAPINFO Info;
    Info._pentry = nullptr;
    size_t nBytes = 0;
    while (_heapwalk(&Info) == _HEAPOK) {
        if (Info._useflag == _USEDENTRY)
            nBytes += Info._size;
    }
    return nBytes;
}

// The lowest TLS index free now.
DWORD FreeTlsIndex()
{
    const DWORD nIndex = TlsAlloc();
    TlsFree(nIndex);
    return nIndex;
}

// A thread that calls into the DLL and ends once the DLL is gone.
struct Straggler {
    OrnHost* pLib;
    const OrnWString* pPath;
    HANDLE hCalled;    // set once the call is done
    HANDLE hUnloaded;  // set once the DLL is unloaded
    int nResult;       // OrnLoadMessages of a file that is not there
};

DWORD WINAPI RunStraggler(LPVOID pContext)
{
    Straggler& Late = *static_cast<Straggler*>(pContext);
    Late.nResult = Late.pLib->LoadMessages()(Late.pPath->c_str());
    SetEvent(Late.hCalled);
    WaitForSingleObject(Late.hUnloaded, INFINITE);
    return 0;
}

class WinPluginCycle : public testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = TempFolderPath("ornlib-plugin-cycle");
        ASSERT_TRUE(fs::create_directories(m_Dir)) << m_Dir;
        ASSERT_TRUE(WriteFile(m_Dir / "cycle.msg", "1=one\n2=two\n3=three\n"));
        m_sMsgs = HostPath(m_Dir / "cycle.msg");
        m_sMissing = HostPath(m_Dir / (std::string(200, 'x') + ".msg"));
        m_sLog = HostPath(m_Dir / "cycle.log");
        if (const char* pszPair = std::getenv("ORN_CYCLE_LIBRARIES")) {
            const std::string sPair = pszPair;
            const size_t nBar = sPair.find('|');
            ASSERT_NE(nBar, std::string::npos) << "ORN_CYCLE_LIBRARIES=" << sPair;
            m_vPair = {Widen(sPair.substr(0, nBar)), Widen(sPair.substr(nBar + 1))};
            m_bGivenPair = true;
        } else {
            // The built DLL lies beside this program, where the loader finds it.
            wchar_t szProgram[MAX_PATH];
            const DWORD nProgram = GetModuleFileNameW(nullptr, szProgram, MAX_PATH);
            ASSERT_TRUE(nProgram > 0 && nProgram < MAX_PATH);
            const fs::path Built = fs::path(szProgram).parent_path() / ORN_LIBRARY_FILE;
            for (const char* pszCopy : {"copy1.dll", "copy2.dll"}) {
                const fs::path Copy = m_Dir / pszCopy;
                ASSERT_TRUE(CopyFileW(Built.wstring().c_str(), Copy.wstring().c_str(), FALSE))
                    << Built << ": error " << GetLastError();
                m_vPair.push_back(Copy.wstring());
            }
        }
    }

    void TearDown() override { RemoveFolder(m_Dir); }

    // What a cycle does with a DLL that makes no logger; true when every call gave
    // its documented result.
    bool Use(OrnHost& Lib)
    {
        bool bOk = Lib.LoadMessages()(m_sMsgs.c_str()) == 1;
        bOk = bOk && OrnWString(Lib.GetMsg()(2)) == ORN_W("two") && OrnWString(Lib.GetMsg()(77)) == ORN_W("Msg77");
        bOk = bOk && Lib.OutLog()(m_sMsgs.c_str(), 0) == 0;
        // The first heap request of this load fails: std::bad_alloc inside the DLL.
        s_nArmedThread = GetCurrentThreadId();
        bOk = Lib.LoadMessages()(m_sMsgs.c_str()) == 0 && bOk;
        s_nArmedThread = 0;
        return bOk && OrnWString(Lib.GetMsg()(1)) == ORN_W("one");
    }

    // Cycles of the first nLibraries of m_vPair, loaded in order and unloaded in
    // the same order; the heap each cycle keeps after the warm-up.
    double Cycles(size_t nLibraries)
    {
        size_t nAfterWarmUp = 0;
        for (int nCycle = 0; nCycle < CYCLE_WARM_UP + CYCLE_COUNT; ++nCycle) {
            OrnHost aLibs[2];
            for (size_t i = 0; i < nLibraries; ++i) {
                if (!aLibs[i].Load(m_vPair[i].c_str())) {
                    ADD_FAILURE() << "cycle " << nCycle << ": " << aLibs[i].Problem();
                    return -1;
                }
                if (PatchHeapImports(static_cast<HMODULE>(aLibs[i].Handle()), CycleHeap::aImports,
                                     CycleHeap::IMPORTS) != 3) {
                    ADD_FAILURE() << "cycle " << nCycle << ": the heap imports were not found";
                    return -1;
                }
            }
            // The straggler's call is done before the others: calls into the
            // catalogue never overlap.
            Straggler Late{&aLibs[nLibraries - 1], &m_sMissing, CreateEventW(nullptr, TRUE, FALSE, nullptr),
                           CreateEventW(nullptr, TRUE, FALSE, nullptr), -1};
            HANDLE hThread =
                Late.hCalled && Late.hUnloaded ? CreateThread(nullptr, 0, RunStraggler, &Late, 0, nullptr) : nullptr;
            bool bOk = hThread && WaitForSingleObject(Late.hCalled, INFINITE) == WAIT_OBJECT_0;
            for (size_t i = 0; bOk && i < nLibraries; ++i)
                bOk = Use(aLibs[i]);
            for (size_t i = 0; i < nLibraries; ++i)
                aLibs[i].Unload();
            if (hThread) {
                SetEvent(Late.hUnloaded);
                WaitForSingleObject(hThread, INFINITE);
                CloseHandle(hThread);
            }
            for (HANDLE hEvent : {Late.hCalled, Late.hUnloaded}) {
                if (hEvent)
                    CloseHandle(hEvent);
            }
            if (!bOk || Late.nResult != 0) {
                ADD_FAILURE() << "cycle " << nCycle << ": a call did not give its documented result";
                return -1;
            }
            if (nCycle + 1 == CYCLE_WARM_UP)
                nAfterWarmUp = HeapInUse();
        }
        return (static_cast<double>(HeapInUse()) - static_cast<double>(nAfterWarmUp)) / CYCLE_COUNT;
    }

    fs::path m_Dir;
    OrnWString m_sMsgs;                 // a message file of three lines
    OrnWString m_sMissing;              // a long path that names nothing
    OrnWString m_sLog;                  // the log of the cycles that make a logger
    std::vector<std::wstring> m_vPair;  // the two DLLs of the two-library cycles
    bool m_bGivenPair = false;          // they came from ORN_CYCLE_LIBRARIES
};

TEST_F(WinPluginCycle, CyclesLoadEveryTimeAndKeepNoHeap)
{
    const struct {
        const char* pszName;  // for the figure and the failure message
        size_t nLibraries;    // of m_vPair
    } aCases[] = {{"one library", 1}, {"two libraries, the first loaded unloaded first", 2}};
    const DWORD nTlsBefore = FreeTlsIndex();
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        const double dPerCycle = Cycles(Case.nLibraries);
        std::printf("win_plugin_cycle_test: %s%s: %d cycles, %.1f bytes of heap kept a cycle\n", Case.pszName,
                    m_bGivenPair ? " (ORN_CYCLE_LIBRARIES)" : "", CYCLE_COUNT, dPerCycle);
        EXPECT_GE(dPerCycle, 0.0);
        EXPECT_LT(dPerCycle, CYCLE_GOAL_BYTES);
    }
    EXPECT_EQ(FreeTlsIndex(), nTlsBefore) << "the DLL kept a TLS index";
}

TEST_F(WinPluginCycle, TheLogClosedBeforeUnloadingGivesItsHandleBack)
{
    DWORD nBefore = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &nBefore));
    for (int nCycle = 0; nCycle < CYCLE_LOG_COUNT; ++nCycle) {
        OrnHost Lib;
        ASSERT_TRUE(Lib.Load(m_vPair[0].c_str())) << Lib.Problem();
        ASSERT_EQ(Lib.InitLogger()(0, m_sLog.c_str()), 1);
        ASSERT_EQ(Lib.OutLog()(m_sLog.c_str(), 0), 1);
        ASSERT_EQ(Lib.InitLogger()(0, nullptr), 1);
    }
    DWORD nAfter = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &nAfter));
    EXPECT_EQ(nAfter, nBefore) << "the log's handles were not given back";
}

}  // namespace
