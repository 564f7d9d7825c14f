// Lines per second through OrnOutLog into a file, side by side with the physical
// limit of a flushed line, one system call per line (under a plain lock when threads
// share the file), and the platform's other peers (LoggingBench.h). First the
// platform's own timer; then one thread's figure of the table of goals from paired
// rounds, OrnOutLog and one system call per line on a file opened as the log is,
// timed back to back in each round (ORN_BENCH_ROUNDS of them, or BENCH_LINE_ROUNDS);
// then all threads together on the wall clock with 1, 2, 4, 16 and 64 threads, with
// the processor time the process spends per line; then the worst wait of one call
// with 48 threads on one processor, against a plain lock's; then the threads' figures
// of the table of goals, without pause and in bursts; last the length curve, lines
// of ASCII and of mixed scripts from 16 B to 64 KiB in paired rounds against the
// platform's floors (the fastest conversion of the line plus its one system call).
// The library is loaded as a host loads it; prints figures only.
#include "LoggingBench.h"

#include "BenchPrint.h"
#include "BenchTimer.h"
#include "OrnHost.h"
#include "PairedRounds.h"
#include "TestFiles.h"
#include "ThreadRun.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int BENCH_LINE_ROUNDS = 15;  // paired rounds, unless ORN_BENCH_ROUNDS says
const std::vector<int> s_vThreadCounts = {1, 2, 4, 16, 64};

// The length curve's lines, in UTF-8 bytes without the line end.
const std::vector<size_t> s_vCurveBytes = {16, 48, 128, 256, 1024, 4096, 16384, 65536};
// The mixed lines repeat this: Latin-1 and CJK among ASCII, 34 bytes in 19 units,
// so that a line of 200 bytes has 112 units.
constexpr char CURVE_MIXED[] = "Gr\xc3\xbc\xc3\x9f"
                               "e \xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd caf\xc3\xa9 "
                               "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e ";

OrnHost s_Host;
OrnLogging s_Orn;

void OpenOrnLog()
{
    s_Orn.Open();
}

void LineOrnOutLog()
{
    s_Orn.Line();
}

const ThreadCase s_OrnCase = {"OrnOutLog", OpenOrnLog, LineOrnOutLog, LineOrnOutLog, nullptr};

void RunOrnOutLog(size_t nLines)
{
    const OrnChar16* pszLine = s_Orn.sLineW.c_str();
    for (size_t n = 0; n < nLines; ++n)
        s_Orn.pfnOutLog(pszLine, 0);
}

// The figures are worth nothing unless the lines really reach the file.
bool CheckLogFile(const std::string& sPath)
{
    OpenOrnLog();
    for (int i = 0; i < 3; ++i)
        LineOrnOutLog();
    const std::string sLine = BENCH_LINE + TEST_EOL;
    return ReadFile(sPath) == sLine + sLine + sLine;
}

// ---- the length curve ------------------------------------------------------------

const CurveLine* s_pCurveLine = nullptr;  // the line that the curve's OrnOutLog case writes

void RunCurveOrnOutLog(size_t nLines)
{
    const OrnChar16* pszLine = s_pCurveLine->sText.c_str();
    for (size_t n = 0; n < nLines; ++n)
        s_Orn.pfnOutLog(pszLine, 0);
}

// Bytes in the UTF-8 character that starts with cLead.
size_t Utf8CharBytes(unsigned char cLead)
{
    return cLead < 0x80 ? 1 : cLead < 0xE0 ? 2 : cLead < 0xF0 ? 3 : 4;
}

// A line of exactly nBytes UTF-8 bytes: ASCII from BENCH_LINE, or the characters of
// CURVE_MIXED, repeated as far as whole characters fit, then ASCII to the length.
CurveLine MakeCurveLine(bool bMixed, size_t nBytes)
{
    const std::string sCycle = bMixed ? CURVE_MIXED : BENCH_LINE;
    CurveLine Line;
    for (size_t i = 0; Line.sUtf8.size() < nBytes;) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(sCycle.data()) + i;
        const size_t nChar = Utf8CharBytes(*p);
        if (Line.sUtf8.size() + nChar > nBytes) {
            Line.sText.append(nBytes - Line.sUtf8.size(), 'x');
            Line.sUtf8.append(nBytes - Line.sUtf8.size(), 'x');
            break;
        }
        Line.sUtf8.append(sCycle, i, nChar);
        // The cycle holds characters of the basic plane only: one unit each.
        uint32_t nCp = nChar == 1 ? p[0] : nChar == 2 ? p[0] & 0x1Fu : p[0] & 0x0Fu;
        for (size_t k = 1; k < nChar; ++k)
            nCp = (nCp << 6) | (p[k] & 0x3Fu);
        Line.sText.push_back(static_cast<OrnChar16>(nCp));
        i = (i + nChar) % sCycle.size();
    }
    return Line;
}

