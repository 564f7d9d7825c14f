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

// Where a replacement is written and what it replaces.
struct OrnReplacement {
    OrnPathString sTarget;  // the file it replaces, links followed
    OrnPathString sTemp;    // the replacement's own name beside it
    unsigned nMode = 0;     // POSIX: the target's permission bits
};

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
    // over another file.
    bool CreateReplacement(const OrnPathChar* pszPath, const char* pszTag);
    // Writes all nData bytes; false when the system does not take them all.
    bool Write(const char* pData, size_t nData);
    // Finishes the file. One created in place is closed. A replacement is flushed
    // to the disk, given its target's permission bits (POSIX), closed and moved over
    // its target (on Windows by ReplaceFileW, which keeps the target's attributes
    // and access rights); when any of that fails, it is removed and the target
    // stays as it was.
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

// True when A and B name one existing file, by any name or link.
bool SameFile(const OrnPathChar* pszA, const OrnPathChar* pszB);
// True when two names in one folder name the same file for its file system: the
// same bytes, or on Windows the same but for case.
bool SameName(const OrnPathString& sA, const OrnPathString& sB);
// True when pszPath names an existing folder.
bool IsFolder(const OrnPathChar* pszPath);

// ---- the platform calls: posix/OrnFileWritePosix.cpp, win32/OrnFileWriteWin32.cpp -

// Creates or truncates a file for writing, as FileWriter::Create describes.
bool OrnFileCreate(const OrnPathChar* pszPath, OrnFile& File);
// Makes a replacement, as FileWriter::CreateReplacement describes, and finds its place.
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
