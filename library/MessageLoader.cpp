#include "MessageLoader.h"

#include "OrnCompiler.h"
#include "OrnFile.h"
#include "OrnStringUtils.h"

#include <cstring>
#include <memory>

namespace {

// Large enough that a read costs little per line, small enough to stay in cache.
constexpr size_t LOADER_CHUNK_BYTES = 64 * 1024;
constexpr size_t LOADER_TABLE_ENTRIES = 4000;

// How a number part reads, for a report: out of the line loop, since only lines
// with a problem and the checker tool ask.
ORN_NOINLINE NumberParts PartsOf(const std::string& sNum)
{
    int nParsed = 0;
    return ReadNumberParts(sNum, nParsed);
}

#ifdef ORN_LOADER_SEAMS
size_t s_nSeamChunkBytes = 0;       // read chunk size; 0 for LOADER_CHUNK_BYTES
MsgLineNum s_nSeamLinesBefore = 0;  // lines counted before the first one
#endif

}  // namespace

#ifdef ORN_LOADER_SEAMS
void SetLoaderSeams(size_t nChunkBytes, MsgLineNum nLinesBefore)
{
    s_nSeamChunkBytes = nChunkBytes;
    s_nSeamLinesBefore = nLinesBefore;
}
#endif

MsgLoadResult LoadMessageFile(const WCHAR* pszPath, MessageMap& mapMsg, const MsgLoadSetup& Setup,
                              MsgLineNum* pnLineCount)
{
#ifdef ORN_LOADER_SEAMS
    const size_t nChunkBytes = s_nSeamChunkBytes ? s_nSeamChunkBytes : LOADER_CHUNK_BYTES;
    MsgLineNum nLineNum = s_nSeamLinesBefore;
#else
    const size_t nChunkBytes = LOADER_CHUNK_BYTES;
    MsgLineNum nLineNum = 0;
#endif
    const bool bCtrlZEnds = Setup.nCtrlZ == MSGCTRLZ_PLATFORM ? ORN_FILE_CTRLZ_ENDS : Setup.nCtrlZ == MSGCTRLZ_ENDS;
    FileReader File;
    if (!Setup.pData) {
        if (!pszPath)
            return MSGLOAD_NOT_OPENED;
        if (!File.Open(pszPath))
            return MSGLOAD_NOT_OPENED;
    }
    size_t nDataLeft = Setup.pData ? Setup.nData : 0;  // bytes handed over, not yet taken
    // Before the table goes, so that short memory here still changes nothing.
    std::unique_ptr<char[]> pChunk(new char[nChunkBytes]);

    // The entries of before leave the table at once but are not freed: each new
    // message takes one over, the one of its own number when there is one (a file
    // loaded again, or another language of it), its node and, unless it is far
    // too large, its text's storage. A reload then asks the heap for little and
    // gives little back, and keeps its entries where they were in memory. What is
    // left over goes when the load ends, however it ends.
    MessageMap mapSpare;
    mapSpare.swap(mapMsg);
    if (Setup.pfnOpened)
        Setup.pfnOpened(Setup.pContext);
    mapMsg.max_load_factor(1.0f);
    mapMsg.reserve(LOADER_TABLE_ENTRIES);

    const std::string sBreak("<br/>"), sLineFeed("\n"), sMarker("???"), sNothing;
    // A line that lies whole in the chunk is read where it lies; sLine holds a line
    // only when it runs over a chunk's end or when it is reported.
    std::string sLine, sNum;
    sLine.reserve(128);
    sNum.reserve(16);
    int nMaxNum = -1;
    MsgLineNum nMaxLineNum = 0;
    bool bStopped = false;  // an out-of-order number ended the load; lines are only counted

    // Takes the line [pszLine, pszEnd), line feed and the carriage return before it
    // gone; false when its number ends the load.
    auto TakeLine = [&](const char* pszLine, const char* pszEnd) -> bool {
        ++nLineNum;
        if (bStopped)
            return true;
        // Number part and text, cut at the first "=" (none: the text is empty).
        const char* pszSep = static_cast<const char*>(std::memchr(pszLine, '=', static_cast<size_t>(pszEnd - pszLine)));
        const char* pszText = pszSep ? pszSep + 1 : pszEnd;
        sNum.assign(pszLine, pszSep ? pszSep : pszEnd);
        int nNum = 0;
        const bool bMalformed = sNum.empty() || !FromString(sNum, nNum);
        if (bMalformed || nNum <= nMaxNum) {
            if (Setup.pfnProblem) {
                if (pszLine != sLine.data())
                    sLine.assign(pszLine, pszEnd);
                const MsgProblem Problem{bMalformed ? MSGPROB_MALFORMED : MSGPROB_OUT_OF_ORDER,
                                         nLineNum,
                                         &sLine,
                                         &sNum,
                                         PartsOf(sNum),
                                         bMalformed ? 0 : nNum,
                                         nMaxNum,
                                         nMaxLineNum};
                Setup.pfnProblem(Problem, Setup.pContext);
            }
            return bMalformed;
        }
        nMaxNum = nNum;
        nMaxLineNum = nLineNum;
        // The markup is rewritten in the stored copy itself, which saves copying
        // every text twice; rewriting only ever shortens it.
        std::string* psMsg = nullptr;
        if (mapSpare.empty()) {
            psMsg = &mapMsg.emplace(nNum, std::string(pszText, pszEnd)).first->second;
        } else {
            MessageMap::node_type Entry = mapSpare.extract(nNum);
            if (Entry.empty())
                Entry = mapSpare.extract(mapSpare.begin());
            Entry.key() = nNum;
            std::string& sText = Entry.mapped();
            // Storage far larger than the text would stay with it for as long.
            if (sText.capacity() > 2 * static_cast<size_t>(pszEnd - pszText) + 64)
                std::string().swap(sText);
            sText.assign(pszText, pszEnd);
            psMsg = &mapMsg.insert(std::move(Entry)).position->second;
        }
        std::string& sMsg = *psMsg;
        ReplaceString(sMsg, sBreak, sLineFeed);
        ReplaceString(sMsg, sMarker, sNothing);
        if (Setup.pfnAccepted) {
            const MsgAccepted Msg{nNum, nLineNum, &sMsg, &sNum, pszSep != nullptr, PartsOf(sNum)};
            Setup.pfnAccepted(Msg, Setup.pContext);
        }
        return true;
    };

    const char* pPos = nullptr;  // unread part of the chunk
    const char* pEnd = nullptr;
    bool bLastChunk = false;
    for (;;) {
        if (pPos == pEnd) {
            if (bLastChunk)
                break;
            size_t nRead = 0;
            FileReadResult nReadResult = FILEREAD_DATA;
            if (Setup.pData) {
                nRead = nDataLeft < nChunkBytes ? nDataLeft : nChunkBytes;
                std::memcpy(pChunk.get(), Setup.pData + (Setup.nData - nDataLeft), nRead);
                nDataLeft -= nRead;
                if (nRead == 0)
                    nReadResult = FILEREAD_END;
            } else {
                nReadResult = File.Read(pChunk.get(), nChunkBytes, nRead);
            }
            if (nReadResult == FILEREAD_END)
                break;
            if (nReadResult == FILEREAD_ERROR) {
                // The line read in part is dropped; the messages before it stay.
                if (Setup.pfnProblem) {
                    sLine.clear();
                    sNum.clear();
                    const MsgProblem Problem{
                        MSGPROB_READ_ERROR, nLineNum, &sLine, &sNum, NumberParts{NUMFAULT_EMPTY, 0, 0, 0}, 0, nMaxNum,
                        nMaxLineNum};
                    Setup.pfnProblem(Problem, Setup.pContext);
                }
                if (pnLineCount)
                    *pnLineCount = nLineNum;
                return MSGLOAD_READ_ERROR;
            }
            pPos = pChunk.get();
            pEnd = pPos + nRead;
            if (bCtrlZEnds) {
                const void* pCtrlZ = std::memchr(pPos, 0x1A, nRead);
                if (pCtrlZ) {
                    pEnd = static_cast<const char*>(pCtrlZ);
                    bLastChunk = true;
                }
            }
            continue;
        }
        const char* pLineFeed = static_cast<const char*>(std::memchr(pPos, '\n', static_cast<size_t>(pEnd - pPos)));
        if (!pLineFeed) {
            // The line goes on in the next chunk.
            sLine.append(pPos, pEnd);
            pPos = pEnd;
            continue;
        }
        const char* pszLine = pPos;
        const char* pszEnd = pLineFeed;
        pPos = pLineFeed + 1;
        if (!sLine.empty()) {
            sLine.append(pszLine, pszEnd);
            // Also when the carriage return ended the previous chunk.
            if (sLine.back() == '\r')
                sLine.pop_back();
            pszLine = sLine.data();
            pszEnd = pszLine + sLine.size();
        } else if (pszEnd != pszLine && pszEnd[-1] == '\r') {
            --pszEnd;
        }
        if (!TakeLine(pszLine, pszEnd)) {
            if (Setup.nStop == MSGSTOP_RETURN) {
                if (pnLineCount)
                    *pnLineCount = nLineNum;
                return MSGLOAD_STOPPED;
            }
            bStopped = true;
        }
        sLine.clear();
    }
    // A last line without a line feed; a line feed at the very end starts none.
    if (!sLine.empty() && !TakeLine(sLine.data(), sLine.data() + sLine.size()))
        bStopped = true;
    if (pnLineCount)
        *pnLineCount = nLineNum;
    return bStopped ? MSGLOAD_STOPPED : MSGLOAD_COMPLETE;
}
