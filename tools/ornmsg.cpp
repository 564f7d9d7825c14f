// ornmsg: checks message files before they ship and shows their messages as the
// library hands them out. Every file is read by LoadMessageFile, the loader of
// OrnLoadMessages itself, so a file means the same here as in a host; this tool only
// words what the loader reports.
#include "MessageLoader.h"
#include "OrnPlatform.h"
#include "OrnStringConverter.h"
#include "OrnStringUtils.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

const char s_szUsage[] =
    "usage: ornmsg check [--utf8] [--werror] FILE...\n"
    "       ornmsg get [--json] FILE NUMBER...\n"
    "       ornmsg dump [--json] FILE\n"
    "       ornmsg --help\n"
    "\n"
    "Reads Ornlib message files with the library's own loader, so that a file means\n"
    "the same to ornmsg as to OrnLoadMessages.\n"
    "\n"
    "check   Prints one diagnostic per problem, FILE:LINE: warning: TEXT or\n"
    "        FILE:LINE: error: TEXT, then a summary line per file. A line without a\n"
    "        message number, a number too large, a byte order mark on line 1: warning\n"
    "        (the library skips the line). A number out of order: error (the library\n"
    "        stops loading there).\n"
    "  --utf8    also warn about each message that is not valid UTF-8, which the\n"
    "            library reads in the ANSI code page\n"
    "  --werror  count warnings as errors\n"
    "        Exit status: 0 when no file has an error, 1 when one has, 2 when a file\n"
    "        cannot be read or the arguments are wrong.\n"
    "\n"
    "get     Prints each message as OrnGetMsg hands it out, the fallback text \"Msg\"\n"
    "        and the number for one the file does not hold, in UTF-8, one per line.\n"
    "dump    Prints every message in number order, one per line as NUMBER=TEXT.\n"
    "  --json    print a JSON array of objects instead, with the exact texts\n"
    "        In plain output a line feed in a message shows as \\n, a carriage return\n"
    "        as \\r, a tab as \\t, a backslash as \\\\ and other control characters as\n"
    "        \\xHH. Exit status: 0, 1 when an out-of-order number cut the file short\n"
    "        (the output then shows what the library holds), 2 when the file cannot\n"
    "        be read or the arguments are wrong.\n";

enum ExitStatus {
    EXIT_CLEAN = 0,   // no error
    EXIT_FOUND = 1,   // a file has an error (check) or was cut short (get, dump)
    EXIT_TROUBLE = 2  // a file could not be read, or the arguments are wrong
};

// One command-line argument, as UTF-8 for messages and as UTF-16 for the loader.
struct Argument {
    std::string sText;   // UTF-8
    OrnWString sWide;    // UTF-16
};

void Print(const std::string& sText)
{
    std::fwrite(sText.data(), 1, sText.size(), stdout);
}

// A wrong command line: the reason and a pointer to the help, exit status 2.
int UsageError(const std::string& sReason)
{
    std::fprintf(stderr, "ornmsg: %s\nTry 'ornmsg --help'.\n", sReason.c_str());
    return EXIT_TROUBLE;
}

void CannotRead(const std::string& sFile)
{
    std::fprintf(stderr, "ornmsg: %s: cannot open the file for reading\n", sFile.c_str());
}

void ReadFailed(const std::string& sFile)
{
    std::fprintf(stderr, "ornmsg: %s: read error; the file could not be read to its end\n", sFile.c_str());
}

// "1 line", "2 lines".
std::string Count(int nCount, const char* pszWord)
{
    std::string sOut = ToString(nCount, 1, 10, nullptr) + " " + pszWord;
    if (nCount != 1)
        sOut += "s";
    return sOut;
}

// ---- check -----------------------------------------------------------------------

struct Diagnostic {
    int nLineNum;      // 1-based
    bool bError;       // else a warning
    std::string sText; // what is wrong, in words
};

struct CheckRun {
    bool bUtf8 = false;                 // --utf8
    std::vector<Diagnostic> vDiags;     // in file order
    int nMessages = 0;                  // accepted messages
    bool bStopped = false;              // an out-of-order number ended the load
    MsgProblem StopProblem{};           // that number's problem, its texts not kept
};

