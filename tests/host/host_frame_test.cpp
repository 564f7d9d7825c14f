// Loads the built library as a host does and checks its frame: the export names,
// the calling convention, OrnFreeMemory, the trace texts of load and unload, and
// the state that a load after an unload starts from.
#include "DebugCapture.h"
#include "OrnHost.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

#if defined(_WIN32) && defined(__i386__)
// Calls pfn with the nArgs 32-bit words at pArgs pushed last first, as a stdcall
// caller does, but without removing them afterwards, and returns how many bytes the
// callee removed from the stack: 4 per argument for stdcall, 0 for cdecl. The
// callee's result goes to *pnResult. The stack is 16-byte aligned at the call.
extern "C" int __cdecl CalleeRemovedBytes(const void* pfn, const uint32_t* pArgs, int nArgs, uint32_t* pnResult);
asm(".text\n"
    ".globl _CalleeRemovedBytes\n"
    "_CalleeRemovedBytes:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 12(%ebp), %esi\n"
    "    movl 16(%ebp), %ecx\n"
    "    leal 0(,%ecx,4), %eax\n"
    "    subl %eax, %esp\n"
    "    andl $-16, %esp\n"
    "    addl %eax, %esp\n"
    "1:  testl %ecx, %ecx\n"
    "    jz 2f\n"
    "    pushl -4(%esi,%ecx,4)\n"
    "    decl %ecx\n"
    "    jmp 1b\n"
    "2:  movl %esp, %edi\n"  // the stack pointer at the call; the callee keeps edi
    "    call *8(%ebp)\n"
    "    movl 20(%ebp), %ecx\n"
    "    movl %eax, (%ecx)\n"
    "    movl %esp, %eax\n"
    "    subl %edi, %eax\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

// The measure's own controls: the same two-argument function in each convention.
extern "C" __attribute__((noinline)) int __cdecl CdeclSum(int a, int b)
{
    return a + b;
}

extern "C" __attribute__((noinline)) int __stdcall StdcallSum(int a, int b)
{
    return a + b;
}
#endif

namespace {

const char* const s_aExports[][2] = {
    {"OrnInitLogger", "8"}, {"OrnOutLog", "8"}, {"OrnLoadMessages", "4"}, {"OrnGetMsg", "4"}, {"OrnFreeMemory", "4"},
};

TEST(HostFrame, ExportsAreFoundByTheirDecoratedNamesOnly)
{
    OrnHost Host;
    ASSERT_TRUE(Host.Load());
    // OrnFreeMemory is there from the start; each export has exactly one name.
    ASSERT_NE(Host.FreeMemory(), nullptr);
    for (const auto& aExport : s_aExports) {
        SCOPED_TRACE(aExport[0]);
        const std::string sBound = OrnHost::ExportName(aExport[0], std::stoi(aExport[1]));
        const std::string sOthers[] = {
            aExport[0],
            std::string(aExport[0]) + "@" + aExport[1],
            "_" + std::string(aExport[0]),
            "_" + std::string(aExport[0]) + "@" + aExport[1],
        };
        for (const std::string& sName : sOthers) {
            if (sName != sBound) {
                EXPECT_EQ(Host.Find(sName.c_str()), nullptr) << sName;
            }
        }
    }
}

TEST(HostFrame, FreeMemoryReleasesRunTimeBlocks)
{
    OrnHost Host;
    ASSERT_TRUE(Host.Load());
    OrnHost::FreeMemoryFn pFree = Host.FreeMemory();
    ASSERT_NE(pFree, nullptr);
    EXPECT_EQ(pFree(nullptr), 0);
    // The test and the library share the C run-time, so its blocks are the library's.
    for (size_t n : {1u, 100u, 1u << 20}) {
        void* p = calloc(n, 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(pFree(p), 1);
    }
}

TEST(HostFrame, TracesLoadAndUnloadOnceAndNothingForThreads)
{
    DebugCapture LoadCapture;
    OrnHost Host;
    ASSERT_TRUE(Host.Load());
    const std::string sLoad = LoadCapture.Stop();

    DebugCapture ThreadCapture;
    std::thread([] {}).join();
    std::thread([] {}).join();
    const std::string sThreads = ThreadCapture.Stop();

    DebugCapture UnloadCapture;
    Host.Unload();
    const std::string sUnload = UnloadCapture.Stop();

#ifdef ORN_DEBUG
    EXPECT_EQ(sLoad, "Ornlib.dll Initializing!\n");
    EXPECT_EQ(sUnload, "Ornlib.dll Terminating!\n");
#else
    EXPECT_EQ(sLoad, "");
    EXPECT_EQ(sUnload, "");
#endif
    EXPECT_EQ(sThreads, "");
}

#if defined(_WIN32) && defined(__i386__)
// Each export removes its own arguments, 4 bytes each, as a host built for stdcall
// expects; a cdecl export would leave them and the host's stack would drift.
TEST(HostFrame, ExportsRemoveTheirArgumentsFromTheStack)
{
    uint32_t nResult = 0;
    const uint32_t aSum[] = {2, 3};
    ASSERT_EQ(CalleeRemovedBytes(reinterpret_cast<const void*>(CdeclSum), aSum, 2, &nResult), 0);
    ASSERT_EQ(nResult, 5u);
    ASSERT_EQ(CalleeRemovedBytes(reinterpret_cast<const void*>(StdcallSum), aSum, 2, &nResult), 8);
    ASSERT_EQ(nResult, 5u);

    const fs::path Dir = TempFolderPath("ornlib-stdcall");
    ASSERT_TRUE(fs::create_directories(Dir));
    const OrnWString sLog = HostPath(Dir / "stdcall.log");
    const OrnWString sMsgs = HostPath(Dir / "stdcall.msg");
    ASSERT_TRUE(WriteFile(Dir / "stdcall.msg", "7=seven\n"));
    const OrnWString sLine = ORN_W("through the measure");
    void* pBlock = calloc(16, 1);
    ASSERT_NE(pBlock, nullptr);

    OrnHost Host;
    ASSERT_TRUE(Host.Load());
    auto Word = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    const struct {
        const char* pszName;
        int nArgs;
        uint32_t aArgs[2];
        uint32_t nResult;  // the export's result (OrnGetMsg: checked below)
    } STDCALL_CASES[] = {
        {"OrnInitLogger", 2, {0, Word(sLog.c_str())}, 1},    {"OrnOutLog", 2, {Word(sLine.c_str()), 0}, 1},
        {"OrnLoadMessages", 1, {Word(sMsgs.c_str()), 0}, 1}, {"OrnGetMsg", 1, {7, 0}, 0},
        {"OrnFreeMemory", 1, {Word(pBlock), 0}, 1},          {"OrnFreeMemory", 1, {0, 0}, 0},
    };
    for (const auto& Case : STDCALL_CASES) {
        SCOPED_TRACE(Case.pszName);
        const void* pfn = Host.Find(OrnHost::ExportName(Case.pszName, 4 * Case.nArgs).c_str());
        ASSERT_NE(pfn, nullptr);
        EXPECT_EQ(CalleeRemovedBytes(pfn, Case.aArgs, Case.nArgs, &nResult), 4 * Case.nArgs);
        if (Case.nArgs == 1 && Case.aArgs[0] == 7) {
            const OrnChar16* pszText = reinterpret_cast<const OrnChar16*>(static_cast<uintptr_t>(nResult));
            ASSERT_NE(pszText, nullptr);
            EXPECT_EQ(OrnWString(pszText), ORN_W("seven"));
        } else {
            EXPECT_EQ(nResult, Case.nResult);
        }
    }
    // The calls did their work.
    EXPECT_EQ(ReadFile(Dir / "stdcall.log"), "through the measure" + TEST_EOL);
    Host.InitLogger()(0, nullptr);
    Host.Unload();
    RemoveFolder(Dir);
}
#endif

// Unloading ends the library's state: the next load finds no logger and an empty
// table, however much the one before had set up. Three loads, so that what the
// first and the second leave behind both meet a fresh start.
TEST(HostFrame, LoadAfterAnUnloadStartsWithNoLoggerAndAnEmptyTable)
{
    const fs::path Dir = TempFolderPath("ornlib-reload");
    ASSERT_TRUE(fs::create_directories(Dir));
    ASSERT_TRUE(WriteFile(Dir / "reload.msg", "0=zero\n7=seven\n"));
    OrnHost Host;
    for (int nLoad = 1; nLoad <= 3; ++nLoad) {
        SCOPED_TRACE(testing::Message() << "load " << nLoad);
        ASSERT_TRUE(Host.Load());
        OrnHost::InitLoggerFn pInit = Host.InitLogger();
        OrnHost::OutLogFn pOut = Host.OutLog();
        OrnHost::LoadMessagesFn pLoad = Host.LoadMessages();
        OrnHost::GetMsgFn pGetMsg = Host.GetMsg();
        ASSERT_TRUE(pInit && pOut && pLoad && pGetMsg);

        EXPECT_EQ(pOut(ORN_W("no logger yet"), 0), 0);
        EXPECT_EQ(OrnWString(pGetMsg(7)), ORN_W("Msg7"));
        EXPECT_EQ(OrnWString(pGetMsg(0)), ORN_W("Msg0"));

        const fs::path Log = Dir / ("reload" + std::to_string(nLoad) + ".log");
        ASSERT_EQ(pInit(0, HostPath(Log).c_str()), 1);
        EXPECT_EQ(pOut(ORN_W("logged"), 0), 1);
        ASSERT_EQ(pLoad(HostPath(Dir / "reload.msg").c_str()), 1);
        EXPECT_EQ(OrnWString(pGetMsg(7)), ORN_W("seven"));
        EXPECT_EQ(ReadFile(Log), "logged" + TEST_EOL);
        Host.Unload();
    }
    RemoveFolder(Dir);
}

}  // namespace
