// The loader in three parts, joined by one loop in LoadMessageFile: a byte source
// (the file read in chunks, or bytes handed over, scanned where they lie), a line
// splitter that yields each line as a view of its bytes, and a table builder that
// applies the order rule, the markup and the callbacks.
#include "MessageLoader.h"

#include "OrnCompiler.h"
#include "OrnFile.h"
#include "OrnStringUtils.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

using ornfile::FILEREAD_DATA;
using ornfile::FILEREAD_END;
using ornfile::FILEREAD_ERROR;
using ornfile::FileReader;
using ornfile::FileReadResult;

namespace orncatalog {

namespace {

// Large enough that a read costs little per line, small enough to stay in cache.
constexpr size_t LOADER_CHUNK_BYTES = 64 * 1024;

#ifdef ORN_LOADER_SEAMS
size_t s_nSeamChunkBytes = 0;       // read chunk size; 0 for LOADER_CHUNK_BYTES
MsgLineNum s_nSeamLinesBefore = 0;  // lines counted before the first one
#endif

// How a number part reads, for a report: out of the line loop, since only lines
// with a problem and the checker tool ask.
ORN_NOINLINE NumberParts PartsOf(const std::string& sNum)
{
    int nParsed = 0;
    return ReadNumberParts(sNum, nParsed);
}

// The first byte of p[0..n) that is c1 or c2, or null. For the number part and the
// text of a line, which are short: inline rather than a call of memchr, one pass
// for two bytes, 16 bytes a step where SSE2 is there, the last step overlapping the
// one before so that nothing past the bytes is read.
template <char c1, char c2>
ORN_ALWAYS_INLINE const char* FindEither(const char* p, size_t n)
{
#ifdef ORN_SSE2
    if (n >= 16) {
        const __m128i v1 = _mm_set1_epi8(c1);
        const __m128i v2 = _mm_set1_epi8(c2);
        for (size_t i = 0;; i += 16) {
            const size_t nAt = i + 16 <= n ? i : n - 16;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + nAt));
            const unsigned nHits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, v1), _mm_cmpeq_epi8(v, v2))));
            if (nHits)
                return p + nAt + __builtin_ctz(nHits);
            if (nAt + 16 == n)
                return nullptr;
        }
    }
#endif
    for (size_t i = 0; i < n; ++i)
        if (p[i] == c1 || p[i] == c2)
            return p + i;
    return nullptr;
}

// ---- the byte source ---------------------------------------------------------------

// The bytes of a load, run by run: a file read in chunks of nChunkBytes, or the
// bytes handed over in Setup, all in one run where they lie. By the 0x1A rule the
// input may end at the first such byte.
class ByteSource {
public:
    ByteSource(const MsgLoadSetup& Setup, size_t nChunkBytes)
        : m_Setup(Setup),
          m_nChunkBytes(nChunkBytes),
          m_bCtrlZEnds(Setup.nCtrlZ == MSGCTRLZ_PLATFORM ? ORN_FILE_CTRLZ_ENDS : Setup.nCtrlZ == MSGCTRLZ_ENDS)
    {}

    // False when the file cannot be opened (handed-over bytes always can). A file's
    // chunk is made here, before the caller changes anything.
    bool Open(const WCHAR* pszPath)
    {
        if (m_Setup.pData)
            return true;
        if (!pszPath || !m_File.Open(pszPath))
            return false;
        m_pChunk.reset(new char[m_nChunkBytes]);
        return true;
    }

    // At most how many bytes are still to come; SIZE_MAX when that is not known.
    size_t BytesLeft() const
    {
        if (m_Setup.pData)
            return m_bHandedOver ? 0 : m_Setup.nData;
        const uint64_t nLeft = m_File.BytesLeft();
        return nLeft < SIZE_MAX ? static_cast<size_t>(nLeft) : SIZE_MAX;
    }

