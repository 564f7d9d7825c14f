// Loads the built library as a host does and checks its frame: the export names,
// OrnFreeMemory and the trace texts of load and unload.
#include "DebugCapture.h"
#include "OrnHost.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

const char* const s_aExports[][2] = {
    {"OrnInitLogger", "8"}, {"OrnOutLog", "8"}, {"OrnLoadMessages", "4"},
    {"OrnGetMsg", "4"},     {"OrnFreeMemory", "4"},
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

} // namespace
