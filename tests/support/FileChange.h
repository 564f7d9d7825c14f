// What a second writer does to a message file while a load reads it, through
// handles of its own: the changes of the tests of a file that changes under a load.
#ifndef ORN_FILE_CHANGE_H
#define ORN_FILE_CHANGE_H

#include "OrnPlatform.h"
#include "TestFiles.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

// The time of the last change of the file at Path, in the system's ticks (POSIX
// st_ctim in nanoseconds, Windows ChangeTime); 0 when it cannot be told.
inline uint64_t ChangeTimeOf(const fs::path& Path)
{
#ifdef _WIN32
    const HANDLE hFile = CreateFileW(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILE_BASIC_INFO Basic;
    const bool bOk =
        hFile != INVALID_HANDLE_VALUE && GetFileInformationByHandleEx(hFile, FileBasicInfo, &Basic, sizeof(Basic));
    if (hFile != INVALID_HANDLE_VALUE)
        CloseHandle(hFile);
    return bOk ? static_cast<uint64_t>(Basic.ChangeTime.QuadPart) : 0;
#else
    struct stat Stat;
    if (stat(Path.c_str(), &Stat) != 0)
        return 0;
    return static_cast<uint64_t>(Stat.st_ctim.tv_sec) * 1000000000u + static_cast<uint64_t>(Stat.st_ctim.tv_nsec);
#endif
}

enum FileChangeKind {
    CHANGE_NONE,
    CHANGE_CUT,            // cut to as many bytes as sBytes holds
    CHANGE_REWRITE,        // rewritten with sBytes as cp does: truncated, then written
    CHANGE_REWRITE_LATER,  // the same, again until the change time differs from the one given
    CHANGE_APPEND,         // sBytes added at the end
    CHANGE_RENAME_OVER,    // a file of sBytes beside it renamed over the path
    CHANGE_REMOVE          // the path removed
};

// Changes the file at Path by nKind. A rewrite within the tick of the file system's
// clock in which the file last changed (nChangeTime) could not be told from no
// change; CHANGE_REWRITE_LATER waits for the next. False when the system did not let
// the change be made (Wine renames nothing over a file that is open).
inline bool ChangeFile(FileChangeKind nKind, const fs::path& Path, const std::string& sBytes, uint64_t nChangeTime)
{
    std::error_code Err;
    switch (nKind) {
    case CHANGE_NONE: return true;
    case CHANGE_CUT: fs::resize_file(Path, sBytes.size(), Err); return !Err;
    case CHANGE_REWRITE: return WriteFile(Path, sBytes);
    case CHANGE_REWRITE_LATER:
        for (int nTry = 0; nTry < 2000; ++nTry) {
            if (!WriteFile(Path, sBytes))
                return false;
            if (ChangeTimeOf(Path) != nChangeTime)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    case CHANGE_APPEND: {
        std::ofstream File(Path, std::ios::binary | std::ios::app);
        File.write(sBytes.data(), static_cast<std::streamsize>(sBytes.size()));
        return File.good();
    }
    case CHANGE_RENAME_OVER: {
        const fs::path Beside = Path.string() + ".new";
        if (!WriteFile(Beside, sBytes))
            return false;
        fs::rename(Beside, Path, Err);
        RemoveFile(Beside);
        return !Err;
    }
    case CHANGE_REMOVE: return fs::remove(Path, Err);
    }
    return false;
}

#endif  // ORN_FILE_CHANGE_H
