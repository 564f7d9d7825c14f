/*
 * Calls the DLL entry routine with known and unknown reason codes and expects TRUE for each, while
 * a capture started just before the call collects the debug output for comparison with that row's
 * text.
 */
#include "DebugCapture.h"
#include "OrnEntry.h"

#include <gtest/gtest.h>

namespace {

TEST(EntryRoutine, AcceptsEveryReasonAndTracesOnlyAttachAndDetach)
{
    struct Case {
        DWORD nReason;
        const char* pszTrace;  // in the debug build
    };
    const Case aCases[] = {
        {DLL_PROCESS_ATTACH, "Ornlib.dll Initializing!\n"},
        {DLL_PROCESS_DETACH, "Ornlib.dll Terminating!\n"},
        {DLL_THREAD_ATTACH, ""},
        {DLL_THREAD_DETACH, ""},
        {4, ""},
        {0x7FFFFFFF, ""},
        {0xFFFFFFFF, ""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nReason);
        DebugCapture Capture;
        EXPECT_EQ(OrnEntryRoutine(nullptr, c.nReason, nullptr), TRUE);
#ifdef ORN_DEBUG
        EXPECT_EQ(Capture.Stop(), c.pszTrace);
#else
        // Without ORN_DEBUG even attach and detach trace nothing.
        EXPECT_EQ(Capture.Stop(), "");
#endif
    }
}

}  // namespace