    // The next run of bytes, [pData, pData + nData) with FILEREAD_DATA; FILEREAD_END
    // at the end, and FILEREAD_ERROR when the file cannot be read further.
    FileReadResult Next(const char*& pData, size_t& nData)
    {
        nData = 0;
        if (m_bEnded)
            return m_nEnd;
        FileReadResult nResult = FILEREAD_DATA;
        if (m_Setup.pData) {
            pData = m_Setup.pData;
            nData = m_bHandedOver ? 0 : m_Setup.nData;
            m_bHandedOver = true;
            if (nData == 0)
                nResult = FILEREAD_END;
        } else {
            nResult = m_File.Read(m_pChunk.get(), m_nChunkBytes, nData);
            pData = m_pChunk.get();
        }
        if (nResult != FILEREAD_DATA) {
            m_bEnded = nResult == FILEREAD_END;
            return nResult;
        }
        if (m_bCtrlZEnds) {
            const void* pCtrlZ = std::memchr(pData, 0x1A, nData);
            if (pCtrlZ) {
                nData = static_cast<size_t>(static_cast<const char*>(pCtrlZ) - pData);
                m_bEnded = true;
                // The input ends here, and a file must still be as it was opened.
                if (!m_Setup.pData)
                    m_nEnd = m_File.EndHere();
                m_bCtrlZEnded = true;
            }
        }
        return FILEREAD_DATA;
    }

    // The input ended at a byte 0x1A, by the 0x1A rule.
    bool EndedAtCtrlZ() const { return m_bCtrlZEnded; }

private:
    const MsgLoadSetup& m_Setup;           // where the bytes come from, the 0x1A rule
    const size_t m_nChunkBytes;            // a file's read size
    const bool m_bCtrlZEnds;               // a byte 0x1A ends the input
    FileReader m_File;                     // the file, unless bytes are handed over
    std::unique_ptr<char[]> m_pChunk;      // the file's read buffer
    bool m_bHandedOver = false;            // the bytes handed over went out as their run
    bool m_bEnded = false;                 // nothing more comes
    FileReadResult m_nEnd = FILEREAD_END;  // what Next says once nothing more comes
    bool m_bCtrlZEnded = false;            // because a byte 0x1A ended the input
};

// ---- the line splitter -------------------------------------------------------------

enum LineRead {
    LINEREAD_LINE = 0,
    LINEREAD_END = 1,   // no more lines
    LINEREAD_ERROR = 2  // the source could not be read; the line read in part is dropped
};

// The lines of a source, each without its line feed and without a carriage return
// right before it; a carriage return anywhere else stays, also at the end of a last
// line that no line feed ends. A line feed at the very end starts no further line.
// A line that lies whole in a run is viewed where it lies; one that runs over the
// end of a run is gathered in a string of the splitter's.
class LineSplitter {
public:
    explicit LineSplitter(ByteSource& Source)
        : m_Source(Source)
    {
        m_sCarry.reserve(128);
    }

    // The next line in sLine, valid until the next call; End() tells where it stops.
    LineRead Next(std::string_view& sLine)
    {
        if (m_bCarryOut) {
            m_sCarry.clear();
            m_bCarryOut = false;
        }
        for (;;) {
            if (m_pPos == m_pEnd) {
                if (m_bSourceEnded) {
                    if (m_sCarry.empty())
                        return LINEREAD_END;
                    // A last line without a line feed.
                    sLine = m_sCarry;
                    m_bCarryOut = true;
                    m_nEnd = m_Source.EndedAtCtrlZ() ? MSGEOL_CTRLZ : MSGEOL_END;
                    return LINEREAD_LINE;
                }
                size_t nData = 0;
                const FileReadResult nResult = m_Source.Next(m_pPos, nData);
                if (nResult == FILEREAD_ERROR)
                    return LINEREAD_ERROR;
                m_bSourceEnded = nResult == FILEREAD_END;
                m_pEnd = m_bSourceEnded ? m_pPos : m_pPos + nData;
                continue;
            }
            const char* pLineFeed =
                static_cast<const char*>(std::memchr(m_pPos, '\n', static_cast<size_t>(m_pEnd - m_pPos)));
            if (!pLineFeed) {
                // The line goes on in the next run.
                m_sCarry.append(m_pPos, m_pEnd);
                m_pPos = m_pEnd;
                continue;
            }
            const char* pLine = m_pPos;
            const char* pLineEnd = pLineFeed;
            m_pPos = pLineFeed + 1;
            if (!m_sCarry.empty()) {
                m_sCarry.append(pLine, pLineEnd);
                // Also when the carriage return ended the run before.
                m_nEnd = MSGEOL_LF;
                if (m_sCarry.back() == '\r') {
                    m_sCarry.pop_back();
                    m_nEnd = MSGEOL_CRLF;
                }
                sLine = m_sCarry;
                m_bCarryOut = true;
                return LINEREAD_LINE;
            }
            m_nEnd = MSGEOL_LF;
            if (pLineEnd != pLine && pLineEnd[-1] == '\r') {
                --pLineEnd;
                m_nEnd = MSGEOL_CRLF;
            }
            sLine = std::string_view(pLine, static_cast<size_t>(pLineEnd - pLine));
            return LINEREAD_LINE;
        }
    }

