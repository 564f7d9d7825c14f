// What the parts of ornmsg share: the command line's arguments, input and output,
// the readings of a message file that every build would load, and the writing of
// texts back into a file that every build loads the same.
#ifndef ORNMSG_H
#define ORNMSG_H

#include "MessageLoader.h"
#include "OrnPlatform.h"

#include <string>
#include <vector>

enum ExitStatus {
    EXIT_CLEAN = 0,   // no error
    EXIT_FOUND = 1,   // an error found (check), a file cut short (get, dump), something left out (fix, po)
    EXIT_TROUBLE = 2  // a file could not be read or written, or the arguments are wrong
};

// One command-line argument, as UTF-8 for messages and as UTF-16 for opening files.
struct Argument {
    std::string sText;  // UTF-8
    OrnWString sWide;   // UTF-16
};

// ---- text ------------------------------------------------------------------------

// Decimal text of n.
std::string Dec(long long n);
// "1 line", "2 lines".
std::string Count(long long nCount, const char* pszWord);
// Appends the UTF-8 form of the scalar value nCode (at most 0x10FFFF, no surrogate).
void AppendUtf8(std::string& sOut, unsigned long nCode);
// One message on one line: control characters and the backslash escaped.
std::string EscapePlain(const std::string& sText);
// A JSON string literal; sText is UTF-8.
std::string JsonString(const std::string& sText);
// Bytes of a file shown in a diagnostic, in double quotes: control characters
// escaped, bytes that are not UTF-8 as \xHH, long texts cut short with "...".
std::string QuoteBytes(const std::string& sBytes);
// "5", "5 and 7", "5, 7 and 9", at most nMax named and then "and N more".
std::string ListNumbers(const std::vector<int>& vNums, size_t nMax);
// sText up to its first zero byte, as UTF-8: kept when it is valid UTF-8, else read
// as Windows-1252 (the five bytes that it leaves undefined as the C1 controls of the
// same value, as Windows reads them).
std::string HandedOutUtf8(const std::string& sStored);

void PrintOut(const std::string& sText);  // standard output
void PrintErr(const std::string& sText);  // standard error

// A wrong command line: the reason and a pointer to the help, exit status 2.
int UsageError(const std::string& sReason);

// ---- input and output ------------------------------------------------------------

// A file's bytes and the name that diagnostics give it.
struct InputFile {
    std::string sName;   // as given, or "<stdin>"
    std::string sBytes;  // every byte, as the file holds it
};

// Reads the whole file named by Arg, or standard input for "-" (read once; a later
// "-" gets the same bytes). False with the C run-time's words for the reason.
bool ReadInput(const Argument& Arg, InputFile& File, std::string& sReason);
// "ornmsg: NAME: cannot read the file: REASON" on standard error.
void CannotRead(const std::string& sName, const std::string& sReason);
// Writes sBytes to the file named by Arg, or to standard output for "-".
bool WriteOutput(const Argument& Arg, const std::string& sBytes, std::string& sReason);
// Replaces the file named by Arg with sBytes: written beside it first, then moved
// over it, so that a failure leaves the old file whole.
bool ReplaceFile(const Argument& Arg, const std::string& sBytes, std::string& sReason);

// True when Arg names an existing folder.
bool IsDirectory(const Argument& Arg);
// The file of File's name (its last part) inside Folder.
Argument InFolder(const Argument& Folder, const Argument& File);

// ---- readings --------------------------------------------------------------------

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

// A line of a file as the loader cuts it: [nBegin, nEnd), the line feed and a
// carriage return right before it not included.
struct LineSpan {
    size_t nBegin;  // offset of the first byte
    size_t nEnd;    // offset just behind the last byte
};
std::vector<LineSpan> SplitLines(const std::string& sBytes);

// A message the loader accepted.
struct Accepted {
    int nNum;             // its number
    int nLineNum;         // its line, 1-based
    std::string sStored;  // the text the library stores, markup rewritten
    std::string sNum;     // the line's number part, everything before the first "="
    bool bSeparator;      // the line holds an "="
    NumberParts Number;   // where the loader found the number part's white space, sign and digits
};