// Lines per timing: about 2 MB of them, at least 200.
size_t CurveLines(size_t nBytes, double nScale)
{
    const double nLines = 2e6 / static_cast<double>(nBytes + 100) * nScale;
    return nLines < 200 ? 200 : static_cast<size_t>(nLines);
}

// The curve's figures; false when OrnOutLog wrote some line otherwise than the
// floors do.
bool RunCurve(const CurvePeers& Curve, const std::string& sLogPath)
{
    printf("Length curve: one thread, paired rounds; each line's time (ns/line), then OrnOutLog's over the\n"
           "fastest of %s within each round\n",
           Curve.pszFloorLabel);
    for (const bool bMixed : {false, true}) {
        const char* pszKind = bMixed ? "mixed" : "ascii";
        for (const size_t nBytes : s_vCurveBytes) {
            const CurveLine Line = MakeCurveLine(bMixed, nBytes);
            s_pCurveLine = &Line;
            Curve.pfnSetLine(Line);
            OpenOrnLog();
            RunCurveOrnOutLog(1);
            if (ReadFile(sLogPath) != Line.sUtf8 + TEST_EOL) {
                fprintf(stderr, "OrnOutLog did not write the %s line of %u bytes\n", pszKind,
                        static_cast<unsigned>(nBytes));
                return false;
            }
            const size_t nLines = CurveLines(nBytes, Curve.nOpsScale);
            std::vector<RoundCase> vCases = {{"OrnOutLog", nLines, RunCurveOrnOutLog, OpenOrnLog}};
            std::vector<std::string> vFloors;
            for (const CurveFloor& Floor : Curve.vFloors) {
                vCases.push_back({Floor.pszName, nLines, Floor.pfnRun, Curve.pfnReset});
                vFloors.push_back(Floor.pszName);
            }
            RoundRunner Rounds;
            Rounds.Run(vCases, BenchRounds(BENCH_LINE_ROUNDS), true);
            printf(" %s, %u B (%u units)\n", bMixed ? "Latin-1 and CJK among ASCII" : "ASCII",
                   static_cast<unsigned>(nBytes), static_cast<unsigned>(Line.sText.size()));
            for (const RoundCase& Case : vCases)
                PrintFigure(Case.pszName, Rounds.Median(Case.pszName), "ns");
            const std::string sId = std::string(Curve.pszIdPrefix) + "." + pszKind + "." + std::to_string(nBytes);
            PrintGoalFigure(sId.c_str(), "OrnOutLog / the fastest floor", Rounds.RatioToFastest("OrnOutLog", vFloors));
        }
    }
    Curve.pfnClose();
    return true;
}

void PrintPairedRounds(const LoggingPeers& Peers, const RoundRunner& Rounds)
{
    printf(" 1 thread, paired rounds of %u lines each (ns/line)\n", static_cast<unsigned>(Peers.Round.nOps));
    PrintFigure("OrnOutLog", Rounds.Median("OrnOutLog"), "ns");
    PrintFigure(Peers.pszRoundLabel, Rounds.Median(Peers.Round.pszName), "ns");
    PrintGoalFigure(Peers.pszGoalId, Peers.pszGoalLabel, Rounds.Ratio("OrnOutLog", Peers.Round.pszName));
}