    // Where the line that Next gave last stops.
    MsgLineEnd End() const { return m_nEnd; }

private:
    ByteSource& m_Source;
    const char* m_pPos = nullptr;  // the unread part of the run
    const char* m_pEnd = nullptr;
    bool m_bSourceEnded = false;    // the source gives no more runs
    std::string m_sCarry;           // a line that runs over the end of a run
    bool m_bCarryOut = false;       // m_sCarry went out as the last line
    MsgLineEnd m_nEnd = MSGEOL_LF;  // where that line stops
};

// ---- the table builder -------------------------------------------------------------

// Takes lines in file order: cuts each at its first "=", reads its number, applies
// the order rule, rewrites the markup of an accepted text and puts it in the table,
// and tells the callbacks.
class TableBuilder {
public:
    TableBuilder(MessageTable& mapMsg, const MsgLoadSetup& Setup, MsgLineNum nLinesBefore)
        : m_mapMsg(mapMsg),
          m_Setup(Setup),
          m_nLineNum(nLinesBefore)
    {
        m_sLine.reserve(128);
        m_sNum.reserve(16);
        m_sMsg.reserve(128);
    }

    // Takes the next line; false when its number stops the load. Lines after the
    // stop are only counted.
    bool Take(std::string_view sLine)
    {
        ++m_nLineNum;
        if (m_bStopped)
            return true;
        const char* const pszLine = sLine.data();
        const char* const pszEnd = pszLine + sLine.size();
        // Number part and text, cut at the first "=" (none: the text is empty). Both
        // are read where they lie, and copied only for a callback.
        const char* pszSep = FindEither<'=', '='>(pszLine, sLine.size());
        const char* pszNumEnd = pszSep ? pszSep : pszEnd;
        const char* pszText = pszSep ? pszSep + 1 : pszEnd;
        int nNum = 0;
        const bool bMalformed = !FromString(pszLine, pszNumEnd, nNum);
        if (bMalformed || nNum <= m_nMaxNum) {
            m_sNum.assign(pszLine, pszNumEnd);
            if (m_Setup.pfnProblem) {
                m_sLine.assign(sLine);
                const MsgProblem Problem{bMalformed ? MSGPROB_MALFORMED : MSGPROB_OUT_OF_ORDER,
                                         m_nLineNum,
                                         &m_sLine,
                                         &m_sNum,
                                         PartsOf(m_sNum),
                                         bMalformed ? 0 : nNum,
                                         m_nMaxNum,
                                         m_nMaxLineNum};
                m_Setup.pfnProblem(Problem, m_Setup.pContext);
            }
            m_bStopped = !bMalformed;
            return bMalformed;
        }
        m_nMaxNum = nNum;
        m_nMaxLineNum = m_nLineNum;
        // The number is always new: it is above every number before it. A text
        // without "<" and "?" holds no markup and goes into the table as it lies.
        const size_t nText = static_cast<size_t>(pszEnd - pszText);
        const bool bMarkup = FindEither<'<', '?'>(pszText, nText) != nullptr;
        if (bMarkup || m_Setup.pfnAccepted) {
            m_sMsg.assign(pszText, pszEnd);
            if (bMarkup) {
                ReplaceString(m_sMsg, m_sBreak, m_sLineFeed);
                ReplaceString(m_sMsg, m_sMarker, m_sNothing);
            }
            m_mapMsg.AddNew(nNum, m_sMsg.data(), m_sMsg.size());
        } else {
            m_mapMsg.AddNew(nNum, pszText, nText);
        }
        if (m_Setup.pfnAccepted) {
            m_sNum.assign(pszLine, pszNumEnd);
            const MsgAccepted Msg{nNum, m_nLineNum, &m_sMsg, &m_sNum, pszSep != nullptr, PartsOf(m_sNum)};
            m_Setup.pfnAccepted(Msg, m_Setup.pContext);
        }
        return true;
    }

