// The log file in the places where hosts run, with the built library loaded as a
// host loads it: other programs that truncate, rename or delete the open log, child
// processes, two processes on one log, a process ended from outside, pipes (also
// one whose reader comes late, and one made non-blocking), and a file-size limit.
#include "HostTest.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

// Line i of a run, with a tag: some short, some far past any buffer on the way.
std::string LineText(const std::string& sTag, int i)
{
    std::string s = sTag + " " + std::to_string(i);
    if (i % 7 == 3)
        s += " " + std::string(static_cast<size_t>(5000 + 9000 * (i % 5)), static_cast<char>('a' + i % 26));
    return s;
}

// Cuts the file at Path to nSize bytes, from outside the library, as logrotate's
// copytruncate does. False when it could not.
bool TruncateFile(const fs::path& Path, uint64_t nSize)
{
#ifdef _WIN32
    const HANDLE hFile =
        CreateFileW(Path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER Pos;
    Pos.QuadPart = static_cast<LONGLONG>(nSize);
    const bool bDone = SetFilePointerEx(hFile, Pos, nullptr, FILE_BEGIN) && SetEndOfFile(hFile);
    CloseHandle(hFile);
    return bDone;
#else
    return truncate(Path.c_str(), static_cast<off_t>(nSize)) == 0;
#endif
}

// Splits a log into its lines; false (and a failure) when the last one is unended.
std::vector<std::string> SplitLines(const std::string& sFile)
{
    std::vector<std::string> vLines;
    size_t nPos = 0;
    while (nPos < sFile.size()) {
        const size_t nEnd = sFile.find(TEST_EOL, nPos);
        if (nEnd == std::string::npos) {
            ADD_FAILURE() << "the last line has no line end";
            break;
        }
        vLines.push_back(sFile.substr(nPos, nEnd - nPos));
        nPos = nEnd + TEST_EOL.size();
    }
    return vLines;
}

// Checks that a log holds nLines lines of each tag, whole, each tag's in order.
void ExpectWholeLinesOf(const std::string& sFile, const std::vector<std::string>& vTags, int nLines)
{
    std::vector<int> vNext(vTags.size(), 0);
    for (const std::string& sLine : SplitLines(sFile)) {
        bool bKnown = false;
        for (size_t t = 0; t < vTags.size() && !bKnown; ++t) {
            if (sLine.compare(0, vTags[t].size() + 1, vTags[t] + " ") != 0)
                continue;
            bKnown = true;
            ASSERT_LT(vNext[t], nLines) << vTags[t] << ": too many lines";
            ASSERT_TRUE(sLine == LineText(vTags[t], vNext[t]))
                << vTags[t] << " line " << vNext[t] << " is not whole: " << sLine.substr(0, 60) << "...";
            ++vNext[t];
        }
        ASSERT_TRUE(bKnown) << "a line of nobody: " << sLine.substr(0, 60);
    }
    for (size_t t = 0; t < vTags.size(); ++t)
        EXPECT_EQ(vNext[t], nLines) << vTags[t];
}

#ifdef _WIN32
// This program once more as a child process, with handle inheritance on, running
// only the child test LogFileChild.DISABLED_<pszTest>, its output going nowhere.
// What the child is to do comes through environment variables. Null on failure.
HANDLE StartChild(const char* pszTest)
{
    wchar_t szExe[MAX_PATH];
    if (GetModuleFileNameW(nullptr, szExe, MAX_PATH) == 0)
        return nullptr;
    std::wstring sCmd = L"\"" + std::wstring(szExe) +
                        L"\" --gtest_also_run_disabled_tests --gtest_filter=LogFileChild.DISABLED_" +
                        fs::path(pszTest).wstring();
    SECURITY_ATTRIBUTES Inherit = {sizeof(Inherit), nullptr, TRUE};
    const HANDLE hNul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit,
                                    OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW Start = {};
    Start.cb = sizeof(Start);
    Start.dwFlags = STARTF_USESTDHANDLES;
    Start.hStdInput = Start.hStdOutput = Start.hStdError = hNul;
    PROCESS_INFORMATION Child = {};
    const BOOL bStarted = CreateProcessW(szExe, &sCmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Start, &Child);
    if (hNul != INVALID_HANDLE_VALUE)
        CloseHandle(hNul);
    if (!bStarted)
        return nullptr;
    CloseHandle(Child.hThread);
    return Child.hProcess;
}

// Waits up to a minute for a child of StartChild to end, expects it to end with
// status 0 (its test passed), and closes its handle.
void ExpectChildEndsWell(HANDLE hChild)
{
    EXPECT_EQ(WaitForSingleObject(hChild, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD nCode = 1;
    GetExitCodeProcess(hChild, &nCode);
    EXPECT_EQ(nCode, 0u);
    CloseHandle(hChild);
}

// A named event of this process for a child to open, unique per test and use;
// reset by hand, or by the wait that it ends when bAutoReset.
HANDLE MakeEvent(const std::string& sUse, std::wstring& sName, bool bAutoReset = false)
{
    sName = L"Local\\ornlib-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + fs::path(sUse).wstring();
    return CreateEventW(nullptr, bAutoReset ? FALSE : TRUE, FALSE, sName.c_str());
}

bool UnderWine()
{
    const HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    return hNtdll && GetProcAddress(hNtdll, "wine_get_version");
}

std::string ChildEnv(const char* pszName);

// Opens the named event of the environment variable pszName, for setting and waiting.
HANDLE OpenChildEvent(const char* pszName)
{
    return OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, fs::u8path(ChildEnv(pszName)).wstring().c_str());
}

std::string ChildEnv(const char* pszName)
{
    const char* pszValue = std::getenv(pszName);
    return pszValue ? pszValue : "";
}

void SetChildEnv(const char* pszName, const std::wstring& sValue)
{
    SetEnvironmentVariableW(fs::path(pszName).wstring().c_str(), sValue.c_str());
}
#endif

class LogFile : public HostTest {
protected:
    LogFile()
        : HostTest("ornlib-logfile")
    {}
};

TEST_F(LogFile, WhatOtherProgramsDoToTheOpenLog)
{
    enum Action { TRUNCATE_ALL, TRUNCATE_PART, RENAME, REMOVE };
    const struct {
        const char* pszName;
        Action nAction;
    } aCases[] = {
        {"truncated to nothing (copytruncate)", TRUNCATE_ALL},
        {"truncated in part", TRUNCATE_PART},
        {"renamed (rotation by renaming)", RENAME},
        {"deleted", REMOVE},
    };
    const std::string E = TEST_EOL;
    int nCase = 0;
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        const fs::path Log = m_Dir / ("open-" + std::to_string(nCase) + ".log");
        const fs::path Rotated = m_Dir / ("open-" + std::to_string(nCase++) + ".log.1");
        ASSERT_EQ(InitLogger(0, Log), 1);
        // Long enough that a writer keeping its own offset would leave a visible hole.
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(OutLog("an older line " + std::to_string(i)), 1);
        const std::string sBefore = ReadFile(Log);

        std::error_code Err;
        switch (Case.nAction) {
        case TRUNCATE_ALL: ASSERT_TRUE(TruncateFile(Log, 0)); break;
        case TRUNCATE_PART: ASSERT_TRUE(TruncateFile(Log, 5)); break;
        case RENAME:
            // Windows: possible only because the library shares the file for deleting.
            fs::rename(Log, Rotated, Err);
            ASSERT_FALSE(Err) << Err.message();
            break;
        case REMOVE:
            fs::remove(Log, Err);
            ASSERT_FALSE(Err) << Err.message();
            break;
        }
        EXPECT_EQ(OutLog("next"), 1);

        switch (Case.nAction) {
        case TRUNCATE_ALL:
            EXPECT_EQ(ReadFile(Log), "next" + E) << "the next line belongs at the start, with no hole before it";
            break;
        case TRUNCATE_PART: EXPECT_EQ(ReadFile(Log), sBefore.substr(0, 5) + "next" + E); break;
        case RENAME:
            // The lines go on to the open file, under its new name ...
            EXPECT_FALSE(fs::exists(Log));
            EXPECT_EQ(ReadFile(Rotated), sBefore + "next" + E);
            break;
        case REMOVE:
#ifndef _WIN32
            // (Wine shows a deleted name until the file is closed.)
            EXPECT_FALSE(fs::exists(Log));
#endif
            break;
        }
        // ... until the host opens the log anew, at the old name.
        ASSERT_EQ(InitLogger(0, Log), 1);
        EXPECT_EQ(OutLog("anew"), 1);
        EXPECT_EQ(ReadFile(Log), "anew" + E);
        if (Case.nAction == RENAME) {
            EXPECT_EQ(ReadFile(Rotated), sBefore + "next" + E);
        }
        const std::string sAll = ReadFile(Log) + ReadFile(Rotated);
        EXPECT_EQ(sAll.find('\0'), std::string::npos);
    }
}

#ifdef _WIN32

TEST_F(LogFile, AChildStartedWithInheritanceDoesNotHoldTheLog)
{
    const fs::path Log = m_Dir / "inherit.log";
    ASSERT_EQ(InitLogger(0, Log), 1);
    ASSERT_EQ(OutLog("before the child"), 1);
    const HANDLE hChild = StartChild("Hold");
    ASSERT_NE(hChild, nullptr);
    // Once the library has closed the log, nobody holds it: it opens unshared.
    ASSERT_EQ(m_pfnInitLogger(0, nullptr), 1);
    const HANDLE hAlone =
        CreateFileW(Log.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD nErr = GetLastError();
    EXPECT_NE(hAlone, INVALID_HANDLE_VALUE) << "the child holds the log (error " << nErr << ")";
    if (hAlone != INVALID_HANDLE_VALUE)
        CloseHandle(hAlone);
    EXPECT_EQ(WaitForSingleObject(hChild, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child ended early";
    TerminateProcess(hChild, 0);
    WaitForSingleObject(hChild, INFINITE);
    CloseHandle(hChild);
}

TEST_F(LogFile, AProcessEndedByTerminateProcessLeavesExactlyItsLines)
{
    const fs::path Log = m_Dir / "terminated.log";
    for (int nLines : {1, 10, 1000}) {
        SCOPED_TRACE(testing::Message() << nLines << " lines");
        std::wstring sDone;
        const HANDLE hDone = MakeEvent("done-" + std::to_string(nLines), sDone);
        ASSERT_NE(hDone, nullptr);
        SetChildEnv("ORN_CHILD_LOG", Log.wstring());
        SetChildEnv("ORN_CHILD_LINES", std::to_wstring(nLines));
        SetChildEnv("ORN_CHILD_DONE", sDone);
        const HANDLE hChild = StartChild("LogThenWait");
        ASSERT_NE(hChild, nullptr);
        const HANDLE aWait[] = {hDone, hChild};
        const DWORD nWoken = WaitForMultipleObjects(2, aWait, FALSE, 60000);
        TerminateProcess(hChild, 9);
        WaitForSingleObject(hChild, INFINITE);
        DWORD nCode = 0;
        GetExitCodeProcess(hChild, &nCode);
        CloseHandle(hChild);
        CloseHandle(hDone);
        ASSERT_EQ(nWoken, static_cast<DWORD>(WAIT_OBJECT_0)) << "the child ended before it had logged, code " << nCode;
        ASSERT_EQ(nCode, 9u);

        std::string sExpected;
        for (int i = 0; i < nLines; ++i)
            sExpected += LineText("child", i) + TEST_EOL;
        const std::string sLog = ReadFile(Log);
        EXPECT_EQ(sLog.size(), sExpected.size());
        EXPECT_TRUE(sLog == sExpected) << "the log of the ended process differs";
    }
}

TEST_F(LogFile, TwoProcessesTakingTurnsEachWriteAtTheEnd)
{
    // A writer that kept its own place in the file would write over the other's lines.
    constexpr int LOGFILE_TURNS = 20;
    const fs::path Log = m_Dir / "turns.log";
    std::wstring sMine, sTheirs;
    const HANDLE hMine = MakeEvent("mine", sMine, true);
    const HANDLE hTheirs = MakeEvent("theirs", sTheirs, true);
    ASSERT_NE(hMine, nullptr);
    ASSERT_NE(hTheirs, nullptr);
    SetChildEnv("ORN_CHILD_LOG", Log.wstring());
    SetChildEnv("ORN_CHILD_LINES", std::to_wstring(LOGFILE_TURNS));
    SetChildEnv("ORN_CHILD_DONE", sMine);
    SetChildEnv("ORN_CHILD_GO", sTheirs);
    const HANDLE hChild = StartChild("TakeTurns");
    ASSERT_NE(hChild, nullptr);
    const HANDLE aWait[] = {hMine, hChild};
    // The child opened the log first; this process's open truncates it, still empty.
    bool bInTurn = WaitForMultipleObjects(2, aWait, FALSE, 60000) == WAIT_OBJECT_0;
    EXPECT_TRUE(bInTurn) << "the child did not start";
    ASSERT_EQ(InitLogger(0, Log), 1);
    for (int i = 0; i < LOGFILE_TURNS && bInTurn; ++i) {
        OutLog(LineText("parent", i));
        SetEvent(hTheirs);
        bInTurn = WaitForMultipleObjects(2, aWait, FALSE, 60000) == WAIT_OBJECT_0;
        EXPECT_TRUE(bInTurn) << "the child did not take its turn " << i;
    }
    ExpectChildEndsWell(hChild);
    CloseHandle(hMine);
    CloseHandle(hTheirs);
    ASSERT_EQ(m_pfnInitLogger(0, nullptr), 1);
    std::string sExpected;
    for (int i = 0; i < LOGFILE_TURNS; ++i)
        sExpected += LineText("parent", i) + TEST_EOL + LineText("child", i) + TEST_EOL;
    const std::string sLog = ReadFile(Log);
    EXPECT_EQ(sLog.size(), sExpected.size());
    EXPECT_TRUE(sLog == sExpected) << "the lines of the two processes are not all there, in turn";
}

TEST_F(LogFile, LongLinesOfTwoProcessesNeverMix)
{
    // Windows appends each write whole at the end of a file opened for appending
    // only; Wine 8 finds the end first and then writes there, so that two processes
    // writing at the same moment can write over each other. The turns above show
    // what Wine does keep.
    if (UnderWine())
        GTEST_SKIP() << "Wine does not append atomically between processes";
    constexpr int LOGFILE_LINES = 200;
    const fs::path Log = m_Dir / "two.log";
    std::wstring sReady, sGo;
    const HANDLE hReady = MakeEvent("ready", sReady);
    const HANDLE hGo = MakeEvent("go", sGo);
    ASSERT_NE(hReady, nullptr);
    ASSERT_NE(hGo, nullptr);
    SetChildEnv("ORN_CHILD_LOG", Log.wstring());
    SetChildEnv("ORN_CHILD_LINES", std::to_wstring(LOGFILE_LINES));
    SetChildEnv("ORN_CHILD_DONE", sReady);
    SetChildEnv("ORN_CHILD_GO", sGo);
    const HANDLE hChild = StartChild("OpenThenLog");
    ASSERT_NE(hChild, nullptr);
    // The child has the log open before this process opens it too (and truncates
    // it, still empty); then both write at once.
    const HANDLE aWait[] = {hReady, hChild};
    const DWORD nWoken = WaitForMultipleObjects(2, aWait, FALSE, 60000);
    EXPECT_EQ(nWoken, static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_EQ(InitLogger(0, Log), 1);
    SetEvent(hGo);
    for (int i = 0; i < LOGFILE_LINES; ++i)
        OutLog(LineText("parent", i));
    ExpectChildEndsWell(hChild);
    CloseHandle(hReady);
    CloseHandle(hGo);
    ASSERT_EQ(m_pfnInitLogger(0, nullptr), 1);
    ExpectWholeLinesOf(ReadFile(Log), {"parent", "child"}, LOGFILE_LINES);
}

// The children of the tests above: run only when a test starts this program as one.

TEST(LogFileChild, DISABLED_Hold)
{
    Sleep(INFINITE);
}

TEST(LogFileChild, DISABLED_LogThenWait)
{
    OrnHost Host;
    ASSERT_TRUE(Host.Load());
    ASSERT_EQ(Host.InitLogger()(0, fs::u8path(ChildEnv("ORN_CHILD_LOG")).wstring().c_str()), 1);
    const int nLines = std::atoi(ChildEnv("ORN_CHILD_LINES").c_str());
    for (int i = 0; i < nLines; ++i)
        Host.OutLog()(Widen(LineText("child", i)).c_str(), 0);
    const HANDLE hDone = OpenChildEvent("ORN_CHILD_DONE");
    ASSERT_NE(hDone, nullptr);
    SetEvent(hDone);
    Sleep(INFINITE);
}

TEST(LogFileChild, DISABLED_TakeTurns)
{
    OrnHost Host;
    ASSERT_TRUE(Host.Load());
    ASSERT_EQ(Host.InitLogger()(0, fs::u8path(ChildEnv("ORN_CHILD_LOG")).wstring().c_str()), 1);
    const HANDLE hTheirs = OpenChildEvent("ORN_CHILD_DONE");
    const HANDLE hMine = OpenChildEvent("ORN_CHILD_GO");
    ASSERT_NE(hTheirs, nullptr);
    ASSERT_NE(hMine, nullptr);
    const int nTurns = std::atoi(ChildEnv("ORN_CHILD_LINES").c_str());
    SetEvent(hTheirs);
    for (int i = 0; i < nTurns; ++i) {
        ASSERT_EQ(WaitForSingleObject(hMine, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
        Host.OutLog()(Widen(LineText("child", i)).c_str(), 0);
        SetEvent(hTheirs);
    }
    Host.InitLogger()(0, nullptr);
}

TEST(LogFileChild, DISABLED_OpenThenLog)
{
    OrnHost Host;
    ASSERT_TRUE(Host.Load());
    ASSERT_EQ(Host.InitLogger()(0, fs::u8path(ChildEnv("ORN_CHILD_LOG")).wstring().c_str()), 1);
    const HANDLE hReady = OpenChildEvent("ORN_CHILD_DONE");
    const HANDLE hGo = OpenChildEvent("ORN_CHILD_GO");
    ASSERT_NE(hReady, nullptr);
    ASSERT_NE(hGo, nullptr);
    SetEvent(hReady);
    ASSERT_EQ(WaitForSingleObject(hGo, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    const int nLines = std::atoi(ChildEnv("ORN_CHILD_LINES").c_str());
    for (int i = 0; i < nLines; ++i)
        Host.OutLog()(Widen(LineText("child", i)).c_str(), 0);
    Host.InitLogger()(0, nullptr);
}

#else  // POSIX

TEST_F(LogFile, AProgramStartedWithExecDoesNotHoldTheLog)
{
    const fs::path Log = m_Dir / "exec.log";
    ASSERT_EQ(InitLogger(0, Log), 1);
    ASSERT_EQ(OutLog("before the child"), 1);
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    const pid_t nChild = fork();
    ASSERT_GE(nChild, 0);
    if (nChild == 0) {
        // The shell lists the files it holds, on the pipe.
        dup2(aPipe[1], STDOUT_FILENO);
        close(aPipe[0]);
        close(aPipe[1]);
        execl("/bin/sh", "sh", "-c", "ls -l /proc/$$/fd", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(aPipe[1]);
    std::string sHeld;
    char szBuff[4096];
    ssize_t n;
    while ((n = read(aPipe[0], szBuff, sizeof(szBuff))) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            sHeld.append(szBuff, static_cast<size_t>(n));
    close(aPipe[0]);
    int nStatus = 0;
    ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    ASSERT_NE(sHeld.find("pipe:["), std::string::npos) << "no list of files came back: " << sHeld;
    EXPECT_EQ(sHeld.find(fs::canonical(Log).string()), std::string::npos) << "the child holds the log:\n" << sHeld;
}

TEST_F(LogFile, LongLinesOfTwoProcessesNeverMix)
{
    constexpr int LOGFILE_LINES = 400;
    const fs::path Log = m_Dir / "two.log";
    ASSERT_EQ(InitLogger(0, Log), 1);
    int aGo[2];
    ASSERT_EQ(pipe(aGo), 0);
    const pid_t nChild = fork();
    ASSERT_GE(nChild, 0);
    const bool bChild = nChild == 0;
    // Both start at once: the child when the parent closes its end of the pipe.
    char c;
    close(aGo[1]);
    if (bChild)
        while (read(aGo[0], &c, 1) < 0 && errno == EINTR) {
        }
    close(aGo[0]);
    for (int i = 0; i < LOGFILE_LINES; ++i)
        OutLog(LineText(bChild ? "child" : "parent", i));
    if (bChild)
        _exit(0);
    int nStatus = 0;
    ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    ExpectWholeLinesOf(ReadFile(Log), {"parent", "child"}, LOGFILE_LINES);
}

// Runs Init on a thread; false when it has not returned after 20 seconds.
bool ReturnsInTime(std::future<int>& Result)
{
    return Result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

TEST_F(LogFile, APipeWithoutReaderIsAFileThatCannotBeOpened)
{
    // OrnInitLogger waits a while for a reader, not for ever.
    const fs::path Fifo = m_Dir / "fifo";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    std::future<int> Init = std::async(std::launch::async, [&] { return InitLogger(0, Fifo); });
    if (!ReturnsInTime(Init)) {
        // Free the waiting open, so that the test can end.
        const int nFd = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
        Init.wait();
        close(nFd);
        FAIL() << "OrnInitLogger waits for a reader";
    }
    EXPECT_EQ(Init.get(), 1);
    EXPECT_EQ(OutLog("nobody reads this"), 1);
    // The library does not hold the pipe: a reader meets no writer.
    const int nReader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(nReader, 0);
    char c;
    EXPECT_EQ(read(nReader, &c, 1), 0);
    close(nReader);
}

TEST_F(LogFile, APipeWhoseReaderLeftFailsTheLineNotTheHost)
{
    const fs::path Fifo = m_Dir / "fifo";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    const int nReader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(nReader, 0);
    ASSERT_EQ(InitLogger(0, Fifo), 1);
    ASSERT_EQ(OutLog("while read"), 1);
    struct pollfd Poll = {nReader, POLLIN, 0};
    ASSERT_EQ(poll(&Poll, 1, 20000), 1);
    char szBuff[64];
    const ssize_t nRead = read(nReader, szBuff, sizeof(szBuff));
    EXPECT_EQ(std::string(szBuff, nRead > 0 ? static_cast<size_t>(nRead) : 0), "while read\n");
    close(nReader);

    // The host kept the default action of SIGPIPE, which would end it.
    struct sigaction Before;
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &Before), 0);
    ASSERT_EQ(Before.sa_handler, SIG_DFL);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(OutLog("after the reader left " + std::to_string(i)), 1);
    // Still alive, with nothing left pending, and the signal neither blocked nor
    // given another action.
    sigset_t Set;
    sigemptyset(&Set);
    ASSERT_EQ(sigpending(&Set), 0);
    EXPECT_EQ(sigismember(&Set, SIGPIPE), 0);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &Set), 0);
    EXPECT_EQ(sigismember(&Set, SIGPIPE), 0);
    struct sigaction After;
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &After), 0);
    EXPECT_EQ(After.sa_handler, SIG_DFL);
}

TEST_F(LogFile, APipeWhoseReaderComesAMomentLate)
{
    // mkfifo f; host f & reader < f: the host may open the pipe before its reader.
    const fs::path Fifo = m_Dir / "fifo";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    std::future<int> Init = std::async(std::launch::async, [&] { return InitLogger(0, Fifo); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int nReader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(nReader, 0);
    ASSERT_TRUE(ReturnsInTime(Init)) << "OrnInitLogger waits for ever";
    EXPECT_EQ(Init.get(), 1);
    EXPECT_EQ(OutLog("to the late reader"), 1);
    EXPECT_EQ(ReadPipeFor(nReader, 19), "to the late reader\n");
    close(nReader);
}

// The descriptor of this process that is open for writing only on the file at
// Path (the log's, not a reader's), or -1.
int WriterDescriptorOf(const fs::path& Path)
{
    std::error_code Err;
    const fs::path Wanted = fs::canonical(Path, Err);
    for (const fs::directory_entry& Entry : fs::directory_iterator("/proc/self/fd", Err)) {
        std::error_code LinkErr;
        const int nFd = std::atoi(Entry.path().filename().c_str());
        if (fs::read_symlink(Entry.path(), LinkErr) == Wanted && (fcntl(nFd, F_GETFL) & O_ACCMODE) == O_WRONLY)
            return nFd;
    }
    return -1;
}

TEST_F(LogFile, ADescriptionMadeNonBlockingLosesNoLine)
{
    // The library's descriptor shares its open file description with every child
    // forked without exec, and either side can make it non-blocking; a write to a
    // full pipe then fails with EAGAIN instead of waiting.
    constexpr int LOGFILE_LINES = 120;  // of 1000 bytes: more than a pipe holds
    enum Who { THE_HOST, A_FORKED_CHILD };
    const struct {
        const char* pszName;
        Who nWho;
    } aCases[] = {
        {"the host sets O_NONBLOCK on the library's descriptor", THE_HOST},
        {"a child forked without exec sets it on the shared description", A_FORKED_CHILD},
    };
    const fs::path Fifo = m_Dir / "fifo";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    std::vector<std::string> vLines;
    std::string sExpected;
    for (int i = 0; i < LOGFILE_LINES; ++i) {
        vLines.push_back(std::to_string(i) + " " + std::string(995, static_cast<char>('a' + i % 26)));
        sExpected += vLines.back() + "\n";
    }
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        const int nReader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(nReader, 0);
        ASSERT_EQ(InitLogger(0, Fifo), 1);
        const int nLogFd = WriterDescriptorOf(Fifo);
        ASSERT_GE(nLogFd, 0) << "the log's descriptor was not found";
        if (Case.nWho == THE_HOST) {
            ASSERT_EQ(fcntl(nLogFd, F_SETFL, fcntl(nLogFd, F_GETFL) | O_NONBLOCK), 0);
        } else {
            const pid_t nChild = fork();
            ASSERT_GE(nChild, 0);
            if (nChild == 0)
                _exit(fcntl(nLogFd, F_SETFL, fcntl(nLogFd, F_GETFL) | O_NONBLOCK) == 0 ? 0 : 1);
            int nStatus = 0;
            ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
            ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
        }
        ASSERT_NE(fcntl(nLogFd, F_GETFL) & O_NONBLOCK, 0);
        // The lines fill the pipe long before this process reads them.
        std::thread Writer([&] {
            for (const std::string& sLine : vLines)
                OutLog(sLine);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string sRead = ReadPipeFor(nReader, sExpected.size());
        Writer.join();
        ASSERT_EQ(m_pfnInitLogger(0, nullptr), 1);
        close(nReader);
        EXPECT_EQ(sRead.size(), sExpected.size());
        EXPECT_TRUE(sRead == sExpected) << "lines are missing or torn";
    }
}

std::atomic<int> s_nFileSizeSignals{0};  // SIGXFSZ seen by the handler below

void CountFileSizeSignal(int)
{
    s_nFileSizeSignals.fetch_add(1);
}

TEST_F(LogFile, AFileSizeLimitLosesTheLinesPastItNotTheHost)
{
    // ulimit -f, a service manager or a container set RLIMIT_FSIZE: a write past it
    // raises SIGXFSZ, whose default action ends the process. The library keeps the
    // signal of its own writes from the host and loses the lines past the limit
    // alone, as on a full disk; lines arrive again once there is room. A signal the
    // host had pending stays pending; the host's own writes still raise it.
    constexpr rlim_t LOGFILE_LIMIT = 1000;  // bytes
    constexpr int LOGFILE_LINES = 100;      // of 48 bytes, far past the limit
    enum Host { DEFAULT_ACTION, BLOCKED_AND_PENDING, OWN_HANDLER };
    const struct {
        const char* pszName;
        Host nHost;
    } aCases[] = {
        {"the default action, which ends the process", DEFAULT_ACTION},
        {"blocked by the host, with one pending before", BLOCKED_AND_PENDING},
        {"a handler of the host's", OWN_HANDLER},
    };
    std::string sLines;
    for (int i = 0; i < LOGFILE_LINES; ++i)
        sLines += "line " + std::to_string(1000 + i) + " of the file-size limit test ....\n";
    int nCase = 0;
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        const fs::path Log = m_Dir / ("limit-" + std::to_string(nCase++) + ".log");
        const fs::path Own = m_Dir / "own.bin";
        const pid_t nChild = fork();
        ASSERT_GE(nChild, 0);
        if (nChild == 0) {
            sigset_t Signal, Pending, Mask;
            sigemptyset(&Signal);
            sigaddset(&Signal, SIGXFSZ);
            if (Case.nHost == BLOCKED_AND_PENDING) {
                pthread_sigmask(SIG_BLOCK, &Signal, nullptr);
                raise(SIGXFSZ);
            } else if (Case.nHost == OWN_HANDLER) {
                struct sigaction Action = {};
                Action.sa_handler = CountFileSizeSignal;
                sigemptyset(&Action.sa_mask);
                sigaction(SIGXFSZ, &Action, nullptr);
            }
            struct rlimit Limit = {LOGFILE_LIMIT, RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &Limit) != 0 || InitLogger(0, Log) != 1)
                _exit(10);
            for (size_t nPos = 0; nPos < sLines.size();) {
                const size_t nEnd = sLines.find('\n', nPos);
                if (OutLog(sLines.substr(nPos, nEnd - nPos)) != 1)
                    _exit(11);
                nPos = nEnd + 1;
            }
            // Nothing of the log's writes is left pending, or changed.
            sigpending(&Pending);
            pthread_sigmask(SIG_BLOCK, nullptr, &Mask);
            if (sigismember(&Pending, SIGXFSZ) != (Case.nHost == BLOCKED_AND_PENDING ? 1 : 0))
                _exit(12);
            if (sigismember(&Mask, SIGXFSZ) != (Case.nHost == BLOCKED_AND_PENDING ? 1 : 0))
                _exit(13);
            if (s_nFileSizeSignals.load() != 0)
                _exit(14);
            // Room again: the next line arrives, on a line of its own.
            Limit.rlim_cur = RLIM_INFINITY;
            if (setrlimit(RLIMIT_FSIZE, &Limit) != 0 || OutLog("after") != 1)
                _exit(15);
            if (Case.nHost == OWN_HANDLER) {
                // The host's own write past a limit still reaches its handler.
                Limit.rlim_cur = 10;
                setrlimit(RLIMIT_FSIZE, &Limit);
                const int nFd = open(Own.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const std::string sTwenty(20, 'z');
                if (nFd < 0 || write(nFd, sTwenty.data(), sTwenty.size()) != 10 || write(nFd, "z", 1) != -1)
                    _exit(16);
                close(nFd);
                if (s_nFileSizeSignals.load() != 1)
                    _exit(17);
            }
            _exit(0);
        }
        int nStatus = 0;
        ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
        ASSERT_FALSE(WIFSIGNALED(nStatus)) << "the host was ended by signal " << WTERMSIG(nStatus)
                                           << (WTERMSIG(nStatus) == SIGXFSZ ? " (SIGXFSZ)" : "");
        EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "10: set-up; 11: a result; 12: pending; 13: mask; 14: handler; "
                                              "15: after the limit; 16, 17: the host's own write";
        EXPECT_EQ(ReadFile(Log), sLines.substr(0, LOGFILE_LIMIT) + "\nafter\n");
    }
}

#endif

}  // namespace
