// The native side of the logging benchmark (LoggingBench.h): one write(2) per line
// on a plain and on an O_APPEND file, under std::mutex, under the logger's kind of
// lock and under glibc's adaptive mutex when threads share the file, and spdlog's
// flushed file sink; and the native timer, Google Benchmark, with 1, 4 and 16
// threads, and the heap requests of a line; the length curve's floors, write(2)
// after an SSE2 loop or after ICU's u_strToUTF8.
#include "AllocCounter.h"
#include "BenchPrint.h"
#include "BenchReport.h"
#include "BenchTimer.h"
#include "LoggingBench.h"
#include "OptionalCriticalSection.h"

#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <unicode/ustring.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr size_t BENCH_ROUND_LINES = 100000;  // lines per timing of a paired round

const OrnLogging* s_pOrn = nullptr;
const std::string s_sLine = std::string(BENCH_LINE) + "\n";  // what write(2) writes

int s_nFd = -1;                                      // file of the write(2) peers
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
AdaptiveLock s_AdaptiveLock;  // the write(2) peer's lock, as a standard one

std::string FilePath(const char* pszName)
{
    return BenchDir() + "/" + pszName;
}

void OpenWriteFile()
{
    s_nFd = open(FilePath("bench_write.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// The same file opened as the log is, every write going to its end.
void OpenAppendFile()
{
    s_nFd = open(FilePath("bench_append.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
}

void CloseWriteFile()
{
    close(s_nFd);
    s_nFd = -1;
}

void LineWrite()
{
    if (write(s_nFd, s_sLine.data(), s_sLine.size()) != static_cast<ssize_t>(s_sLine.size()))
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

void LineWriteAdaptive()
{
    s_AdaptiveLock.Enter();
    LineWrite();
    s_AdaptiveLock.Leave();
}

void RunWriteAppend(size_t nLines)
{
    const std::string sLine = s_sLine;
    for (size_t n = 0; n < nLines; ++n) {
        if (write(s_nFd, sLine.data(), sLine.size()) != static_cast<ssize_t>(sLine.size()))
            abort();  // the figures would be worth nothing
    }
}

// ---- the length curve's floors ----------------------------------------------------

const CurveLine* s_pCurveLine = nullptr;
std::vector<char> s_vCurveBuf;  // the line's UTF-8 and its line end, room for the longest

// Units before the terminator, 8 at a time from the aligned block that holds the
// first: an aligned load never crosses into another page.
size_t Utf16Length(const char16_t* pszText)
{
    const uintptr_t nStart = reinterpret_cast<uintptr_t>(pszText);
    const __m128i* pBlock = reinterpret_cast<const __m128i*>(nStart & ~uintptr_t(15));
    unsigned nMask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(pBlock), _mm_setzero_si128())));
    nMask &= ~0u << (nStart & 15);
    while (nMask == 0)
        nMask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(++pBlock), _mm_setzero_si128())));
    return (reinterpret_cast<uintptr_t>(pBlock) + static_cast<unsigned>(__builtin_ctz(nMask)) - nStart) / 2;
}

// UTF-16 to UTF-8 as one writes it for text that is mostly ASCII: 8 units at a time
// while they are ASCII, a character at a time by hand where they are not. The bytes
// written.
size_t ConvertSse2(const char16_t* pSrc, size_t n, char* pOut)
{
    char* const pStart = pOut;
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                                  _mm_setzero_si128())) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut), _mm_packus_epi16(v, v));
                pOut += 8;
                i += 8;
                continue;
            }
        }
        uint32_t c = pSrc[i++];
        if (c < 0x80) {
            *pOut++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *pOut++ = static_cast<char>(0xC0 | (c >> 6));
            *pOut++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            if (c >= 0xD800 && c <= 0xDBFF && i < n && pSrc[i] >= 0xDC00 && pSrc[i] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (pSrc[i++] - 0xDC00u);
                *pOut++ = static_cast<char>(0xF0 | (c >> 18));
                *pOut++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            } else {
                if (c >= 0xD800 && c <= 0xDFFF)
                    c = 0xFFFD;
                *pOut++ = static_cast<char>(0xE0 | (c >> 12));
            }
            *pOut++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *pOut++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return static_cast<size_t>(pOut - pStart);
}

