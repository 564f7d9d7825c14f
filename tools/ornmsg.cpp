// ornmsg: checks message files before they ship, shows their messages as the library
// hands them out, fixes them, and bridges them to translators' PO files. Every file
// is read by LoadMessageFile, the loader of OrnLoadMessages itself, so a file means
// the same here as in a host; this tool only words what the loader reports and
// compares the readings of the builds.
#include "MessageTable.h"
#include "Ornmsg.h"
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

const char s_szUsage[] = "usage: ornmsg check [--utf8] [--werror[=NAME,...]] [--no-warn=NAME,...]\n"
                         "                    [--quiet] [--format=text|json|sarif] FILE...\n"
                         "       ornmsg get [--json] [--reading=windows|posix] FILE NUMBER...\n"
                         "       ornmsg dump [--json] [--reading=windows|posix] FILE\n"
                         "       ornmsg fix [--crlf] [--reading=windows|posix] [--quiet] FILE [-o OUT]\n"
                         "       ornmsg fix [--crlf] [--reading=...] [--quiet] FILE... -o FOLDER\n"
                         "       ornmsg fix --in-place [--crlf] [--reading=...] [--quiet] FILE...\n"
                         "       ornmsg po export [--reading=windows|posix] [--quiet] FILE [-o OUT.pot]\n"
                         "       ornmsg po import [--crlf] [--reading=windows|posix] [--werror] [--quiet]\n"
                         "                        TEMPLATE_FILE TRANSLATED.po [-o OUT]\n"
                         "       ornmsg --help | --version\n"
                         "\n"
                         "Reads Ornlib message files with the library's own loader, so that a file means\n"
                         "the same to ornmsg as to OrnLoadMessages. FILE may be - for standard input.\n"
                         "Diagnostics and summaries go to standard error, data to standard output.\n"
                         "\n"
                         "check   Judges each file by what every build loads from it, whichever platform\n"
                         "        ornmsg runs on (the Windows build stops reading at a byte 0x1A, the\n"
                         "        POSIX builds read on). One diagnostic per problem: FILE:LINE: warning:\n"
                         "        TEXT [NAME] or FILE:LINE: error: TEXT [NAME], with FILE: alone for the\n"
                         "        file as a whole; a duplicate number adds a line FILE:LINE: note: that\n"
                         "        points at its first line. Then a summary line per file.\n"
                         "  --utf8              also warn about each message that is not valid UTF-8\n"
                         "  --werror            count every warning as an error for the exit status\n"
                         "  --werror=NAME,...   count the warnings of these names as errors\n"
                         "  --no-warn=NAME,...  do not report the warnings of these names\n"
                         "  --quiet, -q         no summary lines: only the problems\n"
                         "  --format=json       one JSON document on standard output instead\n"
                         "  --format=sarif      a SARIF 2.1.0 log on standard output, for code-scanning\n"
                         "                      services and editors\n"
                         "        Exit status: 0 when no file has an error, 1 when one has, 2 when a file\n"
                         "        cannot be read or the arguments are wrong.\n"
                         "\n"
                         "get     Prints each message as OrnGetMsg hands it out, the fallback text \"Msg\"\n"
                         "        and the number for one the file does not hold, in UTF-8, one per line.\n"
                         "dump    Prints every message in number order, one per line as NUMBER=TEXT.\n"
                         "  --json              a JSON array of objects instead, with the exact texts\n"
                         "  --reading=windows   what the Windows build loads (default: this build's own\n"
                         "                      reading)\n"
                         "  --reading=posix     what the POSIX builds load\n"
                         "        In plain output a line feed in a message shows as \\n, a carriage return\n"
                         "        as \\r, a tab as \\t, a backslash as \\\\ and other control characters as\n"
                         "        \\xHH. Exit status: 0, 1 when an out-of-order number cut the file short\n"
                         "        (the output then shows what the library holds), 2 when the file cannot\n"
                         "        be read or the arguments are wrong.\n"
                         "\n"
                         "fix     Writes a file that every build loads the same and that hands out the\n"
                         "        same texts under the same numbers: UTF-8 without a byte order mark (a\n"
                         "        UTF-16 or UTF-32 file decoded, texts in the ANSI code page converted\n"
                         "        from Windows-1252), one NUMBER=TEXT line per message, LF line ends, no\n"
                         "        0x1A, no zero byte; lines that load nothing are dropped. Where the\n"
                         "        builds disagree (a byte 0x1A), the Windows build's reading is taken and\n"
                         "        the disagreement reported; --reading chooses. A text that no such file\n"
                         "        can hold (one ending with a carriage return, one with three question\n"
                         "        marks in a row) is reported and left out.\n"
                         "  -o OUT              write to OUT (default: standard output); when OUT is a\n"
                         "                      folder, each FILE is written there under its own name\n"
                         "  --in-place          rewrite each FILE; a file whose fixed form would leave\n"
                         "                      out what a build loads from it is not rewritten\n"
                         "  --crlf              CR LF line ends\n"
                         "        Exit status: 0, 1 when something was left out (a disputed 0x1A without\n"
                         "        --reading, a number out of order, a text that cannot be held), 2 when a\n"
                         "        file cannot be read or written or the arguments are wrong.\n"
                         "\n"
                         "po export\n"
                         "        Writes a PO template: one entry per message with its number as the\n"
                         "        context (msgctxt), its text as msgid (a <br/> of the file is a line\n"
                         "        break there) and its line as a reference. Reads FILE as fix does.\n"
                         "po import\n"
                         "        Writes a message file with the translations of TRANSLATED.po under the\n"
                         "        numbers of TEMPLATE_FILE. A message whose entry is missing,\n"
                         "        untranslated, fuzzy, made for another text, or not writable keeps its\n"
                         "        original text, with a warning. Needs gettext's libgettextpo, which the\n"
                         "        Windows build of ornmsg lacks.\n"
                         "  --werror            exit with 1 when there was a warning\n"
                         "        Exit status of both as for fix.\n"
                         "\n"
                         "Diagnostics of check (NAME, kind, meaning):\n";

