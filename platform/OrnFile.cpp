// The log sink and the reader, the same on every platform, built on the platform
// calls of posix/OrnFilePosix.cpp and win32/OrnFileWin32.cpp.
#include "OrnFile.h"

#include "OrnCompiler.h"

#include <cstring>
#include <new>
#include <streambuf>
#include <string>

namespace ornfile {

namespace {

// Bytes of a line that the sink holds without the heap; longer lines are gathered
// in a heap block, so that they too reach the system in one call.
constexpr size_t LOGBUF_BYTES = 4096;
// A heap block up to this size is kept for the next long line; a larger one goes.
constexpr size_t LOGBUF_KEEP = 64 * 1024;

// The log file's stream buffer. It has no put area of its own, so every byte
// passes through xsputn or overflow, where a line feed becomes the platform's line
// end; the flush that ends each line writes the line. In front of the line there
// is room for one line end, which ends a fragment that a failed write left behind.
class LogFileBuf final : public std::streambuf {
public:
    LogFileBuf()
    {
        m_ForkHook.pfnParent = nullptr;
        m_ForkHook.pfnChild = DropLineInChild;
        m_ForkHook.pContext = this;
        OrnAddForkHook(&m_ForkHook);
    }

    ~LogFileBuf() override
    {
        OrnRemoveForkHook(&m_ForkHook);
        // A line never flushed, which the logger does not leave, still goes out.
        WriteLine();
        OrnFileClose(m_File);
    }

    LogFileBuf(const LogFileBuf&) = delete;
    LogFileBuf& operator=(const LogFileBuf&) = delete;

    bool Open(const WCHAR* pszPath) { return pszPath && OrnFileOpenLog(pszPath, m_File); }

protected:
    // One character, most often the line feed that ends a line: told apart without
    // the search that Put makes through a text.
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char ch = traits_type::to_char_type(c);
            if (ch == '\n')
                PutBytes(ORN_FILE_EOL, ORN_FILE_EOL_LEN);
            else
                PutBytes(&ch, 1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* pData, std::streamsize nData) override
    {
        if (nData > 0)
            Put(pData, static_cast<size_t>(nData));
        return nData;
    }

    // Always a success: a failed line is lost alone, and a stream that failed
    // would drop every later line.
    int sync() override
    {
        WriteLine();
        return 0;
    }

private:
    // In a forked child: a line in the buffer is one that a thread of the parent was
    // writing when fork went on without waiting for it (a write that blocks); it is
    // the parent's line, and that thread is not in the child. Between lines the
    // buffer is empty anyway.
    static void DropLineInChild(void* pContext)
    {
        LogFileBuf& Buf = *static_cast<LogFileBuf*>(pContext);
        Buf.m_nUsed = 0;
        Buf.m_bLost = false;
        if (Buf.m_bLong) {
            Buf.m_bLong = false;
            Buf.m_sLong.clear();
        }
    }

    // Adds bytes to the line, each line feed as the platform's line end.
    void Put(const char* pData, size_t nData)
    {
        if (ORN_FILE_EOL_LEN > 1) {
            const char* pLineFeed;
            while ((pLineFeed = static_cast<const char*>(std::memchr(pData, '\n', nData))) != nullptr) {
                PutBytes(pData, static_cast<size_t>(pLineFeed - pData));
                PutBytes(ORN_FILE_EOL, ORN_FILE_EOL_LEN);
                nData -= static_cast<size_t>(pLineFeed + 1 - pData);
                pData = pLineFeed + 1;
            }
        }
        PutBytes(pData, nData);
    }

    void PutBytes(const char* pData, size_t nData)
    {
        if (!m_bLong && nData <= LOGBUF_BYTES - m_nUsed) {
            memcpy(m_szBuff + ORN_FILE_EOL_LEN + m_nUsed, pData, nData);
            m_nUsed += nData;
            return;
        }
        PutLong(pData, nData);
    }

    // The line outgrew the inline buffer: it goes on in the heap block. Out of line,
    // also where the whole of a line is inlined.
    ORN_NOINLINE void PutLong(const char* pData, size_t nData)
    {
        if (m_bLost)
            return;
        try {
            if (!m_bLong) {
                m_sLong.assign(m_szBuff, ORN_FILE_EOL_LEN + m_nUsed);
                m_bLong = true;
            }
            m_sLong.append(pData, nData);
        } catch (...) {
            m_bLost = true;  // no memory for the line: it is lost, the next one is not
        }
    }