// A problem the loader reported, copied out of the callback.
struct LoadProblem {
    MsgProblemKind nKind;  // malformed line or number out of order
    int nLineNum;          // 1-based
    std::string sLine;     // the line as read
    std::string sNum;      // its number part
    NumberParts Number;    // why the number part gave no number (malformed), and its parts
    int nNum;              // the parsed number (out of order only)
    int nPrevNum;          // the last accepted number, -1 before any
    int nPrevLineNum;      // its line, 0 before any
};

// What one build loads from a file's bytes, through the library's own loader.
struct Reading {
    MsgLoadResult nResult = MSGLOAD_COMPLETE;  // complete, or stopped at an out-of-order number
    int nLineCount = 0;                        // lines of the file, also those after a stop
    std::vector<Accepted> vAccepted;           // in file order, which is number order
    std::vector<LoadProblem> vProblems;        // in file order
};

Reading ReadMessages(const std::string& sBytes, MsgCtrlZRule nRule);

// Numbers whose texts two readings disagree on: held by one only, or with other texts.
std::vector<int> Disagreements(const Reading& A, const Reading& B);

// Which reading of a disputed file fix, po export and po import take.
enum ReadingChoice {
    CHOICE_DEFAULT,  // the Windows build's, though not asked for
    CHOICE_WINDOWS,  // --reading=windows
    CHOICE_POSIX     // --reading=posix
};

// The meaning that fix and the PO commands take for a file: a 16- or 32-bit file
// decoded, a UTF-8 byte order mark taken as the mark it is, and where the builds
// disagree (a byte 0x1A), the reading chosen.
struct ChosenReading {
    WideEncoding Wide;           // the file's encoding when it is 16- or 32-bit
    int nReplaced = 0;           // units of such a file that became U+FFFD
    bool bUtf8Bom = false;       // a UTF-8 byte order mark was dropped
    std::string sBytes;          // the 8-bit bytes that were read
    int nCtrlZLine = 0;          // line of the first byte 0x1A, 0 for none
    std::vector<int> vDisputed;  // messages on which the Windows and POSIX readings disagree
    bool bPosix = false;         // the POSIX reading was taken, else the Windows one
    Reading Read;                // the reading taken
};

ChosenReading ChooseReading(const std::string& sFileBytes, ReadingChoice nChoice);

// Why a text cannot be written into a message file that every build loads as meant.
enum HoldProblem {
    HOLD_OK = 0,
    HOLD_ENDS_WITH_CR,   // a carriage return at its end would be taken for part of the line end
    HOLD_CTRL_Z,         // a byte 0x1A would end the file for the Windows build
    HOLD_QUESTION_MARKS  // three question marks in a row are removed by the loader
};

// sOut is the text as a message file writes it, so that the loader stores sUtf8 again:
// a line feed as "<br/>", a "<br/>" of the text as "<br???/>". HOLD_OK, or the reason
// that no file with LF or CR LF line ends can hold the text.
HoldProblem EncodeText(const std::string& sUtf8, std::string& sOut);
// The reason in words, for a diagnostic, and the diagnostic's name.
const char* DescribeHoldProblem(HoldProblem nProblem);
const char* HoldProblemName(HoldProblem nProblem);

// The version of the library that ornmsg reads files for.
const char* LibraryVersion();

// ---- commands --------------------------------------------------------------------

// Each takes the command's arguments after its name and returns the exit status.
int RunCheckCommand(const std::vector<Argument>& vArgs);
int RunFixCommand(const std::vector<Argument>& vArgs);
int RunPoCommand(const std::vector<Argument>& vArgs);
// The diagnostics of check, one per line with name and kind, for --help.
std::string DiagnosticTable();

// Options shared by several commands: true when sArg was one of them.
bool ParseReadingOption(const std::string& sArg, ReadingChoice& nChoice, bool& bBad);

// True when sArg is an option rather than a file name or a message number.
bool IsOptionLike(const std::string& sArg);

#endif  // ORNMSG_H
