// The platform calls of OrnFile.h for POSIX systems: descriptors, opened by the
// UTF-8 text of the host's path.
#include "OrnFile.h"
#include "OrnCompiler.h"
#include "OrnRetry.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace ornfile {

namespace {

// open(2) is variadic; the table holds a plain function.
int SysOpen(const char* pszPath, int nFlags, mode_t nMode)
{
    return open(pszPath, nFlags, nMode);
}

// fstat(2) as a plain function too, whatever the C library makes of the name.
int SysFstat(int nFd, struct stat* pStat)
{
    return fstat(nFd, pStat);
}

// write(2) made by the library itself, without the C library's write: that one is
// a cancellation point and pays for it on every call, and the frame it keeps open
// around the system call costs measurably too. The exports keep cancellation off,
// so nothing relies on it being one. Where the build cannot make the call itself
// (another system, or a sanitizer, which watches the C library's write), it is
// that write.
#if defined(ORN_X86_64_LINUX) && !defined(ORN_ASAN) && !defined(ORN_TSAN)
// A system call of three arguments, as the kernel's x86-64 convention takes it.
ORN_ALWAYS_INLINE ssize_t SysCall3(long nNumber, long nFirst, const void* pSecond, long nThird)
{
    long nResult;
    __asm__ volatile("syscall"
                     : "=a"(nResult)
                     : "0"(nNumber), "D"(nFirst), "S"(pSecond), "d"(nThird)
                     : "rcx", "r11", "memory");
    if (nResult < 0) {
        errno = static_cast<int>(-nResult);
        return -1;
    }
    return nResult;
}

ORN_ALWAYS_INLINE ssize_t SysWrite(int nFd, const void* pData, size_t nData)
{
    return SysCall3(SYS_write, nFd, pData, static_cast<long>(nData));
}

// writev(2) likewise.
ORN_ALWAYS_INLINE ssize_t SysWritev(int nFd, const struct iovec* pParts, int nParts)
{
    return SysCall3(SYS_writev, nFd, pParts, nParts);
}
#else
ORN_ALWAYS_INLINE ssize_t SysWrite(int nFd, const void* pData, size_t nData)
{
    return write(nFd, pData, nData);
}

ORN_ALWAYS_INLINE ssize_t SysWritev(int nFd, const struct iovec* pParts, int nParts)
{
    return writev(nFd, pParts, nParts);
}
#endif

OrnFileSyscalls s_Syscalls = {SysOpen,         read,     SysWrite, poll,
                              pthread_sigmask, SysFstat, SysWritev};  // what the calls below use

// A write through the table: inlined while the table holds the library's own, so
// that no call is open around the system call; a test's stand-in is called.
ORN_ALWAYS_INLINE ssize_t TableWrite(int nFd, const void* pData, size_t nData)
{
    if (ORN_UNLIKELY(s_Syscalls.pfnWrite != SysWrite))
        return s_Syscalls.pfnWrite(nFd, pData, nData);
    return SysWrite(nFd, pData, nData);
}

ORN_ALWAYS_INLINE ssize_t TableWritev(int nFd, const struct iovec* pParts, int nParts)
{
    if (ORN_UNLIKELY(s_Syscalls.pfnWritev != SysWritev))
        return s_Syscalls.pfnWritev(nFd, pParts, nParts);
    return SysWritev(nFd, pParts, nParts);
}

// TableWrite as a callable for RetryAfterSignal. Handed over as a function pointer,
// the call can stay unresolved at -O1 and -Og, where the always-inline TableWrite
// then fails to build.
struct TableWriteCall {
    ORN_ALWAYS_INLINE ssize_t operator()(int nFd, const void* pData, size_t nData) const
    {
        return TableWrite(nFd, pData, nData);
    }
    ORN_ALWAYS_INLINE ssize_t operator()(int nFd, const struct iovec* pParts, int nParts) const
    {
        return TableWritev(nFd, pParts, nParts);
    }
};

// Bytes of a path's UTF-8 text, its terminator included, that are converted on the
// stack; a longer text takes a block of the C run-time's heap.
constexpr int PATH_INLINE = 128;

// True when the nUnits units at p are well-formed UTF-16: each high surrogate
// followed by a low one, and no low one without a high one before it.
bool IsWellFormedUtf16(const WCHAR* p, int nUnits)
{
    for (int i = 0; i < nUnits; ++i) {
        if (p[i] < 0xD800 || p[i] > 0xDFFF)
            continue;
        if (p[i] > 0xDBFF || i + 1 == nUnits || p[i + 1] < 0xDC00 || p[i + 1] > 0xDFFF)
            return false;
        ++i;
    }
    return true;
}

// The UTF-8 text of the host's UTF-16 path, as open(2) and stat(2) take it: the one
// conversion of a path here. Null for a null path, one that is not well-formed
// UTF-16 (errno EILSEQ), one that cannot be converted, and a long one when memory
// is short.
class Utf8Path {
public:
    explicit Utf8Path(const WCHAR* pszPath)
    {
        // INT_MAX units leave no room in the counts for the terminator.
        const int nUnits = pszPath ? lstrlenW(pszPath) : INT_MAX;
        if (nUnits == INT_MAX)
            return;
        // The conversion would put U+FFFD in place of an unpaired surrogate, and
        // open a file that the host never named.
        if (!IsWellFormedUtf16(pszPath, nUnits)) {
            errno = EILSEQ;
            return;
        }
        if (WideCharToMultiByte(CP_UTF8, 0, pszPath, nUnits + 1, m_szInline, PATH_INLINE, nullptr, nullptr) > 0) {
            m_pszText = m_szInline;
            return;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return;
        const int nNeed = WideCharToMultiByte(CP_UTF8, 0, pszPath, nUnits + 1, nullptr, 0, nullptr, nullptr);
        char* pszHeap = nNeed > 0 ? static_cast<char*>(calloc(static_cast<size_t>(nNeed), 1)) : nullptr;
        if (pszHeap && WideCharToMultiByte(CP_UTF8, 0, pszPath, nUnits + 1, pszHeap, nNeed, nullptr, nullptr) > 0)
            m_pszText = pszHeap;
        else
            free(pszHeap);
    }

    ~Utf8Path()
    {
        if (m_pszText != m_szInline)
            free(m_pszText);
    }

    Utf8Path(const Utf8Path&) = delete;
    Utf8Path& operator=(const Utf8Path&) = delete;

    operator const char*() const { return m_pszText; }

private:
    char* m_pszText = nullptr;     // m_szInline, an owned heap block, or null
    char m_szInline[PATH_INLINE];  // the text of a short path
};

// How long a pipe without a partner is waited for, when it is opened, before it
// counts as a file that cannot be opened: long enough for a program started at the
// same moment (`mkfifo f; producer > f & host f`), short enough that a pipe nobody
// opens does not hold the host up for long.
constexpr int64_t FILE_PIPE_WAIT_NS = 3000000000;

// Waits until nFd is ready for nEvents, or a hang-up or an error comes (which the
// next call then reports), for at most nTimeoutNs (-1: without end). The poll's
// result: above 0 when ready, 0 when the time ran out, below 0 when it failed. Out of
// line, like the other waits, also where the whole of a line is inlined.
ORN_NOINLINE int WaitUntilReady(int nFd, short nEvents, int64_t nTimeoutNs)
{
    const int64_t nEnd = nTimeoutNs < 0 ? 0 : OrnNowNs() + nTimeoutNs;
    struct pollfd Poll = {nFd, nEvents, 0};
    // An interrupted poll goes on with the time that is left.
    const auto PollForTheRest = [&]() {
        int nMs = -1;
        if (nTimeoutNs >= 0) {
            const int64_t nLeftNs = nEnd - OrnNowNs();
            nMs = nLeftNs > 0 ? static_cast<int>((nLeftNs + 999999) / 1000000) : 0;
        }
        return s_Syscalls.pfnPoll(&Poll, 1, nMs);
    };
    return RetryAfterSignal(-1, PollForTheRest);
}

// Sleeps a few milliseconds, more each time it is called for one wait (nRound from 0).
void Backoff(int nRound)
{
    const long nMs = nRound < 4 ? 1L << nRound : 16;
    const struct timespec Nap = {0, nMs * 1000000};
    nanosleep(&Nap, nullptr);
}

// Opens with O_NONBLOCK, so that a pipe without a partner fails (writing) or opens
// at once (reading) instead of waiting for ever, then learns what the file is. A
// pipe without a reader is waited for, writing, up to FILE_PIPE_WAIT_NS; the reading
// side waits for its writer in OrnFileOpenRead. -1 when the file cannot be opened
// or is a folder (errno EISDIR).
int OpenNonBlocking(const char* pszPath, int nFlags, struct stat& Stat)
{
    const int nOpenFlags = nFlags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int nFd = RetryAfterSignal(-1, s_Syscalls.pfnOpen, pszPath, nOpenFlags, 0666);
    struct stat Named;
    if (nFd < 0 && errno == ENXIO && (nFlags & O_ACCMODE) == O_WRONLY && stat(pszPath, &Named) == 0 &&
        S_ISFIFO(Named.st_mode)) {
        const int64_t nEnd = OrnNowNs() + FILE_PIPE_WAIT_NS;
        bool bNoReader = true;
        for (int nRound = 0; bNoReader && OrnNowNs() < nEnd; ++nRound) {
            Backoff(nRound);
            nFd = RetryAfterSignal(-1, s_Syscalls.pfnOpen, pszPath, nOpenFlags, 0666);
            bNoReader = nFd < 0 && errno == ENXIO;
        }
    }
    if (nFd < 0)
        return -1;
    if (s_Syscalls.pfnFstat(nFd, &Stat) != 0 || S_ISDIR(Stat.st_mode)) {
        const int nErr = S_ISDIR(Stat.st_mode) ? EISDIR : errno;
        close(nFd);
        errno = nErr;
        return -1;
    }
    return nFd;
}

// The file systems whose files the kernel makes up as they are read, so that a
// file's size says nothing of what a read gives (procfs says 0, sysfs 4096): proc,
// sysfs, debugfs, tracefs, securityfs, configfs, cgroup and cgroup2, efivarfs, bpf,
// pstore, selinuxfs, smackfs and binfmt_misc. Their files are read to their end.
constexpr uint32_t PSEUDO_FS_TYPES[] = {
    PROC_SUPER_MAGIC,   SYSFS_MAGIC,         DEBUGFS_MAGIC,  TRACEFS_MAGIC, SECURITYFS_MAGIC,
    0x62656570,  // configfs, which <linux/magic.h> does not name
    CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, EFIVARFS_MAGIC, BPF_FS_MAGIC,  PSTOREFS_MAGIC,
    SELINUX_MAGIC,      SMACK_MAGIC,         BINFMTFS_MAGIC,
};

// True when nFd is a file of one of PSEUDO_FS_TYPES. A file system that cannot be
// told counts as a real one.
bool OnPseudoFileSystem(int nFd)
{
    struct statfs Fs;
    if (RetryAfterSignal(-1, fstatfs, nFd, &Fs) != 0)
        return false;
    for (const uint32_t nType : PSEUDO_FS_TYPES)
        if (static_cast<uint32_t>(Fs.f_type) == nType)
            return true;
    return false;
}

// A time of struct stat in nanoseconds, wrapping where a time far off would not fit:
// only told apart from another.
uint64_t TicksOf(const struct timespec& Time)
{
    return static_cast<uint64_t>(Time.tv_sec) * 1000000000u + static_cast<uint64_t>(Time.tv_nsec);
}

void StampOf(const struct stat& Stat, OrnFileStamp& Stamp)
{
    Stamp.nSize = Stat.st_size > 0 ? static_cast<uint64_t>(Stat.st_size) : 0;
    Stamp.nWriteTime = TicksOf(Stat.st_mtim);
    Stamp.nChangeTime = TicksOf(Stat.st_ctim);
    Stamp.nLinks = static_cast<uint64_t>(Stat.st_nlink);
}

// Back to blocking calls once open: a full pipe then waits for its reader and an
// empty one for its writer, as they would without the opening's O_NONBLOCK.
bool SetBlocking(int nFd)
{
    const int nFlags = fcntl(nFd, F_GETFL);
    return nFlags >= 0 && fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK) == 0;
}

// A description that another process, or the host, made non-blocking answers
// EAGAIN where it would have waited: both calls below then wait for the file with
// poll and try again, as the blocking call would have waited. Inlined, so that no
// frame of its own is open around the system call.
ORN_ALWAYS_INLINE size_t WriteAll(int nFd, const char* pData, size_t nData)
{
    size_t nDone = 0;
    while (nDone < nData) {
        const ssize_t n = RetryAfterSignal<ssize_t>(-1, TableWriteCall(), nFd, pData + nDone, nData - nDone);
        if (n > 0)
            nDone += static_cast<size_t>(n);
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilReady(nFd, POLLOUT, -1) >= 0)
            continue;
        else
            break;
    }
    return nDone;
}

