// The files the library writes and reads: the log file and the message file. The
// library asks for a log sink or a reader here and never sees a handle or a
// descriptor. posix/OrnFilePosix.cpp and win32/OrnFileWin32.cpp hold the few calls
// that touch the system, each file whole for its platform; OrnFile.cpp builds the
// sink and the reader on them, the same for both.
//
// What every file opened here gets, on both platforms:
// - opened by the host's UTF-16 path (its UTF-8 text on POSIX, where a path that
//   is not well-formed UTF-16, with an unpaired surrogate, names no file and fails
//   to open with errno EILSEQ; Windows takes such a name as it is);
// - shared: other programs may read, write, rename and delete it while it is open
//   (on POSIX there are no locks anyway);
// - never inherited by a child process (close-on-exec; a handle that is not
//   inheritable);
// - no open waits for ever: a pipe that nobody holds at the other end is given a few
//   seconds (POSIX: FILE_PIPE_WAIT_NS) for its partner to come, then counts as a
//   file that cannot be opened, for writing and for reading alike;
// - an interrupted call is retried, never taken for an error or the end; a call
//   that would block on a description someone made non-blocking waits, as it would
//   have without.
#ifndef ORN_FILE_H
#define ORN_FILE_H

#include "OrnPlatform.h"

#include <cstddef>
#include <cstdint>
#include <ostream>

#ifndef _WIN32
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#endif

// How text files are stored here: the line end the log writes, and whether a byte
// 0x1A ends a message file. On Windows both follow the C run-time's text mode.
#ifdef _WIN32
#define ORN_FILE_EOL "\r\n"
constexpr bool ORN_FILE_CTRLZ_ENDS = true;
#else
#define ORN_FILE_EOL "\n"
constexpr bool ORN_FILE_CTRLZ_ENDS = false;
#endif
constexpr size_t ORN_FILE_EOL_LEN = sizeof(ORN_FILE_EOL) - 1;

// A path as the system spells it, for programs that take file names from their
// command line: UTF-16 on Windows; on POSIX the bytes of the name, which need not
// be UTF-8.
#ifdef _WIN32
typedef WCHAR OrnPathChar;
#else
typedef char OrnPathChar;
#endif

namespace ornfile {

// ---- the log sink ----------------------------------------------------------------

// The log file as an 8-bit output stream for the logger: created or truncated at
// pszPath, every line handed to the system in one call when the stream is flushed,
// at the end of the file as it is then (so a truncation by another program leaves
// no hole and the lines of two processes never mix), each line feed stored as the
// platform's line end. A line that cannot be written is lost alone: the stream
// never fails because of it, the next line is tried afresh, and a line cut short
// by a failed write is ended before the next line starts. A pipe whose reader left
// fails the line, never the process (no SIGPIPE), and so does a write past a
// file-size limit that was set when the file was opened (no SIGXFSZ). Where the
// system gathers (ORN_FILE_GATHERS), a piece of the line of LOGBUF_REFER bytes or
// more (OrnFile.cpp) that does not fit the stream's line buffer is written from
// where it lies, not copied: whoever hands it over keeps it in place until the
// line's flush, as the logger does with the texts of a call and its name. A forked
// child starts with the line empty (OrnForkHook). A null path, or one that cannot
// be opened, gives a stream in a failed state that discards every line. Null only
// when memory is short. The caller owns the stream.
std::ostream* OpenLogFileStream(const WCHAR* pszPath) noexcept;

// ---- the reader ------------------------------------------------------------------

// How a read ended.
enum FileReadResult {
    FILEREAD_DATA = 0,  // bytes were read
    FILEREAD_END = 1,   // the end of the file: nothing more will come
    FILEREAD_ERROR = 2  // the system could not read; what was read before stands
};

// FileReader::Error for a regular file that ended before its size at the opening, or
// whose size or times moved while it was read: no code of the system's.
constexpr int FILE_ERROR_CHANGED = -1;

// What tells whether a regular file changed between two looks at it.
struct OrnFileStamp {
    uint64_t nSize = 0;        // bytes
    uint64_t nWriteTime = 0;   // the last write of its bytes, in the clock's ticks (POSIX ns, Windows 100 ns)
    uint64_t nChangeTime = 0;  // the last change of its bytes or of its entry (names, rights), likewise
    uint64_t nLinks = 0;       // the names it has in its file system
};

// An open file as the platform calls see it.
struct OrnFile {
    intptr_t nHandle = -1;  // descriptor, or the value of a HANDLE; -1 when not open
    bool bPipe = false;     // a pipe or a socket
    bool bSized = false;    // a regular file of a real file system, whose stamp at opening Opened holds
    OrnFileStamp Opened;    // the file as it was when opened (bSized only)
    int nPeek = -1;         // a byte that the opening already read from a pipe, or -1
    int nHeldSignal = 0;    // POSIX: a signal that a write may raise (SIGPIPE, SIGXFSZ), kept
                            // from the process around each write; 0 for none
};

// A file opened for reading, closed when the reader goes. A folder, and a pipe that
// no writer holds when it is opened, count as files that cannot be opened.
// A regular file is read up to the size it had when it was opened, so a file that
// grows while it is read (the log itself) still ends, and one that was empty then is
// empty. It must show no change until then: an end before that size, or a change of
// its size or of its change time since the opening, appends included, is a read
// error. A change time that moved together with the count of the file's names is no
// change (another file renamed over its path, or its path removed, leaves its bytes
// as they were), and a rewrite of the same size within one tick of the file
// system's clock cannot be seen. What is no regular file is read to its end,
// whatever its size says: a pipe, a socket, a device, and the files that the kernel
// makes up as they are read (procfs, sysfs and their kind: posix/OrnFilePosix.cpp
// lists them).
class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // False when the file cannot be opened; the reader is then closed.
    bool Open(const WCHAR* pszPath);
    // The same by the path as the system spells it.
    bool OpenSystemPath(const OrnPathChar* pszPath);
    // Standard input, from where it stands, read to its end; the reader closes a
    // copy of its descriptor or handle, never standard input itself.
    bool OpenStandardInput();
    // Reads up to nBuf bytes (nBuf above 0) into pBuf; nRead receives how many.
    // FILEREAD_DATA always with nRead above 0, the others with nRead 0.
    FileReadResult Read(char* pBuf, size_t nBuf, size_t& nRead);
    // The end of the reading, where Read met the size of the opening or where the
    // caller stops before it (a byte 0x1A): FILEREAD_END when a regular file is as
    // it was when opened, else FILEREAD_ERROR. FILEREAD_END for other files.
    FileReadResult EndHere() const;
    // At most how many bytes are still to come: the rest of a regular file's size,
    // UINT64_MAX when that is not known.
    uint64_t BytesLeft() const { return m_nLeft; }
    // Why the last open or read failed, in the system's code: errno, or on Windows
    // GetLastError; FILE_ERROR_CHANGED for a file that changed while it was read; 0
    // before any failure.
    int Error() const { return m_nError; }

private:
    // Takes the file that the platform call opened, or keeps the reason it failed.
    bool Opened(bool bOpened);