void PrintWallClock(const LoggingPeers& Peers, const ThreadRunner& Runner, const WallClock& Clock)
{
    printf("All threads together for %.1f s on the wall clock, medians of %d runs (lines/s); %d processors in\n"
           "the affinity mask\n",
           Clock.nSeconds, Clock.nRepetitions, ProcessorsInMask());
    for (int nThreads : s_vThreadCounts) {
        printf(" %d thread%s\n", nThreads, nThreads == 1 ? "" : "s");
        const double nOrn = Runner.Rate("OrnOutLog", nThreads);
        PrintFigure("OrnOutLog", nOrn, "lines/s");
        for (const LinePeer& Peer : Peers.vPeers) {
            const char* pszLabel = nThreads == 1 ? Peer.pszLabel : Peer.pszSharedLabel;
            const double nPeer = Runner.Rate(Peer.Case.pszName, nThreads);
            if (!pszLabel || nPeer <= 0)
                continue;
            PrintFigure(pszLabel, nPeer, "lines/s");
            if (!Peer.pszVersus || nOrn <= 0)
                continue;
            // Time per line: the inverse of the rates.
            const double nCost = nPeer / nOrn;
            const std::string sVersus = std::string("OrnOutLog time / ") + Peer.pszVersus;
            if (nThreads == 1 && !Peer.vTargets.empty()) {
                for (const RatioTarget& Target : Peer.vTargets)
                    PrintRatio(sVersus.c_str(), nCost, Target.pszTarget, nCost <= Target.nMost);
            } else {
                PrintRatio(sVersus.c_str(), nCost, nullptr, true);
            }
        }
        if (nThreads == 1)
            continue;
        PrintRatio("OrnOutLog: slowest thread's share of the mean", Runner.LeastShare("OrnOutLog", nThreads), nullptr,
                   true);
        for (const LinePeer& Peer : Peers.vPeers)
            if (Peer.pszLock)
                PrintRatio((std::string(Peer.pszLock) + ": slowest thread's share of the mean").c_str(),
                           Runner.LeastShare(Peer.Case.pszName, nThreads), nullptr, true);
    }
}

