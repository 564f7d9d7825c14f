// Lines per second through OrnOutLog into a file, side by side with the physical
// limit of a flushed line (one write(2) per line, under a mutex when threads share
// the file) and with spdlog's flushed file sink, with 1, 4 and 16 threads; on the
// wall clock also with 64, with the processor time the process spends per line,
// and beside the logger's lock the standard ones (std::mutex, glibc's adaptive
// mutex) under the same write(2). One thread's figure of the table of goals comes
// from paired rounds: OrnOutLog and one write(2) per line on an O_APPEND file, timed
// back to back in each round (ORN_BENCH_ROUNDS of them, or BENCH_LINE_ROUNDS). Last,
// the worst wait of one call with 48 threads on one processor, against a plain
// mutex's. The library is loaded as a host loads it.
#include "AllocCounter.h"
#include "BenchReport.h"
#include "OptionalCriticalSection.h"
#include "OrnHost.h"
#include "PairedRounds.h"
#include "TestFiles.h"
#include "ThreadRun.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// 48 ASCII bytes; every logger writes them and one line feed.
const char BENCH_LINE[] = "Benchmark line of 48 ASCII bytes, 0123456789abcd";
static_assert(sizeof(BENCH_LINE) - 1 == 48, "the line is 48 bytes");
constexpr size_t BENCH_ROUND_LINES = 100000;  // lines per timing of a paired round
constexpr int BENCH_LINE_ROUNDS = 15;         // paired rounds, unless ORN_BENCH_ROUNDS says

OrnHost s_Host;
OrnHost::InitLoggerFn s_pfnInitLogger = nullptr;
OrnHost::OutLogFn s_pfnOutLog = nullptr;
OrnWString s_sLineW;  // BENCH_LINE as the host passes it
std::string s_sDir;   // folder of the benchmark files

int s_nFd = -1;                                      // file of the write(2) baseline
std::mutex s_Mutex;                                  // its lock
ornlogger::OptionalCriticalSection s_OrnLock(true);  // the logger's kind of lock, for the same file
std::shared_ptr<spdlog::logger> s_pSpdlog;

// glibc's adaptive mutex (it spins a little before it sleeps) with what fork
// handling and recursion need of a lock: its owner and a count of entries.
class AdaptiveLock {
public:
    AdaptiveLock()
    {
        pthread_mutexattr_t Attr;
        pthread_mutexattr_init(&Attr);
        pthread_mutexattr_settype(&Attr, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&m_Mutex, &Attr);
        pthread_mutexattr_destroy(&Attr);
    }

    void Enter()
    {
        const pthread_t Self = pthread_self();
        if (pthread_equal(m_Owner.load(std::memory_order_relaxed), Self)) {
            ++m_nRecursion;
            return;
        }
        pthread_mutex_lock(&m_Mutex);
        m_Owner.store(Self, std::memory_order_relaxed);
        m_nRecursion = 1;
    }

    void Leave()
    {
        if (--m_nRecursion != 0)
            return;
        m_Owner.store(pthread_t(), std::memory_order_relaxed);
        pthread_mutex_unlock(&m_Mutex);
    }

private:
    pthread_mutex_t m_Mutex;         // the lock
    std::atomic<pthread_t> m_Owner;  // the owning thread, or none
    unsigned m_nRecursion = 0;       // the owner's entries not yet left
};
AdaptiveLock s_AdaptiveLock;  // the write(2) baseline's lock, as a standard one

std::string FilePath(const char* pszName)
{
    return s_sDir + "/" + pszName;
}

void OpenOrnLog()
{
    s_pfnInitLogger(0, Widen(FilePath("bench_ornlib.log")).c_str());
}

void InitOrnLog(const benchmark::State&)
{
    OpenOrnLog();
}