bool IsLoaderSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Why the loader found no number in a line. A number part whose digits the loader
// still refused can only be out of the 32-bit range.
std::string DescribeMalformed(const MsgProblem& Problem)
{
    const std::string& sLine = *Problem.pLine;
    const std::string& sNum = *Problem.pNum;
    if (Problem.nLineNum == 1 && sLine.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return "the file begins with a UTF-8 byte order mark, which the loader reads as part of line 1; "
               "the line has no message number and is skipped";
    if (sLine.empty())
        return "empty line: no message number; the line is skipped";
    if (sNum.empty())
        return "no message number before \"=\"; the line is skipped";
    size_t nPos = 0;
    while (nPos < sNum.size() && IsLoaderSpace(sNum[nPos]))
        ++nPos;
    const bool bNegative = nPos < sNum.size() && sNum[nPos] == '-';
    if (nPos < sNum.size() && (sNum[nPos] == '-' || sNum[nPos] == '+'))
        ++nPos;
    size_t nDigitsEnd = nPos;
    while (nDigitsEnd < sNum.size() && IsDigit(sNum[nDigitsEnd]))
        ++nDigitsEnd;
    if (nDigitsEnd == nPos)
        return "the line does not begin with a message number; it is skipped";
    // Leading zeros do not count towards the size; show the number without them.
    while (nPos + 1 < nDigitsEnd && sNum[nPos] == '0')
        ++nPos;
    const std::string sDigits = (bNegative ? "-" : "") + sNum.substr(nPos, nDigitsEnd - nPos);
    if (bNegative)
        return "message number " + sDigits + " is too small for 32 bits; the line is skipped";
    return "message number " + sDigits + " is too large (the largest is 2147483647); the line is skipped";
}

void OnCheckProblem(const MsgProblem& Problem, void* pContext)
{
    CheckRun& Run = *static_cast<CheckRun*>(pContext);
    if (Problem.nKind == MSGPROB_READ_ERROR)
        return; // the file counts as unreadable
    if (Problem.nKind == MSGPROB_MALFORMED) {
        Run.vDiags.push_back(Diagnostic{Problem.nLineNum, false, DescribeMalformed(Problem)});
        return;
    }
    // Worded once the loader has counted the lines that follow.
    Run.bStopped = true;
    Run.StopProblem = Problem;
    Run.StopProblem.pLine = nullptr;
    Run.StopProblem.pNum = nullptr;
}

void OnCheckAccepted(int nNum, int nLineNum, const std::string& sMsg, void* pContext)
{
    CheckRun& Run = *static_cast<CheckRun*>(pContext);
    ++Run.nMessages;
    // OrnGetMsg decides on the text up to its first zero byte.
    if (Run.bUtf8 && !IsValidUtf8(sMsg.c_str()))
        Run.vDiags.push_back(Diagnostic{nLineNum, false,
                                        "message " + ToString(nNum, 1, 10, nullptr) +
                                            " is not valid UTF-8 and will be read in the ANSI code page"});
}

std::string DescribeStop(const MsgProblem& Problem, int nLineCount)
{
    const std::string sNum = ToString(Problem.nNum, 1, 10, nullptr);
    std::string sOut;
    if (Problem.nPrevNum < 0)
        sOut = "message number " + sNum + " is negative";
    else
        sOut = "message number " + sNum + " is not above " + ToString(Problem.nPrevNum, 1, 10, nullptr) +
               " on line " + ToString(Problem.nPrevLineNum, 1, 10, nullptr);
    const int nAfter = nLineCount - Problem.nLineNum;
    sOut += "; the load stops here, so this line";
    if (nAfter > 0)
        sOut += " and the " + Count(nAfter, "line") + " after it are";
    else
        sOut += " is";
    sOut += " lost";
    return sOut;
}

// Checks one file; false when it cannot be read.
bool CheckFile(const Argument& File, bool bUtf8, int& nErrors, int& nWarnings)
{
    CheckRun Run;
    Run.bUtf8 = bUtf8;
    MessageMap mapMsg;
    int nLineCount = 0;
    const MsgLoadResult nResult =
        LoadMessageFile(File.sWide.c_str(), mapMsg, OnCheckProblem, nullptr, &Run, OnCheckAccepted, &nLineCount);
    if (nResult == MSGLOAD_NOT_OPENED || nResult == MSGLOAD_READ_ERROR) {
        (nResult == MSGLOAD_NOT_OPENED ? CannotRead : ReadFailed)(File.sText);
        return false;
    }
    if (Run.bStopped)
        Run.vDiags.push_back(Diagnostic{Run.StopProblem.nLineNum, true, DescribeStop(Run.StopProblem, nLineCount)});

    nErrors = 0;
    nWarnings = 0;
    std::string sOut;
    for (const Diagnostic& Diag : Run.vDiags) {
        sOut += File.sText + ":" + ToString(Diag.nLineNum, 1, 10, nullptr) + ": " +
                (Diag.bError ? "error: " : "warning: ") + Diag.sText + "\n";
        ++(Diag.bError ? nErrors : nWarnings);
    }
    sOut += File.sText + ": " + Count(nLineCount, "line") + ", " + Count(Run.nMessages, "message") + " loaded, " +
            Count(nErrors, "error") + ", " + Count(nWarnings, "warning") + "\n";
    Print(sOut);
    return true;
}

int RunCheck(const std::vector<Argument>& vFiles, bool bUtf8, bool bWerror)
{
    if (vFiles.empty())
        return UsageError("check needs at least one FILE");
    bool bUnreadable = false;
    bool bFailed = false;
    for (const Argument& File : vFiles) {
        int nErrors = 0;
        int nWarnings = 0;
        if (!CheckFile(File, bUtf8, nErrors, nWarnings))
            bUnreadable = true;
        else if (nErrors > 0 || (bWerror && nWarnings > 0))
            bFailed = true;
    }
    return bUnreadable ? EXIT_TROUBLE : bFailed ? EXIT_FOUND : EXIT_CLEAN;
}

// ---- get and dump ----------------------------------------------------------------

// A message as OrnGetMsg hands it out, in UTF-8.
struct HandedOut {
    bool bFound;       // the file holds the number; else the text is the fallback
    bool bAnsi;        // read in the ANSI code page, not as UTF-8
    std::string sText; // UTF-8
};

// What OrnGetMsg does, with the text turned back into UTF-8 for printing: the stored
// text or "Msg" and the number, read up to its first zero byte, as UTF-8 when it is
// valid UTF-8 and in the ANSI code page otherwise.
HandedOut HandOut(const MessageMap& mapMsg, int nNum)
{
    const MessageMap::const_iterator Iter = mapMsg.find(nNum);
    const bool bFound = Iter != mapMsg.end();
    const std::string sMsg = bFound ? Iter->second : "Msg" + ToString(nNum, 1, 10, nullptr);
    HandedOut Out{bFound, !IsValidUtf8(sMsg.c_str()), std::string()};
    NarrowToWide Wide(sMsg.c_str());
    if (Wide) {
        WideToUtf8 Utf8(Wide);
        if (Utf8)
            Out.sText = static_cast<const char*>(Utf8);
    }
    return Out;
}

const char s_szHex[] = "0123456789abcdef";

// One message on one line: control characters and the backslash escaped.
std::string EscapePlain(const std::string& sText)
{
    std::string sOut;
    for (const char c : sText) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\')
            sOut += "\\\\";
        else if (c == '\n')
            sOut += "\\n";
        else if (c == '\r')
            sOut += "\\r";
        else if (c == '\t')
            sOut += "\\t";
        else if (u < 0x20 || u == 0x7F) {
            sOut += "\\x";
            sOut += s_szHex[u >> 4];
            sOut += s_szHex[u & 0xF];
        } else
            sOut += c;
    }
    return sOut;
}

