// Faults of the system calls under the log file and the message file: short and
// failed writes, read errors, interrupted calls. The exports are compiled into this
// program, and the platform door's table of system calls (OrnFileSyscallTable)
// gets stand-ins that fail as each case says and otherwise call the real ones, on
// real files.
#include "OrnFile.h"
#include "OrnPlatform.h"
#include "Ornlib.h"
// After OrnFile.h, whose table takes the address of the Win32 ReadFile and
// WriteFile before the file helpers add their own overloads.
#include "FileChange.h"
#include "HostTest.h"
#include "MessageLoader.h"
#include "OrnReference.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <sys/resource.h>
#include <sys/uio.h>
#endif

using orncatalog::SetLoaderSeams;
using ornfile::OrnFileSyscalls;
using ornfile::OrnFileSyscallTable;

namespace {

// What one system call does.
enum FaultKind {
    PASS,   // the real call
    SHORT,  // the real call, asked for at most nBytes
    FAIL,   // fails before touching the file: disk full for a write, an I/O error for a read
    INTR,   // interrupted before touching the file (POSIX)
    AGAIN   // would block, the description being non-blocking (POSIX)
};

struct Fault {
    FaultKind nKind;  // what happens
    size_t nBytes;    // bytes for SHORT
};

const Fault P = {PASS, 0};
const Fault F = {FAIL, 0};
const Fault I = {INTR, 0};
const Fault A = {AGAIN, 0};
Fault S(size_t nBytes)
{
    return {SHORT, nBytes};
}

// The faults of the calls to come, in order; later calls pass. Armed by a FaultScope.
struct FaultPlan {
    bool bArmed = false;                        // the stand-ins follow the plan
    std::vector<Fault> vFaults;                 // one per call, in order
    size_t nNext = 0;                           // the next call's fault
    std::vector<size_t> vWritten;               // bytes each write call put into the file
    std::vector<std::vector<size_t>> vParts;    // the sizes of the stretches each write call was given
    size_t nPolls = 0;                          // waits for a file
    size_t nSigmasks = 0;                       // changes of the signal mask
    size_t nReads = 0;                          // read calls
    size_t nReadLimit = SIZE_MAX;               // read calls past this many fail, so that a loader that reads on ends
    std::function<void(size_t)> fnBeforeRead;   // told before each read call, with its count from 1
    size_t nStamps = 0;                         // looks at an open file's stamp
    size_t nFailedStamp = 0;                    // the look that fails, from 1; 0 for none
    std::function<void(size_t)> fnBeforeStamp;  // told before each look, with its count from 1
};
FaultPlan s_Plan;
OrnFileSyscalls s_Real;  // the table as the library has it

Fault NextFault()
{
    if (!s_Plan.bArmed || s_Plan.nNext >= s_Plan.vFaults.size())
        return P;
    return s_Plan.vFaults[s_Plan.nNext++];
}

// A read call's fault, after the plan's hook was told of it; past the plan's limit
// of reads a failure.
Fault BeforeRead()
{
    if (!s_Plan.bArmed)
        return P;
    ++s_Plan.nReads;
    if (s_Plan.fnBeforeRead)
        s_Plan.fnBeforeRead(s_Plan.nReads);
    const Fault Next = NextFault();
    return s_Plan.nReads > s_Plan.nReadLimit ? F : Next;
}

// Whether a look at a file's stamp fails, after the plan's hook was told of it.
bool StampFails()
{
    if (!s_Plan.bArmed)
        return false;
    ++s_Plan.nStamps;
    if (s_Plan.fnBeforeStamp)
        s_Plan.fnBeforeStamp(s_Plan.nStamps);
    return s_Plan.nStamps == s_Plan.nFailedStamp;
}

#ifdef _WIN32
// A stamp takes two calls, the basic information first: that one is the look.
BOOL WINAPI FakeGetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS nClass, LPVOID pInfo, DWORD nInfo)
{
    if (nClass == FileBasicInfo && StampFails()) {
        SetLastError(ERROR_CRC);
        return FALSE;
    }
    return s_Real.pfnGetFileInformationByHandleEx(hFile, nClass, pInfo, nInfo);
}

