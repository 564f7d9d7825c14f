// A message file that a second writer changes while the built library, loaded as a
// host loads it, reads the file: at a point the test knows, since the load's log is
// a FIFO that the test reads, and the warning about the file's first line is longer
// than a FIFO holds. The load waits in that warning, after its first reads of the
// file, until the test has made its change and reads the FIFO on. Natively, and
// under Wine with a FIFO that Wine's Unix side makes (a Windows named pipe takes no
// writes through the log's append-only handle).
#include "FileChange.h"
#include "HostTest.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A FIFO in the file system, with the test's reading end.
class LogFifo {
public:
    LogFifo() = default;
    ~LogFifo()
    {
        CloseReader();
#ifdef _WIN32
        // Wine removes no FIFO through the Windows calls.
        if (!m_sUnix.empty())
            RunUnix("/bin/rm -f " + m_sUnix);
#else
        if (!m_Path.empty())
            RemoveFile(m_Path);
#endif
    }
    LogFifo(const LogFifo&) = delete;
    LogFifo& operator=(const LogFifo&) = delete;

    // Makes the FIFO in Dir (under Wine in /tmp, reached through Z:); false, with
    // Problem() saying why, when the platform has none.
    bool Make(const fs::path& Dir)
    {
#ifdef _WIN32
        (void)Dir;
        const HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
        if (!hNtdll || !GetProcAddress(hNtdll, "wine_get_version")) {
            m_sProblem = "Windows has no FIFO of the file system; Wine's Unix side makes one";
            return false;
        }
        const std::string sUnix = "/tmp/ornlib-change-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        std::string sWindows = "Z:" + sUnix;
        for (char& c : sWindows)
            if (c == '/')
                c = '\\';
        if (!RunUnix("/usr/bin/mkfifo -m 600 " + sUnix)) {
            m_sProblem = "Wine could not run /usr/bin/mkfifo";
            return false;
        }
        m_sUnix = sUnix;
        // The FIFO is there once the program has run. Wine has no file attributes
        // for it, but lists it in its folder.
        const fs::path Fifo = sWindows;
        const auto IsThere = [&Fifo] {
            WIN32_FIND_DATAW Found;
            const HANDLE hFind = FindFirstFileW(Fifo.c_str(), &Found);
            if (hFind == INVALID_HANDLE_VALUE)
                return false;
            FindClose(hFind);
            return true;
        };
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!IsThere() && std::chrono::steady_clock::now() < tEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!IsThere()) {
            m_sProblem = "/usr/bin/mkfifo made no FIFO";
            return false;
        }
        m_Path = Fifo;
#else
        m_Path = Dir / "log.fifo";
        if (mkfifo(m_Path.c_str(), 0600) != 0) {
            m_sProblem = "mkfifo failed";
            m_Path.clear();
            return false;
        }
#endif
        return true;
    }

    const fs::path& Path() const
    {
        return m_Path;
    }
    const std::string& Problem() const
    {
        return m_sProblem;
    }

    // Opens the reading end, before the log opens the writing one.
    bool OpenReader()
    {
#ifdef _WIN32
        m_hReader = CreateFileW(m_Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return m_hReader != INVALID_HANDLE_VALUE;
#else
        m_nReader = open(m_Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return m_nReader >= 0 && fcntl(m_nReader, F_SETFL, 0) == 0;
#endif
    }

    // Up to nBytes, waiting for the first; empty at the end.
    std::string Read(size_t nBytes)
    {
        std::string sBuf(nBytes, '\0');
#ifdef _WIN32
        DWORD nGot = 0;
        if (!ReadFile(m_hReader, &sBuf[0], static_cast<DWORD>(nBytes), &nGot, nullptr))
            nGot = 0;
        sBuf.resize(nGot);
#else
        ssize_t n;
        while ((n = read(m_nReader, &sBuf[0], nBytes)) < 0 && errno == EINTR) {
        }
        sBuf.resize(n > 0 ? static_cast<size_t>(n) : 0);
#endif
        return sBuf;
    }

    std::string ReadToEnd()
    {
        std::string sAll, sPart;
        while (!(sPart = Read(65536)).empty())
            sAll += sPart;
        return sAll;
    }

    void CloseReader()
    {
#ifdef _WIN32
        if (m_hReader != INVALID_HANDLE_VALUE)
            CloseHandle(m_hReader);
        m_hReader = INVALID_HANDLE_VALUE;
#else
        if (m_nReader >= 0)
            close(m_nReader);
        m_nReader = -1;
#endif
    }

private:
#ifdef _WIN32
    // Starts a program of Wine's Unix side, which gives no process handle to wait on.
    static bool RunUnix(const std::string& sCommand)
    {
        std::wstring sLine(sCommand.begin(), sCommand.end());
        STARTUPINFOW Startup = {};
        Startup.cb = sizeof(Startup);
        PROCESS_INFORMATION Process = {};
        if (!CreateProcessW(nullptr, &sLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Process))
            return false;
        CloseHandle(Process.hThread);
        CloseHandle(Process.hProcess);
        return true;
    }
#endif

    fs::path m_Path;         // the FIFO, as the library is given it
    std::string m_sProblem;  // why Make failed
#ifdef _WIN32
    std::string m_sUnix;  // the FIFO's Unix path
    HANDLE m_hReader = INVALID_HANDLE_VALUE;
#else
    int m_nReader = -1;
#endif
};

class FileChange : public HostTest {
protected:
    FileChange()
        : HostTest("ornlib-change")
    {}
};

TEST_F(FileChange, AFileThatAnotherWriterChangesDuringTheLoadFailsAsAReadError)
{
    LogFifo Fifo;
    if (!Fifo.Make(m_Dir))
        GTEST_SKIP() << Fifo.Problem();
    // Line 1 has no number, and its warning is longer than a FIFO holds (64 KiB);
    // some 400 KB of messages follow, "text N" under each number N from 2.
    constexpr int FIFO_LAST_NUM = 30001;
    const std::string sFirst(100000, 'x');
    std::string sFile = sFirst + "\n";
    for (int i = 2; i <= FIFO_LAST_NUM; ++i)
        sFile += std::to_string(i) + "=text " + std::to_string(i) + "\n";
    std::string sUpper = sFile;
    for (size_t i = sFirst.size(); i < sUpper.size(); ++i)
        if (sUpper[i] >= 'a' && sUpper[i] <= 'z')
            sUpper[i] = static_cast<char>(sUpper[i] - 'a' + 'A');

    const struct {
        const char* pszName;
        FileChangeKind nChange;
        std::string sBytes;  // what a cut leaves (its length), a rewrite writes, an append adds
        int nResult;
    } aCases[] = {
        {"no change", CHANGE_NONE, "", 1},
        {"cut to nothing", CHANGE_CUT, "", 0},
        {"cut inside a line", CHANGE_CUT, sFile.substr(0, 300004), 0},
        {"rewritten as cp does, longer", CHANGE_REWRITE, sFile + "40000=more\n", 0},
        {"rewritten as cp does, the same size, a tick of the clock later", CHANGE_REWRITE_LATER, sUpper, 0},
        {"a line appended", CHANGE_APPEND, "40000=more\n", 0},
        {"another file renamed over the path", CHANGE_RENAME_OVER, sUpper, 1},
    };
    const fs::path Msgs = m_Dir / "messages.txt";
    const std::string sWarning = "Problem in " + Msgs.u8string() + " at line 1 : " + sFirst + TEST_EOL;
    const std::string sError = "Error in " + Msgs.u8string() + " after line ";
    for (const auto& Case : aCases) {
        SCOPED_TRACE(Case.pszName);
        ASSERT_TRUE(WriteFile(Msgs, sFile));
        const uint64_t nOpened = ChangeTimeOf(Msgs);
        ASSERT_TRUE(Fifo.OpenReader());
        ASSERT_EQ(m_pfnInitLogger(0, HostPath(Fifo.Path()).c_str()), 1);
        int nResult = -1;
        std::thread Loader([&] {
            nResult = LoadMessages(Msgs);
            m_pfnInitLogger(0, nullptr);  // the end of the FIFO for the test
        });
        // Once the warning begins to arrive, the load has read line 1 and waits.
        std::string sLog = Fifo.Read(1);
        bool bChanged = ChangeFile(Case.nChange, Msgs, Case.sBytes, nOpened);
#ifdef _WIN32
        if (Case.nChange == CHANGE_RENAME_OVER && !bChanged) {
            std::printf("%s: the system does not rename over a file that is open\n", Case.pszName);
            bChanged = true;
        }
#endif
        sLog += Fifo.ReadToEnd();
        Loader.join();
        Fifo.CloseReader();

        EXPECT_TRUE(bChanged) << "the change could not be made";
        EXPECT_EQ(nResult, Case.nResult);
        if (sLog.compare(0, sWarning.size(), sWarning) != 0) {
            ADD_FAILURE() << "the log does not begin with the warning: " << sLog.substr(0, 200);
            continue;
        }
        const std::string sAfter = sLog.substr(sWarning.size());
        if (Case.nResult == 1) {
            EXPECT_EQ(sAfter, "");
            for (int nNum : {2, 15000, FIFO_LAST_NUM})
                EXPECT_EQ(Msg(nNum), Widen("text " + std::to_string(nNum))) << "message " << nNum;
        } else {
            // One line more: the read error, after a line of the file.
            EXPECT_EQ(sAfter.compare(0, sError.size(), sError), 0) << sAfter;
            const std::string sEnd = " : read error" + TEST_EOL;
            EXPECT_GT(sAfter.size(), sError.size() + sEnd.size());
            if (sAfter.size() > sEnd.size()) {
                EXPECT_EQ(sAfter.substr(sAfter.size() - sEnd.size()), sEnd);
            }
            EXPECT_EQ(sAfter.find('\n'), sAfter.size() - 1) << sAfter;
            EXPECT_EQ(Msg(40000), Widen("Msg40000"));
        }
    }
}

}  // namespace
