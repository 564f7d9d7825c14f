#include "Logger.h"

#include "OrnAscii.h"
#include "OrnCompiler.h"
#include "OrnPlatform.h"

#include <cxxabi.h>

#include <cstring>
#include <ctime>
#include <ios>

namespace ornlogger {

namespace {

// Tag for a level outside LOG_DBG..LOG_ERR. Three letters like the others, so
// columns stay aligned, and no markup of the message files ("???").
const char* const LOGTAG_UNKNOWN = "UNK";

const char* LevelTag(int32_t nLevel)
{
    switch (nLevel) {
    case LOG_DBG: return "DBG";
    case LOG_INF: return "INF";
    case LOG_WRN: return "WRN";
    case LOG_ERR: return "ERR";
    default: return LOGTAG_UNKNOWN;
    }
}

// Callers may pass null for a text; the stream would fail on it.
const char* OrEmpty(const char* pszText)
{
    return pszText ? pszText : "";
}

// Writes the single space that goes before every item but the first of a line.
class ItemSeparator {
public:
    explicit ItemSeparator(std::ostream& Stream)
        : m_Stream(Stream)
    {}

    std::ostream& Next()
    {
        if (m_bWritten)
            m_Stream << ' ';
        m_bWritten = true;
        return m_Stream;
    }

private:
    std::ostream& m_Stream;
    bool m_bWritten = false;  // an item is on the line already
};

// One operation on a plain stream's buffer, as the stream's own operators run it: a
// failure that Operation reports, or an exception, sets badbit, and none comes out
// (no exceptions are asked for), but a thread being cancelled unwinds. False when it
// failed.
template <typename Op>
ORN_ALWAYS_INLINE bool OnBuffer(std::ostream& Stream, Op Operation)
{
    try {
        if (Operation())
            return true;
    } catch (abi::__forced_unwind&) {
        Stream.setstate(std::ios::badbit);
        throw;
    } catch (...) {
    }
    Stream.setstate(std::ios::badbit);
    return false;
}

// The message, then what std::endl does: the stream's own line feed and flush().
// For a plain stream (good, nothing tied to it, without unitbuf, exceptions or a
// field width) those operators do nothing but hand the bytes to its buffer and sync
// it, with badbit on a failure or an exception; once one has failed, each later one
// only adds failbit. That is done here directly: the flush makes the line's system
// call, and the operators' frames around it and their checks cost measurably on
// every line. Any other stream gets its operators.
ORN_ALWAYS_INLINE void WriteMessageAndEnd(std::ostream& Stream, const char* pszMsg)
{
    std::streambuf* const pBuf = Stream.rdbuf();
    if (!pBuf || Stream.rdstate() != std::ios::goodbit || Stream.tie() || (Stream.flags() & std::ios::unitbuf) ||
        Stream.exceptions() != std::ios::goodbit || Stream.width() != 0) {
        Stream << pszMsg << std::endl;
        return;
    }
    typedef std::streambuf::traits_type Traits;
    const std::streamsize nMsg = static_cast<std::streamsize>(ornconv::TextLength(pszMsg));
    const char cLineFeed = Stream.widen('\n');
    if (!OnBuffer(Stream, [&] { return pBuf->sputn(pszMsg, nMsg) == nMsg; }) ||
        !OnBuffer(Stream, [&] { return !Traits::eq_int_type(pBuf->sputc(cLineFeed), Traits::eof()); })) {
        Stream.setstate(std::ios::failbit);  // what the sentry of the next operator adds to a bad stream
        return;
    }
    OnBuffer(Stream, [&] { return pBuf->pubsync() != -1; });
}

void WriteDateTime(std::ostream& Stream)
{
    const __time64_t nNow = _time64(nullptr);
    struct tm Tm;
    char szDateTime[24];
    memset(szDateTime, 0, sizeof(szDateTime));
    // A year too long for the buffer leaves strftime's output undefined: an error too.
    if (_localtime64_s(&Tm, &nNow) == 0 && strftime(szDateTime, sizeof(szDateTime), "%Y/%m/%d %H:%M:%S", &Tm) != 0)
        Stream << szDateTime;
    else
        Stream << "time/date error";
}

}  // namespace

Logger::Logger(int32_t nLevel, const char* szName, bool bThreadSafe, uint32_t nFlags)
    : m_nFlags(nFlags),
      m_nLevel(nLevel),
      m_sName(szName),
      m_Lock(bThreadSafe)
{}

Logger::~Logger()
{
    for (const StreamInfo& Info : m_vStreams) {
        if (Info.bOwned)
            delete Info.pStream;
    }
    m_vStreams.clear();
}

void Logger::AddStream(std::ostream* pStream, bool bOwned)
{
    AddStream(pStream, bOwned, m_nLevel);
}

void Logger::AddStream(std::ostream* pStream, bool bOwned, int32_t nMinLevel)
{
    m_vStreams.push_back(StreamInfo{pStream, bOwned, nMinLevel});
}

// Items go straight to the stream: no line is assembled, so nothing is allocated.
// Inlined into Log: the flush that ends a line makes a system call, and after it
// every function level still open costs a mispredicted return, measurably so.
ORN_ALWAYS_INLINE void Logger::WriteLine(std::ostream& Stream, int32_t nLevel, uint32_t nFlags, const char* szText1,
                                         int32_t nNumber, const char* szText2, const char* szMsg) const
{
    ItemSeparator Items(Stream);
    if (nFlags & LOGF_DATETIME)
        WriteDateTime(Items.Next());
    if (nFlags & LOGF_THREADID)
        Items.Next() << static_cast<int32_t>(GetCurrentThreadId());
    if (nFlags & LOGF_NAME)
        Items.Next() << m_sName;
    if (nFlags & LOGF_LEVEL) {
        char strLevel[4];
        strncpy(strLevel, LevelTag(nLevel), sizeof(strLevel) - 1);
        strLevel[sizeof(strLevel) - 1] = '\0';
        Items.Next() << strLevel;
    }
    if (nFlags & LOGF_TEXT2)
        Items.Next() << OrEmpty(szText2);
    if (nFlags & LOGF_TEXT1)
        Items.Next() << OrEmpty(szText1);
    if (nFlags & LOGF_NUMBER)
        Items.Next() << nNumber;
    // Ended as std::endl ends it, with the flush that puts the line on disk.
    WriteMessageAndEnd(Items.Next(), OrEmpty(szMsg));
}

void Logger::Log(int32_t nLevel, uint32_t nFlags, const char* szText1, int32_t nNumber, const char* szText2,
                 const char* szMsg)
{
    CriticalSectionGuard Guard(m_Lock);
    for (const StreamInfo& Info : m_vStreams) {
        if (nLevel < Info.nMinLevel || !Info.pStream)
            continue;
        WriteLine(*Info.pStream, nLevel, nFlags, szText1, nNumber, szText2, szMsg);
    }
}

void Logger::Log(int32_t nLevel, const char* szText1, int32_t nNumber, const char* szText2, const char* szMsg)
{
    Log(nLevel, m_nFlags, szText1, nNumber, szText2, szMsg);
}

}  // namespace ornlogger