std::string JsonString(const std::string& sText)
{
    std::string sOut = "\"";
    for (const char c : sText) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"')
            sOut += "\\\"";
        else if (c == '\\')
            sOut += "\\\\";
        else if (c == '\n')
            sOut += "\\n";
        else if (c == '\r')
            sOut += "\\r";
        else if (c == '\t')
            sOut += "\\t";
        else if (u < 0x20) {
            sOut += "\\u00";
            sOut += s_szHex[u >> 4];
            sOut += s_szHex[u & 0xF];
        } else
            sOut += c;
    }
    return sOut + "\"";
}

std::string JsonArray(const std::vector<std::string>& vObjects)
{
    if (vObjects.empty())
        return "[]\n";
    std::string sOut = "[\n";
    for (size_t i = 0; i < vObjects.size(); ++i)
        sOut += "  " + vObjects[i] + (i + 1 < vObjects.size() ? ",\n" : "\n");
    return sOut + "]\n";
}

const char* EncodingName(const HandedOut& Msg)
{
    return Msg.bAnsi ? "ansi" : "utf-8";
}

// Where the load of a file for get or dump stopped, if it did.
struct ShowRun {
    bool bStopped = false;
    int nStopLineNum = 0;
    std::vector<std::pair<int, int>> vLines; // message number and its line, in file order
};

