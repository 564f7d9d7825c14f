// The library's one reading of a message file. OrnLoadMessages and the checker tool
// both call LoadMessageFile, so a file means the same to each of them; what a
// problem is worth (a log line, a diagnostic) is the caller's business.
#ifndef ORN_MESSAGE_LOADER_H
#define ORN_MESSAGE_LOADER_H

#include "OrnPlatform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>

// The message table's hash. The standard one is the number itself, and the table
// picks a bucket by the rest of a division by its bucket count: numbers that are
// multiples of that count, or of a power of two near it, then all share a bucket,
// and a file of them loads and looks up hundreds of times slower.
// This one keeps the low MSGHASH_RUN_BITS bits of the number and puts in front of
// them a mix of the 24 bits above: a multiply by an odd constant (the golden ratio
// in fixed point) between two shifts and exclusive ors, taken modulo 2^24, each
// step a bijection; the first shift brings the upper bits down into the multiply,
// the last brings the product's upper bits back down.
// So each run of 256 consecutive numbers still lands in 256 consecutive buckets,
// which no two of them share (every bucket count is larger), and where a run lands
// is as good as random: multiples of the bucket count, of a power of two, any
// arithmetic progression spread like random numbers. Files numbered in sequence
// keep what the standard hash gives them, neighbouring numbers in neighbouring
// buckets. The hash is the same 32-bit value on every platform, which also keeps
// the division that picks the bucket short.
// noexcept, and cheap, so that the table keeps no hash code in its entries.
constexpr int MSGHASH_RUN_BITS = 8;

struct MsgNumHash {
    size_t operator()(int nNum) const noexcept
    {
        constexpr uint32_t kMask = 0xFFFFFFu;
        const uint32_t nBits = static_cast<uint32_t>(nNum);
        uint32_t h = nBits >> MSGHASH_RUN_BITS;
        h ^= h >> 12;
        h = (h * 0x9E3779B1u) & kMask;
        h ^= h >> 12;
        return static_cast<size_t>((h << MSGHASH_RUN_BITS) | (nBits & ((1u << MSGHASH_RUN_BITS) - 1)));
    }
};
static_assert(std::is_nothrow_invocable_v<const MsgNumHash&, const int&>, "the table would cache hash codes");

// Message number to the 8-bit text as the file holds it, markup rewritten.
typedef std::unordered_map<int, std::string, MsgNumHash> MessageMap;

// Lines of a file are counted in 64 bits, which no file can exhaust.
typedef long long MsgLineNum;

// How a load ended.
enum MsgLoadResult {
    MSGLOAD_NOT_OPENED = 0, // the file could not be opened; nothing was touched
    MSGLOAD_COMPLETE = 1,   // read to its end, however many lines were malformed
    MSGLOAD_STOPPED = 2,    // an out-of-order number ended the load
    MSGLOAD_READ_ERROR = 3  // the file could not be read to its end; the load stopped there
};

// What is wrong with a line.
enum MsgProblemKind {
    MSGPROB_MALFORMED = 1,   // no number where the line must begin; the line is skipped
    MSGPROB_OUT_OF_ORDER = 2, // not above the previous accepted number (or negative); the load stops
    MSGPROB_READ_ERROR = 3    // the file could not be read further; the load stops
};

// One problem, valid during the callback only. A read error has no line of its own:
// nLineNum is the last line read whole (0 before any), pLine and pNum are empty.
struct MsgProblem {
    MsgProblemKind nKind;    // which problem
    MsgLineNum nLineNum;     // 1-based position of the line in the file
    const std::string* pLine; // the line as read, before splitting and markup rewriting
    const std::string* pNum;  // its number part, everything before the first "="
    int nNum;                // the parsed number (out of order only, else 0)
    int nPrevNum;            // the last number accepted so far, -1 before any
    MsgLineNum nPrevLineNum; // the line it stood on, 0 before any
};

// How a byte 0x1A is read. The library reads as its platform's text mode does; the
// checker tool asks for each platform's reading in turn.
enum MsgCtrlZRule {
    MSGCTRLZ_PLATFORM = 0, // this build's rule: the end of the input on Windows, a byte elsewhere
    MSGCTRLZ_ENDS = 1,     // the end of the input, as the Windows build reads it
    MSGCTRLZ_BYTE = 2      // a byte like any other, as the POSIX builds read it
};

// What a caller may change in a load; the library passes none. Zero-initialised it
// changes nothing.
struct MsgLoadOptions {
    MsgCtrlZRule nCtrlZ;   // how a byte 0x1A is read
    const char* pData;     // when not null, the bytes read as the file; pszPath is then not opened
    size_t nData;          // the number of bytes at pData
};

// Told of each problem in file order; an out-of-order problem is the last call.
typedef void (*MsgProblemFn)(const MsgProblem& Problem, void* pContext);
// Told once, right after the file opened and mapMsg was emptied, before any line.
typedef void (*MsgOpenedFn)(void* pContext);
// Told of each accepted message in file order, right after it went into mapMsg;
// sMsg is its stored text, valid during the callback only.
typedef void (*MsgAcceptedFn)(int nNum, MsgLineNum nLineNum, const std::string& sMsg, void* pContext);

// Reads the message file at pszPath into mapMsg. Only once the file is open is
// mapMsg emptied (and prepared for 4000 entries at load factor 1) and pfnOpened
// called; a file that cannot be opened leaves everything as it was. The entries
// mapMsg held are reused for the new messages, the rest freed before the return. Lines end at a
// line feed, a carriage return right before it dropped; on Windows a byte 0x1A ends
// the input, as text mode does. Either callback may be null; pContext goes to both.
// The file is opened and read through FileReader (OrnFile.h): a folder, or a pipe
// that no writer holds, cannot be opened, and a regular file is read up to the size
// it had when it was opened. A read error ends the load with MSGLOAD_READ_ERROR,
// after a MSGPROB_READ_ERROR problem; the line read in part is dropped, and mapMsg
// holds the messages of the lines before it.
// Short memory ends in std::bad_alloc, with the file closed and mapMsg holding the
// messages read so far.
// The checker tool also passes pfnAccepted, and pnLineCount, which receives the
// number of lines of an opened file: when an out-of-order number stops the load,
// the rest of the file is then still scanned for line ends, though not read as
// messages. The library passes neither and stops reading at such a number.
// pOptions, when given, sets the 0x1A rule, or hands over bytes already read (the
// checker tool reads standard input and pipes once, and judges both platforms'
// readings of the same bytes); such bytes go through the same line reading as a file.
MsgLoadResult LoadMessageFile(const WCHAR* pszPath, MessageMap& mapMsg, MsgProblemFn pfnProblem,
                              MsgOpenedFn pfnOpened, void* pContext, MsgAcceptedFn pfnAccepted = nullptr,
                              MsgLineNum* pnLineCount = nullptr, const MsgLoadOptions* pOptions = nullptr);

#ifdef ORN_LOADER_SEAMS
// Test and fuzz builds only, for the edges that real files reach only far apart or
// at gigabytes: the size of the read chunks (0 for the normal 64 KiB) and the
// number of lines counted as read before a file's first line. Both hold for the
// loads that follow, until set again.
void SetLoaderSeams(size_t nChunkBytes, MsgLineNum nLinesBefore);
#endif

#endif // ORN_MESSAGE_LOADER_H