// The threads' figures of the table of goals, without pause and in bursts: the
// spread of one call's time against the peer's (the runs of a repetition paired),
// the slowest thread's share, and, without pause, the rate and the processor time
// per line against OrnOutLog's with one thread. Ids PREFIX.LOAD.THREADS.FIGURE.
void PrintThreadGoals(const LoggingPeers& Peers, const ThreadRunner& Runner, const WallClock& Clock)
{
    const std::string sPeer = Peers.vPeers[Peers.nThreadPeer].Case.pszName;
    printf("Threads without pause and in bursts (%d lines, then a pause of %d ms), %d runs of %.1f s each,\n"
           "against %s%s\n",
           BURST_LINES, BURST_PAUSE_MS, Clock.nRepetitions, Clock.nSeconds, Peers.pszThreadPeerLabel, Peers.pszCpuNote);
    const struct {
        ThreadRunner::Figure nFigure;
        const char* pszId;
        const char* pszLabel;
    } aSpread[] = {
        {ThreadRunner::FIG_P50, "p50", "median call"},
        {ThreadRunner::FIG_P99, "p99", "99th percentile of one call"},
        {ThreadRunner::FIG_P999, "p999", "99.9th percentile of one call"},
        {ThreadRunner::FIG_WORST, "worst", "worst call"},
    };
    for (ThreadLoad nLoad : {LOAD_CONTINUOUS, LOAD_BURSTY}) {
        const char* pszLoad = nLoad == LOAD_CONTINUOUS ? "continuous" : "bursty";
        for (int nThreads : s_vThreadCounts) {
            printf(" %s, %d thread%s (us, medians of the runs)\n", pszLoad, nThreads, nThreads == 1 ? "" : "s");
            const std::string sId =
                std::string(Peers.pszThreadGoalPrefix) + "." + pszLoad + "." + std::to_string(nThreads) + ".";
            for (const auto& Spread : aSpread) {
                PrintFigure((std::string("OrnOutLog, ") + Spread.pszLabel).c_str(),
                            Runner.Median("OrnOutLog", nThreads, nLoad, Spread.nFigure) / 1e3, "us");
                PrintFigure((std::string("peer, ") + Spread.pszLabel).c_str(),
                            Runner.Median(sPeer, nThreads, nLoad, Spread.nFigure) / 1e3, "us");
            }
            for (const auto& Spread : aSpread)
                PrintGoalFigure((sId + Spread.pszId).c_str(),
                                (std::string("OrnOutLog / peer, ") + Spread.pszLabel).c_str(),
                                Runner.Paired("OrnOutLog", nThreads, nLoad, sPeer, nThreads, nLoad, Spread.nFigure));
            PrintFigure("OrnOutLog, processor time per line",
                        Runner.Median("OrnOutLog", nThreads, nLoad, ThreadRunner::FIG_CPU), "ns");
            PrintFigure("peer, processor time per line", Runner.Median(sPeer, nThreads, nLoad, ThreadRunner::FIG_CPU),
                        "ns");
            if (nThreads == 1)
                continue;
            PrintRatio("peer: slowest thread's share of the mean",
                       Runner.Median(sPeer, nThreads, nLoad, ThreadRunner::FIG_LEAST), nullptr, true);
            PrintGoalFigure((sId + "fair").c_str(), "OrnOutLog: slowest thread's share of the mean",
                            Runner.Each("OrnOutLog", nThreads, nLoad, ThreadRunner::FIG_LEAST));
            PrintGoalFigure((sId + "cpu").c_str(), "OrnOutLog: processor time per line / 1 thread's",
                            Runner.Paired("OrnOutLog", nThreads, nLoad, "OrnOutLog", 1, nLoad, ThreadRunner::FIG_CPU));
            if (nLoad == LOAD_CONTINUOUS)
                PrintGoalFigure(
                    (sId + "rate").c_str(), "OrnOutLog: lines per second / 1 thread's",
                    Runner.Paired("OrnOutLog", nThreads, nLoad, "OrnOutLog", 1, nLoad, ThreadRunner::FIG_RATE));
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    s_Host.LoadOrExit(1);
    const std::string sLogPath = BenchDir() + "/bench_ornlib.log";
    s_Orn = OrnLogging{s_Host.InitLogger(), s_Host.OutLog(), Widen(BENCH_LINE), Widen(sLogPath)};
    const LoggingPeers Peers = MakeLoggingPeers(s_Orn);
    if (!CheckLogFile(sLogPath)) {
        fprintf(stderr, "OrnOutLog did not write the expected lines into %s\n", sLogPath.c_str());
        return 1;
    }

    // ORN_BENCH_CURVE_ONLY=1: the length curve alone, while working on long lines.
    const char* pszCurveOnly = std::getenv("ORN_BENCH_CURVE_ONLY");
    if (pszCurveOnly && *pszCurveOnly == '1')
        return RunCurve(Peers.Curve, sLogPath) ? 0 : 1;

    printf("%s: a 48-byte ASCII line into a file, flushed per line\n", Peers.pszTitle);
    WallClock Clock;
    if (!Peers.pfnOwnTimer(argc, argv, Clock))
        return 2;

    // One thread in paired rounds: each round times both back to back, so that a
    // slow spell of the machine falls on both alike.
    OpenOrnLog();
    Peers.pfnRoundOpen();
    RoundRunner Rounds;
    Rounds.Run({{"OrnOutLog", Peers.Round.nOps, RunOrnOutLog}, Peers.Round}, BenchRounds(BENCH_LINE_ROUNDS), true);
    Peers.pfnRoundClose();
    PrintPairedRounds(Peers, Rounds);

    // The threads' targets on the wall clock, where an uneven lock gains nothing.
    std::vector<ThreadCase> vCases = {s_OrnCase};
    for (const LinePeer& Peer : Peers.vPeers)
        vCases.push_back(Peer.Case);
    std::vector<ThreadPlan> vPlans;
    for (const ThreadCase& Case : vCases)
        for (int nThreads : s_vThreadCounts)
            if (nThreads == 1 || Case.pfnLineShared)
                vPlans.push_back({&Case, nThreads, LOAD_CONTINUOUS});
    for (const ThreadCase* pCase : {&vCases[0], &vCases[1 + Peers.nThreadPeer]})
        for (int nThreads : s_vThreadCounts)
            vPlans.push_back({pCase, nThreads, LOAD_BURSTY});
    ThreadRunner Runner;
    Runner.Run(vPlans, Clock.nRepetitions, Clock.nSeconds);
    PrintWallClock(Peers, Runner, Clock);
    PrintScaling(Runner, "OrnOutLog", Peers.vPeers[Peers.nBare].Case.pszName, Peers.pszCall, Peers.nFourOfOne);
    printf(" processor time of the process per line%s, against 1 thread's\n (the %s rows: under %s)\n",
           Peers.pszCpuNote, Peers.vPeers[0].Case.pszName, Peers.pszPlainLock);
    PrintCpuPerLine(Runner, "OrnOutLog", s_vThreadCounts, true);
    for (const LinePeer& Peer : Peers.vPeers)
        PrintCpuPerLine(Runner, Peer.Case.pszName, s_vThreadCounts, false);

    // A plain lock on one processor: each waiter sleeps at once and is woken in turn.
    std::vector<const ThreadCase*> vOthers;
    for (const LinePeer& Peer : Peers.vPeers)
        if (Peer.bWorstWait)
            vOthers.push_back(&Peer.Case);
    PrintWorstWait(s_OrnCase, Peers.vPeers[0].Case, vOthers, 48, 2, 2.5);
    PrintThreadGoals(Peers, Runner, Clock);

    if (!RunCurve(Peers.Curve, sLogPath))
        return 1;
    s_Orn.pfnInitLogger(0, nullptr);
    return 0;
}