void OnShowProblem(const MsgProblem& Problem, void* pContext)
{
    if (Problem.nKind != MSGPROB_OUT_OF_ORDER)
        return;
    ShowRun& Run = *static_cast<ShowRun*>(pContext);
    Run.bStopped = true;
    Run.nStopLineNum = Problem.nLineNum;
}

void OnShowAccepted(int nNum, int nLineNum, const std::string& /*sMsg*/, void* pContext)
{
    static_cast<ShowRun*>(pContext)->vLines.emplace_back(nNum, nLineNum);
}

// Loads a file for get or dump: EXIT_CLEAN, EXIT_FOUND when the load stopped early
// (noted on the error stream), EXIT_TROUBLE when it cannot be read.
int LoadForShow(const Argument& File, MessageMap& mapMsg, ShowRun& Run)
{
    const MsgLoadResult nResult = LoadMessageFile(File.sWide.c_str(), mapMsg, OnShowProblem, nullptr, &Run, OnShowAccepted);
    if (nResult == MSGLOAD_NOT_OPENED || nResult == MSGLOAD_READ_ERROR) {
        (nResult == MSGLOAD_NOT_OPENED ? CannotRead : ReadFailed)(File.sText);
        return EXIT_TROUBLE;
    }
    if (!Run.bStopped)
        return EXIT_CLEAN;
    std::fprintf(stderr,
                 "ornmsg: %s:%d: a message number out of order stops the load here; the messages after it are "
                 "missing (see ornmsg check)\n",
                 File.sText.c_str(), Run.nStopLineNum);
    return EXIT_FOUND;
}

// A message number on the command line: decimal, optional "-", the whole argument.
bool ParseNumber(const std::string& sText, int& nNum)
{
    const char* pszEnd = sText.data() + sText.size();
    const std::from_chars_result Result = std::from_chars(sText.data(), pszEnd, nNum, 10);
    return !sText.empty() && Result.ec == std::errc() && Result.ptr == pszEnd;
}

int RunGet(const std::vector<Argument>& vArgs, bool bJson)
{
    if (vArgs.size() < 2)
        return UsageError("get needs a FILE and at least one NUMBER");
    std::vector<int> vNums;
    for (size_t i = 1; i < vArgs.size(); ++i) {
        int nNum = 0;
        if (!ParseNumber(vArgs[i].sText, nNum))
            return UsageError("'" + vArgs[i].sText +
                              "' is not a message number (a whole number from -2147483648 to 2147483647)");
        vNums.push_back(nNum);
    }
    MessageMap mapMsg;
    ShowRun Run;
    const int nStatus = LoadForShow(vArgs[0], mapMsg, Run);
    if (nStatus == EXIT_TROUBLE)
        return nStatus;
    std::string sOut;
    std::vector<std::string> vObjects;
    for (const int nNum : vNums) {
        const HandedOut Msg = HandOut(mapMsg, nNum);
        if (bJson)
            vObjects.push_back("{\"number\": " + ToString(nNum, 1, 10, nullptr) +
                               ", \"found\": " + (Msg.bFound ? "true" : "false") + ", \"encoding\": \"" +
                               EncodingName(Msg) + "\", \"text\": " + JsonString(Msg.sText) + "}");
        else
            sOut += EscapePlain(Msg.sText) + "\n";
    }
    Print(bJson ? JsonArray(vObjects) : sOut);
    return nStatus;
}

