// The platform calls of OrnFileWrite.h for Windows: handles, opened by the UTF-16
// path. Every failure leaves the last error as the failed call set it; what is
// cleaned up after it does not change it.
#include "OrnFileWrite.h"

#include <cerrno>

namespace ornfile {

const char ORN_PATH_SEPARATORS[] = "/\\";
const bool ORN_PATH_DRIVES = true;

namespace {

constexpr DWORD ORN_FILE_SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(const OrnFile& File)
{
    return reinterpret_cast<HANDLE>(File.nHandle);
}

// Runs the clean-up of a failure with the failure's last error kept.
template <typename Fn>
bool FailKeepingError(Fn&& fnCleanUp)
{
    const DWORD nError = GetLastError();
    fnCleanUp();
    SetLastError(nError);
    return false;
}

bool SetUp(HANDLE hFile, OrnFile& File)
{
    File = OrnFile();
    File.nHandle = reinterpret_cast<intptr_t>(hFile);
    return true;
}

// The path of the file that pszPath names, links followed, as a \\?\ path.
bool FinalPath(const WCHAR* pszPath, OrnPathString& sFinal)
{
    const HANDLE hFile =
        CreateFileW(pszPath, 0, ORN_FILE_SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    WCHAR szBuff[MAX_PATH];
    DWORD nLen = GetFinalPathNameByHandleW(hFile, szBuff, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (nLen >= MAX_PATH) {
        sFinal.resize(nLen);
        nLen = GetFinalPathNameByHandleW(hFile, &sFinal[0], nLen, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        sFinal.resize(nLen < sFinal.size() ? nLen : 0);
    } else {
        sFinal.assign(szBuff, nLen);
    }
    if (nLen == 0)
        return FailKeepingError([&]() { CloseHandle(hFile); });
    CloseHandle(hFile);
    return true;
}

}  // namespace

bool OrnFileCreate(const WCHAR* pszPath, OrnFile& File)
{
    // As the C run-time's "wb": others may read and write it meanwhile.
    const HANDLE hFile = CreateFileW(pszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    return hFile != INVALID_HANDLE_VALUE && SetUp(hFile, File);
}

bool OrnFileCreateReplacement(const WCHAR* pszPath, const char* pszTag, OrnReplacement& Place, OrnFile& File)
{
    if (!FinalPath(pszPath, Place.sTarget))
        return false;
    static unsigned s_nCount = 0;  // replacements made by this process
    OrnPathString sPrefix = Place.sTarget + static_cast<WCHAR>('.');
    for (const char* p = pszTag; *p; ++p)
        sPrefix += static_cast<WCHAR>(*p);
    sPrefix += static_cast<WCHAR>('-');
    for (int nTry = 0; nTry < 100; ++nTry) {
        const unsigned long long nSeed = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                         GetTickCount64() ^ (static_cast<unsigned long long>(++s_nCount) * 0x9E3779B9u);
        Place.sTemp = sPrefix;
        for (int k = 0; k < 8; ++k)
            Place.sTemp += static_cast<WCHAR>("0123456789abcdef"[(nSeed >> (4 * k)) & 0xF]);
        // CREATE_NEW never opens what is there, a link included.
        const HANDLE hFile =
            CreateFileW(Place.sTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile != INVALID_HANDLE_VALUE)
            return SetUp(hFile, File);
        const DWORD nError = GetLastError();
        if (nError != ERROR_FILE_EXISTS && nError != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool OrnFileCommitReplacement(const OrnReplacement& Place, OrnFile& File)
{
    const HANDLE hFile = AsHandle(File);
    if (!FlushFileBuffers(hFile))
        return FailKeepingError([&]() { OrnFileDropReplacement(Place, File); });
    File = OrnFile();
    // ReplaceFileW keeps the target's attributes and access rights.
    if (!CloseHandle(hFile) || !ReplaceFileW(Place.sTarget.c_str(), Place.sTemp.c_str(), nullptr,
                                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return FailKeepingError([&]() { DeleteFileW(Place.sTemp.c_str()); });
    return true;
}

void OrnFileDropReplacement(const OrnReplacement& Place, OrnFile& File)
{
    if (File.nHandle == -1)
        return;
    OrnFileClose(File);
    DeleteFileW(Place.sTemp.c_str());
}

bool OrnFileCloseChecked(OrnFile& File)
{
    const HANDLE hFile = AsHandle(File);
    const bool bOpen = File.nHandle != -1;
    File = OrnFile();
    return !bOpen || CloseHandle(hFile);
}

bool OrnFileCreatePrivate(OrnFile& File, OrnPathString& sName)
{
    WCHAR szDir[MAX_PATH + 1];
    WCHAR szName[MAX_PATH + 1];
    const DWORD nDir = GetTempPathW(MAX_PATH + 1, szDir);
    if (nDir == 0 || nDir > MAX_PATH || !GetTempFileNameW(szDir, L"orn", 0, szName))
        return false;
    // Gone when it is closed; until then it is read by its name.
    const HANDLE hFile = CreateFileW(szName, GENERIC_WRITE, ORN_FILE_SHARE_ALL, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return FailKeepingError([&]() { DeleteFileW(szName); });
    sName = szName;
    return SetUp(hFile, File);
}

int OrnFileErrno(int nError)
{
    // The C run-time's own mapping of the errors its file calls meet; EINVAL for the rest.
    switch (static_cast<DWORD>(nError)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_SEEK_ON_DEVICE:
    case ERROR_LOCK_FAILED:
    case ERROR_FAIL_I24:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_DRIVE_LOCKED:
    case ERROR_NOT_LOCKED:
    case ERROR_INVALID_ACCESS:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_IO_DEVICE: return EIO;
    case ERROR_BAD_FORMAT: return ENOEXEC;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_OUTOFMEMORY:
    case ERROR_INVALID_BLOCK:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_ARENA_TRASHED:
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_BUSY: return EBUSY;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_BAD_DEVICE: return ENODEV;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_BROKEN_PIPE: return EPIPE;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    }
    return EINVAL;
}

bool SameFile(const WCHAR* pszA, const WCHAR* pszB)
{
    BY_HANDLE_FILE_INFORMATION aInfo[2];
    const WCHAR* apszPath[2] = {pszA, pszB};
    for (int i = 0; i < 2; ++i) {
        const HANDLE hFile = CreateFileW(apszPath[i], 0, ORN_FILE_SHARE_ALL, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

bool SameName(const OrnPathString& sA, const OrnPathString& sB)
{
    // Windows' file systems tell names apart regardless of case.
    return CompareStringOrdinal(sA.c_str(), static_cast<int>(sA.size()), sB.c_str(), static_cast<int>(sB.size()),
                                TRUE) == CSTR_EQUAL;
}

FileKind KindOfFile(const WCHAR* pszPath)
{
    // A device's name (NUL, COM1, \\.\pipe\NAME) is told by its full name, so that
    // no pipe is met and no device opened.
    WCHAR szFull[MAX_PATH];
    const DWORD nFull = GetFullPathNameW(pszPath, MAX_PATH, szFull, nullptr);
    if (nFull >= 4 && nFull < MAX_PATH && szFull[0] == '\\' && szFull[1] == '\\' && szFull[2] == '.' &&
        szFull[3] == '\\')
        return FILEKIND_OTHER;
    const DWORD nAttributes = GetFileAttributesW(pszPath);
    if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return FILEKIND_FOLDER;
    // No access at all: under Wine a FIFO or a device of the POSIX side opens so
    // without its other end, and shows what it is by the handle's type.
    const HANDLE hFile =
        CreateFileW(pszPath, 0, ORN_FILE_SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return FILEKIND_UNKNOWN;
    const DWORD nType = GetFileType(hFile);
    CloseHandle(hFile);
    switch (nType) {
    case FILE_TYPE_DISK: return FILEKIND_REGULAR;
    case FILE_TYPE_CHAR: return FILEKIND_CHAR_DEVICE;
    case FILE_TYPE_PIPE: return FILEKIND_FIFO;
    }
    return FILEKIND_OTHER;
}

}  // namespace ornfile