// WriteAll for parts: after a short write the rest of the part it stopped in, then
// the parts after it.
size_t WriteAllParts(int nFd, const OrnFilePart* pParts, size_t nParts)
{
    struct iovec aParts[ORN_FILE_PARTS_MAX];
    size_t nAll = 0;
    for (size_t k = 0; k < nParts; ++k) {
        aParts[k].iov_base = const_cast<char*>(pParts[k].pData);
        aParts[k].iov_len = pParts[k].nData;
        nAll += pParts[k].nData;
    }
    struct iovec* pAt = aParts;
    size_t nLeft = nParts;
    size_t nDone = 0;
    while (nDone < nAll) {
        const ssize_t n = RetryAfterSignal<ssize_t>(-1, TableWriteCall(), nFd, pAt, static_cast<int>(nLeft));
        if (n > 0) {
            nDone += static_cast<size_t>(n);
            // The system never takes more than is left, so this stops within the parts.
            for (size_t nTaken = static_cast<size_t>(n); nTaken > 0;) {
                const size_t nPart = nTaken < pAt->iov_len ? nTaken : pAt->iov_len;
                pAt->iov_base = static_cast<char*>(pAt->iov_base) + nPart;
                pAt->iov_len -= nPart;
                nTaken -= nPart;
                if (pAt->iov_len == 0) {
                    ++pAt;
                    --nLeft;
                }
            }
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilReady(nFd, POLLOUT, -1) >= 0) {
            continue;
        } else {
            break;
        }
    }
    return nDone;
}