    // Tells of a read error: no line of its own, the place is the last line read whole.
    void ReadError()
    {
        if (!m_Setup.pfnProblem)
            return;
        m_sLine.clear();
        m_sNum.clear();
        const MsgProblem Problem{
            MSGPROB_READ_ERROR, m_nLineNum,   &m_sLine, &m_sNum, NumberParts{NUMFAULT_EMPTY, 0, 0, 0}, 0,
            m_nMaxNum,          m_nMaxLineNum};
        m_Setup.pfnProblem(Problem, m_Setup.pContext);
    }

    MsgLineNum LineCount() const { return m_nLineNum; }
    bool Stopped() const { return m_bStopped; }

private:
    MessageTable& m_mapMsg;
    const MsgLoadSetup& m_Setup;
    MsgLineNum m_nLineNum;         // lines taken so far
    int m_nMaxNum = -1;            // the last number accepted
    MsgLineNum m_nMaxLineNum = 0;  // its line, 0 before any
    bool m_bStopped = false;       // an out-of-order number ended the load
    std::string m_sLine;           // a line as a problem reports it
    std::string m_sNum;            // the number part of the line
    std::string m_sMsg;            // the text of an accepted line, markup rewritten
    const std::string m_sBreak = "<br/>", m_sLineFeed = "\n", m_sMarker = "???", m_sNothing;
};

// Links the table's records and gives back what their block does not use, however
// the load ends.
struct TrimAtEnd {
    MessageTable& mapMsg;
    ~TrimAtEnd() { mapMsg.Trim(); }
};

}  // namespace

#ifdef ORN_LOADER_SEAMS
void SetLoaderSeams(size_t nChunkBytes, MsgLineNum nLinesBefore)
{
    s_nSeamChunkBytes = nChunkBytes;
    s_nSeamLinesBefore = nLinesBefore;
}
#endif

MsgLoadResult LoadMessageFile(const WCHAR* pszPath, MessageTable& mapMsg, const MsgLoadSetup& Setup,
                              MsgLineNum* pnLineCount)
{
#ifdef ORN_LOADER_SEAMS
    const size_t nChunkBytes = s_nSeamChunkBytes ? s_nSeamChunkBytes : LOADER_CHUNK_BYTES;
    const MsgLineNum nLinesBefore = s_nSeamLinesBefore;
#else
    const size_t nChunkBytes = LOADER_CHUNK_BYTES;
    const MsgLineNum nLinesBefore = 0;
#endif
    ByteSource Source(Setup, nChunkBytes);
    if (!Source.Open(pszPath))
        return MSGLOAD_NOT_OPENED;
    // The records take about the input's bytes, which their block is made for.
    mapMsg.Start(Source.BytesLeft());
    TrimAtEnd Trim{mapMsg};
    if (Setup.pfnOpened)
        Setup.pfnOpened(Setup.pContext);

    LineSplitter Lines(Source);
    TableBuilder Builder(mapMsg, Setup, nLinesBefore);
    MsgLoadResult nResult = MSGLOAD_COMPLETE;
    for (;;) {
        std::string_view sLine;
        const LineRead nRead = Lines.Next(sLine);
        if (nRead == LINEREAD_END)
            break;
        if (nRead == LINEREAD_ERROR) {
            Builder.ReadError();
            nResult = MSGLOAD_READ_ERROR;
            break;
        }
        if (Setup.pfnLine)
            Setup.pfnLine(MsgLine{Builder.LineCount() + 1, sLine, Lines.End()}, Setup.pContext);
        if (!Builder.Take(sLine) && Setup.nStop == MSGSTOP_RETURN)
            break;
    }
    if (nResult == MSGLOAD_COMPLETE && Builder.Stopped())
        nResult = MSGLOAD_STOPPED;
    if (pnLineCount)
        *pnLineCount = Builder.LineCount();
    return nResult;
}

}  // namespace orncatalog
