// A small host of the library, written the way an application uses it: the
// library is loaded at run time and its exports are bound by name (on 32-bit
// Windows by their decorated stdcall names). The host opens a log, loads a message
// file, prints a few messages as UTF-8 and shows the fallback for an unknown number.
//
//   hello_host [message file] [log file]     (defaults: messages.txt hello_host.log)
#include "Ornlib.h"
#include "OrnPlatform.h"
#include "OrnStringConverter.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#ifndef ORN_LIBRARY_FILE
#ifdef _WIN32
#define ORN_LIBRARY_FILE L"OrnlibR32.dll"
#else
#define ORN_LIBRARY_FILE "libOrnlibR.so"
#endif
#endif

namespace {

typedef int(ORN_CALL* InitLoggerFn)(int, const OrnChar16*);
typedef int(ORN_CALL* OutLogFn)(const OrnChar16*, int);
typedef int(ORN_CALL* LoadMessagesFn)(const OrnChar16*);
typedef const OrnChar16*(ORN_CALL* GetMsgFn)(int);

#ifdef _WIN32
void* OpenLibrary()
{
    return LoadLibraryW(ORN_LIBRARY_FILE);
}
void CloseLibrary(void* hModule)
{
    FreeLibrary(static_cast<HMODULE>(hModule));
}
// A 32-bit export table holds _Name@Bytes, as a stdcall function is decorated;
// 64-bit Windows has one calling convention and plain names.
void* FindExport(void* hModule, const char* pszName, int nArgBytes)
{
#ifdef _WIN64
    (void)nArgBytes;
    const std::string sName = pszName;
#else
    const std::string sName = "_" + std::string(pszName) + "@" + std::to_string(nArgBytes);
#endif
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(hModule), sName.c_str()));
}
#else
void* OpenLibrary()
{
    return dlopen(ORN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
}
void CloseLibrary(void* hModule)
{
    dlclose(hModule);
}
void* FindExport(void* hModule, const char* pszName, int /*nArgBytes*/)
{
    return dlsym(hModule, pszName);
}
#endif

std::string Utf8Of(const OrnChar16* pszText)
{
    WideToUtf8 Text(pszText);
    return Text ? std::string(Text) : std::string("(not convertible)");
}

// Prints one message, its further lines indented under the first.
void PrintMsg(GetMsgFn pGetMsg, int nNum)
{
    std::string sText = Utf8Of(pGetMsg(nNum));
    for (size_t nAt = 0; (nAt = sText.find('\n', nAt)) != std::string::npos; nAt += 8)
        sText.insert(nAt + 1, "        ");
    std::printf("  %4d  %s\n", nNum, sText.c_str());
}

int Run(const std::vector<OrnWString>& vArgs)
{
    const OrnWString sMsgFile = vArgs.size() > 1 ? vArgs[1] : OrnWString(ORN_W("messages.txt"));
    const OrnWString sLogFile = vArgs.size() > 2 ? vArgs[2] : OrnWString(ORN_W("hello_host.log"));

    void* hModule = OpenLibrary();
    if (!hModule) {
        std::fprintf(stderr, "hello_host: cannot load the library\n");
        return 1;
    }
    const InitLoggerFn pInitLogger = reinterpret_cast<InitLoggerFn>(FindExport(hModule, "OrnInitLogger", 8));
    const OutLogFn pOutLog = reinterpret_cast<OutLogFn>(FindExport(hModule, "OrnOutLog", 8));
    const LoadMessagesFn pLoadMessages = reinterpret_cast<LoadMessagesFn>(FindExport(hModule, "OrnLoadMessages", 4));
    const GetMsgFn pGetMsg = reinterpret_cast<GetMsgFn>(FindExport(hModule, "OrnGetMsg", 4));
    if (!pInitLogger || !pOutLog || !pLoadMessages || !pGetMsg) {
        std::fprintf(stderr, "hello_host: the library lacks an export\n");
        CloseLibrary(hModule);
        return 1;
    }

    std::printf("OrnInitLogger(0, %s) = %d\n", Utf8Of(sLogFile.c_str()).c_str(), pInitLogger(0, sLogFile.c_str()));
    const OrnWString sNote = ORN_W("hello_host: loading ") + sMsgFile;
    pOutLog(sNote.c_str(), 0);
    // 0 here: the example file ends with a number out of order, on purpose.
    const int nLoaded = pLoadMessages(sMsgFile.c_str());
    std::printf("OrnLoadMessages(%s) = %d\n", Utf8Of(sMsgFile.c_str()).c_str(), nLoaded);

    std::printf("Messages:\n");
    for (int nNum : {1, 2, 5, 6, 7, 8, 10, 20})
        PrintMsg(pGetMsg, nNum);
    std::printf("Numbers the catalogue does not hold:\n");
    for (int nNum : {3, 15, 30, -1})
        PrintMsg(pGetMsg, nNum);
    pOutLog(ORN_W("hello_host: done"), 0);
    std::fflush(stdout);

    CloseLibrary(hModule);
    return 0;
}

}  // namespace

#ifdef _WIN32
// Wide arguments, so that a path outside the ANSI code page arrives whole.
int wmain(int argc, wchar_t* argv[])
{
    return Run(std::vector<OrnWString>(argv, argv + argc));
}
#else
int main(int argc, char* argv[])
{
    std::vector<OrnWString> vArgs;
    for (int i = 0; i < argc; ++i) {
        NarrowToWide Arg(argv[i]);
        vArgs.push_back(Arg ? OrnWString(Arg) : OrnWString());
    }
    return Run(vArgs);
}
#endif
