// Files in and out of ornmsg. Reasons for a failure are the C run-time's own words
// for errno.
#include "OrnmsgFiles.h"

#include "OrnmsgText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <algorithm>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

namespace {

std::string s_sStdinName = "<stdin>";  // what diagnostics call standard input

}  // namespace

bool TakeStdinNameOption(const std::string& sArg)
{
    const std::string sPrefix = "--stdin-filename=";
    if (sArg.compare(0, sPrefix.size(), sPrefix) != 0)
        return false;
    s_sStdinName = sArg.substr(sPrefix.size());
    return true;
}

bool ReadInput(const Argument& Arg, InputFile& File, std::string& sReason)
{
    static bool s_bStdinRead = false;  // standard input was read once
    static std::string s_sStdinBytes;  // and held these bytes
    File.sBytes.clear();
    if (Arg.sText == "-") {
        File.sName = s_sStdinName;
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

void CannotWrite(const Argument& Arg, const std::string& sReason)
{
    PrintErr("ornmsg: " + (Arg.sText == "-" ? std::string("standard output") : Arg.sText) +
             ": cannot write the file: " + sReason + "\n");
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

#ifdef _WIN32

namespace {

// The C run-time's words for the Windows errors that a rewrite meets, so that both
// platforms say the same; a number for the rest.
std::string WinReason(DWORD nError)
{
    switch (nError) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return Reason(ENOSPC);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return Reason(EACCES);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return Reason(ENOENT);
    case ERROR_WRITE_PROTECT: return Reason(EROFS);
    }
    return "Windows error " + Dec(static_cast<long long>(nError));
}

// The path of the file that sPath names, links followed, as \\?\ path; false when
// it cannot be opened.
bool FinalPath(const OrnWString& sPath, OrnWString& sFinal, DWORD& nError)
{
    const HANDLE hFile = CreateFileW(sPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        nError = GetLastError();
        return false;
    }
    WCHAR szBuff[MAX_PATH];
    DWORD nLen = GetFinalPathNameByHandleW(hFile, szBuff, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (nLen >= MAX_PATH) {
        sFinal.resize(nLen);
        nLen = GetFinalPathNameByHandleW(hFile, &sFinal[0], nLen, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        sFinal.resize(nLen);
    } else {
        sFinal.assign(szBuff, nLen);
    }
    nError = GetLastError();
    CloseHandle(hFile);
    return nLen > 0;
}

// Writes sBytes to a new file beside sTarget, of a name that did not exist
// (CREATE_NEW never opens what is there, a link included); its name in sTemp.
bool WriteTemporary(const OrnWString& sTarget, const std::string& sBytes, OrnWString& sTemp, DWORD& nError)
{
    static unsigned s_nCount = 0;  // temporaries made by this process
    HANDLE hFile = INVALID_HANDLE_VALUE;
    for (int nTry = 0; nTry < 100 && hFile == INVALID_HANDLE_VALUE; ++nTry) {
        const unsigned long long nSeed = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                         GetTickCount64() ^ (static_cast<unsigned long long>(++s_nCount) * 0x9E3779B9u);
        sTemp = sTarget + ORN_W(".ornmsg-");
        for (int k = 0; k < 8; ++k)
            sTemp += static_cast<WCHAR>("0123456789abcdef"[(nSeed >> (4 * k)) & 0xF]);
        hFile = CreateFileW(sTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        nError = GetLastError();
        if (hFile == INVALID_HANDLE_VALUE && nError != ERROR_FILE_EXISTS && nError != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    bool bOk = true;
    for (size_t nDone = 0; bOk && nDone < sBytes.size();) {
        const DWORD nChunk = static_cast<DWORD>(std::min<size_t>(sBytes.size() - nDone, 1u << 20));
        DWORD nWritten = 0;
        bOk = WriteFile(hFile, sBytes.data() + nDone, nChunk, &nWritten, nullptr) && nWritten > 0;
        nDone += nWritten;
    }
    bOk = bOk && FlushFileBuffers(hFile);
    if (!bOk)
        nError = GetLastError();
    if (!CloseHandle(hFile) && bOk) {
        bOk = false;
        nError = GetLastError();
    }
    if (!bOk)
        DeleteFileW(sTemp.c_str());
    return bOk;
}

}  // namespace

bool ReplaceFile(const Argument& Arg, const std::string& sBytes, std::string& sReason)
{
    // The file a link names is rewritten, and the link stays; ReplaceFileW keeps the
    // file's attributes and access rights.
    OrnWString sTarget;
    OrnWString sTemp;
    DWORD nError = 0;
    if (!FinalPath(Arg.sWide, sTarget, nError) || !WriteTemporary(sTarget, sBytes, sTemp, nError)) {
        sReason = WinReason(nError);
        return false;
    }
    if (!ReplaceFileW(sTarget.c_str(), sTemp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        sReason = WinReason(GetLastError());
        DeleteFileW(sTemp.c_str());
        return false;
    }
    return true;
}

bool SameFile(const Argument& A, const Argument& B)
{
    BY_HANDLE_FILE_INFORMATION aInfo[2];
    const OrnWString* apPath[2] = {&A.sWide, &B.sWide};
    for (int i = 0; i < 2; ++i) {
        const HANDLE hFile = CreateFileW(apPath[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (hFile == INVALID_HANDLE_VALUE)
            return false;
        const bool bInfo = GetFileInformationByHandle(hFile, &aInfo[i]) != 0;
        CloseHandle(hFile);
        if (!bInfo)
            return false;
    }
    return aInfo[0].dwVolumeSerialNumber == aInfo[1].dwVolumeSerialNumber &&
           aInfo[0].nFileIndexHigh == aInfo[1].nFileIndexHigh && aInfo[0].nFileIndexLow == aInfo[1].nFileIndexLow;
}

bool SameName(const Argument& A, const Argument& B)
{
    // Windows' file systems tell names apart regardless of case.
    return CompareStringOrdinal(A.sWide.c_str(), static_cast<int>(A.sWide.size()), B.sWide.c_str(),
                                static_cast<int>(B.sWide.size()), TRUE) == CSTR_EQUAL;
}

#else

namespace {

// Writes sBytes to a new file beside sTarget, made exclusively (never opened if a
// file or a link of its name exists), with the permission bits nMode; its name in
// sTemp. The bits are set before the file takes sTarget's place.
bool WriteTemporary(const std::string& sTarget, const std::string& sBytes, mode_t nMode, std::string& sTemp, int& nErr)
{
    std::vector<char> vName(sTarget.begin(), sTarget.end());
    for (const char c : std::string(".ornmsg-XXXXXX"))
        vName.push_back(c);
    vName.push_back('\0');
    const int nFd = mkostemp(vName.data(), O_CLOEXEC);
    if (nFd < 0) {
        nErr = errno;
        return false;
    }
    sTemp = vName.data();
    bool bOk = WriteToDescriptor(nFd, sBytes) && fchmod(nFd, nMode) == 0 && fsync(nFd) == 0;
    if (!bOk)
        nErr = errno != 0 ? errno : EIO;
    if (close(nFd) != 0 && bOk) {
        bOk = false;
        nErr = errno;
    }
    if (!bOk)
        unlink(sTemp.c_str());
    return bOk;
}

}  // namespace

bool WriteToDescriptor(int nFd, const std::string& sBytes)
{
    for (size_t nDone = 0; nDone < sBytes.size();) {
        const ssize_t n = write(nFd, sBytes.data() + nDone, sBytes.size() - nDone);
        if (n > 0)
            nDone += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            return false;
    }
    return true;
}

bool ReplaceFile(const Argument& Arg, const std::string& sBytes, std::string& sReason)
{
    // The file a link names is rewritten, and the link stays; the temporary file is
    // made beside that file, so that the rename stays on its file system.
    char* pszTarget = realpath(Arg.sText.c_str(), nullptr);
    if (!pszTarget) {
        sReason = Reason(errno);
        return false;
    }
    const std::string sTarget = pszTarget;
    std::free(pszTarget);
    struct stat Stat;
    if (stat(sTarget.c_str(), &Stat) != 0) {
        sReason = Reason(errno);
        return false;
    }
    std::string sTemp;
    int nErr = 0;
    errno = 0;
    if (!WriteTemporary(sTarget, sBytes, Stat.st_mode & 07777, sTemp, nErr)) {
        sReason = Reason(nErr);
        return false;
    }
    if (std::rename(sTemp.c_str(), sTarget.c_str()) != 0) {
        sReason = Reason(errno);
        unlink(sTemp.c_str());
        return false;
    }
    return true;
}

bool SameFile(const Argument& A, const Argument& B)
{
    struct stat StatA;
    struct stat StatB;
    return stat(A.sText.c_str(), &StatA) == 0 && stat(B.sText.c_str(), &StatB) == 0 && StatA.st_dev == StatB.st_dev &&
           StatA.st_ino == StatB.st_ino;
}

bool SameName(const Argument& A, const Argument& B)
{
    return A.sText == B.sText;
}

#endif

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