BOOL WINAPI FakeWriteFile(HANDLE hFile, LPCVOID pData, DWORD nData, LPDWORD pnWritten, LPOVERLAPPED pOverlapped)
{
    const Fault Next = NextFault();
    if (Next.nKind == FAIL || Next.nKind == INTR) {
        *pnWritten = 0;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    if (Next.nKind == SHORT && nData > Next.nBytes)
        nData = static_cast<DWORD>(Next.nBytes);
    const BOOL bOk = s_Real.pfnWriteFile(hFile, pData, nData, pnWritten, pOverlapped);
    if (s_Plan.bArmed && bOk)
        s_Plan.vWritten.push_back(*pnWritten);
    return bOk;
}

BOOL WINAPI FakeReadFile(HANDLE hFile, LPVOID pBuf, DWORD nBuf, LPDWORD pnRead, LPOVERLAPPED pOverlapped)
{
    const Fault Next = BeforeRead();
    if (Next.nKind == FAIL || Next.nKind == INTR) {
        *pnRead = 0;
        SetLastError(ERROR_CRC);
        return FALSE;
    }
    if (Next.nKind == SHORT && nBuf > Next.nBytes)
        nBuf = static_cast<DWORD>(Next.nBytes);
    return s_Real.pfnReadFile(hFile, pBuf, nBuf, pnRead, pOverlapped);
}
#else
ssize_t FakeWrite(int nFd, const void* pData, size_t nData)
{
    const Fault Next = NextFault();
    if (Next.nKind == FAIL || Next.nKind == INTR || Next.nKind == AGAIN) {
        errno = Next.nKind == FAIL ? ENOSPC : Next.nKind == INTR ? EINTR : EAGAIN;
        return -1;
    }
    if (Next.nKind == SHORT && nData > Next.nBytes)
        nData = Next.nBytes;
    if (s_Plan.bArmed)
        s_Plan.vParts.push_back({nData});
    const ssize_t n = s_Real.pfnWrite(nFd, pData, nData);
    if (s_Plan.bArmed && n >= 0)
        s_Plan.vWritten.push_back(static_cast<size_t>(n));
    return n;
}

// FakeWrite for the parts of a gathering write: a short one is cut after nBytes in all.
ssize_t FakeWritev(int nFd, const struct iovec* pParts, int nParts)
{
    const Fault Next = NextFault();
    if (Next.nKind == FAIL || Next.nKind == INTR || Next.nKind == AGAIN) {
        errno = Next.nKind == FAIL ? ENOSPC : Next.nKind == INTR ? EINTR : EAGAIN;
        return -1;
    }
    std::vector<struct iovec> vParts(pParts, pParts + nParts);
    std::vector<size_t> vSizes;
    size_t nLeft = Next.nKind == SHORT ? Next.nBytes : SIZE_MAX;
    for (struct iovec& Part : vParts) {
        vSizes.push_back(Part.iov_len);
        Part.iov_len = Part.iov_len < nLeft ? Part.iov_len : nLeft;
        nLeft -= Part.iov_len;
    }
    if (s_Plan.bArmed)
        s_Plan.vParts.push_back(vSizes);
    const ssize_t n = s_Real.pfnWritev(nFd, vParts.data(), nParts);
    if (s_Plan.bArmed && n >= 0)
        s_Plan.vWritten.push_back(static_cast<size_t>(n));
    return n;
}

ssize_t FakeRead(int nFd, void* pBuf, size_t nBuf)
{
    const Fault Next = BeforeRead();
    if (Next.nKind == FAIL || Next.nKind == INTR || Next.nKind == AGAIN) {
        errno = Next.nKind == FAIL ? EIO : Next.nKind == INTR ? EINTR : EAGAIN;
        return -1;
    }
    if (Next.nKind == SHORT && nBuf > Next.nBytes)
        nBuf = Next.nBytes;
    return s_Real.pfnRead(nFd, pBuf, nBuf);
}

int CountedPoll(struct pollfd* pFds, nfds_t nFds, int nTimeoutMs)
{
    ++s_Plan.nPolls;
    return s_Real.pfnPoll(pFds, nFds, nTimeoutMs);
}

int CountedSigmask(int nHow, const sigset_t* pSet, sigset_t* pOld)
{
    ++s_Plan.nSigmasks;
    return s_Real.pfnSigmask(nHow, pSet, pOld);
}

int FakeFstat(int nFd, struct stat* pStat)
{
    if (StampFails()) {
        errno = EIO;
        return -1;
    }
    return s_Real.pfnFstat(nFd, pStat);
}
#endif

// Puts the stand-ins in for its lifetime and arms them with vFaults.
class FaultScope {
public:
    explicit FaultScope(const std::vector<Fault>& vFaults)
    {
        s_Real = OrnFileSyscallTable();
        OrnFileSyscalls& Table = OrnFileSyscallTable();
#ifdef _WIN32
        Table.pfnWriteFile = FakeWriteFile;
        Table.pfnReadFile = FakeReadFile;
        Table.pfnGetFileInformationByHandleEx = FakeGetFileInformationByHandleEx;
#else
        Table.pfnWrite = FakeWrite;
        Table.pfnWritev = FakeWritev;
        Table.pfnRead = FakeRead;
        Table.pfnPoll = CountedPoll;
        Table.pfnSigmask = CountedSigmask;
        Table.pfnFstat = FakeFstat;
#endif
        s_Plan = FaultPlan();
        s_Plan.vFaults = vFaults;
        s_Plan.bArmed = true;
    }

    ~FaultScope()
    {
        s_Plan.bArmed = false;
        OrnFileSyscallTable() = s_Real;
    }

    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;
};

class FileFaults : public FolderTest {
protected:
    FileFaults()
        : FolderTest("ornlib-fault")
    {}

    void TearDown() override
    {
        SetLoaderSeams(0, 0);
        OrnInitLogger(0, nullptr);
        FolderTest::TearDown();
    }
};

// The lines each write case logs: two short ones, one far past the sink's inline
// buffer, one short one.
std::vector<std::string> WriteCaseLines()
{
    return {"alpha", "bravo", std::string(6000, 'x'), "delta"};
}

TEST_F(FileFaults, AFailedWriteLosesItsLineAloneAndAFragmentIsEnded)
{
    const std::string E = TEST_EOL;
    const std::string sLong(6000, 'x');
    const struct {
        const char* pszName;
        std::vector<Fault> vFaults;  // of the write calls, in order
        std::string sExpected;       // the file afterwards
        bool bPosixOnly;             // the fault exists on POSIX only
    } aCases[] = {
        {"no fault", {}, "alpha" + E + "bravo" + E + sLong + E + "delta" + E, false},
        {"a line fails whole", {P, F}, "alpha" + E + sLong + E + "delta" + E, false},
        {"every line fails, then room again", {F, F, F}, "delta" + E, false},
        {"a line cut short is ended before the next",
         {P, S(3), F},
         "alpha" + E + "bra" + E + sLong + E + "delta" + E,
         false},
        {"cut short, then failing, then room", {P, S(3), F, F}, "alpha" + E + "bra" + E + "delta" + E, false},
        {"the line end that repairs is cut short itself",
         {P, S(3), F, S(1), F},
         "alpha" + E + "bra" + (E.size() == 1 ? E : "\r" + E) + "delta" + E,
         false},
        {"the repairing line end alone gets through",
         {P, S(3), F, S(E.size()), F},
         "alpha" + E + "bra" + E + "delta" + E,
         false},
        {"a long line cut short",
         {P, P, S(100), F},
         "alpha" + E + "bravo" + E + std::string(100, 'x') + E + "delta" + E,
         false},
        {"short counts that add up",
         {S(2), S(1), S(4), S(1), S(2), S(4000), S(1)},
         "alpha" + E + "bravo" + E + sLong + E + "delta" + E,
         false},
        {"interrupted before any byte", {I, P, I, I, P, I}, "alpha" + E + "bravo" + E + sLong + E + "delta" + E, true},
        {"interrupted in the middle of a line",
         {S(2), I, P, S(3000), I, P},
         "alpha" + E + "bravo" + E + sLong + E + "delta" + E,
         true},
        {"would block, then goes through",
         {A, P, A, A, P, S(10), A, P},
         "alpha" + E + "bravo" + E + sLong + E + "delta" + E,
         true},
    };
    const fs::path Log = m_Dir / "faults.log";
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
#ifdef _WIN32
        if (Case.bPosixOnly)
            continue;
#endif
        ASSERT_EQ(OrnInitLogger(0, HostPath(Log).c_str()), 1);
        {
            FaultScope Scope(Case.vFaults);
            for (const std::string& sLine : WriteCaseLines())
                EXPECT_EQ(OrnOutLog(Widen(sLine).c_str(), 0), 1);
        }
        ASSERT_EQ(OrnInitLogger(0, nullptr), 1);
        const std::string sFile = ReadFile(Log, "(no file)");
        EXPECT_EQ(sFile.size(), Case.sExpected.size());
        EXPECT_TRUE(sFile == Case.sExpected) << sFile.substr(0, 200);
    }
}

