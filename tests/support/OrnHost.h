// Loads the built library at run time, as a host does, and binds its exports:
// on Windows by their decorated stdcall names, elsewhere by their plain names.
#ifndef ORN_HOST_H
#define ORN_HOST_H

#include "Ornlib.h"
#include "OrnPlatform.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <string>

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

    // Loads the library that this build made (ORN_LIBRARY_FILE).
    bool Load()
    {
#ifdef _WIN32
        m_hModule = LoadLibraryW(ORN_LIBRARY_FILE);
#else
        m_hModule = dlopen(ORN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
#endif
        return m_hModule != nullptr;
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
    }

    bool IsLoaded() const { return m_hModule != nullptr; }

    // The loaded module (HMODULE on Windows, the dlopen handle elsewhere).
    void* Handle() const { return m_hModule; }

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

    template <typename Fn>
    Fn Bind(const char* pszName, int nArgBytes) const
    {
        return reinterpret_cast<Fn>(Find(ExportName(pszName, nArgBytes).c_str()));
    }

    InitLoggerFn InitLogger() const { return Bind<InitLoggerFn>("OrnInitLogger", 8); }
    OutLogFn OutLog() const { return Bind<OutLogFn>("OrnOutLog", 8); }
    LoadMessagesFn LoadMessages() const { return Bind<LoadMessagesFn>("OrnLoadMessages", 4); }
    GetMsgFn GetMsg() const { return Bind<GetMsgFn>("OrnGetMsg", 4); }
    FreeMemoryFn FreeMemory() const { return Bind<FreeMemoryFn>("OrnFreeMemory", 4); }

private:
    void* m_hModule = nullptr;
};

#endif // ORN_HOST_H
