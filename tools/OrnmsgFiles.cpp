// Files in and out of ornmsg. Reasons for a failure are the C run-time's own words
// for errno.
#include "OrnmsgFiles.h"

#include "OrnmsgText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

namespace {

struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
typedef std::unique_ptr<std::FILE, FileCloser> FilePtr;

// Opens by the UTF-16 name on Windows, whatever the ANSI code page; by the UTF-8
// name elsewhere.
std::FILE* OpenFile(const Argument& Arg, bool bWrite)
{
#ifdef _WIN32
    return _wfopen(Arg.sWide.c_str(), bWrite ? L"wb" : L"rb");
#else
    return std::fopen(Arg.sText.c_str(), bWrite ? "wb" : "rb");
#endif
}

std::string Reason(int nErr)
{
    return std::strerror(nErr);
}

// Reads pFile to its end into sBytes; false with errno's words on a read error (a
// folder opens for reading on POSIX and fails here with "Is a directory").
bool ReadAll(std::FILE* pFile, std::string& sBytes, std::string& sReason)
{
    char aBuff[64 * 1024];
    for (;;) {
        errno = 0;
        const size_t nRead = std::fread(aBuff, 1, sizeof(aBuff), pFile);
        sBytes.append(aBuff, nRead);
        if (nRead < sizeof(aBuff)) {
            if (std::ferror(pFile)) {
                sReason = Reason(errno != 0 ? errno : EIO);
                return false;
            }
            return true;
        }
    }
}

bool WriteAll(std::FILE* pFile, const std::string& sBytes, std::string& sReason)
{
    errno = 0;
    if (std::fwrite(sBytes.data(), 1, sBytes.size(), pFile) != sBytes.size() || std::fflush(pFile) != 0) {
        sReason = Reason(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace

bool ReadInput(const Argument& Arg, InputFile& File, std::string& sReason)
{
    static bool s_bStdinRead = false;  // standard input was read once
    static std::string s_sStdinBytes;  // and held these bytes
    File.sBytes.clear();
    if (Arg.sText == "-") {
        File.sName = "<stdin>";
        if (!s_bStdinRead) {
#ifdef _WIN32
            _setmode(_fileno(stdin), _O_BINARY);
#endif
            if (!ReadAll(stdin, s_sStdinBytes, sReason))
                return false;
            s_bStdinRead = true;
        }
        File.sBytes = s_sStdinBytes;
        return true;
    }
    File.sName = Arg.sText;
    errno = 0;
    FilePtr pFile(OpenFile(Arg, false));
    if (!pFile) {
        sReason = Reason(errno != 0 ? errno : ENOENT);
        return false;
    }
    return ReadAll(pFile.get(), File.sBytes, sReason);
}

void CannotRead(const std::string& sName, const std::string& sReason)
{
    PrintErr("ornmsg: " + sName + ": cannot read the file: " + sReason + "\n");
}

bool WriteOutput(const Argument& Arg, const std::string& sBytes, std::string& sReason)
{
    if (Arg.sText == "-")
        return WriteAll(stdout, sBytes, sReason);
    errno = 0;
    FilePtr pFile(OpenFile(Arg, true));
    if (!pFile) {
        sReason = Reason(errno != 0 ? errno : EACCES);
        return false;
    }
    if (!WriteAll(pFile.get(), sBytes, sReason))
        return false;
    std::FILE* pRaw = pFile.release();
    if (std::fclose(pRaw) != 0) {
        sReason = Reason(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool ReplaceFile(const Argument& Arg, const std::string& sBytes, std::string& sReason)
{
    Argument Temp{Arg.sText + ".ornmsg-new", Arg.sWide};
    for (const char c : std::string(".ornmsg-new"))
        Temp.sWide += static_cast<WCHAR>(c);
    if (!WriteOutput(Temp, sBytes, sReason))
        return false;
    errno = 0;
#ifdef _WIN32
    const bool bMoved = MoveFileExW(Temp.sWide.c_str(), Arg.sWide.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!bMoved) {
        sReason = "cannot replace the file (Windows error " + Dec(GetLastError()) + ")";
        _wremove(Temp.sWide.c_str());
    }
#else
    // The rewritten file keeps the old one's access rights.
    struct stat Stat;
    if (stat(Arg.sText.c_str(), &Stat) == 0)
        chmod(Temp.sText.c_str(), Stat.st_mode & 07777);
    const bool bMoved = std::rename(Temp.sText.c_str(), Arg.sText.c_str()) == 0;
    if (!bMoved) {
        sReason = Reason(errno != 0 ? errno : EIO);
        std::remove(Temp.sText.c_str());
    }
#endif
    return bMoved;
}

bool IsDirectory(const Argument& Arg)
{
#ifdef _WIN32
    const DWORD nAttributes = GetFileAttributesW(Arg.sWide.c_str());
    return nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat Stat;
    return stat(Arg.sText.c_str(), &Stat) == 0 && S_ISDIR(Stat.st_mode);
#endif
}

Argument InFolder(const Argument& Folder, const Argument& File)
{
    size_t nSlash = File.sText.find_last_of("/\\");
    const std::string sBase = nSlash == std::string::npos ? File.sText : File.sText.substr(nSlash + 1);
    nSlash = File.sWide.find_last_of(ORN_W("/\\"));
    const OrnWString sWideBase = nSlash == OrnWString::npos ? File.sWide : File.sWide.substr(nSlash + 1);
    const bool bEndsWithSlash = !Folder.sText.empty() && (Folder.sText.back() == '/' || Folder.sText.back() == '\\');
    Argument Out = Folder;
    if (!bEndsWithSlash) {
        Out.sText += '/';
        Out.sWide += static_cast<WCHAR>('/');
    }
    Out.sText += sBase;
    Out.sWide += sWideBase;
    return Out;
}