// The errno of a write that raised nSignal.
int ErrorOfSignal(int nSignal)
{
    return nSignal == SIGPIPE ? EPIPE : EFBIG;
}

// A write to a pipe whose reader left raises SIGPIPE, and one past the file-size
// limit SIGXFSZ; either ends a host that did not ask for it. So the signal is
// blocked in this thread for the write, and the one the write raised is taken back
// before the old mask returns; one that was pending before stays. Only the files
// that can raise one pay for this (OrnFile::nHeldSignal), and out of line.
template <class Write>
ORN_NOINLINE size_t WriteHoldingSignal(int nSignal, size_t nData, Write WriteThem)
{
    sigset_t Held, Old, Pending;
    sigemptyset(&Held);
    sigaddset(&Held, nSignal);
    if (s_Syscalls.pfnSigmask(SIG_BLOCK, &Held, &Old) != 0)
        return 0;
    sigemptyset(&Pending);
    const bool bWasPending = sigpending(&Pending) == 0 && sigismember(&Pending, nSignal) == 1;
    const size_t nDone = WriteThem();
    if (nDone < nData && errno == ErrorOfSignal(nSignal) && !bWasPending) {
        const struct timespec Now = {0, 0};
        RetryAfterSignal(-1, sigtimedwait, &Held, nullptr, &Now);
    }
    s_Syscalls.pfnSigmask(SIG_SETMASK, &Old, nullptr);
    return nDone;
}

}  // namespace

