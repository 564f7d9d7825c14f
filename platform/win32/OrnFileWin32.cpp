// The platform calls of OrnFile.h for Windows: handles, opened by the host's UTF-16
// path. A handle from CreateFileW without security attributes is not inherited.
#include "OrnFile.h"

namespace ornfile {

namespace {

OrnFileSyscalls s_Syscalls = {CreateFileW, ReadFile, WriteFile,
                              GetFileInformationByHandleEx};  // what the calls below use

// Everything another program may do with the file while it is open here: read it,
// write it, rename it and delete it.
constexpr DWORD ORN_FILE_SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The largest single read or write asked of the system.
constexpr DWORD ORN_FILE_CALL_MAX = 1u << 30;

HANDLE AsHandle(const OrnFile& File)
{
    return reinterpret_cast<HANDLE>(File.nHandle);
}

// File takes hFile, a handle that is read or written to its end, with no size kept.
void TakeUnsized(HANDLE hFile, OrnFile& File)
{
    File.nHandle = reinterpret_cast<intptr_t>(hFile);
    File.bPipe = GetFileType(hFile) == FILE_TYPE_PIPE;
    File.bSized = false;
    File.nPeek = -1;
}

}  // namespace

OrnFileSyscalls& OrnFileSyscallTable()
{
    return s_Syscalls;
}

bool OrnFileOpenLog(const WCHAR* pszPath, OrnFile& File)
{
    // Append-data access alone: every write lands at the end as it is then, wherever
    // another program truncated the file to or another process wrote up to.
    const HANDLE hFile = s_Syscalls.pfnCreateFileW(pszPath, FILE_APPEND_DATA, ORN_FILE_SHARE_ALL, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    TakeUnsized(hFile, File);
    return true;
}

bool OrnFileOpenReadPath(const WCHAR* pszPath, OrnFile& File)
{
    return OrnFileOpenRead(pszPath, File);
}

bool OrnFileOpenStdin(OrnFile& File)
{
    const HANDLE hStdin = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE hFile = nullptr;
    if (hStdin == INVALID_HANDLE_VALUE || !hStdin) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!DuplicateHandle(GetCurrentProcess(), hStdin, GetCurrentProcess(), &hFile, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    TakeUnsized(hFile, File);
    return true;
}

int OrnFileLastError()
{
    return static_cast<int>(GetLastError());
}

bool OrnFileOpenRead(const WCHAR* pszPath, OrnFile& File)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; a pipe with no
    // server does not either, and neither waits.
    const HANDLE hFile = s_Syscalls.pfnCreateFileW(pszPath, GENERIC_READ, ORN_FILE_SHARE_ALL, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    const DWORD nType = GetFileType(hFile);
    File.nHandle = reinterpret_cast<intptr_t>(hFile);
    File.bPipe = nType == FILE_TYPE_PIPE;
    File.Opened = OrnFileStamp();
    // A file whose stamp cannot be told is read to its end, as a pipe is.
    File.bSized = nType == FILE_TYPE_DISK && OrnFileGetStamp(File, File.Opened);
    File.nPeek = -1;
    return true;
}

bool OrnFileGetStamp(const OrnFile& File, OrnFileStamp& Stamp)
{
    FILE_BASIC_INFO Basic;
    FILE_STANDARD_INFO Standard;
    const HANDLE hFile = AsHandle(File);
    if (File.nHandle == -1 ||
        !s_Syscalls.pfnGetFileInformationByHandleEx(hFile, FileBasicInfo, &Basic, sizeof(Basic)) ||
        !s_Syscalls.pfnGetFileInformationByHandleEx(hFile, FileStandardInfo, &Standard, sizeof(Standard)))
        return false;
    Stamp.nSize = Standard.EndOfFile.QuadPart > 0 ? static_cast<uint64_t>(Standard.EndOfFile.QuadPart) : 0;
    Stamp.nWriteTime = static_cast<uint64_t>(Basic.LastWriteTime.QuadPart);
    Stamp.nChangeTime = static_cast<uint64_t>(Basic.ChangeTime.QuadPart);
    Stamp.nLinks = Standard.NumberOfLinks;
    return true;
}

size_t OrnFileWrite(OrnFile& File, const char* pData, size_t nData)
{
    if (File.nHandle == -1)
        return 0;
    const HANDLE hFile = AsHandle(File);
    size_t nDone = 0;
    while (nDone < nData) {
        const size_t nLeft = nData - nDone;
        const DWORD nAsk = nLeft < ORN_FILE_CALL_MAX ? static_cast<DWORD>(nLeft) : ORN_FILE_CALL_MAX;
        DWORD nWritten = 0;
        const BOOL bOk = s_Syscalls.pfnWriteFile(hFile, pData + nDone, nAsk, &nWritten, nullptr);
        nDone += nWritten <= nAsk ? nWritten : 0;
        if (!bOk || nWritten == 0)
            break;
    }
    return nDone;
}

FileReadResult OrnFileRead(OrnFile& File, char* pBuf, size_t nBuf, size_t& nRead)
{
    nRead = 0;
    if (File.nHandle == -1)
        return FILEREAD_ERROR;
    const DWORD nAsk = nBuf < ORN_FILE_CALL_MAX ? static_cast<DWORD>(nBuf) : ORN_FILE_CALL_MAX;
    DWORD nGot = 0;
    const BOOL bOk = s_Syscalls.pfnReadFile(AsHandle(File), pBuf, nAsk, &nGot, nullptr);
    if (nGot > nAsk)
        nGot = 0;
    // A message-mode pipe says ERROR_MORE_DATA for a message longer than the buffer.
    if (bOk || GetLastError() == ERROR_MORE_DATA) {
        nRead = nGot;
        return nGot > 0 ? FILEREAD_DATA : bOk ? FILEREAD_END : FILEREAD_ERROR;
    }
    // A pipe whose writer closed it has ended, as a file does.
    const DWORD nErr = GetLastError();
    return nErr == ERROR_BROKEN_PIPE || nErr == ERROR_HANDLE_EOF ? FILEREAD_END : FILEREAD_ERROR;
}

void OrnFileClose(OrnFile& File)
{
    if (File.nHandle != -1)
        CloseHandle(AsHandle(File));
    File = OrnFile();
}

}  // namespace ornfile