    OrnFile m_File;            // the open file
    uint64_t m_nLeft = 0;      // bytes still to be read: the rest of a regular file's size
    mutable int m_nError = 0;  // the system's code for the last failure, or FILE_ERROR_CHANGED
};

// ---- the platform calls: posix/OrnFilePosix.cpp, win32/OrnFileWin32.cpp ----------

// Creates or truncates the log file for writing at its end. False when it cannot.
bool OrnFileOpenLog(const WCHAR* pszPath, OrnFile& File);
// Opens a file for reading, as FileReader::Open describes. False when it cannot.
bool OrnFileOpenRead(const WCHAR* pszPath, OrnFile& File);
// The same by the path as the system spells it.
bool OrnFileOpenReadPath(const OrnPathChar* pszPath, OrnFile& File);
// A copy of standard input's descriptor or handle, to be read from where it stands.
bool OrnFileOpenStdin(OrnFile& File);
// The system's code for why the platform call that failed last in this thread
// failed: errno, or GetLastError.
int OrnFileLastError();
// Writes nData bytes at the end of the file, in one call unless the system takes
// fewer; the bytes written, nData unless the write failed.
size_t OrnFileWrite(OrnFile& File, const char* pData, size_t nData);
// Where the system writes bytes from several places in one call (POSIX: writev),
// ORN_FILE_GATHERS is 1 and OrnFileWriteParts writes up to ORN_FILE_PARTS_MAX
// stretches one after another at the end of the file, as OrnFileWrite writes one;
// the bytes written. Elsewhere it is 0, and a caller joins the stretches itself.
struct OrnFilePart {
    const char* pData;
    size_t nData;
};
constexpr size_t ORN_FILE_PARTS_MAX = 8;
#ifdef _WIN32
#define ORN_FILE_GATHERS 0
#else
#define ORN_FILE_GATHERS 1
size_t OrnFileWriteParts(OrnFile& File, const OrnFilePart* pParts, size_t nParts);
#endif
// One read of up to nBuf bytes (nBuf above 0), as FileReader::Read describes.
FileReadResult OrnFileRead(OrnFile& File, char* pBuf, size_t nBuf, size_t& nRead);
// The stamp of an open file as it is now; false when the system cannot tell.
bool OrnFileGetStamp(const OrnFile& File, OrnFileStamp& Stamp);
// Closes the file if it is open.
void OrnFileClose(OrnFile& File);

// The system calls that the platform calls make, in one table: the seam where the
// tests inject faults (a short write, a read error, an interruption). A test
// replaces members and puts the saved table back when it is done, while nothing
// else uses files. The library never changes it; a member that holds the library's
// own function may be bypassed by a call made in place (POSIX: the log's write),
// one that a test replaced never is.
struct OrnFileSyscalls {
#ifdef _WIN32
    decltype(&::CreateFileW) pfnCreateFileW;                                    // opens both kinds of file
    decltype(&::ReadFile) pfnReadFile;                                          // every read
    decltype(&::WriteFile) pfnWriteFile;                                        // every write
    decltype(&::GetFileInformationByHandleEx) pfnGetFileInformationByHandleEx;  // every look at a stamp
#else
    int (*pfnOpen)(const char* pszPath, int nFlags, mode_t nMode);          // opens both kinds of file
    ssize_t (*pfnRead)(int nFd, void* pBuf, size_t nBuf);                   // every read
    ssize_t (*pfnWrite)(int nFd, const void* pData, size_t nData);          // every write
    int (*pfnPoll)(struct pollfd* pFds, nfds_t nFds, int nTimeoutMs);       // every wait for a file
    int (*pfnSigmask)(int nHow, const sigset_t* pSet, sigset_t* pOld);      // every change of the signal mask
    int (*pfnFstat)(int nFd, struct stat* pStat);                           // every look at an open file
    ssize_t (*pfnWritev)(int nFd, const struct iovec* pParts, int nParts);  // every write of parts
#endif
};
// The table in use, read and written by tests only.
OrnFileSyscalls& OrnFileSyscallTable();

}  // namespace ornfile

#endif  // ORN_FILE_H