// ---- get and dump ----------------------------------------------------------------

// A message as OrnGetMsg hands it out, in UTF-8.
struct HandedOut {
    bool bFound;        // the file holds the number; else the text is the fallback
    bool bAnsi;         // read in the ANSI code page, not as UTF-8
    std::string sText;  // UTF-8
};

// What OrnGetMsg hands out for nNum, by the library's own rule, turned back into
// UTF-8 for printing.
HandedOut HandOut(const MessageMap& mapMsg, int nNum)
{
    OrnWString sWide;
    const MsgHandOut How = HandOutMessage(mapMsg, nNum, sWide);
    HandedOut Out{How.bFound, How.nCodePage != CP_UTF8, std::string()};
    WideToUtf8 Utf8(sWide.c_str());
    if (Utf8)
        Out.sText = static_cast<const char*>(Utf8);
    return Out;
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

// What get and dump show: the table of one reading, the lines of its messages, and
// where it stopped, if it did.
struct ShowRun {
    Reading Read;       // the messages, in file order
    MessageMap mapMsg;  // the table the library holds
};

// Loads a file for get or dump: EXIT_CLEAN, EXIT_FOUND when the load stopped early
// (noted on the error stream), EXIT_TROUBLE when it cannot be read.
int LoadForShow(const Argument& Arg, MsgCtrlZRule nRule, ShowRun& Run)
{
    InputFile File;
    std::string sReason;
    if (!ReadInput(Arg, File, sReason)) {
        CannotRead(File.sName, sReason);
        return EXIT_TROUBLE;
    }
    Run.Read = ReadMessages(File.sBytes, nRule);
    for (const Accepted& Msg : Run.Read.vAccepted)
        Run.mapMsg.emplace(Msg.nNum, Msg.sStored);
    if (Run.Read.nResult != MSGLOAD_STOPPED)
        return EXIT_CLEAN;
    PrintErr("ornmsg: " + File.sName + ":" + Dec(Run.Read.vProblems.back().nLineNum) +
             ": a message number out of order stops the load here; the messages after it are missing (see ornmsg "
             "check)\n");
    return EXIT_FOUND;
}

// A message number on the command line: decimal, optional "-", the whole argument.
bool ParseNumber(const std::string& sText, int& nNum)
{
    const char* pszEnd = sText.data() + sText.size();
    const std::from_chars_result Result = std::from_chars(sText.data(), pszEnd, nNum, 10);
    return !sText.empty() && Result.ec == std::errc() && Result.ptr == pszEnd;
}

int RunGet(const std::vector<Argument>& vArgs, bool bJson, MsgCtrlZRule nRule)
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
    ShowRun Run;
    const int nStatus = LoadForShow(vArgs[0], nRule, Run);
    if (nStatus == EXIT_TROUBLE)
        return nStatus;
    std::string sOut;
    std::vector<std::string> vObjects;
    for (const int nNum : vNums) {
        const HandedOut Msg = HandOut(Run.mapMsg, nNum);
        if (bJson)
            vObjects.push_back("{\"number\": " + Dec(nNum) + ", \"found\": " + (Msg.bFound ? "true" : "false") +
                               ", \"encoding\": \"" + EncodingName(Msg) + "\", \"text\": " + JsonString(Msg.sText) +
                               "}");
        else
            sOut += EscapePlain(Msg.sText) + "\n";
    }
    PrintOut(bJson ? JsonArray(vObjects) : sOut);
    return nStatus;
}

