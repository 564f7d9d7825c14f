// Loads the built library at run time, as a host does, and binds its exports:
// on Windows by their decorated stdcall names, elsewhere by their plain names. The
// one loader of the test programs, probes and benchmarks; HostTest.h makes fixtures
// of it.
#ifndef ORN_HOST_H
#define ORN_HOST_H

#include "Ornlib.h"
#include "OrnPlatform.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

// A library's path as the platform's loader takes it.
#ifdef _WIN32
typedef wchar_t OrnHostPathChar;
#else
typedef char OrnHostPathChar;
#endif

class OrnHost {
public:
    typedef int(ORN_CALL* InitLoggerFn)(int, const OrnChar16*);
    typedef int(ORN_CALL* OutLogFn)(const OrnChar16*, int);
    typedef int(ORN_CALL* LoadMessagesFn)(const OrnChar16*);
    typedef const OrnChar16*(ORN_CALL* GetMsgFn)(int);
    typedef int(ORN_CALL* FreeMemoryFn)(void*);

    OrnHost() = default;
    ~OrnHost() { Unload(); }
    OrnHost(const OrnHost&) = delete;
    OrnHost& operator=(const OrnHost&) = delete;

    // Loads the library that this build made (ORN_LIBRARY_FILE), or the one at
    // pszFile, and binds all five exports. False, with Problem() saying why, when it
    // cannot be loaded or an export is missing; the library is then not kept loaded.
    bool Load(const OrnHostPathChar* pszFile = ORN_LIBRARY_FILE)
    {
        m_sProblem.clear();
#ifdef _WIN32
        m_hModule = LoadLibraryW(pszFile);
        if (!m_hModule)
            m_sProblem = "error " + std::to_string(GetLastError());
#else
        m_hModule = dlopen(pszFile, RTLD_NOW | RTLD_LOCAL);
        if (!m_hModule)
            m_sProblem = dlerror();
#endif
        if (!m_hModule) {
            m_sProblem = "cannot load " + Narrow(pszFile) + ": " + m_sProblem;
            return false;
        }
        m_pfnInitLogger = Bind<InitLoggerFn>("OrnInitLogger", 8);
        m_pfnOutLog = Bind<OutLogFn>("OrnOutLog", 8);
        m_pfnLoadMessages = Bind<LoadMessagesFn>("OrnLoadMessages", 4);
        m_pfnGetMsg = Bind<GetMsgFn>("OrnGetMsg", 4);
        m_pfnFreeMemory = Bind<FreeMemoryFn>("OrnFreeMemory", 4);
        if (!m_sProblem.empty()) {
            m_sProblem = Narrow(pszFile) + " has " + m_sProblem;
            Unload();
            return false;
        }
        return true;
    }

    // Load, for a program that cannot go on without the library: on failure says why
    // on standard error and ends the program with nExitStatus.
    void LoadOrExit(int nExitStatus)
    {
        if (!Load()) {
            std::fprintf(stderr, "%s\n", m_sProblem.c_str());
            std::exit(nExitStatus);
        }
    }

    // Why the last Load failed, as a line for a person; empty after one that succeeded.
    const std::string& Problem() const
    {
        return m_sProblem;
    }

    void Unload()
    {
        if (!m_hModule)
            return;
#ifdef _WIN32
        FreeLibrary(static_cast<HMODULE>(m_hModule));
#else
        dlclose(m_hModule);
#endif
        m_hModule = nullptr;
        m_pfnInitLogger = nullptr;
        m_pfnOutLog = nullptr;
        m_pfnLoadMessages = nullptr;
        m_pfnGetMsg = nullptr;
        m_pfnFreeMemory = nullptr;
    }

    bool IsLoaded() const
    {
        return m_hModule != nullptr;
    }

    // The loaded module (HMODULE on Windows, the dlopen handle elsewhere).
    void* Handle() const
    {
        return m_hModule;
    }

    // The address of an export, looked up by its name in the export table.
    void* Find(const char* pszName) const
    {
#ifdef _WIN32
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_hModule), pszName));
#else
        return dlsym(m_hModule, pszName);
#endif
    }

    // The name a host binds for an export with nArgBytes bytes of arguments.
    static std::string ExportName(const char* pszName, int nArgBytes)
    {
#if defined(_WIN32) && !defined(_WIN64)
        return "_" + std::string(pszName) + "@" + std::to_string(nArgBytes);
#else
        (void)nArgBytes;
        return pszName;
#endif
    }

    // The exports bound by Load; null while the library is not loaded.
    InitLoggerFn InitLogger() const
    {
        return m_pfnInitLogger;
    }
    OutLogFn OutLog() const
    {
        return m_pfnOutLog;
    }
    LoadMessagesFn LoadMessages() const
    {
        return m_pfnLoadMessages;
    }
    GetMsgFn GetMsg() const
    {
        return m_pfnGetMsg;
    }
    FreeMemoryFn FreeMemory() const
    {
        return m_pfnFreeMemory;
    }

private:
    // An ASCII path for a message.
    static std::string Narrow(const OrnHostPathChar* psz)
    {
        std::string s;
        for (; *psz; ++psz)
            s += static_cast<char>(*psz);
        return s;
    }

    // The export with nArgBytes bytes of arguments, or null, noting it in m_sProblem.
    template <typename Fn>
    Fn Bind(const char* pszName, int nArgBytes)
    {
        const std::string sName = ExportName(pszName, nArgBytes);
        void* pExport = Find(sName.c_str());
        if (!pExport)
            m_sProblem += (m_sProblem.empty() ? "no export " : ", ") + sName;
        return reinterpret_cast<Fn>(pExport);
    }

    void* m_hModule = nullptr;                   // the loaded module, or null
    InitLoggerFn m_pfnInitLogger = nullptr;      // OrnInitLogger
    OutLogFn m_pfnOutLog = nullptr;              // OrnOutLog
    LoadMessagesFn m_pfnLoadMessages = nullptr;  // OrnLoadMessages
    GetMsgFn m_pfnGetMsg = nullptr;              // OrnGetMsg
    FreeMemoryFn m_pfnFreeMemory = nullptr;      // OrnFreeMemory
    std::string m_sProblem;                      // why the last Load failed
};

#endif  // ORN_HOST_H