TEST_F(FileFaults, EveryLineIsOneWriteCall)
{
    // Whatever its length and however many line feeds it holds, a line reaches the
    // system in one call, so that no other process's line can come between.
    const std::vector<std::string> vLines = {
        "short",
        "",
        std::string(4095, 'a'),
        std::string(4096, 'b'),
        std::string(4096, 'b') + "\nand more",
        std::string(70000, 'c'),
        "two\nlines",
        std::string(3000, '\n'),
        "after the long ones",
    };
    const fs::path Log = m_Dir / "calls.log";
    ASSERT_EQ(OrnInitLogger(0, HostPath(Log).c_str()), 1);
    std::vector<size_t> vWritten;
    {
        FaultScope Scope({});
        for (const std::string& sLine : vLines)
            EXPECT_EQ(OrnOutLog(Widen(sLine).c_str(), 0), 1);
        vWritten = s_Plan.vWritten;
    }
    ASSERT_EQ(vWritten.size(), vLines.size());
    std::string sExpected;
    for (size_t i = 0; i < vLines.size(); ++i) {
        size_t nFeeds = 0;
        for (char c : vLines[i]) {
            nFeeds += c == '\n';
            sExpected += c == '\n' ? TEST_EOL : std::string(1, c);
        }
        sExpected += TEST_EOL;
        EXPECT_EQ(vWritten[i], vLines[i].size() - nFeeds + (nFeeds + 1) * TEST_EOL.size()) << "line " << i;
    }
    ASSERT_EQ(OrnInitLogger(0, nullptr), 1);
    EXPECT_TRUE(ReadFile(Log) == sExpected);
}

