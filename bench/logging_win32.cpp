// The Windows side of the logging benchmark (LoggingBench.h), for the DLL under
// Wine: one WriteFile per line on a handle opened as the log is, with append-data
// access, and on one with plain write access, under a plain critical section and
// under the logger's kind of lock when threads share the file; the length curve's
// floor, WideCharToMultiByte and one append-data WriteFile. Its timer is the
// plain one of the core; the command line sets the runs on the wall clock. Run in
// the folder that is to hold the files.
//   logging_bench_win.exe [REPETITIONS [SECONDS]]   (7 and 0.3)
#include "LoggingBench.h"
#include "OptionalCriticalSection.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t BENCH_ROUND_LINES = 30000;  // lines per timing of a paired round

const std::string s_sLineCrLf = std::string(BENCH_LINE) + "\r\n";  // what WriteFile writes

HANDLE s_hFile = INVALID_HANDLE_VALUE;               // file of the WriteFile peers
CRITICAL_SECTION s_Section;                          // its lock when threads share it, without a spin count
ornlogger::OptionalCriticalSection s_OrnLock(true);  // the logger's kind of lock, for the same file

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

void CloseWriteFile()
{
    CloseHandle(s_hFile);
    s_hFile = INVALID_HANDLE_VALUE;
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

// What the file itself allows: the same WriteFile under the logger's kind of lock,
// so that its scaling with threads shows what is left for the logger to lose.
void LineWriteFileOrnLock()
{
    ornlogger::CriticalSectionGuard Guard(s_OrnLock);
    LineWriteFile();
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

const CurveLine* s_pCurveLine = nullptr;
std::vector<char> s_vCurveBuf;  // the line's UTF-8 and its line end, room for the longest

// The line's UTF-8 as the host's own code would make it, terminator included; 0
// when that fails.
int ConvertCurveLine()
{
    return WideCharToMultiByte(CP_UTF8, 0, s_pCurveLine->sText.c_str(), -1, s_vCurveBuf.data(),
                               static_cast<int>(s_vCurveBuf.size()), nullptr, nullptr);
}

void RunCurveWideChar(size_t nLines)
{
    for (size_t n = 0; n < nLines; ++n) {
        const int nLen = ConvertCurveLine();
        // The terminator's place takes the line end.
        s_vCurveBuf[static_cast<size_t>(nLen) - 1] = '\r';
        s_vCurveBuf[static_cast<size_t>(nLen)] = '\n';
        DWORD nDone = 0;
        if (!WriteFile(s_hFile, s_vCurveBuf.data(), static_cast<DWORD>(nLen) + 1, &nDone, nullptr) ||
            nDone != static_cast<DWORD>(nLen) + 1)
            abort();  // the figures would be worth nothing
    }
}

// The conversion must give the line's bytes, or the floor would not be one.
void SetCurveLine(const CurveLine& Line)
{
    s_pCurveLine = &Line;
    s_vCurveBuf.assign(3 * Line.sText.size() + 2, 0);
    const int nLen = ConvertCurveLine();
    if (nLen <= 0 || std::string(s_vCurveBuf.data(), static_cast<size_t>(nLen) - 1) != Line.sUtf8)
        abort();
}

void ReopenAppendFile()
{
    if (s_hFile != INVALID_HANDLE_VALUE)
        CloseWriteFile();
    OpenAppendFile();
}

bool ReadWallClock(int argc, char** argv, WallClock& Clock)
{
    if (argc > 1)
        Clock.nRepetitions = atoi(argv[1]);
    if (argc > 2)
        Clock.nSeconds = atof(argv[2]);
    if (Clock.nRepetitions < 1 || Clock.nSeconds <= 0) {
        fprintf(stderr, "usage: %s [REPETITIONS [SECONDS]]\n", argv[0]);
        return false;
    }
    return true;
}

}  // namespace

LoggingPeers MakeLoggingPeers(const OrnLogging&)
{
    InitializeCriticalSection(&s_Section);
    LoggingPeers Peers;
    Peers.pszTitle = "Logging under Wine, 32-bit DLL";
    Peers.vPeers = {
        LinePeer({"WriteFile", OpenWriteFile, LineWriteFile, LineWriteFileLocked, CloseWriteFile})
            .Rows("WriteFile per line, write access", "WriteFile per line under a critical section")
            .Versus("that"),
        LinePeer({"WriteFile under the logger's lock", OpenWriteFile, LineWriteFileOrnLock, LineWriteFileOrnLock,
                  CloseWriteFile}),
        // The log's own kind of handle: the system call per line that the logger is
        // measured against; Wine charges such writes more than plain ones, which the
        // row of write access shows.
        LinePeer({"WriteFile, append-data access", OpenAppendFile, LineWriteFile, LineWriteFileLocked, CloseWriteFile})
            .Rows("WriteFile per line, append-data access", "the same under a critical section")
            .Versus("append WriteFile time", {{"<= 1.10", 1.10}, {"<= 1.05", 1.05}}),
    };
    Peers.nBare = 1;
    Peers.nThreadPeer = 2;
    Peers.pszThreadPeerLabel = "WriteFile per line, append-data access, under a plain critical section";
    Peers.pszThreadGoalPrefix = "logging.win32.threads";
    Peers.pszCall = "WriteFile";
    Peers.pszPlainLock = "a plain critical section";
    Peers.nFourOfOne = 0.75;
    Peers.pszCpuNote = " (the Wine server's not counted)";
    Peers.Round = {"WriteFile, append", BENCH_ROUND_LINES, RunWriteFileAppend};
    Peers.pfnRoundOpen = OpenAppendFile;
    Peers.pfnRoundClose = CloseWriteFile;
    Peers.pszRoundLabel = "WriteFile per line, append-data access";
    Peers.pszGoalId = "logging.win32.outlog.writefile";
    Peers.pszGoalLabel = "OrnOutLog / append WriteFile";
    Peers.pfnOwnTimer = ReadWallClock;
    Peers.Curve.vFloors = {{"WideCharToMultiByte, WriteFile", RunCurveWideChar}};
    Peers.Curve.pfnSetLine = SetCurveLine;
    Peers.Curve.pfnReset = ReopenAppendFile;
    Peers.Curve.pfnClose = CloseWriteFile;
    Peers.Curve.pszIdPrefix = "logging.win32.length";
    Peers.Curve.pszFloorLabel = "WideCharToMultiByte then one append-data WriteFile";
    Peers.Curve.nOpsScale = 0.3;
    return Peers;
}
