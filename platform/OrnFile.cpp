// The log sink and the reader, the same on every platform, built on the platform
// calls of posix/OrnFilePosix.cpp and win32/OrnFileWin32.cpp.
#include "OrnFile.h"

#include "OrnAscii.h"
#include "OrnCompiler.h"

#include <cstring>
#include <new>
#include <streambuf>
#include <string>

namespace ornfile {

namespace {

// Bytes of a line that the sink holds without the heap.
constexpr size_t LOGBUF_BYTES = 4096;
// The line buffer: the line with room for a line end in front of it and behind it.
constexpr size_t LOGBUF_SIZE = ORN_FILE_EOL_LEN + LOGBUF_BYTES + ORN_FILE_EOL_LEN;
// Where the system gathers, a piece of at least this many bytes that does not fit
// the line buffer stays where it is and goes out as a part of its own: the pieces
// this long are a caller's texts and the logger's name, which stay put until the
// flush, while the logger's own short-lived buffers (the date, a number) are far
// shorter. Copying a piece costs less than the gathering call below about this size.
constexpr size_t LOGBUF_REFER = 512;
// Otherwise a line that outgrows the buffer is gathered in a heap block, so that it
// too reaches the system in one call. A block up to this size is kept for the next
// long line; a larger one goes.
constexpr size_t LOGBUF_KEEP = 128 * 1024;

// The log file's stream buffer. It has no put area of its own, so every byte
// passes through xsputn or overflow, where a line feed becomes the platform's line
// end; the flush that ends each line writes the line. In front of the line there
// is room for one line end, which ends a fragment that a failed write left behind.
// A line is the bytes in m_szBuff, or, where pieces are written from where they lie,
// the parts in m_aParts followed by the bytes of m_szBuff from m_nRunStart on (the
// first part always starts at the front of m_szBuff), or else the heap block.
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
                PutLineEnd();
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
    static void DropLineInChild(void* pContext) { static_cast<LogFileBuf*>(pContext)->StartLine(); }

    // Adds bytes to the line, each line feed as the platform's line end.
    void Put(const char* pData, size_t nData)
    {
        if (ORN_FILE_EOL_LEN > 1) {
            const char* pLineFeed;
            while ((pLineFeed = ornconv::FindByte(pData, nData, '\n')) != nullptr) {
                PutBytes(pData, static_cast<size_t>(pLineFeed - pData));
                PutLineEnd();
                nData -= static_cast<size_t>(pLineFeed + 1 - pData);
                pData = pLineFeed + 1;
            }
        }
        PutBytes(pData, nData);
    }

    // m_nUsed may exceed LOGBUF_BYTES by a line end; the sum cannot wrap, as
    // nData comes from a streamsize.
    void PutBytes(const char* pData, size_t nData)
    {
        if (!m_bLong && m_nUsed + nData <= LOGBUF_BYTES) {
            memcpy(m_szBuff + ORN_FILE_EOL_LEN + m_nUsed, pData, nData);
            m_nUsed += nData;
            return;
        }
        PutLong(pData, nData);
    }

    // A line end still fits a full buffer, so that a text that fills it is not
    // moved to the heap block for its line end alone.
    void PutLineEnd()
    {
        if (!m_bLong && m_nUsed <= LOGBUF_BYTES) {
            memcpy(m_szBuff + ORN_FILE_EOL_LEN + m_nUsed, ORN_FILE_EOL, ORN_FILE_EOL_LEN);
            m_nUsed += ORN_FILE_EOL_LEN;
            return;
        }
        PutLong(ORN_FILE_EOL, ORN_FILE_EOL_LEN);
    }

    // The bytes do not fit the line buffer: a part of their own, or the heap block.
    // Out of line, also where the whole of a line is inlined.
    ORN_NOINLINE void PutLong(const char* pData, size_t nData)
    {
        if (m_bLost)
            return;
#if ORN_FILE_GATHERS
        // Room for this part, the run of the buffer before it and the one after.
        if (!m_bLong && nData >= LOGBUF_REFER && m_nParts + 3 <= ORN_FILE_PARTS_MAX) {
            m_aParts[m_nParts++] = RunOfBuffer();
            m_aParts[m_nParts++] = OrnFilePart{pData, nData};
            m_nRunStart = m_nUsed;
            return;
        }
#endif
        try {
            if (!m_bLong) {
                // Room for the rest of the line's items as well, so that the block
                // is not copied again to grow by a line end.
                m_sLong.reserve(ORN_FILE_EOL_LEN + m_nUsed + LineOfParts() + nData + LOGBUF_BYTES);
                m_sLong.assign(m_szBuff, ORN_FILE_EOL_LEN);
                for (size_t k = 0; k < m_nParts; ++k)
                    m_sLong.append(m_aParts[k].pData, m_aParts[k].nData);
                const OrnFilePart Run = RunOfBuffer();
                m_sLong.append(Run.pData, Run.nData);
                m_nParts = 0;
                m_bLong = true;
            }
            m_sLong.append(pData, nData);
        } catch (...) {
            m_bLost = true;  // no memory for the line: it is lost, the next one is not
        }
    }

