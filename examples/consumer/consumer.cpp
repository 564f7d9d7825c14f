// A host that links Ornlib through its import library (Windows) or its shared
// object (POSIX), found with find_package(Ornlib). It names the library file that
// it is bound to, logs, loads messages.txt from the current folder and prints a
// few messages as UTF-8.
#include <Ornlib.h>

#ifdef _WIN32
#include <windows.h>
#define ORN_TEXT(s) L##s
#else
#include <dlfcn.h>
#define ORN_TEXT(s) u##s
#endif

#include <cstdio>
#include <string>

extern "C" int LogFromC(void);

namespace {

// UTF-16 to UTF-8, copied out at once: the library's text is valid only until the
// next OrnGetMsg.
std::string ToUtf8(const OrnChar16* pszText)
{
    std::string sOut;
    for (const OrnChar16* p = pszText; *p; ++p) {
        unsigned long nCode = static_cast<unsigned short>(*p);
        if (nCode >= 0xD800 && nCode < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            nCode = 0x10000 + ((nCode - 0xD800) << 10) + (static_cast<unsigned short>(p[1]) - 0xDC00);
            ++p;
        }
        if (nCode < 0x80) {
            sOut += static_cast<char>(nCode);
        } else if (nCode < 0x800) {
            sOut += static_cast<char>(0xC0 | (nCode >> 6));
            sOut += static_cast<char>(0x80 | (nCode & 0x3F));
        } else if (nCode < 0x10000) {
            sOut += static_cast<char>(0xE0 | (nCode >> 12));
            sOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
            sOut += static_cast<char>(0x80 | (nCode & 0x3F));
        } else {
            sOut += static_cast<char>(0xF0 | (nCode >> 18));
            sOut += static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
            sOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
            sOut += static_cast<char>(0x80 | (nCode & 0x3F));
        }
    }
    return sOut;
}

// The file name of the library that holds OrnGetMsg.
std::string LibraryName()
{
    std::string sPath;
#ifdef _WIN32
    HMODULE hModule = nullptr;
    char szPath[MAX_PATH] = {0};
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&OrnGetMsg), &hModule) &&
        GetModuleFileNameA(hModule, szPath, MAX_PATH) > 0)
        sPath = szPath;
#else
    Dl_info Info = {};
    if (dladdr(reinterpret_cast<void*>(&OrnGetMsg), &Info) && Info.dli_fname)
        sPath = Info.dli_fname;
#endif
    const std::string::size_type nSlash = sPath.find_last_of("/\\");
    return nSlash == std::string::npos ? sPath : sPath.substr(nSlash + 1);
}

}  // namespace

int main()
{
    std::printf("library: %s\n", LibraryName().c_str());
    std::printf("OrnInitLogger: %d\n", OrnInitLogger(1, ORN_TEXT("consumer.log")));
    std::printf("OrnOutLog: %d\n", OrnOutLog(ORN_TEXT("A line written from C++."), 0));
    std::printf("OrnOutLog from C: %d\n", LogFromC());
    std::printf("OrnLoadMessages: %d\n", OrnLoadMessages(ORN_TEXT("messages.txt")));
    const int anNum[] = {1, 2, 3, 4};
    for (int nNum : anNum)
        std::printf("%d: %s\n", nNum, ToUtf8(OrnGetMsg(nNum)).c_str());
    std::printf("OrnFreeMemory(null): %d\n", OrnFreeMemory(nullptr));
    return 0;
}
