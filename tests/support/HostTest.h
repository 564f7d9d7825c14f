// The GoogleTest fixtures of the test programs. FolderTest gives each test a
// folder of its own; HostTest also loads the built library afresh for each test,
// as a host does, with all five exports bound (OrnHost), and unloads it after the
// test, once the logger has let go of its file.
#ifndef ORN_HOST_TEST_H
#define ORN_HOST_TEST_H

#include "OrnHost.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>

class FolderTest : public testing::Test {
protected:
    // pszStem: null for no folder; else m_Dir is made for each test, named by the
    // stem, the test's name and a count of the clock.
    explicit FolderTest(const char* pszStem = nullptr)
        : m_pszStem(pszStem)
    {}

    void SetUp() override
    {
        if (!m_pszStem)
            return;
        std::string sName = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : sName)
            if (c == '/')
                c = '-';  // a parameterised test's name holds its index after a slash
        m_Dir = TempFolderPath(std::string(m_pszStem) + "-" + sName);
        ASSERT_TRUE(fs::create_directories(m_Dir)) << m_Dir;
    }

    void TearDown() override
    {
        if (!m_Dir.empty())
            RemoveFolder(m_Dir);
    }

    fs::path m_Dir;  // the test's own folder, or empty

private:
    const char* m_pszStem;  // what the folder's name begins with, or null
};

class HostTest : public FolderTest {
protected:
    explicit HostTest(const char* pszStem = nullptr)
        : FolderTest(pszStem)
    {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FolderTest::SetUp());
        ASSERT_TRUE(m_Host.Load()) << m_Host.Problem();
        m_pfnInitLogger = m_Host.InitLogger();
        m_pfnOutLog = m_Host.OutLog();
        m_pfnLoadMessages = m_Host.LoadMessages();
        m_pfnGetMsg = m_Host.GetMsg();
        m_pfnFreeMemory = m_Host.FreeMemory();
    }

    void TearDown() override
    {
        // A logger without a file closes the last one, so that the folder can go.
        if (m_pfnInitLogger)
            m_pfnInitLogger(0, nullptr);
        m_Host.Unload();
        FolderTest::TearDown();
    }

    // The exports, called with a path, an ASCII text or a number as the tests have them.
    int InitLogger(int nLevel, const fs::path& Path) { return m_pfnInitLogger(nLevel, HostPath(Path).c_str()); }
    int OutLog(const std::string& sAscii, int nLevel = 0) { return m_pfnOutLog(Widen(sAscii).c_str(), nLevel); }
    int LoadMessages(const fs::path& Path) { return m_pfnLoadMessages(HostPath(Path).c_str()); }

    // What OrnGetMsg hands out for nNum, "(null)" for a null pointer.
    OrnWString Msg(int nNum)
    {
        const OrnChar16* pszText = m_pfnGetMsg(nNum);
        return pszText ? OrnWString(pszText) : OrnWString(ORN_W("(null)"));
    }

    OrnHost m_Host;                                   // the library, loaded for the test
    OrnHost::InitLoggerFn m_pfnInitLogger = nullptr;  // its exports, bound
    OrnHost::OutLogFn m_pfnOutLog = nullptr;
    OrnHost::LoadMessagesFn m_pfnLoadMessages = nullptr;
    OrnHost::GetMsgFn m_pfnGetMsg = nullptr;
    OrnHost::FreeMemoryFn m_pfnFreeMemory = nullptr;
};

#endif  // ORN_HOST_TEST_H
