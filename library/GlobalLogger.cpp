// The global logger and the two logging exports.
#include "GlobalLogger.h"

#include "Logger.h"
#include "OrnStringConverter.h"
#include "OrnPlatform.h"
#include "Ornlib.h"

#include <fstream>
#include <new>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

// LeakSanitizer builds: the logger outlives an unloaded library by design. Once the
// library is unmapped the frames of its allocation cannot be named, so no
// suppression can match them; the object is marked as meant to stay instead,
// which also covers its stream, buffers and sink array, reached through it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ORN_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORN_LSAN 1
#endif
#ifdef ORN_LSAN
#include <sanitizer/lsan_interface.h>
#define ORN_KEEP_ALIVE(p) __lsan_ignore_object(p)
#else
#define ORN_KEEP_ALIVE(p) ((void)0)
#endif

namespace {

// Plain globals, zero before any code runs; the host serialises OrnInitLogger
// against every other call that logs. The logger is never destroyed at unload:
// its file, flushed after every line, stays open until the process ends.
ornlogger::Logger* s_pLogger = nullptr;  // owned; null until a logger exists
int s_nDebugLevel = 0;                    // debug lines up to this level are kept; never negative

constexpr uint32_t kGlobalFlags = LOGF_NUMBER | LOGF_TEXT2 | LOGF_DATETIME | LOGF_NAME | LOGF_LEVEL;

#ifndef _WIN32
// The log file's buffer on POSIX: every flush, one per line, hands the whole line
// to the kernel with a single write(2). std::filebuf does the same in the end but
// costs measurably more per line on its way there. No locks on the file, so other
// processes may read and write it; no translation of line ends, as in text mode here.
class LogFileBuf : public std::streambuf {
public:
    LogFileBuf() { setp(m_szBuff, m_szBuff + sizeof(m_szBuff)); }

    ~LogFileBuf() override
    {
        if (m_nFd >= 0) {
            Drain();
            close(m_nFd);
        }
    }

    LogFileBuf(const LogFileBuf&) = delete;
    LogFileBuf& operator=(const LogFileBuf&) = delete;

    // Creates or truncates the file, as std::ofstream's out|trunc does.
    bool Open(const char* pszPath)
    {
        do
            m_nFd = open(pszPath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        while (m_nFd < 0 && errno == EINTR);
        return m_nFd >= 0;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!Drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    // A text longer than the buffer goes straight to the file, not in pieces.
    std::streamsize xsputn(const char* pData, std::streamsize nData) override
    {
        if (nData <= epptr() - pptr()) {
            memcpy(pptr(), pData, static_cast<size_t>(nData));
            pbump(static_cast<int>(nData));
            return nData;
        }
        if (!Drain())
            return 0;
        if (nData < static_cast<std::streamsize>(sizeof(m_szBuff)))
            return xsputn(pData, nData);
        return WriteAll(pData, static_cast<size_t>(nData)) ? nData : 0;
    }

    int sync() override { return Drain() ? 0 : -1; }

private:
    bool WriteAll(const char* pData, size_t nData)
    {
        if (m_nFd < 0)
            return false;
        while (nData > 0) {
            const ssize_t nDone = write(m_nFd, pData, nData);
            if (nDone < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            pData += nDone;
            nData -= static_cast<size_t>(nDone);
        }
        return true;
    }

    // Writes what the buffer holds and empties it, also when the write fails.
    bool Drain()
    {
        const bool bDone = WriteAll(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(m_szBuff, m_szBuff + sizeof(m_szBuff));
        return bDone;
    }

    int m_nFd = -1;          // the open file, or -1
    char m_szBuff[4096];     // the line being written
};

// Holds the buffer, so that it is built before the stream that uses it.
struct LogFileBufHolder {
    LogFileBuf m_Buf;  // the stream's buffer
};

// An 8-bit output stream on a LogFileBuf; failed when the file cannot be opened,
// like a std::ofstream whose open failed.
class LogFileStream : private LogFileBufHolder, public std::ostream {
public:
    explicit LogFileStream(const char* pszPath)
        : std::ostream(&m_Buf)
    {
        if (!pszPath || !m_Buf.Open(pszPath))
            setstate(std::ios::failbit);
    }
};
#endif

// The log file: created or truncated, 8-bit, text mode. A null path or one that
// cannot be opened gives a stream in a failed state, which discards every line.
// Null only when memory is short. The caller owns the stream.
std::ostream* OpenLogStream(const WCHAR* pszPath) noexcept
{
#ifdef _WIN32
    std::ofstream* pFile = nullptr;
    try {
        pFile = new (std::nothrow) std::ofstream();
        if (!pFile || !pszPath)
            return pFile;
        // The wide path reaches _wfopen, which shares the file for reading and
        // writing; text mode stores each line feed as CR LF.
        pFile->open(pszPath, std::ios::out | std::ios::trunc);
        return pFile;
    } catch (...) {
        delete pFile;  // the file buffer could not be had
        return nullptr;
    }
#else
    try {
        WideToUtf8 Path(pszPath);
        return new (std::nothrow) LogFileStream(Path);
    } catch (...) {
        return nullptr;  // the stream could not be set up
    }
#endif
}

} // namespace

ILogger* GetLogger()
{
    return s_pLogger;
}

extern "C" ORN_API int ORN_CALL OrnInitLogger(int nLevel, const OrnChar16* pszPath)
{
    try {
        // The old file is closed before the new one opens, so the same path starts anew.
        delete s_pLogger;
        s_pLogger = nullptr;
        s_nDebugLevel = nLevel > 0 ? nLevel : 0;
        s_pLogger = new (std::nothrow)
            ornlogger::Logger(s_nDebugLevel > 0 ? LOG_DBG : LOG_INF, "Ornlib", true, kGlobalFlags);
        if (!s_pLogger)
            return 0;
        ORN_KEEP_ALIVE(s_pLogger);
        std::ostream* pStream = OpenLogStream(pszPath);
        try {
            s_pLogger->AddStream(pStream, true);
        } catch (...) {
            delete pStream;  // a logger without a sink still counts as made
        }
        return 1;
    } catch (...) {
        return s_pLogger ? 1 : 0;
    }
}

extern "C" ORN_API int ORN_CALL OrnOutLog(const OrnChar16* pszText, int nLevel)
{
    if (!s_pLogger)
        return 0;
    int nLogLevel;
    if (nLevel == 0)
        nLogLevel = LOG_INF;
    else if (s_nDebugLevel >= nLevel)
        nLogLevel = LOG_DBG;
    else
        return 1;  // too verbose: neither converted nor passed on
    try {
        WideToUtf8 Text(pszText);
        const char* pszUtf8 = Text;
        // A null or unconvertible text still marks the place with an empty line.
        s_pLogger->Log(nLogLevel, 0, nullptr, 0, nullptr, pszUtf8 ? pszUtf8 : "");
    } catch (...) {
        // The result never says whether the line reached the file.
    }
    return 1;
}
