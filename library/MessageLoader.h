// The library's one reading of a message file. OrnLoadMessages and the checker tool
// both call LoadMessageFile, so a file means the same to each of them; what a
// problem is worth (a log line, a diagnostic) is the caller's business.
#ifndef ORN_MESSAGE_LOADER_H
#define ORN_MESSAGE_LOADER_H

#include "MessageTable.h"
#include "OrnPlatform.h"
#include "OrnStringUtils.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orncatalog {

// Lines of a file are counted in 64 bits, which no file can exhaust.
typedef long long MsgLineNum;

// How a load ended.
enum MsgLoadResult {
    MSGLOAD_NOT_OPENED = 0,  // the file could not be opened; nothing was touched
    MSGLOAD_COMPLETE = 1,    // read to its end, however many lines were malformed
    MSGLOAD_STOPPED = 2,     // an out-of-order number ended the load
    MSGLOAD_READ_ERROR = 3   // the file could not be read to its end; the load stopped there
};

// What is wrong with a line.
enum MsgProblemKind {
    MSGPROB_MALFORMED = 1,     // no number where the line must begin; the line is skipped
    MSGPROB_OUT_OF_ORDER = 2,  // not above the previous accepted number (or negative); the load stops
    MSGPROB_READ_ERROR = 3     // the file could not be read further; the load stops
};

// One problem, valid during the callback only. A read error has no line of its own:
// nLineNum is the last line read whole (0 before any), pLine and pNum are empty.
struct MsgProblem {
    MsgProblemKind nKind;
    MsgLineNum nLineNum;       // 1-based position of the line in the file
    const std::string* pLine;  // the line as read, before splitting and markup rewriting
    const std::string* pNum;   // its number part, everything before the first "="
    NumberParts Number;        // how the number part reads: why it gave no number (malformed only), its parts
    int nNum;                  // the parsed number (out of order only, else 0)
    int nPrevNum;              // the last number accepted so far, -1 before any
    MsgLineNum nPrevLineNum;   // the line it stood on, 0 before any
};

// One accepted message, valid during the callback only.
struct MsgAccepted {
    int nNum;
    MsgLineNum nLineNum;      // 1-based position of its line in the file
    const std::string* pMsg;  // the text as it went into the table, markup rewritten
    const std::string* pNum;  // the line's number part, everything before the first "="
    bool bSeparator;          // the line holds an "="; without one its text is empty
    NumberParts Number;       // where the number part's white space, sign and digits lie
};

// Where a line stops.
enum MsgLineEnd {
    MSGEOL_LF = 0,    // at a line feed
    MSGEOL_CRLF = 1,  // at a carriage return and a line feed
    MSGEOL_END = 2,   // at the end of the input, without a line feed
    MSGEOL_CTRLZ = 3  // at a byte 0x1A that ends the input by the load's 0x1A rule
};

// One line as read, valid during the callback only.
struct MsgLine {
    MsgLineNum nLineNum;      // 1-based position of the line in the file
    std::string_view sBytes;  // its bytes as the file holds them, where it stops not included
    MsgLineEnd nEnd;          // where it stops
};

// How a byte 0x1A is read. The library reads as its platform's text mode does; the
// checker tool asks for each platform's reading in turn.
enum MsgCtrlZRule {
    MSGCTRLZ_PLATFORM = 0,  // this build's rule: the end of the input on Windows, a byte elsewhere
    MSGCTRLZ_ENDS = 1,      // the end of the input, as the Windows build reads it
    MSGCTRLZ_BYTE = 2       // a byte like any other, as the POSIX builds read it
};

// What a load does after the out-of-order number that stops it.
enum MsgStopRule {
    MSGSTOP_RETURN = 0,      // returns at once, as OrnLoadMessages does
    MSGSTOP_COUNT_LINES = 1  // reads on to the end of the input, counting its lines but
                             // taking no message and reporting nothing more
};

// Told of each problem in file order; an out-of-order problem is the last call.
typedef void (*MsgProblemFn)(const MsgProblem& Problem, void* pContext);
// Told once, right after the file opened and mapMsg was emptied, before any line.
typedef void (*MsgOpenedFn)(void* pContext);
// Told of each accepted message in file order, right after it went into mapMsg.
typedef void (*MsgAcceptedFn)(const MsgAccepted& Msg, void* pContext);
// Told of each line in file order, before what it holds is taken (its message or
// its problem); also of the lines after a stop that MSGSTOP_COUNT_LINES reads on.
typedef void (*MsgLineFn)(const MsgLine& Line, void* pContext);

// The hooks and options of a load. As constructed it is the library's own load:
// no callbacks, this build's 0x1A rule, the file at the path, a return at the
// number that stops the load.
struct MsgLoadSetup {
    MsgProblemFn pfnProblem = nullptr;        // told of each problem, or null
    MsgOpenedFn pfnOpened = nullptr;          // told when the file opened, or null
    MsgAcceptedFn pfnAccepted = nullptr;      // told of each accepted message, or null
    MsgLineFn pfnLine = nullptr;              // told of each line, or null
    void* pContext = nullptr;                 // handed to each callback
    MsgCtrlZRule nCtrlZ = MSGCTRLZ_PLATFORM;  // how a byte 0x1A is read
    MsgStopRule nStop = MSGSTOP_RETURN;       // what follows an out-of-order number
    const char* pData = nullptr;              // when not null, the bytes read as the file; the path is then not opened
    size_t nData = 0;                         // the number of bytes at pData
};

// Reads the message file at pszPath into mapMsg. Only once the file is open is
// mapMsg made afresh (prepared for 4000 entries at load factor 1), the table it held
// freed, and pfnOpened called; a file that cannot be opened leaves everything as it
// was, and so does short memory before the new table has its first memory.
// Lines end at a line feed, a carriage return right before it dropped; by
// MSGCTRLZ_PLATFORM a byte 0x1A ends the input on Windows, as text mode does.
// The file is opened and read through FileReader (OrnFile.h): a folder, or a pipe
// that no writer holds, cannot be opened, and a regular file is read up to the size
// it had when it was opened and must show no change until then, or where a byte
// 0x1A ends the input. A read error, a change of the file among them, ends the load
// with MSGLOAD_READ_ERROR, after a MSGPROB_READ_ERROR problem; the line read in part
// is dropped, and mapMsg holds the messages of the lines before it.
// Short memory ends in std::bad_alloc, with the file closed and mapMsg holding the
// messages read so far.
// Setup.pData hands over bytes already read (the checker tool reads standard input
// and pipes once, and judges both platforms' readings of the same bytes); they go
// through the same line reading as a file. *pnLineCount, when given, receives the
// number of lines read: of the whole input unless MSGSTOP_RETURN stopped the load
// early, then up to the line that stopped it.
MsgLoadResult LoadMessageFile(const WCHAR* pszPath, MessageTable& mapMsg, const MsgLoadSetup& Setup,
                              MsgLineNum* pnLineCount = nullptr);

#ifdef ORN_LOADER_SEAMS
// Test and fuzz builds only, for the edges that real files reach only far apart or
// at gigabytes: the size of the read chunks (0 for the normal 64 KiB) and the
// number of lines counted as read before a file's first line. Both hold for the
// loads that follow, until set again.
void SetLoaderSeams(size_t nChunkBytes, MsgLineNum nLinesBefore);
#endif

}  // namespace orncatalog

#endif  // ORN_MESSAGE_LOADER_H
