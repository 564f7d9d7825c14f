// A host that links Ornlib through its import library (Windows) or its shared
// object (POSIX), found with find_package(Ornlib). It holds its texts as UTF-8 and
// calls the library through Ornlib.hpp: it names the library file that it is bound
// to, logs, loads messages.txt from the current folder and prints a few messages.
// log_from_c.c calls the same library through the C interface.
#include <Ornlib.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <string>

extern "C" int LogFromC(void);

namespace {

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
    std::printf("OrnInitLogger: %d\n", ornlib::InitLogger(1, "consumer.log"));
    std::printf("OrnOutLog: %d\n", ornlib::OutLog("A line written from C++.", 0));
    std::printf("OrnOutLog from C: %d\n", LogFromC());
    std::printf("OrnLoadMessages: %d\n", ornlib::LoadMessages("messages.txt"));
    const int anNum[] = {1, 2, 3, 4};
    // Each text is a UTF-8 copy of the consumer's own, which later calls leave alone.
    for (int nNum : anNum)
        std::printf("%d: %s\n", nNum, ornlib::GetMsg(nNum).c_str());
    std::printf("OrnFreeMemory(null): %d\n", OrnFreeMemory(nullptr));
    return 0;
}
