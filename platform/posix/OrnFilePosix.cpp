// The platform calls of OrnFile.h for POSIX systems: descriptors, opened by the
// UTF-8 text of the host's path.
#include "OrnFile.h"
#include "OrnCompiler.h"
#include "OrnStringConverter.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// open(2) is variadic; the table holds a plain function.
int SysOpen(const char* pszPath, int nFlags, mode_t nMode)
{
    return open(pszPath, nFlags, nMode);
}

OrnFileSyscalls s_Syscalls = {SysOpen, read, write};  // what the calls below use

// Opens with O_NONBLOCK, so that a pipe without a partner fails (writing) or opens
// at once (reading) instead of waiting for one, then learns what the file is.
// -1 when the file cannot be opened or is a folder.
int OpenNonBlocking(const WCHAR* pszPath, int nFlags, struct stat& Stat)
{
    WideToUtf8 Path(pszPath);
    if (!Path)
        return -1;
    int nFd;
    do
        nFd = s_Syscalls.pfnOpen(Path, nFlags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    while (nFd < 0 && errno == EINTR);
    if (nFd < 0)
        return -1;
    if (fstat(nFd, &Stat) != 0 || S_ISDIR(Stat.st_mode)) {
        close(nFd);
        return -1;
    }
    return nFd;
}

// Back to blocking calls once open: a full pipe then waits for its reader and an
// empty one for its writer, as they would without the opening's O_NONBLOCK.
bool SetBlocking(int nFd)
{
    const int nFlags = fcntl(nFd, F_GETFL);
    return nFlags >= 0 && fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK) == 0;
}

size_t WriteAll(int nFd, const char* pData, size_t nData)
{
    size_t nDone = 0;
    while (nDone < nData) {
        const ssize_t n = s_Syscalls.pfnWrite(nFd, pData + nDone, nData - nDone);
        if (n > 0)
            nDone += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return nDone;
}

// A pipe whose reader left raises SIGPIPE, which ends a host that did not ask for
// it. So SIGPIPE is blocked in this thread for the write, and the one the write
// raised is taken back before the old mask returns; one that was pending before
// stays. Only pipes and sockets pay for this: a regular file raises no SIGPIPE.
size_t WritePipe(int nFd, const char* pData, size_t nData)
{
    sigset_t Pipe, Old, Pending;
    sigemptyset(&Pipe);
    sigaddset(&Pipe, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &Pipe, &Old) != 0)
        return 0;
    sigemptyset(&Pending);
    const bool bWasPending = sigpending(&Pending) == 0 && sigismember(&Pending, SIGPIPE) == 1;
    const size_t nDone = WriteAll(nFd, pData, nData);
    if (nDone < nData && errno == EPIPE && !bWasPending) {
        const struct timespec Now = {0, 0};
        while (sigtimedwait(&Pipe, nullptr, &Now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    return nDone;
}

}  // namespace

OrnFileSyscalls& OrnFileSyscallTable()
{
    return s_Syscalls;
}

bool OrnFileOpenLog(const WCHAR* pszPath, OrnFile& File)
{
    struct stat Stat;
    // O_APPEND: every write lands at the end as it is then, wherever another
    // program truncated the file to or another process wrote up to.
    const int nFd = OpenNonBlocking(pszPath, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, Stat);
    if (nFd < 0)
        return false;
    if (!SetBlocking(nFd)) {
        close(nFd);
        return false;
    }
    File.nHandle = nFd;
    File.bPipe = S_ISFIFO(Stat.st_mode) || S_ISSOCK(Stat.st_mode);
    File.bSized = false;
    File.nPeek = -1;
    return true;
}

bool OrnFileOpenRead(const WCHAR* pszPath, OrnFile& File)
{
    struct stat Stat;
    const int nFd = OpenNonBlocking(pszPath, O_RDONLY, Stat);
    if (nFd < 0)
        return false;
    int nPeek = -1;
    if (S_ISFIFO(Stat.st_mode)) {
        // Still without blocking, one byte tells a pipe that a writer holds (a byte,
        // or none yet) from one that nobody writes to (the end at once).
        unsigned char cByte = 0;
        ssize_t n;
        do
            n = s_Syscalls.pfnRead(nFd, &cByte, 1);
        while (n < 0 && errno == EINTR);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            close(nFd);
            return false;
        }
        if (n == 1)
            nPeek = cByte;
    }
    if (!SetBlocking(nFd)) {
        close(nFd);
        return false;
    }
    File.nHandle = nFd;
    File.bPipe = S_ISFIFO(Stat.st_mode) || S_ISSOCK(Stat.st_mode);
    File.bSized = S_ISREG(Stat.st_mode);
    File.nSize = File.bSized && Stat.st_size > 0 ? static_cast<uint64_t>(Stat.st_size) : 0;
    File.nPeek = nPeek;
    return true;
}

size_t OrnFileWrite(OrnFile& File, const char* pData, size_t nData)
{
    const int nFd = static_cast<int>(File.nHandle);
    if (nFd < 0)
        return 0;
    if (ORN_UNLIKELY(File.bPipe))
        return WritePipe(nFd, pData, nData);
    return WriteAll(nFd, pData, nData);
}

FileReadResult OrnFileRead(OrnFile& File, char* pBuf, size_t nBuf, size_t& nRead)
{
    nRead = 0;
    const int nFd = static_cast<int>(File.nHandle);
    if (nFd < 0)
        return FILEREAD_ERROR;
    if (File.nPeek >= 0) {
        pBuf[0] = static_cast<char>(File.nPeek);
        File.nPeek = -1;
        nRead = 1;
        return FILEREAD_DATA;
    }
    for (;;) {
        const ssize_t n = s_Syscalls.pfnRead(nFd, pBuf, nBuf);
        if (n > 0) {
            nRead = static_cast<size_t>(n);
            return FILEREAD_DATA;
        }
        if (n == 0)
            return FILEREAD_END;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Only if someone made the file non-blocking again: wait for it.
            struct pollfd Poll = {nFd, POLLIN, 0};
            if (poll(&Poll, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        return FILEREAD_ERROR;
    }
}

void OrnFileClose(OrnFile& File)
{
    if (File.nHandle >= 0)
        close(static_cast<int>(File.nHandle));
    File = OrnFile();
}
