// Lines per second through OrnOutLog of the Windows DLL into a file, side by side
// with the physical limit of a flushed line (one WriteFile per line on a handle
// opened as the log is, with append-data access; also with plain write access, and
// under a plain critical section when threads share the file), with 1, 4, 16 and
// 64 threads, with the processor time the process spends per line; one thread's
// figure of the table of goals from paired rounds, OrnOutLog and one append-data
// WriteFile per line timed back to back in each round (ORN_BENCH_ROUNDS of them, or
// BENCH_LINE_ROUNDS); last the worst wait of one call with 48 threads on one
// processor, against a plain critical section's. The DLL is loaded as a host loads it. Plain timers: Google Benchmark is not built for
// Windows here. Run in the folder that is to hold the files; prints figures only.
#include "BenchPrint.h"
#include "OptionalCriticalSection.h"
#include "OrnHost.h"
#include "PairedRounds.h"
#include "TestFiles.h"
#include "ThreadRun.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// 48 ASCII bytes; both writers store them and CR LF.
const char BENCH_LINE[] = "Benchmark line of 48 ASCII bytes, 0123456789abcd";
static_assert(sizeof(BENCH_LINE) - 1 == 48, "the line is 48 bytes");
const std::vector<int> s_vThreadCounts = {1, 4, 16, 64};
constexpr size_t BENCH_ROUND_LINES = 30000;  // lines per timing of a paired round
constexpr int BENCH_LINE_ROUNDS = 15;        // paired rounds, unless ORN_BENCH_ROUNDS says

OrnHost s_Host;
OrnHost::InitLoggerFn s_pfnInitLogger = nullptr;
OrnHost::OutLogFn s_pfnOutLog = nullptr;
OrnWString s_sLineW;                                               // BENCH_LINE as the host passes it
const std::string s_sLineCrLf = std::string(BENCH_LINE) + "\r\n";  // what WriteFile writes

HANDLE s_hFile = INVALID_HANDLE_VALUE;               // file of the WriteFile baseline
CRITICAL_SECTION s_Section;                          // its lock when threads share it, without a spin count
ornlogger::OptionalCriticalSection s_OrnLock(true);  // the logger's kind of lock, for the same file

void OpenOrnLog()
{
    s_pfnInitLogger(0, L"bench_ornlib.log");
}

void LineOrnOutLog()
{
    s_pfnOutLog(s_sLineW.c_str(), 0);
}

