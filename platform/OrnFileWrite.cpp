// The writer, the private copy and the words for a failure, the same on every
// platform, built on the calls of posix/OrnFileWritePosix.cpp and
// win32/OrnFileWriteWin32.cpp.
#include "OrnFileWrite.h"

#include <cstring>

namespace ornfile {

std::string FileErrorText(int nError)
{
    if (nError == FILE_ERROR_CHANGED)
        return "the file changed while it was read";
    return std::strerror(OrnFileErrno(nError));
}

FileWriter::~FileWriter()
{
    if (m_bReplacement)
        OrnFileDropReplacement(m_Place, m_File);
    else
        OrnFileClose(m_File);
}

bool FileWriter::Failed()
{
    m_nError = OrnFileLastError();
    return false;
}

bool FileWriter::Create(const OrnPathChar* pszPath)
{
    return OrnFileCreate(pszPath, m_File) || Failed();
}

bool FileWriter::CreateReplacement(const OrnPathChar* pszPath, const char* pszTag)
{
    if (!OrnFileCreateReplacement(pszPath, pszTag, m_Place, m_File))
        return Failed();
    m_bReplacement = true;
    return true;
}

bool FileWriter::Write(const char* pData, size_t nData)
{
    return nData == 0 || OrnFileWrite(m_File, pData, nData) == nData || Failed();
}

bool FileWriter::Commit()
{
    if (!m_bReplacement)
        return OrnFileCloseChecked(m_File) || Failed();
    m_bReplacement = false;
    return OrnFileCommitReplacement(m_Place, m_File) || Failed();
}

PrivateCopy::~PrivateCopy()
{
    OrnFileClose(m_File);
}

bool PrivateCopy::Make(const char* pData, size_t nData)
{
    OrnFileClose(m_File);
    if (OrnFileMakePrivateCopy(pData, nData, m_File, m_sName))
        return true;
    m_nError = OrnFileLastError();
    return false;
}

}  // namespace ornfile
