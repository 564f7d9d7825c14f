// The writer, the private file and the words for a failure, the same on every
// platform, built on the calls of posix/OrnFileWritePosix.cpp and
// win32/OrnFileWriteWin32.cpp.
#include "OrnFileWrite.h"

#include <cstring>

namespace ornfile {

// Turns the yes-or-no results of the platform calls into objects that close their file themselves
// and keep the code of a failure. A FileWriter goes from Create or CreateReplacement through Write
// to Commit, and m_bReplacement decides whether its end closes a file or drops a replacement. A
// PrivateFile has no commit: it stays open until it is destroyed or created anew. FileErrorText
// puts the stored code into words.
std::string FileErrorText(int nError)
{
    if (nError == FILE_ERROR_CHANGED)
        return "the file changed while it was read";
    if (nError == FILE_ERROR_NOT_REGULAR)
        return "not a regular file";
    return std::strerror(OrnFileErrno(nError));
}

FileWriter::~FileWriter()
{
    // True only from a successful CreateReplacement until Commit, so a replacement abandoned in
    // between is removed.
    if (m_bReplacement)
        OrnFileDropReplacement(m_Place, m_File);
    else
        OrnFileClose(m_File);
}

bool FileWriter::Failed()
{
    // Read straight after the failed call, before another one can overwrite the code.
    m_nError = OrnFileLastError();
    return false;
}

bool FileWriter::Create(const OrnPathChar* pszPath)
{
    return OrnFileCreate(pszPath, m_File) || Failed();
}

bool FileWriter::CreateReplacement(const OrnPathChar* pszPath, const char* pszTag)
{
    const FileKind nKind = KindOfFile(pszPath);
    // An unknown kind goes on, so that a failure below supplies the system's own code.
    if (nKind != FILEKIND_REGULAR && nKind != FILEKIND_UNKNOWN) {
        m_nError = FILE_ERROR_NOT_REGULAR;
        return false;
    }
    if (!OrnFileCreateReplacement(pszPath, pszTag, m_Place, m_File))
        return Failed();
    m_bReplacement = true;
    return true;
}

bool FileWriter::Write(const char* pData, size_t nData)
{
    // No bytes succeed without a system call; a short count is a failure.
    return nData == 0 || OrnFileWrite(m_File, pData, nData) == nData || Failed();
}

bool FileWriter::Commit()
{
    if (!m_bReplacement)
        return OrnFileCloseChecked(m_File) || Failed();
    // Cleared first: the call removes the replacement itself on failure, so the destructor must
    // not drop it again.
    m_bReplacement = false;
    return OrnFileCommitReplacement(m_Place, m_File) || Failed();
}

const char* DescribeFileKind(FileKind nKind)
{
    switch (nKind) {
    case FILEKIND_REGULAR: return "a regular file";
    case FILEKIND_FOLDER: return "a folder";
    case FILEKIND_FIFO: return "a named pipe (FIFO)";
    case FILEKIND_CHAR_DEVICE: return "a character device";
    case FILEKIND_BLOCK_DEVICE: return "a block device";
    case FILEKIND_SOCKET: return "a socket";
    case FILEKIND_UNKNOWN:
    case FILEKIND_OTHER: break;
    }
    return "a device";
}

PrivateFile::~PrivateFile()
{
    OrnFileClose(m_File);
}

bool PrivateFile::Create()
{
    OrnFileClose(m_File);
    if (OrnFileCreatePrivate(m_File, m_sName))
        return true;
    m_nError = OrnFileLastError();
    return false;
}

bool PrivateFile::Write(const char* pData, size_t nData)
{
    if (nData == 0 || OrnFileWrite(m_File, pData, nData) == nData)
        return true;
    m_nError = OrnFileLastError();
    return false;
}

OrnWString PrivateFile::WideName() const
{
    // The name is ASCII on POSIX (the descriptor's) and UTF-16 on Windows.
    return OrnWString(m_sName.begin(), m_sName.end());
}

}  // namespace ornfile
