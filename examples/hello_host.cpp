// A small host of the library, written the way an application uses it: the
// library is loaded at run time by the name its package gives it (libOrnlibR.so.2,
// OrnlibR32.dll) and its exports are bound by name (on 32-bit Windows by their
// decorated stdcall names). The host opens a log, loads a message file, prints a
// few messages as UTF-8 and shows the fallback for an unknown number. It needs
// nothing but Ornlib.h and the system's own headers.
//
//   hello_host [message file] [log file]     (defaults: messages.txt hello_host.log)
#include <Ornlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

// The library's file, by default the release library as its package installs it:
// on POSIX by its soname, which the dynamic loader finds in its own folders (or in
// LD_LIBRARY_PATH), on Windows beside the program.
#ifndef ORN_LIBRARY_FILE
#ifdef _WIN32
#ifdef _WIN64
#define ORN_LIBRARY_FILE L"OrnlibR64.dll"
#else
#define ORN_LIBRARY_FILE L"OrnlibR32.dll"
#endif
#else
#define ORN_LIBRARY_FILE "libOrnlibR.so." ORNLIB_STRINGIZE(ORNLIB_VERSION_MAJOR)
#endif
#endif

// A UTF-16 literal of the library's character type.
#ifdef _WIN32
#define HOST_TEXT(s) L##s
#else
#define HOST_TEXT(s) u##s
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

typedef std::basic_string<OrnChar16> Utf16String;

// The library's UTF-16 as UTF-8, an unpaired surrogate as U+FFFD.
std::string Utf8Of(const OrnChar16* pszText)
{
    std::string sOut;
    for (const OrnChar16* p = pszText; *p; ++p) {
        char32_t nCp = static_cast<char16_t>(*p);
        const char32_t nNext = static_cast<char16_t>(p[1]);
        if (nCp >= 0xD800 && nCp <= 0xDBFF && nNext >= 0xDC00 && nNext <= 0xDFFF) {
            nCp = 0x10000 + ((nCp - 0xD800) << 10) + (nNext - 0xDC00);
            ++p;
        } else if (nCp >= 0xD800 && nCp <= 0xDFFF) {
            nCp = 0xFFFD;
        }
        const int nMore = nCp < 0x80 ? 0 : nCp < 0x800 ? 1 : nCp < 0x10000 ? 2 : 3;
        static const unsigned char s_aLead[] = {0x00, 0xC0, 0xE0, 0xF0};
        sOut += static_cast<char>(s_aLead[nMore] | (nCp >> (6 * nMore)));
        for (int k = nMore - 1; k >= 0; --k)
            sOut += static_cast<char>(0x80 | ((nCp >> (6 * k)) & 0x3F));
    }
    return sOut;
}

// Prints one message, its further lines indented under the first.
void PrintMsg(GetMsgFn pGetMsg, int nNum)
{
    std::string sText = Utf8Of(pGetMsg(nNum));
    for (size_t nAt = 0; (nAt = sText.find('\n', nAt)) != std::string::npos; nAt += 8)
        sText.insert(nAt + 1, "        ");
    std::printf("  %4d  %s\n", nNum, sText.c_str());
}

int Run(const std::vector<Utf16String>& vArgs)
{
    const Utf16String sMsgFile = vArgs.size() > 1 ? vArgs[1] : Utf16String(HOST_TEXT("messages.txt"));
    const Utf16String sLogFile = vArgs.size() > 2 ? vArgs[2] : Utf16String(HOST_TEXT("hello_host.log"));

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
    const Utf16String sNote = HOST_TEXT("hello_host: loading ") + sMsgFile;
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
    pOutLog(HOST_TEXT("hello_host: done"), 0);
    std::fflush(stdout);

    CloseLibrary(hModule);
    return 0;
}

}  // namespace

#ifdef _WIN32
// Wide arguments, so that a path outside the ANSI code page arrives whole.
int wmain(int argc, wchar_t* argv[])
{
    return Run(std::vector<Utf16String>(argv, argv + argc));
}
#else
// The arguments, UTF-8 on POSIX, as UTF-16; a byte that begins no well-formed
// sequence becomes U+FFFD.
Utf16String Utf16Of(const char* pszText)
{
    Utf16String sOut;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pszText);
    while (*p) {
        const int nMore = *p < 0x80                  ? 0
                          : *p >= 0xC2 && *p <= 0xDF ? 1
                          : *p >= 0xE0 && *p <= 0xEF ? 2
                          : *p >= 0xF0 && *p <= 0xF4 ? 3
                                                     : -1;
        static const unsigned char s_aLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};  // the lead's bits of the value
        static const char32_t s_anLeast[] = {0, 0x80, 0x800, 0x10000};        // less is an overlong form
        char32_t nCp = nMore < 0 ? 0xFFFD : (*p & s_aLeadBits[nMore]);
        int k = 1;
        for (; k <= nMore && (p[k] & 0xC0) == 0x80; ++k)
            nCp = (nCp << 6) | (p[k] & 0x3F);
        const bool bSurrogate = nCp >= 0xD800 && nCp <= 0xDFFF;
        if (nMore > 0 && (k <= nMore || nCp < s_anLeast[nMore] || nCp > 0x10FFFF || bSurrogate)) {
            nCp = 0xFFFD;
            k = 1;
        }
        p += nMore < 0 ? 1 : k;
        if (nCp >= 0x10000) {
            sOut += static_cast<OrnChar16>(0xD800 + ((nCp - 0x10000) >> 10));
            sOut += static_cast<OrnChar16>(0xDC00 + (nCp & 0x3FF));
        } else {
            sOut += static_cast<OrnChar16>(nCp);
        }
    }
    return sOut;
}

int main(int argc, char* argv[])
{
    std::vector<Utf16String> vArgs;
    for (int i = 0; i < argc; ++i)
        vArgs.push_back(Utf16Of(argv[i]));
    return Run(vArgs);
}
#endif