    // Bytes in m_aParts.
    size_t LineOfParts() const
    {
        size_t nBytes = 0;
        for (size_t k = 0; k < m_nParts; ++k)
            nBytes += m_aParts[k].nData;
        return nBytes;
    }

    // The bytes of the line buffer from m_nRunStart on.
    OrnFilePart RunOfBuffer() const
    {
        return OrnFilePart{m_szBuff + ORN_FILE_EOL_LEN + m_nRunStart, m_nUsed - m_nRunStart};
    }

    // Hands the line to the system in one call and starts the next one empty.
    void WriteLine()
    {
        if (m_nParts == 0) {
            char* pLine = m_bLong ? &m_sLong[0] : m_szBuff;
            size_t nLine = m_bLong ? m_sLong.size() - ORN_FILE_EOL_LEN : m_nUsed;
            if (nLine > 0 && !m_bLost) {
                if (m_bTorn) {
                    memcpy(pLine, ORN_FILE_EOL, ORN_FILE_EOL_LEN);
                    nLine += ORN_FILE_EOL_LEN;
                } else {
                    pLine += ORN_FILE_EOL_LEN;
                }
                const OrnFilePart Line = {pLine, nLine};
                Written(&Line, OrnFileWrite(m_File, pLine, nLine), nLine);
            }
        } else {
            WriteParts();
        }
        StartLine();
    }

#if ORN_FILE_GATHERS
    // WriteLine for a line in parts, which are not lost: only a line in the heap
    // block is. Out of line, as the rarer case.
    ORN_NOINLINE void WriteParts()
    {
        OrnFilePart aLine[ORN_FILE_PARTS_MAX];
        for (size_t k = 0; k < m_nParts; ++k)
            aLine[k] = m_aParts[k];
        aLine[m_nParts] = RunOfBuffer();
        const size_t nParts = m_nParts + 1;
        // The first part starts right behind the room for the line end.
        if (m_bTorn) {
            char* pFront = const_cast<char*>(aLine[0].pData) - ORN_FILE_EOL_LEN;
            memcpy(pFront, ORN_FILE_EOL, ORN_FILE_EOL_LEN);
            aLine[0] = OrnFilePart{pFront, aLine[0].nData + ORN_FILE_EOL_LEN};
        }
        size_t nLine = 0;
        for (size_t k = 0; k < nParts; ++k)
            nLine += aLine[k].nData;
        Written(aLine, OrnFileWriteParts(m_File, aLine, nParts), nLine);
    }
#else
    void WriteParts() {}
#endif

    // After nDone of the nLine bytes in pParts went out: nothing written leaves the
    // file as it was; part of the line leaves a fragment, unless the part ends a
    // line (the line end in front, say).
    void Written(const OrnFilePart* pParts, size_t nDone, size_t nLine)
    {
        if (nDone == nLine)
            m_bTorn = false;
        else if (nDone > 0)
            m_bTorn = ByteAt(pParts, nDone - 1) != '\n';
    }

    // Byte nAt of the line in its parts.
    static char ByteAt(const OrnFilePart* pParts, size_t nAt)
    {
        for (; nAt >= pParts->nData; ++pParts)
            nAt -= pParts->nData;
        return pParts->pData[nAt];
    }

    void StartLine()
    {
        m_nUsed = 0;
        m_nParts = 0;
        m_nRunStart = 0;
        m_bLost = false;
        if (m_bLong) {
            m_bLong = false;
            if (m_sLong.capacity() > LOGBUF_KEEP)
                std::string().swap(m_sLong);
            else
                m_sLong.clear();
        }
    }

    // What every line touches first, together, so that the line's end, after its
    // system call, finds it in as few cache lines as can be.
    OrnFile m_File;                            // the log file
    size_t m_nUsed = 0;                        // bytes of the line in m_szBuff
    size_t m_nParts = 0;                       // in m_aParts; 0 while the line is all in m_szBuff
    size_t m_nRunStart = 0;                    // the bytes of m_szBuff from here on follow the parts
    bool m_bLong = false;                      // the line is in m_sLong instead
    bool m_bLost = false;                      // no memory for the line: it is dropped
    bool m_bTorn = false;                      // the file ends in part of a line
    OrnFilePart m_aParts[ORN_FILE_PARTS_MAX];  // the line's parts before the rest of m_szBuff
    std::string m_sLong;                       // room for a line end, then a long line
    char m_szBuff[LOGBUF_SIZE];                // room for a line end, the line, its end
    OrnForkHook m_ForkHook;                    // empties the line in a forked child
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