void OpenWriteFile(const benchmark::State&)
{
    s_nFd = open(FilePath("bench_write.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// The same file opened as the log is, every write going to its end.
void OpenAppendFilePlain()
{
    s_nFd = open(FilePath("bench_append.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
}

void OpenAppendFile(const benchmark::State&)
{
    OpenAppendFilePlain();
}

void CloseWriteFile(const benchmark::State&)
{
    close(s_nFd);
    s_nFd = -1;
}

void OpenSpdlog(const benchmark::State&)
{
    auto pSink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(FilePath("bench_spdlog.log"), true);
    s_pSpdlog = std::make_shared<spdlog::logger>("bench", pSink);
    s_pSpdlog->set_pattern("%v");
    s_pSpdlog->flush_on(spdlog::level::trace);
}

void CloseSpdlog(const benchmark::State&)
{
    s_pSpdlog.reset();
}

// Lines for the wall-clock runs, which take no Google Benchmark state.
void OpenWriteFilePlain()
{
    s_nFd = open(FilePath("bench_write.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

void CloseWriteFilePlain()
{
    close(s_nFd);
    s_nFd = -1;
}

void LineOrnOutLog()
{
    s_pfnOutLog(s_sLineW.c_str(), 0);
}

void LineWrite()
{
    static const std::string sLine = std::string(BENCH_LINE) + "\n";
    if (write(s_nFd, sLine.data(), sLine.size()) != static_cast<ssize_t>(sLine.size()))
        abort();  // the figures would be worth nothing
}

void LineWriteMutex()
{
    std::lock_guard<std::mutex> Guard(s_Mutex);
    LineWrite();
}

// What the file itself allows: the same write(2) under the logger's kind of lock,
// so that its scaling with threads shows what is left for the logger to lose.
void LineWriteOrnLock()
{
    ornlogger::CriticalSectionGuard Guard(s_OrnLock);
    LineWrite();
}

// The same under glibc's adaptive mutex.
void LineWriteAdaptive()
{
    s_AdaptiveLock.Enter();
    LineWrite();
    s_AdaptiveLock.Leave();
}

const std::vector<ThreadCase> s_vWallClockCases = {
    {"OrnOutLog", OpenOrnLog, LineOrnOutLog, LineOrnOutLog, nullptr},
    {"write(2)", OpenWriteFilePlain, LineWrite, LineWriteMutex, CloseWriteFilePlain},
    {"write(2) under the logger's lock", OpenWriteFilePlain, LineWriteOrnLock, LineWriteOrnLock, CloseWriteFilePlain},
    {"write(2) under the adaptive mutex", OpenWriteFilePlain, LineWriteAdaptive, LineWriteAdaptive,
     CloseWriteFilePlain},
};
const std::vector<int> s_vWallClockThreads = {1, 4, 16, 64};

// Heap requests of this thread per iteration, averaged over the threads.
class AllocsPerOp {
public:
    AllocsPerOp()
        : m_nStart(ThreadAllocCount())
    {}

    void Report(benchmark::State& State) const
    {
        const double nAllocs = static_cast<double>(ThreadAllocCount() - m_nStart);
        State.counters["allocs_per_op"] =
            benchmark::Counter(State.iterations() ? nAllocs / static_cast<double>(State.iterations()) : 0,
                               benchmark::Counter::kAvgThreads);
    }

private:
    uint64_t m_nStart;  // count before the loop
};

void BM_OrnOutLog(benchmark::State& State)
{
    const OrnChar16* pszLine = s_sLineW.c_str();
    AllocsPerOp Allocs;
    for (auto _ : State)
        s_pfnOutLog(pszLine, 0);
    Allocs.Report(State);
    State.SetItemsProcessed(State.iterations());
}

void BM_Write(benchmark::State& State)
{
    std::string sLine = std::string(BENCH_LINE) + "\n";
    for (auto _ : State) {
        if (write(s_nFd, sLine.data(), sLine.size()) != static_cast<ssize_t>(sLine.size()))
            State.SkipWithError("write failed");
    }
    State.SetItemsProcessed(State.iterations());
}

void BM_WriteMutex(benchmark::State& State)
{
    std::string sLine = std::string(BENCH_LINE) + "\n";
    AllocsPerOp Allocs;
    for (auto _ : State) {
        std::lock_guard<std::mutex> Guard(s_Mutex);
        if (write(s_nFd, sLine.data(), sLine.size()) != static_cast<ssize_t>(sLine.size()))
            State.SkipWithError("write failed");
    }
    Allocs.Report(State);
    State.SetItemsProcessed(State.iterations());
}

void BM_Spdlog(benchmark::State& State)
{
    const spdlog::string_view_t svLine(BENCH_LINE, sizeof(BENCH_LINE) - 1);
    spdlog::logger& Logger = *s_pSpdlog;
    AllocsPerOp Allocs;
    for (auto _ : State)
        Logger.log(spdlog::level::info, svLine);
    Allocs.Report(State);
    State.SetItemsProcessed(State.iterations());
}

BENCHMARK(BM_OrnOutLog)->Setup(InitOrnLog)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_Write)->Setup(OpenWriteFile)->Teardown(CloseWriteFile)->Threads(1)->UseRealTime();
BENCHMARK(BM_Write)->Name("BM_WriteAppend")->Setup(OpenAppendFile)->Teardown(CloseWriteFile)->Threads(1)->UseRealTime();
BENCHMARK(BM_WriteMutex)
    ->Setup(OpenWriteFile)
    ->Teardown(CloseWriteFile)
    ->Threads(1)
    ->Threads(4)
    ->Threads(16)
    ->UseRealTime();
BENCHMARK(BM_Spdlog)->Setup(OpenSpdlog)->Teardown(CloseSpdlog)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

// The paired rounds' cases: nLines lines each, into files opened before the rounds.
void RunOrnOutLog(size_t nLines)
{
    const OrnChar16* pszLine = s_sLineW.c_str();
    for (size_t n = 0; n < nLines; ++n)
        s_pfnOutLog(pszLine, 0);
}

void RunWriteAppend(size_t nLines)
{
    const std::string sLine = std::string(BENCH_LINE) + "\n";
    for (size_t n = 0; n < nLines; ++n) {
        if (write(s_nFd, sLine.data(), sLine.size()) != static_cast<ssize_t>(sLine.size()))
            abort();  // the figures would be worth nothing
    }
}

// The figures are worth nothing unless the lines really reach the file.
bool CheckLogFile()
{
    OpenOrnLog();
    for (int i = 0; i < 3; ++i)
        s_pfnOutLog(s_sLineW.c_str(), 0);
    const std::string sExpected = std::string(BENCH_LINE) + "\n" + BENCH_LINE + "\n" + BENCH_LINE + "\n";
    return ReadFile(FilePath("bench_ornlib.log")) == sExpected;
}

// Heap requests of one OrnOutLog call with an ASCII text of nUnits units.
uint64_t AllocsOfLine(int nUnits)
{
    const OrnWString sText(static_cast<size_t>(nUnits), u'x');
    s_pfnOutLog(sText.c_str(), 0);  // warm: the first line may set up the stream
    const uint64_t nStart = ThreadAllocCount();
    s_pfnOutLog(sText.c_str(), 0);
    return ThreadAllocCount() - nStart;
}

}  // namespace

int main(int argc, char** argv)
{
    s_Host.LoadOrExit(1);
    s_pfnInitLogger = s_Host.InitLogger();
    s_pfnOutLog = s_Host.OutLog();
    s_sDir = BenchDir();
    s_sLineW = Widen(BENCH_LINE);
    if (!CheckLogFile()) {
        fprintf(stderr, "OrnOutLog did not write the expected lines into %s\n", FilePath("bench_ornlib.log").c_str());
        return 1;
    }

    MedianReporter Reporter;
    if (!RunBenchmarks(argc, argv, Reporter))
        return 1;

    printf("\nLogging: a 48-byte ASCII line into a file, flushed per line; medians (lines/s)\n"
           "Google Benchmark: each thread writes a fixed count of lines, the rate is over the\n"
           "threads' average time (a lock that lets some threads finish early looks faster)\n");
    double nMaxAllocs = 0;
    for (int nThreads : {1, 4, 16}) {
        const double nOrn = Reporter.Median("BM_OrnOutLog", nThreads, "items_per_second");
        const double nWrite =
            Reporter.Median(nThreads == 1 ? "BM_Write" : "BM_WriteMutex", nThreads, "items_per_second");
        const double nSpd = Reporter.Median("BM_Spdlog", nThreads, "items_per_second");
        if (nOrn == 0)
            continue;
        printf(" %d thread%s\n", nThreads, nThreads == 1 ? "" : "s");
        PrintFigure("OrnOutLog", nOrn, "lines/s");
        if (nWrite > 0) {
            PrintFigure(nThreads == 1 ? "write(2) per line" : "write(2) per line under a std::mutex", nWrite,
                        "lines/s");
            // Time per line against one system call per line: the inverse of the rates.
            if (nThreads == 1)
                PrintRatio("OrnOutLog time / write(2) time", nWrite / nOrn, "<= 1.05", nWrite / nOrn <= 1.05);
            else
                PrintRatio("OrnOutLog time / write(2) time", nWrite / nOrn, nullptr, true);
        }
        const double nAppend = nThreads == 1 ? Reporter.Median("BM_WriteAppend", 1, "items_per_second") : 0;
        if (nAppend > 0) {
            PrintFigure("write(2) per line, O_APPEND", nAppend, "lines/s");
            PrintRatio("OrnOutLog time / that", nAppend / nOrn, nullptr, true);
        }
        if (nSpd > 0) {
            PrintFigure("spdlog basic_file_sink_mt, flush_on(trace)", nSpd, "lines/s");
            PrintRatio("OrnOutLog time / spdlog time", nSpd / nOrn, nullptr, true);
        }
        const double nAllocs = Reporter.Median("BM_OrnOutLog", nThreads, "allocs_per_op");
        nMaxAllocs = nAllocs > nMaxAllocs ? nAllocs : nMaxAllocs;
    }
    PrintCount("heap requests per 48-unit OrnOutLog line", nMaxAllocs, "0", nMaxAllocs == 0);

    // One thread in paired rounds: each round times both back to back, so that a
    // slow spell of the machine falls on both alike.
    OpenOrnLog();
    OpenAppendFilePlain();
    RoundRunner Rounds;
    const int nRounds = BenchRounds(BENCH_LINE_ROUNDS);
    Rounds.Run(
        {{"OrnOutLog", BENCH_ROUND_LINES, RunOrnOutLog}, {"write(2), O_APPEND", BENCH_ROUND_LINES, RunWriteAppend}},
        nRounds, true);
    CloseWriteFilePlain();
    printf(" 1 thread, paired rounds of %zu lines each (ns/line)\n", BENCH_ROUND_LINES);
    PrintFigure("OrnOutLog", Rounds.Median("OrnOutLog"), "ns");
    PrintFigure("write(2) per line, O_APPEND", Rounds.Median("write(2), O_APPEND"), "ns");
    PrintGoalFigure("logging.outlog.write", "OrnOutLog / write(2), O_APPEND",
                    Rounds.Ratio("OrnOutLog", "write(2), O_APPEND"));
    printf(" heap requests of one OrnOutLog line by text length (ASCII units):\n");
    OpenOrnLog();
    for (int nUnits : {0, 1, 48, 63, 64, 200})
        printf("  %3d units: %llu\n", nUnits, static_cast<unsigned long long>(AllocsOfLine(nUnits)));

    // The threads' targets on the wall clock, where an uneven lock gains nothing.
    const int BENCH_REPETITIONS = 7;
    const double nSeconds = 0.3;
    ThreadRunner Runner;
    Runner.Run(s_vWallClockCases, s_vWallClockThreads, BENCH_REPETITIONS, nSeconds);
    printf("All threads together for %.1f s on the wall clock, medians of %d runs (lines/s); %d processors in\n"
           "the affinity mask\n",
           nSeconds, BENCH_REPETITIONS, ProcessorsInMask());
    for (int nThreads : s_vWallClockThreads) {
        printf(" %d thread%s\n", nThreads, nThreads == 1 ? "" : "s");
        const double nOrn = Runner.Rate("OrnOutLog", nThreads);
        const double nWrite = Runner.Rate("write(2)", nThreads);
        PrintFigure("OrnOutLog", nOrn, "lines/s");
        PrintFigure(nThreads == 1 ? "write(2) per line" : "write(2) per line under a std::mutex", nWrite, "lines/s");
        if (nOrn > 0 && nWrite > 0)
            PrintRatio("OrnOutLog time / write(2) time", nWrite / nOrn, nullptr, true);
        if (nThreads > 1) {
            PrintRatio("OrnOutLog: slowest thread's share of the mean", Runner.LeastShare("OrnOutLog", nThreads),
                       nullptr, true);
            PrintRatio("std::mutex: slowest thread's share of the mean", Runner.LeastShare("write(2)", nThreads),
                       nullptr, true);
        }
        const double nAdaptive = Runner.Rate("write(2) under the adaptive mutex", nThreads);
        if (nThreads > 1 && nAdaptive > 0)
            PrintFigure("write(2) per line under the adaptive mutex", nAdaptive, "lines/s");
    }
    PrintScaling(Runner, "OrnOutLog", "write(2) under the logger's lock", "write(2)", 0.85);
    printf(" processor time of the process per line, against 1 thread's (write(2) rows: under\n"
           " std::mutex, the logger's lock, the adaptive mutex)\n");
    PrintCpuPerLine(Runner, "OrnOutLog", s_vWallClockThreads, true);
    for (size_t n = 1; n < s_vWallClockCases.size(); ++n)
        PrintCpuPerLine(Runner, s_vWallClockCases[n].pszName, s_vWallClockThreads, false);

    // A plain mutex on one processor: each waiter sleeps at once and is woken in turn.
    PrintWorstWait(s_vWallClockCases[0], s_vWallClockCases[1], {&s_vWallClockCases[3]}, 48, 2, 2.5);
    return 0;
}