OrnFileSyscalls& OrnFileSyscallTable()
{
    return s_Syscalls;
}

bool OrnFileOpenLog(const WCHAR* pszPath, OrnFile& File)
{
    const Utf8Path Path(pszPath);
    if (!Path)
        return false;
    struct stat Stat;
    // O_APPEND: every write lands at the end as it is then, wherever another
    // program truncated the file to or another process wrote up to.
    const int nFd = OpenNonBlocking(Path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, Stat);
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
    // A file-size limit counts as it is now; a regular file without one raises no
    // signal, and its writes cost nothing more.
    struct rlimit Limit;
    const bool bLimited =
        S_ISREG(Stat.st_mode) && getrlimit(RLIMIT_FSIZE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY;
    File.nHeldSignal = File.bPipe ? SIGPIPE : bLimited ? SIGXFSZ : 0;
    return true;
}

bool OrnFileOpenRead(const WCHAR* pszPath, OrnFile& File)
{
    const Utf8Path Path(pszPath);
    return Path && OrnFileOpenReadPath(Path, File);
}

bool OrnFileOpenReadPath(const char* pszPath, OrnFile& File)
{
    struct stat Stat;
    const int nFd = OpenNonBlocking(pszPath, O_RDONLY, Stat);
    if (nFd < 0)
        return false;
    int nPeek = -1;
    if (S_ISFIFO(Stat.st_mode)) {
        // Still without blocking, one byte tells a pipe that a writer holds (a byte,
        // or none yet) from one that nobody writes to now (the end at once). That
        // one is given a while for its writer to come: a byte then, or the end of a
        // writer that came and went without one, which is an empty file.
        unsigned char cByte = 0;
        ssize_t n = RetryAfterSignal<ssize_t>(-1, s_Syscalls.pfnRead, nFd, &cByte, 1);
        if (n == 0) {
            if (WaitUntilReady(nFd, POLLIN, FILE_PIPE_WAIT_NS) <= 0) {
                close(nFd);
                errno = EAGAIN;
                return false;
            }
            n = RetryAfterSignal<ssize_t>(-1, s_Syscalls.pfnRead, nFd, &cByte, 1);
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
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
    File.bSized = S_ISREG(Stat.st_mode) && !OnPseudoFileSystem(nFd);
    File.Opened = OrnFileStamp();
    if (File.bSized)
        StampOf(Stat, File.Opened);
    File.nPeek = nPeek;
    File.nHeldSignal = 0;
    return true;
}

bool OrnFileOpenStdin(OrnFile& File)
{
    const int nFd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    struct stat Stat;
    if (nFd < 0)
        return false;
    if (fstat(nFd, &Stat) != 0 || S_ISDIR(Stat.st_mode)) {
        const int nErr = S_ISDIR(Stat.st_mode) ? EISDIR : errno;
        close(nFd);
        errno = nErr;
        return false;
    }
    File.nHandle = nFd;
    File.bPipe = S_ISFIFO(Stat.st_mode) || S_ISSOCK(Stat.st_mode);
    File.bSized = false;
    File.nPeek = -1;
    File.nHeldSignal = 0;
    return true;
}

int OrnFileLastError()
{
    return errno;
}

size_t OrnFileWrite(OrnFile& File, const char* pData, size_t nData)
{
    const int nFd = static_cast<int>(File.nHandle);
    if (nFd < 0)
        return 0;
    if (ORN_UNLIKELY(File.nHeldSignal != 0))
        return WriteHoldingSignal(File.nHeldSignal, nData, [=] { return WriteAll(nFd, pData, nData); });
    return WriteAll(nFd, pData, nData);
}

size_t OrnFileWriteParts(OrnFile& File, const OrnFilePart* pParts, size_t nParts)
{
    const int nFd = static_cast<int>(File.nHandle);
    if (nFd < 0 || nParts > ORN_FILE_PARTS_MAX)
        return 0;
    if (ORN_UNLIKELY(File.nHeldSignal != 0)) {
        size_t nAll = 0;
        for (size_t k = 0; k < nParts; ++k)
            nAll += pParts[k].nData;
        return WriteHoldingSignal(File.nHeldSignal, nAll, [=] { return WriteAllParts(nFd, pParts, nParts); });
    }
    return WriteAllParts(nFd, pParts, nParts);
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
        const ssize_t n = RetryAfterSignal<ssize_t>(-1, s_Syscalls.pfnRead, nFd, pBuf, nBuf);
        if (n > 0) {
            nRead = static_cast<size_t>(n);
            return FILEREAD_DATA;
        }
        if (n == 0)
            return FILEREAD_END;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilReady(nFd, POLLIN, -1) >= 0)
            continue;
        return FILEREAD_ERROR;
    }
}

bool OrnFileGetStamp(const OrnFile& File, OrnFileStamp& Stamp)
{
    struct stat Stat;
    if (File.nHandle < 0 || s_Syscalls.pfnFstat(static_cast<int>(File.nHandle), &Stat) != 0)
        return false;
    StampOf(Stat, Stamp);
    return true;
}

void OrnFileClose(OrnFile& File)
{
    if (File.nHandle >= 0)
        close(static_cast<int>(File.nHandle));
    File = OrnFile();
}

}  // namespace ornfile