// The line's UTF-8 by ICU; -1 when it fails.
int32_t ConvertIcu(const char16_t* pszSrc, char* pOut, size_t nOut)
{
    int32_t nLen = 0;
    UErrorCode nErr = U_ZERO_ERROR;
    u_strToUTF8(pOut, static_cast<int32_t>(nOut), &nLen, pszSrc, -1, &nErr);
    return U_FAILURE(nErr) ? -1 : nLen;
}

void WriteCurveLine(size_t nLen)
{
    s_vCurveBuf[nLen] = '\n';
    if (write(s_nFd, s_vCurveBuf.data(), nLen + 1) != static_cast<ssize_t>(nLen + 1))
        abort();  // the figures would be worth nothing
}

void RunCurveSse2(size_t nLines)
{
    const char16_t* pszLine = s_pCurveLine->sText.c_str();
    for (size_t n = 0; n < nLines; ++n)
        WriteCurveLine(ConvertSse2(pszLine, Utf16Length(pszLine), s_vCurveBuf.data()));
}

void RunCurveIcu(size_t nLines)
{
    const char16_t* pszLine = s_pCurveLine->sText.c_str();
    for (size_t n = 0; n < nLines; ++n)
        WriteCurveLine(static_cast<size_t>(ConvertIcu(pszLine, s_vCurveBuf.data(), s_vCurveBuf.size())));
}

// Both conversions must give the line's bytes, or the floors would not be floors.
void SetCurveLine(const CurveLine& Line)
{
    s_pCurveLine = &Line;
    s_vCurveBuf.assign(3 * Line.sText.size() + 2, 0);
    const char16_t* pszLine = Line.sText.c_str();
    const size_t nSse2 = ConvertSse2(pszLine, Utf16Length(pszLine), s_vCurveBuf.data());
    if (std::string(s_vCurveBuf.data(), nSse2) != Line.sUtf8)
        abort();
    const int32_t nIcu = ConvertIcu(pszLine, s_vCurveBuf.data(), s_vCurveBuf.size());
    if (nIcu < 0 || std::string(s_vCurveBuf.data(), static_cast<size_t>(nIcu)) != Line.sUtf8)
        abort();
}

void ReopenAppendFile()
{
    if (s_nFd >= 0)
        CloseWriteFile();
    OpenAppendFile();
}

// ---- Google Benchmark ----------------------------------------------------------------

void InitOrnLog(const benchmark::State&)
{
    s_pOrn->Open();
}

void OpenWriteFileFor(const benchmark::State&)
{
    OpenWriteFile();
}

void OpenAppendFileFor(const benchmark::State&)
{
    OpenAppendFile();
}

void CloseWriteFileFor(const benchmark::State&)
{
    CloseWriteFile();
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
    const OrnHost::OutLogFn pfnOutLog = s_pOrn->pfnOutLog;
    const OrnChar16* pszLine = s_pOrn->sLineW.c_str();
    AllocsPerOp Allocs;
    for (auto _ : State)
        pfnOutLog(pszLine, 0);
    Allocs.Report(State);
    State.SetItemsProcessed(State.iterations());
}

void BM_Write(benchmark::State& State)
{
    std::string sLine = s_sLine;
    for (auto _ : State) {
        if (write(s_nFd, sLine.data(), sLine.size()) != static_cast<ssize_t>(sLine.size()))
            State.SkipWithError("write failed");
    }
    State.SetItemsProcessed(State.iterations());
}