int RunDump(const std::vector<Argument>& vArgs, bool bJson, MsgCtrlZRule nRule)
{
    if (vArgs.size() != 1)
        return UsageError("dump needs exactly one FILE");
    ShowRun Run;
    const int nStatus = LoadForShow(vArgs[0], nRule, Run);
    if (nStatus == EXIT_TROUBLE)
        return nStatus;
    // The loader accepts rising numbers only, so file order is number order.
    std::string sOut;
    std::vector<std::string> vObjects;
    for (const Accepted& Entry : Run.Read.vAccepted) {
        const HandedOut Msg = HandOut(Run.mapMsg, Entry.nNum);
        const std::string sNum = Dec(Entry.nNum);
        if (bJson)
            vObjects.push_back("{\"number\": " + sNum + ", \"line\": " + Dec(Entry.nLineNum) + ", \"encoding\": \"" +
                               EncodingName(Msg) + "\", \"text\": " + JsonString(Msg.sText) + "}");
        else
            sOut += sNum + "=" + EscapePlain(Msg.sText) + "\n";
    }
    PrintOut(bJson ? JsonArray(vObjects) : sOut);
    return nStatus;
}

// get and dump: their options, then the command.
int RunShow(const std::string& sCommand, const std::vector<Argument>& vArgs)
{
    bool bJson = false;
    bool bOptionsEnd = false;
    ReadingChoice nChoice = CHOICE_DEFAULT;
    std::vector<Argument> vRest;
    for (const Argument& Arg : vArgs) {
        const std::string& sArg = Arg.sText;
        bool bBad = false;
        if (bOptionsEnd || !IsOptionLike(sArg)) {
            vRest.push_back(Arg);
        } else if (sArg == "--") {
            bOptionsEnd = true;
        } else if (sArg == "--json") {
            bJson = true;
        } else if (ParseReadingOption(sArg, nChoice, bBad)) {
            if (bBad)
                return UsageError("--reading takes 'windows' or 'posix'");
        } else {
            return UsageError("unknown option '" + sArg + "' for " + sCommand);
        }
    }
    const MsgCtrlZRule nRule = nChoice == CHOICE_WINDOWS ? MSGCTRLZ_ENDS
                               : nChoice == CHOICE_POSIX ? MSGCTRLZ_BYTE
                                                         : MSGCTRLZ_PLATFORM;
    return sCommand == "get" ? RunGet(vRest, bJson, nRule) : RunDump(vRest, bJson, nRule);
}

// ---- command line ----------------------------------------------------------------

bool IsHelp(const std::string& sArg)
{
    return sArg == "--help" || sArg == "-h" || sArg == "help";
}

int Run(const std::vector<Argument>& vArgs)
{
    if (vArgs.empty())
        return UsageError("no command given");
    const std::string& sCommand = vArgs[0].sText;
    if (sCommand == "--version") {
        PrintOut(std::string("ornmsg (Ornlib) ") + LibraryVersion() + "\n");
        return EXIT_CLEAN;
    }
    const bool bKnown =
        sCommand == "check" || sCommand == "get" || sCommand == "dump" || sCommand == "fix" || sCommand == "po";
    if (!IsHelp(sCommand) && !bKnown)
        return UsageError("unknown command '" + sCommand + "'");
    // --help anywhere before "--" shows the usage.
    for (const Argument& Arg : vArgs) {
        if (Arg.sText == "--")
            break;
        if (IsHelp(Arg.sText) && Arg.sText != "help") {
            PrintOut(std::string(s_szUsage) + DiagnosticTable());
            return EXIT_CLEAN;
        }
    }
    if (IsHelp(sCommand)) {
        PrintOut(std::string(s_szUsage) + DiagnosticTable());
        return EXIT_CLEAN;
    }
    const std::vector<Argument> vRest(vArgs.begin() + 1, vArgs.end());
    if (sCommand == "check")
        return RunCheckCommand(vRest);
    if (sCommand == "fix")
        return RunFixCommand(vRest);
    if (sCommand == "po")
        return RunPoCommand(vRest);
    return RunShow(sCommand, vRest);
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
            std::fprintf(stderr, "ornmsg: cannot write to standard output\n");
            return EXIT_TROUBLE;
        }
        return nStatus;
    } catch (...) {
        std::fprintf(stderr, "ornmsg: out of memory\n");
        return EXIT_TROUBLE;
    }
}

}  // namespace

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
