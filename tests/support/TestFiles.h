// Small file helpers of the test programs, the fuzz targets and the benchmarks:
// paths as the host passes them, whole files in and out, folders of a test's own,
// and the line end and Ctrl-Z rule of the platform's text mode. No GoogleTest here,
// so the fuzz targets can use it too; a caller asserts on what WriteFile returns.
#ifndef ORN_TEST_FILES_H
#define ORN_TEST_FILES_H

#include "OrnPlatform.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

// The line end that a log file stores: text mode writes CR LF on Windows.
#ifdef _WIN32
inline const std::string TEST_EOL = "\r\n";
#else
inline const std::string TEST_EOL = "\n";
#endif

// Whether a byte 0x1A ends a message file, as text-mode reading does on Windows.
#ifdef _WIN32
inline const bool TEST_CTRLZ_ENDS = true;
#else
inline const bool TEST_CTRLZ_ENDS = false;
#endif

// Path as the exports take it: UTF-16, a wstring on Windows, a u16string elsewhere.
inline OrnWString HostPath(const fs::path& Path)
{
#ifdef _WIN32
    return Path.wstring();
#else
    return Path.u16string();
#endif
}

// An ASCII text as UTF-16, one unit a byte.
inline OrnWString Widen(const std::string& sAscii)
{
    return OrnWString(sAscii.begin(), sAscii.end());
}

// The bytes of the file at Path, or sIfUnopened when it cannot be opened.
inline std::string ReadFile(const fs::path& Path, const std::string& sIfUnopened = std::string())
{
    std::ifstream File(Path, std::ios::binary);
    if (!File.is_open())
        return sIfUnopened;
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

// Writes sBytes, unchanged, as the whole file at Path; false when it could not.
inline bool WriteFile(const fs::path& Path, const std::string& sBytes)
{
    std::ofstream File(Path, std::ios::binary | std::ios::trunc);
    File.write(sBytes.data(), static_cast<std::streamsize>(sBytes.size()));
    return File.good();
}

// Removes the file at Path, if there is one.
inline void RemoveFile(const fs::path& Path)
{
    std::error_code Ignored;
    fs::remove(Path, Ignored);
}

// A path below the temp folder for one test's own folder, not yet made: sStem and
// a count of the steady clock, which no earlier or parallel run shares.
inline fs::path TempFolderPath(const std::string& sStem)
{
    return fs::temp_directory_path() /
           (sStem + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// Removes the folder at Path and everything in it, if it is there.
inline void RemoveFolder(const fs::path& Path)
{
    std::error_code Ignored;
    fs::remove_all(Path, Ignored);
}

#ifndef _WIN32
// Reads from the pipe behind nReadFd until nBytes came, its writers are gone, or
// 20 seconds pass; a non-blocking descriptor is waited for with poll.
inline std::string ReadPipeFor(int nReadFd, size_t nBytes)
{
    std::string sRead;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sRead.size() < nBytes && std::chrono::steady_clock::now() < tEnd) {
        struct pollfd Poll = {nReadFd, POLLIN, 0};
        if (poll(&Poll, 1, 100) <= 0)
            continue;
        char szBuff[65536];
        const ssize_t n = read(nReadFd, szBuff, sizeof(szBuff));
        if (n > 0)
            sRead.append(szBuff, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return sRead;
}
#endif

#endif  // ORN_TEST_FILES_H
