// What the logging benchmark's core (logging_bench.cpp) and its platform's side
// share: logging_posix.cpp natively (write(2), glibc's adaptive mutex, spdlog and
// Google Benchmark's runs), logging_win32.cpp for the DLL under Wine (WriteFile
// with write and with append-data access, a plain critical section). The core
// measures and prints; the platform's side names its peers and runs its own timer.
#ifndef ORN_BENCH_LOGGING_BENCH_H
#define ORN_BENCH_LOGGING_BENCH_H

#include "OrnHost.h"
#include "PairedRounds.h"
#include "ThreadRun.h"

#include <string>
#include <utility>
#include <vector>

// 48 ASCII bytes; every writer stores them and the log file's line end.
constexpr char BENCH_LINE[] = "Benchmark line of 48 ASCII bytes, 0123456789abcd";
static_assert(sizeof(BENCH_LINE) - 1 == 48, "the line is 48 bytes");

// The library as the core loaded it.
struct OrnLogging {
    OrnHost::InitLoggerFn pfnInitLogger;
    OrnHost::OutLogFn pfnOutLog;
    OrnWString sLineW;    // BENCH_LINE as the host passes it
    OrnWString sLogPath;  // the benchmark's log file

    void Open() const { pfnInitLogger(0, sLogPath.c_str()); }
    void Line() const { pfnOutLog(sLineW.c_str(), 0); }
};

// The runs on the wall clock: how many of each case, how long each.
struct WallClock {
    int nRepetitions = 7;
    double nSeconds = 0.3;
};

// A target of OrnOutLog's time over a peer's: at most nMost.
struct RatioTarget {
    const char* pszTarget;  // as printed, "<= 1.10"
    double nMost;
};

// One way of writing lines without the library, beside OrnOutLog on the wall clock,
// and the rows it gets; made as LinePeer(Case).Rows(...).Versus(...) and so on.
struct LinePeer {
    ThreadCase Case;                       // its runs, and the name of its figures
    const char* pszLabel = nullptr;        // its rate with one thread, or null for no row
    const char* pszSharedLabel = nullptr;  // with several, under its lock, or null for no row
    const char* pszVersus = nullptr;       // "OrnOutLog time / " this, a ratio; null for none
    std::vector<RatioTarget> vTargets;     // the ratio's targets with one thread
    const char* pszLock = nullptr;         // the lock whose slowest thread's share is printed, or null
    bool bWorstWait = false;               // its worst wait of one call printed beside OrnOutLog's

    explicit LinePeer(const ThreadCase& Of)
        : Case(Of)
    {}
    LinePeer& Rows(const char* pszOne, const char* pszShared)
    {
        pszLabel = pszOne;
        pszSharedLabel = pszShared;
        return *this;
    }
    LinePeer& Versus(const char* pszPeer, std::vector<RatioTarget> vOneThread = {})
    {
        pszVersus = pszPeer;
        vTargets = std::move(vOneThread);
        return *this;
    }
    LinePeer& SlowestShareOf(const char* pszLockName)
    {
        pszLock = pszLockName;
        return *this;
    }
    LinePeer& InWorstWait()
    {
        bWorstWait = true;
        return *this;
    }
};

// The length curve: lines of one script and length in UTF-8 bytes, each through
// OrnOutLog and through the platform's floors, the fastest honest ways of writing
// the same bytes (a conversion of the same UTF-16 text to UTF-8 and one system
// call per line on a file opened as the log is).
struct CurveLine {
    OrnWString sText;   // as the host passes it
    std::string sUtf8;  // its UTF-8 bytes, which every floor writes before its line end
};

// One floor of the curve: a way of converting and writing the current line.
struct CurveFloor {
    const char* pszName;            // key of its times
    void (*pfnRun)(size_t nLines);  // writes the current line nLines times
};

// The platform's side of the curve. Within each round the figure is OrnOutLog's
// time over the fastest floor's.
struct CurvePeers {
    std::vector<CurveFloor> vFloors;
    void (*pfnSetLine)(const CurveLine& Line) = nullptr;  // the line the floors write from now on
    void (*pfnReset)() = nullptr;                         // opens the floors' file anew, empty
    void (*pfnClose)() = nullptr;                         // closes it after the curve
    const char* pszIdPrefix = "";                         // of the figures: PREFIX.ascii.16 and so on
    const char* pszFloorLabel = "";                       // what the floor is, for the labels
    double nOpsScale = 1;                                 // lines per timing, against the native counts
};

// The platform's side of the benchmark.
struct LoggingPeers {
    const char* pszTitle = "";     // the program's first line: what it logs where
    std::vector<LinePeer> vPeers;  // on the wall clock; the first one system call per line,
                                   // under the platform's plain lock when threads share it
    size_t nBare = 0;              // the peer that makes the first's call under the logger's lock
    // The peer of the threads' goals: one system call per line on a file opened as
    // the log is, under the platform's plain lock, without pause and in bursts.
    size_t nThreadPeer = 0;
    const char* pszThreadPeerLabel = "";   // what it is, for the headings
    const char* pszThreadGoalPrefix = "";  // its figures' ids begin so in the table of goals
    const char* pszCall = "";              // that system call, for the scaling's labels
    const char* pszPlainLock = "";         // the plain lock, for the processor time's heading
    double nFourOfOne = 0;                 // the scaling target: 4 threads at least this times 1's rate
    const char* pszCpuNote = "";           // what the processor time leaves out, or ""
    // The paired rounds' peer: one system call per line on a file opened as the log
    // is, opened and closed around all rounds.
    RoundCase Round = {};
    void (*pfnRoundOpen)() = nullptr;
    void (*pfnRoundClose)() = nullptr;
    const char* pszRoundLabel = "";  // its time per line
    const char* pszGoalId = "";      // the figure in the table of goals
    const char* pszGoalLabel = "";
    // The platform's own timer, given the command line: natively Google Benchmark's
    // runs and their figures, on Windows only the wall clock's settings. False when
    // the command line was not understood.
    bool (*pfnOwnTimer)(int argc, char** argv, WallClock& Clock) = nullptr;
    CurvePeers Curve;  // the length curve's floors
};

// The platform's side for the library that Orn holds, which outlives it.
LoggingPeers MakeLoggingPeers(const OrnLogging& Orn);

#endif  // ORN_BENCH_LOGGING_BENCH_H