#ifndef _WIN32
TEST_F(FileFaults, ALongTextIsWrittenFromWhereItLies)
{
    // A text past the sink's buffer reaches the system from the converter's heap
    // area, as a stretch of its own between the line's head (empty here) and its
    // line end, and is not copied into a buffer of the sink's; shorter lines are one
    // stretch. A line cut short there is ended before the next, as any other.
    const std::string sLong(70000, 'L'), sFour(4096, 'f'), sMixed = std::string(3000, 'm') + "\xC3\xA9";
    const struct {
        const char* pszName;
        OrnWString sText;
        std::string sUtf8;
        std::vector<size_t> vParts;  // the stretches of its write call
    } aCases[] = {
        {"short", ORN_W("short"), "short", {6}},
        {"the whole buffer", Widen(sFour), sFour, {4097}},
        {"past the buffer", Widen(sLong), sLong, {0, 70000, 1}},
        {"past the buffer, not ASCII",
         Widen(std::string(3000, 'm')) + OrnWString(1, 0x00E9) + Widen(sFour),
         sMixed + sFour,
         {0, 7098, 1}},
    };
    const fs::path Log = m_Dir / "parts.log";
    std::string sExpected;
    ASSERT_EQ(OrnInitLogger(0, HostPath(Log).c_str()), 1);
    {
        FaultScope Scope({});
        for (const auto& Case : aCases) {
            SCOPED_TRACE(Case.pszName);
            s_Plan.vParts.clear();
            EXPECT_EQ(OrnOutLog(Case.sText.c_str(), 0), 1);
            ASSERT_EQ(s_Plan.vParts.size(), 1u);
            EXPECT_EQ(s_Plan.vParts[0], Case.vParts);
            sExpected += Case.sUtf8 + "\n";
        }
    }
    {
        FaultScope Scope({S(5000), F});
        EXPECT_EQ(OrnOutLog(Widen(sLong).c_str(), 0), 1);
        EXPECT_EQ(OrnOutLog(ORN_W("next"), 0), 1);
        sExpected += std::string(5000, 'L') + "\nnext\n";
    }
    ASSERT_EQ(OrnInitLogger(0, nullptr), 1);
    EXPECT_TRUE(ReadFile(Log) == sExpected);
}
#endif

#ifndef _WIN32
TEST_F(FileFaults, OnlyAFileSizeLimitCostsAWriteMoreSystemCalls)
{
    // Under a file-size limit each write blocks SIGXFSZ and gives the mask back; a
    // regular file without one, the common case, makes the write alone. The limit
    // counts as it is when the log is opened.
    enum When { NO_LIMIT, BEFORE_THE_OPEN, AFTER_THE_OPEN };
    const struct {
        const char* pszName;
        When nWhen;            // when the limit is set, if at all
        size_t nMasksPerLine;  // changes of the signal mask per line
    } aCases[] = {
        {"no file-size limit", NO_LIMIT, 0},
        {"a limit set before OrnInitLogger", BEFORE_THE_OPEN, 2},
        {"a limit set after OrnInitLogger, which is not looked at", AFTER_THE_OPEN, 0},
    };
    constexpr size_t FAULT_LINES = 5;
    struct rlimit Before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Before), 0);
    ASSERT_EQ(Before.rlim_cur, RLIM_INFINITY) << "the test needs to start without a limit";
    const fs::path Log = m_Dir / "limit.log";
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        struct rlimit Limit = Before;
        Limit.rlim_cur = 1u << 30;  // finite, and far from this test's files
        if (Case.nWhen == BEFORE_THE_OPEN) {
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limit), 0);
        }
        ASSERT_EQ(OrnInitLogger(0, HostPath(Log).c_str()), 1);
        if (Case.nWhen == AFTER_THE_OPEN) {
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limit), 0);
        }
        size_t nSigmasks = 0, nWrites = 0;
        {
            FaultScope Scope({});
            for (size_t i = 0; i < FAULT_LINES; ++i)
                EXPECT_EQ(OrnOutLog(Widen("line " + std::to_string(i)).c_str(), 0), 1);
            nSigmasks = s_Plan.nSigmasks;
            nWrites = s_Plan.vWritten.size();
        }
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Before), 0);
        ASSERT_EQ(OrnInitLogger(0, nullptr), 1);
        EXPECT_EQ(nWrites, FAULT_LINES);
        EXPECT_EQ(nSigmasks, Case.nMasksPerLine * FAULT_LINES);
    }
}
#endif

#ifndef _WIN32
std::string s_sOpened;  // the path that the last open(2) through the table was given

int RecordingOpen(const char* pszPath, int nFlags, mode_t nMode)
{
    s_sOpened = pszPath;
    return s_Real.pfnOpen(pszPath, nFlags, nMode);
}