int RunDump(const std::vector<Argument>& vArgs, bool bJson)
{
    if (vArgs.size() != 1)
        return UsageError("dump needs exactly one FILE");
    MessageMap mapMsg;
    ShowRun Run;
    const int nStatus = LoadForShow(vArgs[0], mapMsg, Run);
    if (nStatus == EXIT_TROUBLE)
        return nStatus;
    // The loader accepts rising numbers only, so file order is number order; sort
    // all the same, as the table itself has no order.
    std::sort(Run.vLines.begin(), Run.vLines.end());
    std::string sOut;
    std::vector<std::string> vObjects;
    for (const std::pair<int, int>& Entry : Run.vLines) {
        const HandedOut Msg = HandOut(mapMsg, Entry.first);
        const std::string sNum = ToString(Entry.first, 1, 10, nullptr);
        if (bJson)
            vObjects.push_back("{\"number\": " + sNum + ", \"line\": " + ToString(Entry.second, 1, 10, nullptr) +
                               ", \"encoding\": \"" + EncodingName(Msg) + "\", \"text\": " + JsonString(Msg.sText) +
                               "}");
        else
            sOut += sNum + "=" + EscapePlain(Msg.sText) + "\n";
    }
    Print(bJson ? JsonArray(vObjects) : sOut);
    return nStatus;
}

// ---- command line ----------------------------------------------------------------

int Run(const std::vector<Argument>& vArgs)
{
    if (vArgs.empty())
        return UsageError("no command given");
    const std::string& sCommand = vArgs[0].sText;
    if (sCommand == "--help" || sCommand == "-h" || sCommand == "help") {
        Print(s_szUsage);
        return EXIT_CLEAN;
    }
    const bool bCheck = sCommand == "check";
    const bool bGet = sCommand == "get";
    const bool bDump = sCommand == "dump";
    if (!bCheck && !bGet && !bDump)
        return UsageError("unknown command '" + sCommand + "'");

    bool bUtf8 = false, bWerror = false, bJson = false, bOptionsEnd = false;
    std::vector<Argument> vRest;
    for (size_t i = 1; i < vArgs.size(); ++i) {
        const std::string& sArg = vArgs[i].sText;
        // "-5" is a message number, not an option.
        const bool bOption = !bOptionsEnd && sArg.size() > 1 && sArg[0] == '-' && !IsDigit(sArg[1]);
        if (!bOption) {
            vRest.push_back(vArgs[i]);
        } else if (sArg == "--") {
            bOptionsEnd = true;
        } else if (sArg == "--help" || sArg == "-h") {
            Print(s_szUsage);
            return EXIT_CLEAN;
        } else if (bCheck && sArg == "--utf8") {
            bUtf8 = true;
        } else if (bCheck && sArg == "--werror") {
            bWerror = true;
        } else if (!bCheck && sArg == "--json") {
            bJson = true;
        } else {
            return UsageError("unknown option '" + sArg + "' for " + sCommand);
        }
    }
    if (bCheck)
        return RunCheck(vRest, bUtf8, bWerror);
    return bGet ? RunGet(vRest, bJson) : RunDump(vRest, bJson);
}

int Main(std::vector<Argument>& vArgs)
{
    try {
#ifdef _WIN32
        // The same bytes as elsewhere: UTF-8, line feeds not widened.
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        SetConsoleOutputCP(CP_UTF8);
#endif
        const int nStatus = Run(vArgs);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "ornmsg: cannot write the output\n");
            return EXIT_TROUBLE;
        }
        return nStatus;
    } catch (...) {
        std::fprintf(stderr, "ornmsg: out of memory\n");
        return EXIT_TROUBLE;
    }
}

} // namespace

#ifdef _WIN32
// wmain: file names arrive as UTF-16, whatever the ANSI code page.
int wmain(int nArgs, wchar_t** ppszArgs)
{
    std::vector<Argument> vArgs;
    for (int i = 1; i < nArgs; ++i) {
        WideToUtf8 Utf8(ppszArgs[i]);
        vArgs.push_back(Argument{Utf8 ? std::string(Utf8) : std::string(), OrnWString(ppszArgs[i])});
    }
    return Main(vArgs);
}
#else
// Arguments are UTF-8 here.
int main(int nArgs, char** ppszArgs)
{
    std::vector<Argument> vArgs;
    for (int i = 1; i < nArgs; ++i) {
        NarrowToWide Wide(ppszArgs[i]);
        vArgs.push_back(Argument{ppszArgs[i], Wide ? OrnWString(Wide) : OrnWString()});
    }
    return Main(vArgs);
}
#endif