void OpenWriteFile()
{
    s_hFile = CreateFileW(L"bench_writefile.log", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The same file opened as the log is: append-data access alone, so that every
// write lands at the end. Under Wine each such write costs more, which shows here.
void OpenAppendFile()
{
    s_hFile = CreateFileW(L"bench_append.log", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void LineWriteFile()
{
    DWORD nDone = 0;
    WriteFile(s_hFile, s_sLineCrLf.data(), static_cast<DWORD>(s_sLineCrLf.size()), &nDone, nullptr);
}

void LineWriteFileLocked()
{
    EnterCriticalSection(&s_Section);
    LineWriteFile();
    LeaveCriticalSection(&s_Section);
}

void CloseWriteFile()
{
    CloseHandle(s_hFile);
    s_hFile = INVALID_HANDLE_VALUE;
}

// What the file itself allows: the same WriteFile under the logger's kind of lock,
// so that its scaling with threads shows what is left for the logger to lose.
void LineWriteFileOrnLock()
{
    ornlogger::CriticalSectionGuard Guard(s_OrnLock);
    LineWriteFile();
}

const std::vector<ThreadCase> s_vCases = {
    {"OrnOutLog", OpenOrnLog, LineOrnOutLog, LineOrnOutLog, nullptr},
    {"WriteFile", OpenWriteFile, LineWriteFile, LineWriteFileLocked, CloseWriteFile},
    {"WriteFileOrnLock", OpenWriteFile, LineWriteFileOrnLock, LineWriteFileOrnLock, CloseWriteFile},
    {"WriteFileAppend", OpenAppendFile, LineWriteFile, nullptr, CloseWriteFile},
};

// The paired rounds' cases: nLines lines each, into files opened before the rounds.
void RunOrnOutLog(size_t nLines)
{
    const OrnChar16* pszLine = s_sLineW.c_str();
    for (size_t n = 0; n < nLines; ++n)
        s_pfnOutLog(pszLine, 0);
}

void RunWriteFileAppend(size_t nLines)
{
    const DWORD nLine = static_cast<DWORD>(s_sLineCrLf.size());
    for (size_t n = 0; n < nLines; ++n) {
        DWORD nDone = 0;
        if (!WriteFile(s_hFile, s_sLineCrLf.data(), nLine, &nDone, nullptr) || nDone != nLine)
            abort();  // the figures would be worth nothing
    }
}

// Whether the file at pszPath holds nLines benchmark lines and nothing else.
bool CheckFile(const char* pszPath, int nLines)
{
    std::string sExpected;
    for (int i = 0; i < nLines; ++i)
        sExpected += s_sLineCrLf;
    return ReadFile(pszPath) == sExpected;
}

}  // namespace

// Arguments: repetitions (7) and seconds per run (0.3).
int main(int argc, char** argv)
{
    const int nRepetitions = argc > 1 ? atoi(argv[1]) : 7;
    const double nSeconds = argc > 2 ? atof(argv[2]) : 0.3;
    if (nRepetitions < 1 || nSeconds <= 0) {
        fprintf(stderr, "usage: %s [REPETITIONS [SECONDS]]\n", argv[0]);
        return 2;
    }
    s_Host.LoadOrExit(1);
    s_pfnInitLogger = s_Host.InitLogger();
    s_pfnOutLog = s_Host.OutLog();
    InitializeCriticalSection(&s_Section);
    s_sLineW = Widen(BENCH_LINE);

    OpenOrnLog();
    for (int i = 0; i < 3; ++i)
        LineOrnOutLog();
    if (!CheckFile("bench_ornlib.log", 3)) {
        fprintf(stderr, "OrnOutLog did not write the expected lines into bench_ornlib.log\n");
        return 1;
    }

    ThreadRunner Runner;
    Runner.Run(s_vCases, s_vThreadCounts, nRepetitions, nSeconds);

    // One thread in paired rounds: each round times both back to back, so that a
    // slow spell of the machine falls on both alike.
    OpenOrnLog();
    OpenAppendFile();
    RoundRunner Rounds;
    Rounds.Run(
        {{"OrnOutLog", BENCH_ROUND_LINES, RunOrnOutLog}, {"WriteFile, append", BENCH_ROUND_LINES, RunWriteFileAppend}},
        BenchRounds(BENCH_LINE_ROUNDS), true);
    CloseWriteFile();
    s_pfnInitLogger(0, nullptr);  // closes the benchmark's log

    printf("Logging under Wine, 32-bit DLL: a 48-byte ASCII line into a file, flushed per line;\n"
           "all threads together for %.1f s on the wall clock, medians of %d runs (lines/s); %d processors\n"
           "in the affinity mask\n",
           nSeconds, nRepetitions, ProcessorsInMask());
    for (int nThreads : s_vThreadCounts) {
        const double nOrn = Runner.Rate("OrnOutLog", nThreads);
        const double nWrite = Runner.Rate("WriteFile", nThreads);
        printf(" %d thread%s\n", nThreads, nThreads == 1 ? "" : "s");
        PrintFigure("OrnOutLog", nOrn, "lines/s");
        PrintFigure(nThreads == 1 ? "WriteFile per line, write access" : "WriteFile per line under a critical section",
                    nWrite, "lines/s");
        if (nWrite > 0 && nOrn > 0)
            PrintRatio("OrnOutLog time / that", nWrite / nOrn, nullptr, true);
        // The log's own kind of handle: append-data access, every write at the end.
        // That is the system call per line the logger is measured against; Wine
        // charges such writes more than plain ones, which the row above shows.
        const double nAppend = Runner.Rate("WriteFileAppend", nThreads);
        if (nAppend > 0 && nOrn > 0) {
            PrintFigure("WriteFile per line, append-data access", nAppend, "lines/s");
            // Time per line: the inverse of the rates.
            const double nCost = nAppend / nOrn;
            if (nThreads == 1) {
                PrintRatio("OrnOutLog time / append WriteFile time", nCost, "<= 1.10", nCost <= 1.10);
                PrintRatio("OrnOutLog time / append WriteFile time", nCost, "<= 1.05", nCost <= 1.05);
            } else {
                PrintRatio("OrnOutLog time / append WriteFile time", nCost, nullptr, true);
            }
        }
        if (nThreads > 1)
            PrintRatio("OrnOutLog: slowest thread's share of the mean", Runner.LeastShare("OrnOutLog", nThreads),
                       nullptr, true);
    }
    printf(" 1 thread, paired rounds of %u lines each (ns/line)\n", static_cast<unsigned>(BENCH_ROUND_LINES));
    PrintFigure("OrnOutLog", Rounds.Median("OrnOutLog"), "ns");
    PrintFigure("WriteFile per line, append-data access", Rounds.Median("WriteFile, append"), "ns");
    PrintGoalFigure("logging.win32.outlog.writefile", "OrnOutLog / append WriteFile",
                    Rounds.Ratio("OrnOutLog", "WriteFile, append"));
    PrintScaling(Runner, "OrnOutLog", "WriteFileOrnLock", "WriteFile", 0.75);
    printf(" processor time of the process per line (the Wine server's not counted), against 1\n"
           " thread's (WriteFile rows: under a plain critical section, under the logger's lock)\n");
    PrintCpuPerLine(Runner, "OrnOutLog", s_vThreadCounts, true);
    PrintCpuPerLine(Runner, "WriteFile", s_vThreadCounts, false);
    PrintCpuPerLine(Runner, "WriteFileOrnLock", s_vThreadCounts, false);

    // A plain critical section on one processor: each waiter sleeps at once.
    PrintWorstWait(s_vCases[0], s_vCases[1], {}, 48, 2, 2.5);
    s_pfnInitLogger(0, nullptr);
    DeleteCriticalSection(&s_Section);
    return 0;
}