TEST_F(FileFaults, APathReachesOpenAsItsUtf8Text)
{
    // Relative paths, so that the folder's length leaves every length to the cases:
    // ASCII up to near the 128 bytes that a path is converted in on the stack, then
    // one to three of a kind of character, which end below, at and past them, or
    // straddle them. open(2) gets the path's UTF-8 text, and the log and a reader
    // open the file of that name.
    const struct {
        const char* pszName;
        OrnWString sChar;  // the character repeated after the ASCII
    } aCases[] = {
        {"ASCII", ORN_W("a")},
        {"two bytes", ORN_W("\u00E9")},
        {"three bytes", ORN_W("\u65E5")},
        {"a surrogate pair", ORN_W("\U0001F600")},
    };
    const fs::path Before = fs::current_path();
    fs::current_path(m_Dir);
    for (const auto& Case : aCases) {
        for (size_t nAscii = 112; nAscii < 128; ++nAscii) {
            for (size_t nChars = 1; nChars <= 3; ++nChars) {
                OrnWString sPath(nAscii, ORN_W('f'));
                for (size_t i = 0; i < nChars; ++i)
                    sPath += Case.sChar;
                const std::string sExpected = ornref::EncodeUtf8(sPath);
                SCOPED_TRACE(std::string(Case.pszName) + ", " + std::to_string(sExpected.size() + 1) + " bytes");
                s_sOpened.clear();
                s_Real = OrnFileSyscallTable();
                OrnFileSyscallTable().pfnOpen = RecordingOpen;
                EXPECT_EQ(OrnInitLogger(0, sPath.c_str()), 1);
                EXPECT_EQ(OrnOutLog(ORN_W("line"), 0), 1);
                EXPECT_EQ(OrnInitLogger(0, nullptr), 1);
                OrnFileSyscallTable() = s_Real;
                EXPECT_EQ(s_sOpened, sExpected);
                EXPECT_EQ(ReadFile(sExpected, "(no file)"), "line\n");
                ornfile::FileReader Reader;
                char szBuf[16];
                size_t nRead = 0;
                EXPECT_TRUE(Reader.Open(sPath.c_str()));
                EXPECT_EQ(Reader.Read(szBuf, sizeof(szBuf), nRead), ornfile::FILEREAD_DATA);
                EXPECT_EQ(std::string(szBuf, nRead), "line\n");
                fs::remove(sExpected);
            }
        }
    }
    fs::current_path(Before);
}

TEST_F(FileFaults, APathThatIsNotWellFormedUtf16NamesNoFile)
{
    // An unpaired surrogate would be U+FFFD in the UTF-8 text: the file of that name
    // is there, and neither the log nor a load may touch it. No open(2) is made.
    const WCHAR H = 0xD800, L = 0xDC00;
    const struct {
        const char* pszName;
        OrnWString sPath;
    } aCases[] = {
        {"a high surrogate at the end", OrnWString(ORN_W("lone")) + H},
        {"a low surrogate alone", OrnWString(ORN_W("lone")) + L + ORN_W(".txt")},
        {"a high surrogate before another high one", OrnWString(ORN_W("lone")) + H + H + L + ORN_W(".txt")},
        {"a low surrogate before a high one", OrnWString(ORN_W("lone")) + L + H + ORN_W(".txt")},
        {"a high surrogate before ASCII", OrnWString(ORN_W("lone")) + H + ORN_W("a.txt")},
        {"past the 128 bytes converted on the stack",
         OrnWString(150, ORN_W('d')) + ORN_W("/") + OrnWString(20, ORN_W('f')) + L},
    };
    const fs::path Before = fs::current_path();
    fs::current_path(m_Dir);
    ASSERT_TRUE(WriteFile("before.txt", "1=before\n"));
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        const std::string sReplaced = ornref::EncodeUtf8(Case.sPath);
        ASSERT_NE(sReplaced.find("\xEF\xBF\xBD"), std::string::npos);
        const fs::path Folder = fs::path(sReplaced).parent_path();
        if (!Folder.empty())
            fs::create_directory(Folder);
        ASSERT_TRUE(WriteFile(sReplaced, "1=replaced\n"));
        ASSERT_EQ(OrnLoadMessages(ORN_W("before.txt")), 1);
        const OrnChar16* pszBefore = OrnGetMsg(1);
        s_sOpened.clear();
        s_Real = OrnFileSyscallTable();
        OrnFileSyscallTable().pfnOpen = RecordingOpen;

        errno = 0;
        EXPECT_EQ(OrnLoadMessages(Case.sPath.c_str()), 0);
        EXPECT_EQ(errno, EILSEQ);
        EXPECT_EQ(OrnWString(pszBefore), ORN_W("before")) << "the last message is as it was";
        EXPECT_EQ(OrnWString(OrnGetMsg(1)), ORN_W("before"));
        errno = 0;
        EXPECT_EQ(OrnInitLogger(0, Case.sPath.c_str()), 1);
        EXPECT_EQ(errno, EILSEQ);
        EXPECT_EQ(OrnOutLog(ORN_W("line"), 0), 1);
        EXPECT_EQ(OrnInitLogger(0, nullptr), 1);
        ornfile::FileReader Reader;
        errno = 0;
        EXPECT_FALSE(Reader.Open(Case.sPath.c_str()));
        EXPECT_EQ(errno, EILSEQ);

        OrnFileSyscallTable() = s_Real;
        EXPECT_EQ(s_sOpened, "");
        EXPECT_EQ(ReadFile(sReplaced), "1=replaced\n");
        fs::remove(sReplaced);
        if (!Folder.empty()) {
            EXPECT_TRUE(fs::remove(Folder)) << "a file was made beside the one of U+FFFD";
        }
    }
    size_t nFiles = 0;
    for (const fs::directory_entry& Entry : fs::directory_iterator(m_Dir)) {
        EXPECT_EQ(Entry.path().filename(), "before.txt");
        ++nFiles;
    }
    EXPECT_EQ(nFiles, 1u);
    fs::current_path(Before);
}
#endif