void BM_WriteMutex(benchmark::State& State)
{
    std::string sLine = s_sLine;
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
BENCHMARK(BM_Write)->Setup(OpenWriteFileFor)->Teardown(CloseWriteFileFor)->Threads(1)->UseRealTime();
BENCHMARK(BM_Write)
    ->Name("BM_WriteAppend")
    ->Setup(OpenAppendFileFor)
    ->Teardown(CloseWriteFileFor)
    ->Threads(1)
    ->UseRealTime();
BENCHMARK(BM_WriteMutex)
    ->Setup(OpenWriteFileFor)
    ->Teardown(CloseWriteFileFor)
    ->Threads(1)
    ->Threads(4)
    ->Threads(16)
    ->UseRealTime();
BENCHMARK(BM_Spdlog)->Setup(OpenSpdlog)->Teardown(CloseSpdlog)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

// Heap requests of one OrnOutLog call with an ASCII text of nUnits units.
uint64_t AllocsOfLine(int nUnits)
{
    const OrnWString sText(static_cast<size_t>(nUnits), u'x');
    s_pOrn->pfnOutLog(sText.c_str(), 0);  // warm: the first line may set up the stream
    const uint64_t nStart = ThreadAllocCount();
    s_pOrn->pfnOutLog(sText.c_str(), 0);
    return ThreadAllocCount() - nStart;
}

// Google Benchmark's runs, selected by its flags on the command line, and their
// figures; then the heap requests of a line by its length.
bool RunGoogleBenchmark(int argc, char** argv, WallClock&)
{
    MedianReporter Reporter;
    if (!RunBenchmarks(argc, argv, Reporter))
        return false;

    printf("Google Benchmark: each thread writes a fixed count of lines, the rate is over the\n"
           "threads' average time (a lock that lets some threads finish early looks faster); medians (lines/s)\n");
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

    printf(" heap requests of one OrnOutLog line by text length (ASCII units):\n");
    s_pOrn->Open();
    for (int nUnits : {0, 1, 48, 63, 64, 200})
        printf("  %3d units: %llu\n", nUnits, static_cast<unsigned long long>(AllocsOfLine(nUnits)));
    return true;
}

}  // namespace

LoggingPeers MakeLoggingPeers(const OrnLogging& Orn)
{
    s_pOrn = &Orn;
    LoggingPeers Peers;
    Peers.pszTitle = "Logging";
    Peers.vPeers = {
        LinePeer({"write(2)", OpenWriteFile, LineWrite, LineWriteMutex, CloseWriteFile})
            .Rows("write(2) per line", "write(2) per line under a std::mutex")
            .Versus("write(2) time")
            .SlowestShareOf("std::mutex"),
        LinePeer(
            {"write(2) under the logger's lock", OpenWriteFile, LineWriteOrnLock, LineWriteOrnLock, CloseWriteFile}),
        LinePeer(
            {"write(2) under the adaptive mutex", OpenWriteFile, LineWriteAdaptive, LineWriteAdaptive, CloseWriteFile})
            .Rows(nullptr, "write(2) per line under the adaptive mutex")
            .InWorstWait(),
        LinePeer({"write(2), O_APPEND", OpenAppendFile, LineWrite, LineWriteMutex, CloseWriteFile}),
    };
    Peers.nBare = 1;
    Peers.nThreadPeer = 3;
    Peers.pszThreadPeerLabel = "write(2) per line on an O_APPEND file, under a std::mutex (a plain pthread mutex)";
    Peers.pszThreadGoalPrefix = "logging.threads";
    Peers.pszCall = "write(2)";
    Peers.pszPlainLock = "std::mutex";
    Peers.nFourOfOne = 0.85;
    Peers.Round = {"write(2), O_APPEND", BENCH_ROUND_LINES, RunWriteAppend};
    Peers.pfnRoundOpen = OpenAppendFile;
    Peers.pfnRoundClose = CloseWriteFile;
    Peers.pszRoundLabel = "write(2) per line, O_APPEND";
    Peers.pszGoalId = "logging.outlog.write";
    Peers.pszGoalLabel = "OrnOutLog / write(2), O_APPEND";
    Peers.pfnOwnTimer = RunGoogleBenchmark;
    Peers.Curve.vFloors = {{"write(2) after an SSE2 loop", RunCurveSse2}, {"write(2) after u_strToUTF8", RunCurveIcu}};
    Peers.Curve.pfnSetLine = SetCurveLine;
    Peers.Curve.pfnReset = ReopenAppendFile;
    Peers.Curve.pfnClose = CloseWriteFile;
    Peers.Curve.pszIdPrefix = "logging.length";
    Peers.Curve.pszFloorLabel = "write(2) after an SSE2 loop and write(2) after ICU's u_strToUTF8";
    return Peers;
}
