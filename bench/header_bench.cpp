// What Ornlib.hpp costs for a line that the debug level drops: ornlib::OutLog(sText,
// 5) under a logger of level 0, against OrnOutLog(pszText, 5) with the text already
// in UTF-16, which costs the library's comparison alone. The header cannot know the
// level, so it converts the text before the library drops it; the figures show that
// conversion, for a 48-byte ASCII line and one of 16 three-byte characters, timed in
// paired rounds, and the heap requests of each header call. The library is linked as
// a host links it.
#include "AllocCounter.h"
#include "BenchPrint.h"
#include "BenchTimer.h"
#include "PairedRounds.h"

#include <Ornlib.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

const char BENCH_ASCII[] = "Benchmark line of 48 ASCII bytes, 0123456789abcd";
static_assert(sizeof(BENCH_ASCII) - 1 == 48, "the line is 48 bytes");
const std::string BENCH_CJK = [] {
    std::string s;
    for (int i = 0; i < 16; ++i)
        s += "\xE6\x97\xA5";  // U+65E5, three bytes
    return s;
}();
constexpr size_t BENCH_CALLS = 1000000;  // calls per timing of a paired round
constexpr int BENCH_ROUNDS = 15;         // paired rounds, unless ORN_BENCH_ROUNDS says
constexpr int BENCH_DROPPED = 5;         // a debug level above the logger's 0

ornlib::detail::Utf16String s_sAsciiW;  // BENCH_ASCII as the C interface takes it

void RunHeaderAscii(size_t nCalls)
{
    for (size_t n = 0; n < nCalls; ++n)
        BenchKeep(ornlib::OutLog(BENCH_ASCII, BENCH_DROPPED));
}

void RunHeaderCjk(size_t nCalls)
{
    const std::string_view svLine = BENCH_CJK;
    for (size_t n = 0; n < nCalls; ++n)
        BenchKeep(ornlib::OutLog(svLine, BENCH_DROPPED));
}

void RunOrnOutLog(size_t nCalls)
{
    const OrnChar16* pszLine = s_sAsciiW.c_str();
    for (size_t n = 0; n < nCalls; ++n)
        BenchKeep(OrnOutLog(pszLine, BENCH_DROPPED));
}

// Heap requests of one dropped ornlib::OutLog call of sLine, averaged over calls.
double HeapRequestsPerCall(std::string_view sLine)
{
    const int nCalls = 1000;
    const uint64_t nStart = ThreadAllocCount();
    for (int n = 0; n < nCalls; ++n)
        BenchKeep(ornlib::OutLog(sLine, BENCH_DROPPED));
    return static_cast<double>(ThreadAllocCount() - nStart) / nCalls;
}

}  // namespace

int main()
{
    s_sAsciiW = ornlib::detail::Utf8ToUtf16(BENCH_ASCII);
    const std::string sLog = BenchDir() + "/bench_header.log";
    if (!ornlib::InitLogger(0, sLog) || !ornlib::OutLog(BENCH_ASCII, BENCH_DROPPED)) {
        std::fprintf(stderr, "no logger at %s\n", sLog.c_str());
        return 1;
    }

    PrintLoadAverage("before");
    RoundRunner Rounds;
    const int nRounds = BenchRounds(BENCH_ROUNDS);
    Rounds.Run({{"header, ASCII", BENCH_CALLS, RunHeaderAscii},
                {"header, three-byte", BENCH_CALLS, RunHeaderCjk},
                {"OrnOutLog", BENCH_CALLS, RunOrnOutLog}},
               nRounds, true);
    PrintLoadAverage("after");

    std::printf("\nA line above the debug level, dropped: paired rounds of %zu calls each (ns/call)\n", BENCH_CALLS);
    PrintFigure("ornlib::OutLog, 48 ASCII bytes", Rounds.Median("header, ASCII"), "ns");
    PrintFigure("ornlib::OutLog, 16 three-byte characters", Rounds.Median("header, three-byte"), "ns");
    PrintFigure("OrnOutLog, the same line in UTF-16", Rounds.Median("OrnOutLog"), "ns");
    PrintGoalFigure("header.outlog.dropped", "ornlib::OutLog / OrnOutLog, 48 ASCII bytes",
                    Rounds.Ratio("header, ASCII", "OrnOutLog"));
    PrintRoundRatio("ornlib::OutLog / OrnOutLog, three-byte", Rounds.Ratio("header, three-byte", "OrnOutLog"));
    const double nAscii = HeapRequestsPerCall(BENCH_ASCII);
    const double nCjk = HeapRequestsPerCall(BENCH_CJK);
    PrintCount("heap requests per dropped ornlib::OutLog, ASCII", nAscii, "0", nAscii == 0);
    PrintCount("heap requests per dropped ornlib::OutLog, three-byte", nCjk, "0", nCjk == 0);
    return 0;
}