    // Hands the line to the system in one call and starts the next one empty.
    void WriteLine()
    {
        char* pLine = m_bLong ? &m_sLong[0] : m_szBuff;
        size_t nLine = m_bLong ? m_sLong.size() - ORN_FILE_EOL_LEN : m_nUsed;
        if (nLine > 0 && !m_bLost) {
            if (m_bTorn) {
                memcpy(pLine, ORN_FILE_EOL, ORN_FILE_EOL_LEN);
                nLine += ORN_FILE_EOL_LEN;
            } else {
                pLine += ORN_FILE_EOL_LEN;
            }
            const size_t nDone = OrnFileWrite(m_File, pLine, nLine);
            // Nothing written leaves the file as it was; part of the line leaves a
            // fragment, unless the part ends a line (the line end in front, say).
            if (nDone == nLine)
                m_bTorn = false;
            else if (nDone > 0)
                m_bTorn = pLine[nDone - 1] != '\n';
        }
        m_nUsed = 0;
        m_bLost = false;
        if (m_bLong) {
            m_bLong = false;
            if (m_sLong.capacity() > LOGBUF_KEEP)
                std::string().swap(m_sLong);
            else
                m_sLong.clear();
        }
    }

    OrnFile m_File;                                  // the log file
    size_t m_nUsed = 0;                              // bytes of the line in m_szBuff
    bool m_bLong = false;                            // the line is in m_sLong instead
    bool m_bLost = false;                            // no memory for the line: it is dropped
    bool m_bTorn = false;                            // the file ends in part of a line
    std::string m_sLong;                             // room for a line end, then a long line
    char m_szBuff[ORN_FILE_EOL_LEN + LOGBUF_BYTES];  // room for a line end, then the line
    OrnForkHook m_ForkHook;                          // empties the line in a forked child
};

// Holds the buffer, so that it is built before the stream that uses it.
struct LogFileBufHolder {
    LogFileBuf m_Buf;  // the stream's buffer
};

// An 8-bit output stream on a LogFileBuf; failed when the file cannot be opened,
// like a std::ofstream whose open failed.
class LogFileStream : private LogFileBufHolder, public std::ostream {
public:
    explicit LogFileStream(const WCHAR* pszPath)
        : std::ostream(&m_Buf)
    {
        if (!m_Buf.Open(pszPath))
            setstate(std::ios::failbit);
    }
};

}  // namespace

std::ostream* OpenLogFileStream(const WCHAR* pszPath) noexcept
{
    try {
        return new (std::nothrow) LogFileStream(pszPath);
    } catch (...) {
        return nullptr;  // the stream could not be set up
    }
}

FileReader::~FileReader()
{
    OrnFileClose(m_File);
}

bool FileReader::Open(const WCHAR* pszPath)
{
    OrnFileClose(m_File);
    return Opened(pszPath && OrnFileOpenRead(pszPath, m_File));
}

bool FileReader::OpenSystemPath(const OrnPathChar* pszPath)
{
    OrnFileClose(m_File);
    return Opened(pszPath && OrnFileOpenReadPath(pszPath, m_File));
}

bool FileReader::OpenStandardInput()
{
    OrnFileClose(m_File);
    if (!Opened(OrnFileOpenStdin(m_File)))
        return false;
    // Whatever it is, it is read from where it stands to its end, without the size
    // rules of a file opened by its name.
    m_File.bSized = false;
    m_nLeft = UINT64_MAX;
    return true;
}

bool FileReader::Opened(bool bOpened)
{
    if (!bOpened) {
        m_nError = OrnFileLastError();
        return false;
    }
    m_nLeft = m_File.bSized ? m_File.Opened.nSize : UINT64_MAX;
    return true;
}

FileReadResult FileReader::Read(char* pBuf, size_t nBuf, size_t& nRead)
{
    nRead = 0;
    if (m_nLeft == 0)
        return EndHere();
    if (nBuf > m_nLeft)
        nBuf = static_cast<size_t>(m_nLeft);
    const FileReadResult nResult = OrnFileRead(m_File, pBuf, nBuf, nRead);
    if (nResult == FILEREAD_ERROR)
        m_nError = OrnFileLastError();
    if (nResult != FILEREAD_DATA) {
        nRead = 0;
        if (!m_File.bSized)
            return nResult;
        // A regular file that ends before its size at the opening was cut short.
        if (nResult == FILEREAD_END)
            m_nError = FILE_ERROR_CHANGED;
        return FILEREAD_ERROR;
    }
    if (m_nLeft != UINT64_MAX)
        m_nLeft -= nRead;
    return FILEREAD_DATA;
}

FileReadResult FileReader::EndHere() const
{
    if (!m_File.bSized)
        return FILEREAD_END;
    OrnFileStamp Now;
    if (!OrnFileGetStamp(m_File, Now)) {
        m_nError = OrnFileLastError();
        return FILEREAD_ERROR;
    }
    const OrnFileStamp& Then = m_File.Opened;
    // Removing one of the file's names moves its change time and leaves its bytes.
    const bool bSame = Now.nSize == Then.nSize && Now.nWriteTime == Then.nWriteTime &&
                       (Now.nChangeTime == Then.nChangeTime || Now.nLinks != Then.nLinks);
    if (bSame)
        return FILEREAD_END;
    m_nError = FILE_ERROR_CHANGED;
    return FILEREAD_ERROR;
}

}  // namespace ornfile