#ifdef _WIN32
OrnWString s_sCreated;  // the path that the last CreateFileW through the table was given

HANDLE WINAPI RecordingCreateFileW(LPCWSTR pszPath, DWORD nAccess, DWORD nShare, LPSECURITY_ATTRIBUTES pSecurity,
                                   DWORD nDisposition, DWORD nFlags, HANDLE hTemplate)
{
    s_sCreated = pszPath;
    return s_Real.pfnCreateFileW(pszPath, nAccess, nShare, pSecurity, nDisposition, nFlags, hTemplate);
}

TEST_F(FileFaults, APathWithAnUnpairedSurrogateReachesTheSystemAsItIs)
{
    // Such a name is a name on Windows: CreateFileW gets the host's units, the
    // surrogate included, for the log and for a load alike, and what the file
    // system makes of it is the file. Wine refuses to create one.
    const OrnWString sPath = HostPath(m_Dir) + ORN_W("\\lone ") + static_cast<WCHAR>(0xD800) + ORN_W(".txt");
    s_Real = OrnFileSyscallTable();
    OrnFileSyscallTable().pfnCreateFileW = RecordingCreateFileW;
    EXPECT_EQ(OrnInitLogger(0, sPath.c_str()), 1);
    EXPECT_TRUE(s_sCreated == sPath);
    const bool bMade = GetFileAttributesW(sPath.c_str()) != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(OrnOutLog(ORN_W("1=lone"), 0), 1);
    EXPECT_EQ(OrnInitLogger(0, nullptr), 1);
    s_sCreated.clear();
    const int nResult = OrnLoadMessages(sPath.c_str());
    OrnFileSyscallTable() = s_Real;
    EXPECT_TRUE(s_sCreated == sPath);
    EXPECT_EQ(nResult, bMade ? 1 : 0);
    if (bMade) {
        EXPECT_EQ(OrnWString(OrnGetMsg(1)), ORN_W("lone"));
    }
    std::printf("the file system %s a name with an unpaired surrogate\n", bMade ? "takes" : "refuses");
    size_t nFiles = 0;
    for (const fs::directory_entry& Entry : fs::directory_iterator(m_Dir)) {
        (void)Entry;
        ++nFiles;
    }
    EXPECT_EQ(nFiles, bMade ? 1u : 0u);
}
#endif

// A message file of six lines, 40 bytes; the table holds 99 before each case.
const char FAULT_MESSAGES[] = "1=one\n2=two\n3=three\n4=four\n5=five\n6=six\n";

TEST_F(FileFaults, AReadErrorEndsTheLoadWithTheMessagesBeforeIt)
{
    const struct {
        const char* pszName;
        std::vector<Fault> vFaults;  // of the read calls, in order
        int nResult;                 // of OrnLoadMessages
        int nLoaded;                 // messages 1 to nLoaded are in the table
        const char* pszLog;          // the log afterwards, without line ends; null for none
        bool bPosixOnly;             // the fault exists on POSIX only
    } aCases[] = {
        {"no fault", {}, 1, 6, nullptr, false},
        {"an error at once", {F}, 0, 0, "after line 0 : read error", false},
        {"an error inside line 3", {S(15), F}, 0, 2, "after line 2 : read error", false},
        {"an error right after line 2", {S(12), F}, 0, 2, "after line 2 : read error", false},
        {"an error in the last line", {S(8), S(28), F}, 0, 5, "after line 5 : read error", false},
        {"a byte at a time", std::vector<Fault>(40, S(1)), 1, 6, nullptr, false},
        {"interrupted reads are retried", {I, S(4), I, I, S(9), I}, 1, 6, nullptr, true},
        {"interrupted, then an error", {S(7), I, S(5), F}, 0, 2, "after line 2 : read error", true},
    };
    const fs::path Old = m_Dir / "old.txt";
    const fs::path Msgs = m_Dir / "messages.txt";
    const fs::path Log = m_Dir / "load.log";
    ASSERT_TRUE(WriteFile(Old, "99=old\n"));
    ASSERT_TRUE(WriteFile(Msgs, FAULT_MESSAGES));
    const std::string sMsgsUtf8 = Msgs.u8string();
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
#ifdef _WIN32
        if (Case.bPosixOnly)
            continue;
#endif
        ASSERT_EQ(OrnLoadMessages(HostPath(Old).c_str()), 1);
        ASSERT_EQ(OrnInitLogger(0, HostPath(Log).c_str()), 1);
        int nResult;
        {
            FaultScope Scope(Case.vFaults);
            nResult = OrnLoadMessages(HostPath(Msgs).c_str());
        }
        EXPECT_EQ(nResult, Case.nResult);
        const char* const aTexts[] = {"one", "two", "three", "four", "five", "six"};
        for (int n = 1; n <= 6; ++n)
            EXPECT_EQ(OrnGetMsg(n), n <= Case.nLoaded ? Widen(aTexts[n - 1]) : Widen("Msg" + std::to_string(n)))
                << "message " << n;
        // The file opened, so what the table held before is gone in every case.
        EXPECT_EQ(OrnGetMsg(99), Widen("Msg99"));
        ASSERT_EQ(OrnInitLogger(0, nullptr), 1);
        EXPECT_EQ(ReadFile(Log), Case.pszLog ? "Error in " + sMsgsUtf8 + " " + Case.pszLog + TEST_EOL : "");
    }
}

