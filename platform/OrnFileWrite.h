// What the tools need of files beyond the library's reading, and the library never
// does: a whole file written, in place or as the replacement of another, two names
// compared, a private file for bytes that are read back by name, and the C
// run-time's words for a failure. The library does not link this part of
// the door (orn_file_write); the tools do. posix/OrnFileWritePosix.cpp and
// win32/OrnFileWriteWin32.cpp hold the calls that touch the system; OrnFileWrite.cpp
// builds the writer on them, the same for both.
#ifndef ORN_FILE_WRITE_H
#define ORN_FILE_WRITE_H

#include "OrnFile.h"

#include <cstddef>
#include <string>

namespace ornfile {

typedef std::basic_string<OrnPathChar> OrnPathString;

// The C run-time's words for nError, the system's code that FileReader::Error,
// FileWriter::Error or PrivateFile::Error gives: strerror of errno, a Windows error
// first mapped to errno as the C run-time maps the errors of its own file calls.
std::string FileErrorText(int nError);

// The code of FileWriter::Error for a replacement whose target is no regular file.
constexpr int FILE_ERROR_NOT_REGULAR = -2;

// Where a replacement is written and what it replaces, with what of the target the
// replacement takes on (POSIX; on Windows ReplaceFileW carries them over itself).
struct OrnReplacement {
    OrnPathString sTarget;  // the file it replaces, links followed
    OrnPathString sTemp;    // the replacement's own name beside it
    unsigned nMode = 0;     // the target's permission bits
    unsigned nOwner = 0;    // its owner and group, kept where the process may set them
    unsigned nGroup = 0;
    bool bAcl = false;              // it has a POSIX ACL beyond its permission bits
    std::string sAcl;               // which, as the xattr system.posix_acl_access holds it
    bool bSecurityContext = false;  // it has an SELinux context
    std::string sSecurityContext;   // which, as the xattr security.selinux holds it
};

// What a path names, links followed.
enum FileKind {
    FILEKIND_UNKNOWN,  // nothing, or nothing that can be told without opening it
    FILEKIND_REGULAR,  // a file of a disk
    FILEKIND_FOLDER,
    FILEKIND_FIFO,  // a named pipe
    FILEKIND_CHAR_DEVICE,
    FILEKIND_BLOCK_DEVICE,
    FILEKIND_SOCKET,
    FILEKIND_OTHER  // none of these, but no file of a disk either: a device of Windows
};

// What pszPath names, told without opening it for reading or writing: a pipe is
// not met, a device not set going. POSIX stat; on Windows a device's name (NUL,
// \\.\pipe\NAME) by itself, anything else by the type of a handle opened for no
// access at all.
FileKind KindOfFile(const OrnPathChar* pszPath);
// "a named pipe (FIFO)", for a message; nKind is not FILEKIND_UNKNOWN.
const char* DescribeFileKind(FileKind nKind);

// A file written from start to end, in one of two ways. Created in place (a new
// file, or one truncated), as the C run-time's "wb" opens it: a pipe then waits for
// its reader, and a pipe whose reader left ends the program (SIGPIPE), as it would
// have. Or as the replacement of an existing file: a new file beside it, which
// Commit moves over it, so that the file is replaced whole or not at all.
class FileWriter {
public:
    FileWriter() = default;
    // A replacement that was not committed is removed; the file it was to replace
    // stays as it was.
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Creates or truncates the file at pszPath for writing.
    bool Create(const OrnPathChar* pszPath);
    // Makes the replacement of the file that pszPath names; a link is followed, so
    // that the file it names is replaced and the link stays. The replacement lies
    // beside that file, so that the move stays on its file system, under a name
    // that did not exist (TARGET.TAG-XXXXXX): it is never opened through a link or
    // over another file. Only a regular file is replaced: for a pipe, a device, a
    // socket or a folder nothing is made (FILE_ERROR_NOT_REGULAR).
    bool CreateReplacement(const OrnPathChar* pszPath, const char* pszTag);
    // Writes all nData bytes; false when the system does not take them all.
    bool Write(const char* pData, size_t nData);
    // Finishes the file. One created in place is closed. A replacement is given
    // what sed -i keeps of its target (POSIX: the owner and group where the process
    // may set them, the ACL, the permission bits and the SELinux context where the
    // system lets it), flushed to the disk, closed and moved over its target (on
    // Windows by ReplaceFileW, which keeps the target's attributes and access
    // rights); when any of that fails, it is removed and the target stays as it was.
    bool Commit();
    // Why the last call failed, in the system's code (errno, or GetLastError).
    int Error() const { return m_nError; }

private:
    // Keeps the system's code of a failure; false.
    bool Failed();

    OrnFile m_File;               // the file being written
    bool m_bReplacement = false;  // it is the replacement of m_Place.sTarget
    OrnReplacement m_Place;       // where the replacement lies
    int m_nError = 0;             // the system's code for the last failure
};

// A file of this process's own that no other program opens, for bytes that are to
// be read back by name (by a library that reads files by name only, or by the
// library's own loader): made in the temporary folder (TMPDIR on POSIX) and gone
// when the object goes. Written from start to end; read by its name, from its start,
// while it lives.
class PrivateFile {
public:
    PrivateFile() = default;
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // Makes the file, empty; false when it cannot.
    bool Create();
    // Writes all nData bytes at its end; false when the system does not take them all.
    bool Write(const char* pData, size_t nData);
    // The name by which it is read; and the same as a UTF-16 path, for the library.
    const OrnPathChar* Name() const { return m_sName.c_str(); }
    OrnWString WideName() const;
    // Why the last call failed, in the system's code.
    int Error() const { return m_nError; }

private:
    OrnFile m_File;         // the file, open for writing until it goes
    OrnPathString m_sName;  // its name
    int m_nError = 0;       // the system's code for the last failure
};

// How the system spells a path: the characters that end a folder's name in it
// ("/", and on Windows "\" too), and whether it may begin with a drive ("C:").
extern const char ORN_PATH_SEPARATORS[];
extern const bool ORN_PATH_DRIVES;

// True when A and B name one existing file, by any name or link.
bool SameFile(const OrnPathChar* pszA, const OrnPathChar* pszB);
// True when two names in one folder name the same file for its file system: the
// same bytes, or on Windows the same but for case.
bool SameName(const OrnPathString& sA, const OrnPathString& sB);

// ---- the platform calls: posix/OrnFileWritePosix.cpp, win32/OrnFileWriteWin32.cpp -

// Creates or truncates a file for writing, as FileWriter::Create describes.
bool OrnFileCreate(const OrnPathChar* pszPath, OrnFile& File);
// Makes a replacement of a regular file, as FileWriter::CreateReplacement
// describes, and finds its place and what it takes on of its target.
bool OrnFileCreateReplacement(const OrnPathChar* pszPath, const char* pszTag, OrnReplacement& Place, OrnFile& File);
// Flushes, closes and moves a replacement over its target; removes it on failure.
bool OrnFileCommitReplacement(const OrnReplacement& Place, OrnFile& File);
// Closes a replacement and removes it.
void OrnFileDropReplacement(const OrnReplacement& Place, OrnFile& File);
// Closes a file, false when the close itself reports a failure (a write that the
// system had held back).
bool OrnFileCloseChecked(OrnFile& File);
// Makes a private file, open for writing in File, readable by the name sName.
bool OrnFileCreatePrivate(OrnFile& File, OrnPathString& sName);
// The errno that the C run-time gives for the system's code nError.
int OrnFileErrno(int nError);

}  // namespace ornfile

#endif  // ORN_FILE_WRITE_H
