// Many threads logging through the built library at once while another thread
// loads messages, whose loader logs too. Every line must arrive whole, exactly
// once and in the order its thread wrote it; under ThreadSanitizer the run must
// also be free of reports.
#include "OrnHost.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const int TSAN_WRITERS = 16;
const int TSAN_LINES_EACH = 20000;

// Line i of writer t: its identity, and a tail whose length varies, so that lines
// of different threads could not be mixed without the mix showing.
std::string WriterLine(int t, int i)
{
    return "writer " + std::to_string(t) + " line " + std::to_string(i) + " " +
           std::string(static_cast<size_t>(i % 61), static_cast<char>('a' + t));
}

TEST(Threads, LinesOfWritersAndLoaderArriveWholeAndOnce)
{
    OrnHost Host;
    ASSERT_TRUE(Host.Load());
    OrnHost::InitLoggerFn pInit = Host.InitLogger();
    OrnHost::OutLogFn pOut = Host.OutLog();
    OrnHost::LoadMessagesFn pLoad = Host.LoadMessages();
    OrnHost::GetMsgFn pGetMsg = Host.GetMsg();
    ASSERT_TRUE(pInit && pOut && pLoad && pGetMsg);

    const fs::path Dir = TempFolderPath("ornlib-threads");
    ASSERT_TRUE(fs::create_directories(Dir));
    const fs::path Log = Dir / "threads.log";
    const fs::path Messages = Dir / "threads.msg";
    {
        std::ofstream File(Messages, std::ios::binary);
        for (int i = 1; i <= 200; ++i) {
            File << i << "=message " << i << "\n";
            if (i % 50 == 0)
                File << "not a message " << i << "\n";
        }
    }
    const std::string sPath = Messages.u8string();
    std::vector<std::string> vWarnings;
    for (int i = 1, nLine = 0; i <= 200; ++i) {
        ++nLine;
        if (i % 50 == 0)
            vWarnings.push_back("Problem in " + sPath + " at line " + std::to_string(++nLine) + " : not a message " +
                                std::to_string(i));
    }

    ASSERT_EQ(pInit(1, HostPath(Log).c_str()), 1);
    std::atomic<int> nRunning(TSAN_WRITERS);
    std::atomic<bool> bGo(false);
    std::vector<std::thread> vThreads;
    std::vector<int> vFailures(TSAN_WRITERS, 0);
    for (int t = 0; t < TSAN_WRITERS; ++t) {
        vThreads.emplace_back([&, t] {
            while (!bGo.load())
                std::this_thread::yield();
            for (int i = 0; i < TSAN_LINES_EACH; ++i) {
                const OrnWString sWide = Widen(WriterLine(t, i));
                if (pOut(sWide.c_str(), i % 2) != 1)
                    ++vFailures[t];
            }
            --nRunning;
        });
    }
    // The catalogue belongs to this one thread; only the log is shared.
    int nLoads = 0;
    bool bLookupsRight = true;
    std::thread Loader([&] {
        while (!bGo.load())
            std::this_thread::yield();
        do {
            if (pLoad(HostPath(Messages).c_str()) != 1)
                bLookupsRight = false;
            ++nLoads;
            const OrnChar16* pszText = pGetMsg(nLoads % 200 + 1);
            const std::string sExpected = "message " + std::to_string(nLoads % 200 + 1);
            if (!pszText || Widen(sExpected) != pszText)
                bLookupsRight = false;
        } while (nRunning.load() > 0);
    });
    bGo = true;
    for (std::thread& Thread : vThreads)
        Thread.join();
    Loader.join();

    for (int t = 0; t < TSAN_WRITERS; ++t)
        EXPECT_EQ(vFailures[t], 0) << "writer " << t;
    EXPECT_TRUE(bLookupsRight);
    ASSERT_GE(nLoads, 1);

    const std::string sLog = ReadFile(Log);
    ASSERT_TRUE(sLog.size() >= TEST_EOL.size() &&
                sLog.compare(sLog.size() - TEST_EOL.size(), TEST_EOL.size(), TEST_EOL) == 0)
        << "the log does not end with a whole line";
    // Each line is one writer's line, whole, or one of the loader's warnings.
    std::vector<int> vSeen(static_cast<size_t>(TSAN_WRITERS) * TSAN_LINES_EACH, 0);
    std::vector<int> vWarningsSeen(vWarnings.size(), 0);
    std::vector<int> vNext(TSAN_WRITERS, 0);  // each writer's next line, in the order it wrote them
    size_t nStrange = 0;
    size_t nOutOfOrder = 0;
    for (size_t nStart = 0; nStart < sLog.size();) {
        const size_t nEnd = sLog.find(TEST_EOL, nStart);
        const std::string sLine = sLog.substr(nStart, nEnd - nStart);
        nStart = nEnd + TEST_EOL.size();
        int t = -1, i = -1;
        if (std::sscanf(sLine.c_str(), "writer %d line %d ", &t, &i) == 2 && t >= 0 && t < TSAN_WRITERS && i >= 0 &&
            i < TSAN_LINES_EACH && sLine == WriterLine(t, i)) {
            ++vSeen[static_cast<size_t>(t) * TSAN_LINES_EACH + static_cast<size_t>(i)];
            if (i != vNext[static_cast<size_t>(t)] && nOutOfOrder++ < 5)
                ADD_FAILURE() << "writer " << t << ": line " << i << " where line " << vNext[static_cast<size_t>(t)]
                              << " was due";
            vNext[static_cast<size_t>(t)] = i + 1;
            continue;
        }
        const auto Warning = std::find(vWarnings.begin(), vWarnings.end(), sLine);
        if (Warning != vWarnings.end()) {
            ++vWarningsSeen[static_cast<size_t>(Warning - vWarnings.begin())];
            continue;
        }
        if (nStrange++ < 5)
            ADD_FAILURE() << "a line nobody wrote: " << sLine.substr(0, 80);
    }
    EXPECT_EQ(nStrange, 0u);
    EXPECT_EQ(nOutOfOrder, 0u);
    size_t nWrongCount = 0;
    for (size_t n = 0; n < vSeen.size(); ++n) {
        if (vSeen[n] != 1 && nWrongCount++ < 5)
            ADD_FAILURE() << WriterLine(static_cast<int>(n / TSAN_LINES_EACH), static_cast<int>(n % TSAN_LINES_EACH))
                          << ": seen " << vSeen[n] << " times";
    }
    EXPECT_EQ(nWrongCount, 0u);
    for (size_t n = 0; n < vWarnings.size(); ++n)
        EXPECT_EQ(vWarningsSeen[n], nLoads) << vWarnings[n];

    pInit(0, nullptr);
    RemoveFolder(Dir);
}

}  // namespace