TEST_F(FileFaults, TheLogEmptyWhenALoadOpensItIsEmpty)
{
    // The library's own log as the message file, empty when the load opens it (as
    // copytruncate leaves it). A load that read such a file to its end would read a
    // line that another thread logs, log a warning about it, read the warning, and
    // so on until the disk is full: reads past the 64th fail, so that such a load
    // ends here. The file is empty, and a line that comes before the load has looked
    // at it once more is a change.
    const struct {
        const char* pszName;
        bool bOtherThreadLogs;  // before the first read, or the look at the end
        int nResult;
        const char* pszLog;  // what the log holds afterwards, line ends aside
    } aCases[] = {
        {"another thread logs a line during the load", true, 0, "not a message|Error in P after line 0 : read error|"},
        {"no line during the load", false, 1, ""},
    };
    const fs::path Log = m_Dir / "self.log";
    ASSERT_TRUE(WriteFile(m_Dir / "old.txt", "99=old\n"));
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        ASSERT_EQ(OrnLoadMessages(HostPath(m_Dir / "old.txt").c_str()), 1);
        ASSERT_EQ(OrnInitLogger(0, HostPath(Log).c_str()), 1);
        int nResult;
        size_t nReads;
        {
            FaultScope Scope({});
            s_Plan.nReadLimit = 64;
            bool bLogged = !Case.bOtherThreadLogs;
            const auto OtherThreadLogs = [&bLogged] {
                if (!bLogged)
                    std::thread([] { OrnOutLog(ORN_W("not a message"), 0); }).join();
                bLogged = true;
            };
            s_Plan.fnBeforeRead = [&](size_t) { OtherThreadLogs(); };
            s_Plan.fnBeforeStamp = [&](size_t nStamp) {
                if (nStamp == 2)
                    OtherThreadLogs();
            };
            nResult = OrnLoadMessages(HostPath(Log).c_str());
            nReads = s_Plan.nReads;
        }
        ASSERT_EQ(OrnInitLogger(0, nullptr), 1);
        EXPECT_EQ(nResult, Case.nResult);
        EXPECT_EQ(nReads, 0u) << "an empty file is not read";
        EXPECT_EQ(OrnGetMsg(99), Widen("Msg99")) << "the file opened, so the table is emptied";
        std::string sExpected = Case.pszLog;
        for (size_t nAt; (nAt = sExpected.find('|')) != std::string::npos;)
            sExpected.replace(nAt, 1, TEST_EOL);
        for (size_t nAt; (nAt = sExpected.find("in P ")) != std::string::npos;)
            sExpected.replace(nAt, 5, "in " + Log.u8string() + " ");
        const std::string sLog = ReadFile(Log);
        EXPECT_LT(sLog.size(), 1000u);
        EXPECT_EQ(sLog.substr(0, 1000), sExpected);
    }
}

