// Every allocation an export makes, made to fail in turn. The library's sources are
// linked into this program; their C allocations reach the seam through the
// linker's --wrap, and operator new and delete are replaced here, so that also the
// standard library's blocks made on the library's behalf can fail. The seam hands
// everything else on to the real allocator, which the sanitizers watch.
//
// For each export and input, with the Nth allocation failing once or from then on,
// N = 0, 1, 2, ... until a call meets no failure: the call returns its documented
// result, throws nothing, leaks nothing, and the library works normally afterwards.
#include "HostTest.h"
#include "OrnCompiler.h"
#include "Ornlib.h"
#include "OrnPlatform.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <vector>

#ifdef ORN_LSAN
#include <sanitizer/lsan_interface.h>
#endif

#ifdef ORN_C_HOST_FILE
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

extern "C" void* __real_malloc(size_t nSize);
extern "C" void* __real_calloc(size_t nCount, size_t nSize);
extern "C" void* __real_realloc(void* pBlock, size_t nSize);
extern "C" void __real_free(void* pBlock);

namespace {

// The seam's state. Single-threaded: only the sweep arms it.
struct Seam {
    bool bArmed = false;   // counting and failing
    long nCount = 0;       // allocations seen since armed
    long nFailAt = -1;     // the allocation that fails
    bool bSticky = false;  // and every later one
    long nFailed = 0;      // failures handed out since armed
};
Seam s_Seam;

// True when this allocation is to fail.
bool SeamFails()
{
    if (!s_Seam.bArmed)
        return false;
    const long n = s_Seam.nCount++;
    if (n == s_Seam.nFailAt || (s_Seam.bSticky && n > s_Seam.nFailAt)) {
        ++s_Seam.nFailed;
        return true;
    }
    return false;
}

void* NewBlock(size_t nSize)
{
    if (SeamFails())
        throw std::bad_alloc();
    void* p = __real_malloc(nSize ? nSize : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* NewBlockNoThrow(size_t nSize) noexcept
{
    if (SeamFails())
        return nullptr;
    return __real_malloc(nSize ? nSize : 1);
}

}  // namespace

extern "C" void* __wrap_malloc(size_t nSize)
{
    return SeamFails() ? nullptr : __real_malloc(nSize);
}

extern "C" void* __wrap_calloc(size_t nCount, size_t nSize)
{
    return SeamFails() ? nullptr : __real_calloc(nCount, nSize);
}

extern "C" void* __wrap_realloc(void* pBlock, size_t nSize)
{
    return SeamFails() ? nullptr : __real_realloc(pBlock, nSize);
}

extern "C" void __wrap_free(void* pBlock)
{
    __real_free(pBlock);
}

void* operator new(size_t nSize)
{
    return NewBlock(nSize);
}
void* operator new[](size_t nSize)
{
    return NewBlock(nSize);
}
void* operator new(size_t nSize, const std::nothrow_t&) noexcept
{
    return NewBlockNoThrow(nSize);
}
void* operator new[](size_t nSize, const std::nothrow_t&) noexcept
{
    return NewBlockNoThrow(nSize);
}
void operator delete(void* p) noexcept
{
    __real_free(p);
}
void operator delete[](void* p) noexcept
{
    __real_free(p);
}
void operator delete(void* p, size_t) noexcept
{
    __real_free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    __real_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    __real_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    __real_free(p);
}

namespace {

OrnWString Msg(int nNum)
{
    const OrnChar16* pszText = OrnGetMsg(nNum);
    return pszText ? OrnWString(pszText) : OrnWString(ORN_W("(null)"));
}

OrnWString Fallback(int nNum)
{
    return Widen("Msg" + std::to_string(nNum));
}

typedef std::vector<std::pair<int, std::string>> Messages;  // in file order, ASCII texts

// Does the table hold exactly vMsgs (and neither their neighbours nor vNot)?
bool TableHolds(const Messages& vMsgs, const Messages& vNot)
{
    for (const auto& Msg_ : vMsgs)
        if (Msg(Msg_.first) != Widen(Msg_.second))
            return false;
    for (const auto& Msg_ : vNot)
        if (Msg(Msg_.first) != Fallback(Msg_.first))
            return false;
    return true;
}

// After a failed load the table is as before, or holds the new file's first k
// messages and nothing else (the partial state of a load that stopped).
bool TableIsBeforeOrPrefix(const Messages& vBefore, const Messages& vNew)
{
    if (TableHolds(vBefore, vNew))
        return true;
    size_t k = 0;
    while (k < vNew.size() && Msg(vNew[k].first) == Widen(vNew[k].second))
        ++k;
    const Messages vPrefix(vNew.begin(), vNew.begin() + static_cast<long>(k));
    Messages vRest(vNew.begin() + static_cast<long>(k), vNew.end());
    vRest.insert(vRest.end(), vBefore.begin(), vBefore.end());
    return TableHolds(vPrefix, vRest);
}

// One sweep: prepare the library, call the export with the seam armed, judge what
// the call left, check that the library works normally afterwards.
struct SweepCase {
    const char* pszName;
    std::function<void()> fnPrepare;         // seam disarmed
    std::function<int()> fnCall;             // seam armed; the export's result
    std::function<void(int, bool)> fnJudge;  // result, whether a failure was met
    std::function<void()> fnAfter;           // seam disarmed: normal work goes on
};

class AllocSweep : public FolderTest {
protected:
    AllocSweep()
        : FolderTest("ornlib-sweep")
    {}

    void TearDown() override
    {
        OrnInitLogger(0, nullptr);  // closes the log file
        FolderTest::TearDown();
    }

    // Runs Case in both modes; returns the number of failure points (the
    // allocations the call makes), the same in both.
    long Sweep(const SweepCase& Case)
    {
        long nPoints = -1;
        for (bool bSticky : {false, true}) {
            for (long nFailAt = 0;; ++nFailAt) {
                SCOPED_TRACE(testing::Message() << Case.pszName << (bSticky ? ", sticky" : ", once") << ", allocation "
                                                << nFailAt << " fails");
                Case.fnPrepare();
                if (HasFatalFailure())
                    return -1;
                s_Seam = Seam();
                s_Seam.nFailAt = nFailAt;
                s_Seam.bSticky = bSticky;
                s_Seam.bArmed = true;
                int nResult = -1;
                bool bThrew = false;
                try {
                    nResult = Case.fnCall();
                } catch (...) {
                    bThrew = true;
                }
                s_Seam.bArmed = false;
                const bool bMetFailure = s_Seam.nFailed > 0;
                EXPECT_FALSE(bThrew) << "an exception crossed the export";
                Case.fnJudge(nResult, bMetFailure);
#ifdef ORN_LSAN
                EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the call leaked";
#endif
                Case.fnAfter();
                if (HasFailure())
                    return -1;
                if (!bMetFailure) {
                    if (nPoints >= 0) {
                        EXPECT_EQ(nFailAt, nPoints) << "the modes saw different allocations";
                    }
                    nPoints = nFailAt;
                    break;
                }
            }
        }
        std::printf("sweep %s: %ld failure points\n", Case.pszName, nPoints);
        return nPoints;
    }
};

// A name long enough that the UTF-16 path leaves the converter's inline area.
std::string LongName(const char* pszExt)
{
    return std::string(100, 'n') + pszExt;
}

TEST_F(AllocSweep, InitLogger)
{
    for (const fs::path& Log : {m_Dir / "short.log", m_Dir / LongName(".log")}) {
        const std::string sCase = "OrnInitLogger " + Log.filename().string().substr(0, 12);
        const OrnWString sLogPath = HostPath(Log);  // made before the seam is armed
        const SweepCase Case{
            sCase.c_str(),
            [&] {
                ASSERT_EQ(OrnInitLogger(0, HostPath(m_Dir / "before.log").c_str()), 1);
                fs::remove(Log);
            },
            [&] { return OrnInitLogger(1, sLogPath.c_str()); },
            [&](int nResult, bool bMetFailure) {
                if (!bMetFailure) {
                    EXPECT_EQ(nResult, 1);
                } else {
                    EXPECT_TRUE(nResult == 0 || nResult == 1) << nResult;
                }
                // 0: no logger at all; 1: a logger, which writes its file unless
                // the stream itself could not be made.
                EXPECT_EQ(OrnOutLog(ORN_W("probe"), 0), nResult);
                const std::string sLog = ReadFile(Log);
                if (!bMetFailure) {
                    EXPECT_EQ(sLog, "probe\n");
                } else {
                    EXPECT_TRUE(sLog == "probe\n" || sLog.empty()) << sLog;
                }
            },
            [&] {
                ASSERT_EQ(OrnInitLogger(0, HostPath(Log).c_str()), 1);
                EXPECT_EQ(OrnOutLog(ORN_W("after"), 0), 1);
                EXPECT_EQ(ReadFile(Log), "after\n");
            },
        };
        Sweep(Case);
    }
}

TEST_F(AllocSweep, OutLog)
{
    const fs::path Log = m_Dir / "out.log";
    const auto Cjk = [](int nUnits) {
        std::string s;
        for (int i = 0; i < nUnits; ++i)
            s += "\xE4\xB8\xAD";
        return s;
    };
    // The heap requests of a line are the converter's alone, however long the line:
    // the sink writes a text past its buffer from where it lies.
    const struct {
        const char* pszName;
        OrnWString sText;
        std::string sUtf8;
        long nRequests;  // the failure points
    } aTexts[] = {
        {"OrnOutLog short text", ORN_W("short line"), "short line", 0},
        {"OrnOutLog long text", OrnWString(1000, 'x'), std::string(1000, 'x'), 1},
        {"OrnOutLog text that fills the sink's buffer", OrnWString(4096, 'x'), std::string(4096, 'x'), 1},
        // A first heap area too small for three-byte characters, then a resize.
        {"OrnOutLog long text that grows", OrnWString(100, static_cast<OrnChar16>(0x4E2D)), Cjk(100), 2},
        {"OrnOutLog text past the sink's buffer", OrnWString(70000, 'x'), std::string(70000, 'x'), 1},
        {"OrnOutLog text past the sink's buffer that grows", OrnWString(3000, static_cast<OrnChar16>(0x4E2D)),
         Cjk(3000), 2},
    };
    for (const auto& Text : aTexts) {
        const SweepCase Case{
            Text.pszName,
            [&] { ASSERT_EQ(OrnInitLogger(0, HostPath(Log).c_str()), 1); },
            [&] { return OrnOutLog(Text.sText.c_str(), 0); },
            [&](int nResult, bool bMetFailure) {
                EXPECT_EQ(nResult, 1);
                // A text that could not be converted leaves an empty line in its place.
                const std::string sLog = ReadFile(Log);
                if (!bMetFailure) {
                    EXPECT_EQ(sLog, Text.sUtf8 + "\n");
                } else {
                    EXPECT_TRUE(sLog == Text.sUtf8 + "\n" || sLog == "\n") << sLog.substr(0, 40);
                }
            },
            [&] {
                EXPECT_EQ(OrnOutLog(ORN_W("after"), 0), 1);
                const std::string sLog = ReadFile(Log);
                EXPECT_EQ(sLog.substr(sLog.size() - 6), "after\n");
            },
        };
        EXPECT_EQ(Sweep(Case), Text.nRequests);
    }
}

TEST_F(AllocSweep, LoadMessages)
{
    const fs::path Before = m_Dir / "before.msg";
    const fs::path Log = m_Dir / "load.log";
    const Messages vBefore = {{1000, "from before"}, {1001, "also from before"}};
    ASSERT_TRUE(WriteFile(Before, "1000=from before\n1001=also from before\n")) << Before;

    // Long lines, one past the loader's read chunk; malformed lines that log; markup.
    const std::string sLong(300, 'L');
    const std::string sHuge(70 * 1024, 'H');
    const Messages vNew = {
        {1, "one"}, {2, sLong}, {5, "a\nb"}, {6, sHuge}, {9, "x?y"}, {10, "last"},
    };
    const std::string sFile = "1=one\n"
                              "2=" +
                              sLong +
                              "\n"
                              "no number here\n"
                              "5=a<br/>b\r\n"
                              "\n"
                              "6=" +
                              sHuge +
                              "\n"
                              "=9\n"
                              "9=x????y\n"
                              "10=last";
    const std::string sLogExpected = "Problem in %P at line 3 : no number here\n"
                                     "Problem in %P at line 5 : \n"
                                     "Problem in %P at line 7 : =9\n";
    for (const fs::path& File : {m_Dir / "new.msg", m_Dir / LongName(".msg")}) {
        ASSERT_TRUE(WriteFile(File, sFile)) << File;
        std::string sLogFull = sLogExpected;
        for (size_t nPos; (nPos = sLogFull.find("%P")) != std::string::npos;)
            sLogFull.replace(nPos, 2, File.string());
        const std::string sCase = "OrnLoadMessages " + File.filename().string().substr(0, 12);
        const OrnWString sFilePath = HostPath(File);  // made before the seam is armed
        const SweepCase Case{
            sCase.c_str(),
            [&] {
                ASSERT_EQ(OrnInitLogger(0, HostPath(Log).c_str()), 1);
                ASSERT_EQ(OrnLoadMessages(HostPath(Before).c_str()), 1);
                ASSERT_TRUE(TableHolds(vBefore, vNew));
            },
            [&] { return OrnLoadMessages(sFilePath.c_str()); },
            [&](int nResult, bool bMetFailure) {
                if (!bMetFailure) {
                    EXPECT_EQ(nResult, 1);
                    EXPECT_EQ(ReadFile(Log), sLogFull);
                } else {
                    EXPECT_TRUE(nResult == 0 || nResult == 1) << nResult;
                }
                if (nResult == 1) {
                    EXPECT_TRUE(TableHolds(vNew, vBefore)) << "a load that succeeded left another table";
                } else {
                    EXPECT_TRUE(TableIsBeforeOrPrefix(vBefore, vNew)) << "a failed load left a mixed table";
                }
            },
            [&] {
                EXPECT_EQ(OrnLoadMessages(HostPath(File).c_str()), 1);
                EXPECT_TRUE(TableHolds(vNew, vBefore));
                EXPECT_EQ(OrnOutLog(ORN_W("after"), 0), 1);
                const std::string sLog = ReadFile(Log);
                EXPECT_EQ(sLog.substr(sLog.size() - 6), "after\n");
            },
        };
        Sweep(Case);
    }
}

// A file whose table outgrows what a load prepares: the buckets double past 4096
// messages, the records outgrow the block made for the file's size (their heads
// take more than the numbers and line ends they stand for), and the block is cut
// to its use at the end. A failure at any of these leaves the messages before it.
TEST_F(AllocSweep, LoadMessagesPastTheFirstBlocks)
{
    const fs::path Before = m_Dir / "before.msg";
    const fs::path File = m_Dir / "many.msg";
    const Messages vBefore = {{100000, "from before"}};
    ASSERT_TRUE(WriteFile(Before, "100000=from before\n")) << Before;
    Messages vNew;
    std::string sFile;
    for (int n = 0; n < 6000; ++n) {
        vNew.emplace_back(3 * n, "text " + std::to_string(n) + std::string(static_cast<size_t>(n % 40), 't'));
        sFile += std::to_string(3 * n) + "=" + vNew.back().second + "\n";
    }
    ASSERT_TRUE(WriteFile(File, sFile)) << File;
    const OrnWString sFilePath = HostPath(File);
    const SweepCase Case{
        "OrnLoadMessages of 6000 messages",
        [&] {
            ASSERT_EQ(OrnLoadMessages(HostPath(Before).c_str()), 1);
            ASSERT_TRUE(TableHolds(vBefore, vNew));
        },
        [&] { return OrnLoadMessages(sFilePath.c_str()); },
        [&](int nResult, bool bMetFailure) {
            EXPECT_TRUE(nResult == 1 || (bMetFailure && nResult == 0)) << nResult;
            if (nResult == 1) {
                EXPECT_TRUE(TableHolds(vNew, vBefore)) << "a load that succeeded left another table";
            } else {
                EXPECT_TRUE(TableIsBeforeOrPrefix(vBefore, vNew)) << "a failed load left a mixed table";
            }
        },
        [&] {
            EXPECT_EQ(OrnLoadMessages(sFilePath.c_str()), 1);
            EXPECT_TRUE(TableHolds(vNew, vBefore));
        },
    };
    Sweep(Case);
}

TEST_F(AllocSweep, GetMsg)
{
    const fs::path File = m_Dir / "get.msg";
    const std::string sLong(200, 'g');
    ASSERT_TRUE(WriteFile(File, "1=short\n2=" + sLong + "\n3=caf\xE9\n")) << File;
    const struct {
        const char* pszName;
        int nNum;
        OrnWString sExpected;
    } aLookups[] = {
        {"OrnGetMsg stored short text", 1, ORN_W("short")},
        {"OrnGetMsg stored long text", 2, Widen(sLong)},
        {"OrnGetMsg stored ANSI text", 3, ORN_W("caf\u00e9")},
        {"OrnGetMsg fallback", 77, ORN_W("Msg77")},
        {"OrnGetMsg fallback of the smallest number", INT_MIN, ORN_W("Msg-2147483648")},
    };
    for (const auto& Lookup : aLookups) {
        const OrnChar16* pszGot = nullptr;
        const SweepCase Case{
            Lookup.pszName,
            [&] {
                ASSERT_EQ(OrnLoadMessages(HostPath(File).c_str()), 1);
                ASSERT_EQ(Msg(1), ORN_W("short"));  // the last text is now a short one
            },
            [&] {
                pszGot = OrnGetMsg(Lookup.nNum);
                return 1;
            },
            [&](int, bool bMetFailure) {
                ASSERT_NE(pszGot, nullptr);
                // Short of memory, the text handed out is the empty one.
                const OrnWString sGot(pszGot);
                if (!bMetFailure) {
                    EXPECT_TRUE(sGot == Lookup.sExpected);
                } else {
                    EXPECT_TRUE(sGot == Lookup.sExpected || sGot.empty());
                }
            },
            [&] {
                EXPECT_TRUE(Msg(Lookup.nNum) == Lookup.sExpected);
                EXPECT_TRUE(Msg(2) == Widen(sLong));
            },
        };
        Sweep(Case);
    }
}

#ifdef ORN_C_HOST_FILE
// The built library in a C host that loads it at run time (tests/c_host_sweep.c):
// every heap request of that process failing in turn, each call the first of its
// thread, and loads of a million lines under address-space limits. The library's
// C++ run-time must not need the heap for the state of a thread's first exception,
// which glibc would end the process over. Once more with 40 thread-specific keys
// taken before the library is loaded, so that setting its last error needs the
// heap too.
TEST_F(AllocSweep, CHostLoadingTheLibraryAtRunTime)
{
    for (const char* pszKeys : {"0", "40"}) {
        SCOPED_TRACE(testing::Message() << pszKeys << " keys taken first");
        const fs::path Out = m_Dir / "c_host.out";
        const std::string sDir = m_Dir.string();
        const pid_t nPid = fork();
        ASSERT_GE(nPid, 0);
        if (nPid == 0) {
            const int nFd = open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (nFd < 0 || dup2(nFd, 1) < 0 || dup2(nFd, 2) < 0)
                _exit(126);
            execl(ORN_C_HOST_FILE, ORN_C_HOST_FILE, ORN_LIBRARY_FILE, sDir.c_str(), pszKeys,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int nStatus = 0;
        ASSERT_EQ(waitpid(nPid, &nStatus, 0), nPid);
        const std::string sOut = ReadFile(Out);
        ASSERT_TRUE(WIFEXITED(nStatus)) << "the C host ended by signal " << WTERMSIG(nStatus) << ":\n" << sOut;
        EXPECT_EQ(WEXITSTATUS(nStatus), 0) << sOut;
        EXPECT_NE(sOut.find("c_host_sweep: 0 cases failed"), std::string::npos) << sOut;
        std::printf("%s", sOut.c_str());
    }
}
#endif

}  // namespace
