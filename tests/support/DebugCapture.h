// Collects what the code under test writes to the debugger output channel: on
// Windows the DBG_PRINTEXCEPTION_C that OutputDebugStringA raises, seen in-process
// by a vectored exception handler; elsewhere standard error, redirected to a file.
#ifndef ORN_DEBUG_CAPTURE_H
#define ORN_DEBUG_CAPTURE_H

#include "OrnPlatform.h"

#include <cstdio>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

class DebugCapture {
public:
    DebugCapture() { Start(); }
    ~DebugCapture() { Stop(); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // Everything written since the capture began; ends the capture.
    std::string Stop()
    {
#ifdef _WIN32
        if (m_pHandler) {
            RemoveVectoredExceptionHandler(m_pHandler);
            m_pHandler = nullptr;
        }
        return Text();
#else
        if (m_nSavedFd < 0)
            return m_sText;
        fflush(stderr);
        dup2(m_nSavedFd, STDERR_FILENO);
        close(m_nSavedFd);
        m_nSavedFd = -1;
        rewind(m_pFile);
        char szBuff[512];
        size_t n;
        while ((n = fread(szBuff, 1, sizeof(szBuff), m_pFile)) > 0)
            m_sText.append(szBuff, n);
        fclose(m_pFile);
        return m_sText;
#endif
    }

private:
#ifdef _WIN32
    static std::string& Text()
    {
        static std::string s_sText;
        return s_sText;
    }

    static LONG WINAPI Handler(PEXCEPTION_POINTERS pInfo)
    {
        const EXCEPTION_RECORD* pRec = pInfo->ExceptionRecord;
        if (pRec->ExceptionCode == 0x40010006 && pRec->NumberParameters >= 2) {
            const size_t n = static_cast<size_t>(pRec->ExceptionInformation[0]);
            const char* psz = reinterpret_cast<const char*>(pRec->ExceptionInformation[1]);
            if (psz && n > 0)
                Text().append(psz, n - 1);  // the length counts the terminator
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    void Start()
    {
        Text().clear();
        m_pHandler = AddVectoredExceptionHandler(1, Handler);
    }

    PVOID m_pHandler = nullptr;
#else
    void Start()
    {
        fflush(stderr);
        m_pFile = tmpfile();
        m_nSavedFd = dup(STDERR_FILENO);
        dup2(fileno(m_pFile), STDERR_FILENO);
    }

    FILE* m_pFile = nullptr;
    int m_nSavedFd = -1;
    std::string m_sText;
#endif
};

#endif  // ORN_DEBUG_CAPTURE_H