TEST_F(FileFaults, AFileThatChangesWhileItLoadsFailsAsAReadError)
{
    // Read in chunks of 16 bytes, the file changes after the first read: the load
    // reads on in the open file, and ends with a read error where it meets an end
    // before the size of the opening, or, at that size, a file whose size or change
    // time moved. What it read before stays, as after any read error. A file renamed
    // over the path, or the path removed, leaves the open file's bytes: it loads whole.
    const struct {
        const char* pszName;
        FileChangeKind nChange;
        bool bNoStamp;       // the look at the file at the end fails
        std::string sBytes;  // what a cut leaves (its length), a rewrite writes, an append adds
        int nResult;
        std::vector<const char*> vTexts;  // of messages 1 to 6 afterwards, null for none
        const char* pszLog;               // the error after "Error in PATH ", or null for none
    } aCases[] = {
        {"no change", CHANGE_NONE, false, "", 1, {"one", "two", "three", "four", "five", "six"}, nullptr},
        {"cut to nothing",
         CHANGE_CUT,
         false,
         "",
         0,
         {"one", "two", nullptr, nullptr, nullptr, nullptr},
         "after line 2 : read error"},
        {"cut inside line 4",
         CHANGE_CUT,
         false,
         "1=one\n2=two\n3=three\n4=fo",
         0,
         {"one", "two", "three", nullptr, nullptr, nullptr},
         "after line 3 : read error"},
        {"rewritten as cp does, longer",
         CHANGE_REWRITE,
         false,
         "1=uno\n2=dos\n3=tres\n4=cuatro\n5=cinco\n6=seis\n",
         0,
         {"one", "two", "thes", "cuatro", "cinco", nullptr},
         "after line 5 : read error"},
        {"rewritten as cp does, shorter",
         CHANGE_REWRITE,
         false,
         "1=a\n2=b\n3=c\n",
         0,
         {"one", "two", nullptr, nullptr, nullptr, nullptr},
         "after line 2 : read error"},
        {"rewritten as cp does, the same size, a tick of the clock later",
         CHANGE_REWRITE_LATER,
         false,
         "1=ONE\n2=TWO\n3=THREE\n4=FOUR\n5=FIVE\n6=SIX\n",
         0,
         {"one", "two", "thREE", "FOUR", "FIVE", "SIX"},
         "after line 6 : read error"},
        {"a line appended",
         CHANGE_APPEND,
         false,
         "7=seven\n",
         0,
         {"one", "two", "three", "four", "five", "six"},
         "after line 6 : read error"},
        {"another file renamed over the path",
         CHANGE_RENAME_OVER,
         false,
         "1=new\n",
         1,
         {"one", "two", "three", "four", "five", "six"},
         nullptr},
        {"the path removed", CHANGE_REMOVE, false, "", 1, {"one", "two", "three", "four", "five", "six"}, nullptr},
        {"the file cannot be looked at at the end",
         CHANGE_NONE,
         true,
         "",
         0,
         {"one", "two", "three", "four", "five", "six"},
         "after line 6 : read error"},
    };
    const fs::path Msgs = m_Dir / "messages.txt";
    const fs::path Log = m_Dir / "load.log";
    const fs::path Old = m_Dir / "old.txt";
    ASSERT_TRUE(WriteFile(Old, "99=old\n"));
    SetLoaderSeams(16, 0);
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        ASSERT_TRUE(WriteFile(Msgs, FAULT_MESSAGES));
        const uint64_t nOpened = ChangeTimeOf(Msgs);
        ASSERT_EQ(OrnLoadMessages(HostPath(Old).c_str()), 1);
        ASSERT_EQ(OrnInitLogger(0, HostPath(Log).c_str()), 1);
        bool bChanged = false;
        int nResult;
        {
            FaultScope Scope({});
            if (Case.bNoStamp)
                s_Plan.nFailedStamp = 2;
            s_Plan.fnBeforeRead = [&](size_t nRead) {
                if (nRead == 2)
                    bChanged = ChangeFile(Case.nChange, Msgs, Case.sBytes, nOpened);
            };
            nResult = OrnLoadMessages(HostPath(Msgs).c_str());
        }
        ASSERT_EQ(OrnInitLogger(0, nullptr), 1);
#ifdef _WIN32
        if (Case.nChange == CHANGE_RENAME_OVER && !bChanged) {
            std::printf("%s: the system does not rename over a file that is open\n", Case.pszName);
            bChanged = true;
        }
#endif
        EXPECT_TRUE(bChanged) << "the change could not be made";
        EXPECT_EQ(nResult, Case.nResult);
        for (int n = 1; n <= 6; ++n) {
            const char* pszText = Case.vTexts[static_cast<size_t>(n - 1)];
            EXPECT_EQ(OrnGetMsg(n), pszText ? Widen(pszText) : Widen("Msg" + std::to_string(n))) << "message " << n;
        }
        EXPECT_EQ(OrnGetMsg(7), Widen("Msg7"));
        EXPECT_EQ(OrnGetMsg(99), Widen("Msg99"));
        EXPECT_EQ(ReadFile(Log),
                  Case.pszLog ? "Error in " + Msgs.u8string() + " " + Case.pszLog + TEST_EOL : std::string());
    }
}

TEST_F(FileFaults, AByte0x1AEndsTheReadingButTheFileMustStillBeAsItWas)
{
    // As the Windows build reads, on every platform: the input ends at the byte
    // 0x1A, before the size of the opening, which is no early end; a file that
    // changed before it is a read error all the same.
    const std::string sBytes = "1=one\n2=two\n3=three\n\x1A"
                               "4=four\n5=five\n6=six\n";
    const struct {
        const char* pszName;
        bool bAppend;  // a line is appended after the first read
        orncatalog::MsgLoadResult nResult;
    } aCases[] = {
        {"no change", false, orncatalog::MSGLOAD_COMPLETE},
        {"a line appended after the first read", true, orncatalog::MSGLOAD_READ_ERROR},
    };
    const fs::path Msgs = m_Dir / "ctrlz.txt";
    SetLoaderSeams(16, 0);
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        ASSERT_TRUE(WriteFile(Msgs, sBytes));
        orncatalog::MessageTable mapMsg;
        orncatalog::MsgLoadSetup Setup;
        Setup.nCtrlZ = orncatalog::MSGCTRLZ_ENDS;
        orncatalog::MsgLoadResult nResult;
        size_t nReads;
        {
            FaultScope Scope({});
            s_Plan.fnBeforeRead = [&](size_t nRead) {
                if (nRead == 2 && Case.bAppend) {
                    EXPECT_TRUE(ChangeFile(CHANGE_APPEND, Msgs, "7=seven\n", 0));
                }
            };
            nResult = orncatalog::LoadMessageFile(HostPath(Msgs).c_str(), mapMsg, Setup);
            nReads = s_Plan.nReads;
        }
        EXPECT_EQ(nResult, Case.nResult);
        EXPECT_EQ(nReads, 2u) << "the reading ends at the 0x1A";
        EXPECT_EQ(mapMsg.size(), 3u);
    }
}

}  // namespace
