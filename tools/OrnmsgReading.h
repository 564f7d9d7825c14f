// What the builds load from a file's bytes, through the library's own loader: the
// readings of a message file that every build would load, the meaning that fix and
// the PO commands take for a file, and the texts as this build hands them out.
#ifndef ORNMSG_READING_H
#define ORNMSG_READING_H

#include "MessageLoader.h"
#include "MessageTable.h"
#include "OrnmsgCommand.h"
#include "OrnmsgRules.h"

#include <string>
#include <string_view>
#include <vector>

// A file in a 16- or 32-bit encoding, told by its byte order mark or its zero bytes.
enum WideKind { WIDE_NONE, WIDE_UTF16LE, WIDE_UTF16BE, WIDE_UTF32LE, WIDE_UTF32BE };

struct WideEncoding {
    WideKind nKind = WIDE_NONE;  // the encoding, WIDE_NONE for an 8-bit file
    bool bBom = false;           // told by a byte order mark, else by the pattern of zero bytes
};

WideEncoding DetectWide(const std::string& sBytes);
// "UTF-16 (little-endian, with a byte order mark)" and the like.
std::string DescribeWide(const WideEncoding& Enc);
// The file's characters as UTF-8, without the byte order mark; nReplaced counts the
// units that were no character (unpaired surrogates, a cut last unit) and became U+FFFD.
std::string DecodeWide(const std::string& sBytes, const WideEncoding& Enc, int& nReplaced);

bool HasUtf8Bom(const std::string& sBytes);

// A message the loader accepted, and where it stands; its text is in the table of
// the reading.
struct MessageAt {
    int nNum;
    int nLineNum;  // its line, 1-based
};

// The number out of order that stopped a load, and where it stands.
struct LoadStop {
    int nLineNum = 0;      // 1-based
    int nNum = 0;          // the number
    int nPrevNum = -1;     // the last accepted number, -1 before any
    int nPrevLineNum = 0;  // its line, 0 before any
};

// What one build loads from a file's bytes, through the library's own loader.
struct Reading {
    orncatalog::MsgLoadResult nResult = orncatalog::MSGLOAD_COMPLETE;  // complete, or stopped at an out-of-order number
    int nLineCount = 0;                                                // lines of the file, also those after a stop
    orncatalog::MessageTable mapMsg;                                   // the table that build's library holds
    std::vector<MessageAt> vMessages;                                  // in file order, which is number order
    int nSkipped = 0;                                                  // malformed lines, skipped
    LoadStop Stop;                                                     // when the load stopped
    int nCtrlZLine = 0;  // the first line that holds a byte 0x1A, 0 for none (a reading that ends at one holds none)
    unsigned nCodePage = 1252;  // the ANSI code page in which that build reads a text that is not UTF-8

    // The text the table holds under nNum, markup rewritten, up to its first zero
    // byte (what a host gets); empty for a number it does not hold.
    std::string HandedOutBytes(int nNum) const;
    // The same as that build hands it out, in UTF-8.
    std::string HandedOutText(int nNum) const;
};

// What a command hears of a reading while the loader reads, in file order: each
// line, then its problem or its message. The loader's own reports, valid during
// the call only.
class ReadingHooks {
public:
    virtual ~ReadingHooks() = default;
    virtual void OnLine(const orncatalog::MsgLine&) {}
    virtual void OnProblem(const orncatalog::MsgProblem&) {}
    virtual void OnAccepted(const orncatalog::MsgAccepted&) {}
};

// Reads sBytes by the 0x1A rule nRule, every line counted, also those after a stop,
// for a build that reads texts that are not UTF-8 in the ANSI code page nCodePage;
// pHooks, when given, hears the reading.
Reading ReadMessages(std::string_view sBytes, orncatalog::MsgCtrlZRule nRule, unsigned nCodePage,
                     ReadingHooks* pHooks = nullptr);
// The same of the file at pszPath, read as the library reads a file, in chunks: for
// a file that ornmsg wrote itself. False when it cannot be read to its end.
bool ReadMessageFile(const WCHAR* pszPath, orncatalog::MsgCtrlZRule nRule, unsigned nCodePage, Reading& Read);

// The lines of sBytes as the loader cuts them, by the POSIX builds' 0x1A rule, for
// the files that are no message files (PO files).
std::vector<std::string> LinesOf(const std::string& sBytes);

// The loader counts lines in 64 bits; ornmsg holds a file's bytes in memory and its
// line numbers in an int, which no file it can hold exceeds.
int LineOf(orncatalog::MsgLineNum nLineNum);

// Why the load of Read stopped, at a number out of order.
struct StopCause {
    RuleId nRule;       // RULE_NEGATIVE, RULE_OUT_OF_ORDER or RULE_DUPLICATE
    std::string sText;  // "message number 3 is not above 5 on line 3", "message number -1 is negative"
    int nFirstLine;     // for a duplicate the line that holds the number first, else 0
};
StopCause DescribeStopCause(const Reading& Read);

// Numbers whose texts two readings disagree on: held by one only, or with other texts.
std::vector<int> Disagreements(const Reading& A, const Reading& B);

// What a byte 0x1A does, where the Windows and the POSIX readings disagree on the
// messages vDisputed: "a byte 0x1A ends the file here for the Windows build, but the
// POSIX builds read on", then "; both load the same messages" or ", so they
// disagree on message 2".
std::string DescribeCtrlZ(const std::vector<int>& vDisputed);

// Which reading of a disputed file fix, po export and po import take.
enum ReadingChoice {
    CHOICE_DEFAULT,  // the Windows build's, though not asked for
    CHOICE_WINDOWS,  // --reading=windows
    CHOICE_POSIX     // --reading=posix
};

// The loader's 0x1A rule for what get and dump show: this build's own by default.
orncatalog::MsgCtrlZRule ReadingRule(ReadingChoice nChoice);

// The meaning that fix and the PO commands take for a file: a 16- or 32-bit file
// decoded, a UTF-8 byte order mark taken as the mark it is, and where the builds
// disagree (a byte 0x1A), the reading chosen.
struct ChosenReading {
    WideEncoding Wide;           // the file's encoding when it is 16- or 32-bit
    int nReplaced = 0;           // units of such a file that became U+FFFD
    bool bUtf8Bom = false;       // a UTF-8 byte order mark was dropped
    int nCtrlZLine = 0;          // line of the first byte 0x1A, 0 for none
    std::vector<int> vDisputed;  // messages on which the Windows and POSIX readings disagree
    bool bPosix = false;         // the POSIX reading was taken, else the Windows one
    Reading Read;                // the reading taken
};

// The reading for a build that reads texts that are not UTF-8 in nCodePage.
// The file's bytes are taken, and freed once read.
ChosenReading ChooseReading(std::string sFileBytes, ReadingChoice nChoice, unsigned nCodePage);

// A message as OrnGetMsg of this build hands it out, in UTF-8.
struct HandedOut {
    bool bFound;        // the file holds the number; else the text is the fallback
    bool bAnsi;         // read in the ANSI code page, not as UTF-8
    std::string sText;  // UTF-8
};

// What OrnGetMsg of the build of Read hands out for nNum, by the library's own rule,
// in UTF-8 for printing.
HandedOut HandOut(const Reading& Read, int nNum);

// Loads a file for get or dump by nRule into Read: EXIT_CLEAN, EXIT_FOUND when the
// load stopped early (noted on the error stream), EXIT_TROUBLE when it cannot be
// read (said on the error stream).
int LoadForShow(const Argument& Arg, orncatalog::MsgCtrlZRule nRule, unsigned nCodePage, Reading& Read);

#endif  // ORNMSG_READING_H
