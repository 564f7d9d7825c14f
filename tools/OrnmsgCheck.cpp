// ornmsg check: one diagnostic per problem, judged by what every build loads. The
// Windows build stops reading at a byte 0x1A and the POSIX builds read on, so a file
// is read twice by the library's own loader, once with each rule, whichever platform
// ornmsg runs on; both platforms' ornmsg therefore say the same about a file.
#include "OrnmsgCommand.h"
#include "OrnmsgDiagnostic.h"
#include "OrnmsgFiles.h"
#include "OrnmsgOptions.h"
#include "OrnmsgReading.h"
#include "OrnmsgText.h"
#include "OrnStringConverter.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

using orncatalog::MSGCTRLZ_BYTE;
using orncatalog::MSGCTRLZ_ENDS;
using orncatalog::MSGPROB_MALFORMED;

namespace {

enum RuleIndex {
    RULE_BOM,
    RULE_EMPTY_LINE,
    RULE_NO_NUMBER,
    RULE_NUMBER_RANGE,
    RULE_NUMBER_FORM,
    RULE_NUMBER_SUFFIX,
    RULE_LONE_CR,
    RULE_NUL,
    RULE_CTRL_Z,
    RULE_NOT_UTF8,
    RULE_EMPTY_FILE,
    RULE_DUPLICATE,
    RULE_OUT_OF_ORDER,
    RULE_NEGATIVE,
    RULE_NOTHING_LOADS,
    RULE_UTF16,
    RULE_UTF32,
    RULE_COUNT
};

const DiagRule s_aRules[RULE_COUNT] = {
    {"bom", SEV_WARNING,
     "The file begins with a UTF-8 byte order mark, which the loader reads as part of line 1; "
     "that line is skipped."},
    {"empty-line", SEV_WARNING, "An empty line: it holds no message number and is skipped."},
    {"no-number", SEV_WARNING, "A line that does not begin with a message number; it is skipped."},
    {"number-range", SEV_WARNING, "A message number too large or too small for 32 bits; the line is skipped."},
    {"number-form", SEV_WARNING, "A message number written after white space, with a sign or with leading zeros."},
    {"number-suffix", SEV_WARNING, "Characters between a message number and \"=\", which the loader ignores."},
    {"lone-cr", SEV_WARNING, "A carriage return not followed by a line feed: it ends no line but stays in it."},
    {"nul", SEV_WARNING, "A zero byte in a message text: the text is handed out only up to it."},
    {"ctrl-z", SEV_WARNING, "A byte 0x1A: the Windows build stops reading the file there, the POSIX builds read on."},
    {"not-utf8", SEV_WARNING,
     "A message text that is not valid UTF-8 and is read in the ANSI code page "
     "(reported with --utf8)."},
    {"empty-file", SEV_WARNING, "The file is empty: no message loads from it."},
    {"duplicate", SEV_ERROR, "A message number that an earlier line already holds: the load stops there."},
    {"out-of-order", SEV_ERROR, "A message number not above the one before it: the load stops there."},
    {"negative", SEV_ERROR, "A negative message number: the load stops there."},
    {"nothing-loads", SEV_ERROR, "The file is not empty, but no message loads from it on some platform."},
    {"utf-16", SEV_ERROR, "The file is in UTF-16; the library reads 8-bit text, so nothing loads as meant."},
    {"utf-32", SEV_ERROR, "The file is in UTF-32; the library reads 8-bit text, so nothing loads as meant."},
};

const char s_szUsage[] = "ornmsg check [--utf8] [--werror[=NAME,...]] [--no-warn=NAME,...]\n"
                         "             [--quiet] [--format=text|json|sarif] FILE...\n";

const char s_szHelp[] = "check   Judges each file by what every build loads from it, whichever platform\n"
                        "        ornmsg runs on (the Windows build stops reading at a byte 0x1A, the\n"
                        "        POSIX builds read on). One diagnostic per problem: FILE:LINE: warning:\n"
                        "        TEXT [NAME] or FILE:LINE: error: TEXT [NAME], with FILE: alone for the\n"
                        "        file as a whole; a warning that --werror counts is an error, shown as\n"
                        "        FILE:LINE: error: TEXT [-Werror=NAME]. A duplicate number adds a line\n"
                        "        FILE:LINE: note: that points at its first line. Then a summary line\n"
                        "        per file.\n"
                        "  --utf8              also warn about each message that is not valid UTF-8\n"
                        "  --werror            count every warning as an error\n"
                        "  --werror=NAME,...   count the warnings of these names as errors\n"
                        "  --no-warn=NAME,...  do not report the warnings of these names\n"
                        "  --quiet, -q         no summary lines: only the problems\n"
                        "  --format=json       one JSON document on standard output instead\n"
                        "  --format=sarif      a SARIF 2.1.0 log on standard output, for code-scanning\n"
                        "                      services and editors\n"
                        "        Exit status: 0 when no file has an error, 1 when one has, 2 when a file\n"
                        "        cannot be read or the arguments are wrong.\n";

int FindRule(const std::string& sName)
{
    for (int i = 0; i < RULE_COUNT; ++i)
        if (sName == s_aRules[i].pszName)
            return i;
    return -1;
}

// A problem found, before it becomes a diagnostic of the file.
struct Finding {
    int nLineNum;                                     // 1-based, 0 for the file as a whole
    int nRule;                                        // RuleIndex
    std::string sText;                                // what is wrong, in words, without the name
    std::vector<std::pair<int, std::string>> vNotes;  // lines that explain it, and what is there
    int nOrder;  // where it goes: the line, before or after all lines for the file as a whole
};

const int ORDER_FIRST = -1;
const int ORDER_LAST = INT_MAX;

// The options of check's own, beside the shared ones.
struct CheckOptions {
    bool bUtf8 = false;       // --utf8
    std::set<int> setWerror;  // --werror=NAME
    std::set<int> setNoWarn;  // --no-warn=NAME
};

// What check found in one file.
struct FileResult {
    std::string sName;       // as diagnostics show it
    bool bRead = false;      // false: it could not be read
    std::string sReason;     // why not
    int nLines = 0;          // lines of the file
    size_t nMsgWindows = 0;  // messages the Windows build loads
    size_t nMsgPosix = 0;    // messages the POSIX builds load
    FileDiagnostics Diags;   // --no-warn applied
};

// Why the loader found no number in a line, in the words of the loader's reason.
Finding DescribeMalformed(const LoadProblem& Problem)
{
    const std::string& sLine = Problem.sLine;
    const std::string& sNum = Problem.sNum;
    const NumberParts& Parts = Problem.Number;
    const int nLine = Problem.nLineNum;
    if (nLine == 1 && HasUtf8Bom(sLine))
        return Finding{nLine,
                       RULE_BOM,
                       "the file begins with a UTF-8 byte order mark, which the loader reads as part of line 1; "
                       "the line has no message number and is skipped",
                       {},
                       nLine};
    if (sLine.empty())
        return Finding{nLine, RULE_EMPTY_LINE, "empty line: no message number; the line is skipped", {}, nLine};
    if (Parts.nFault == NUMFAULT_EMPTY)
        return Finding{nLine, RULE_NO_NUMBER, "no message number before \"=\"; the line is skipped", {}, nLine};
    const bool bNegative = Parts.nFault == NUMFAULT_TOO_SMALL;
    if (!bNegative && Parts.nFault != NUMFAULT_TOO_LARGE)
        return Finding{
            nLine, RULE_NO_NUMBER, "the line does not begin with a message number; it is skipped", {}, nLine};
    // Leading zeros do not count towards the size; show the number without them.
    size_t nPos = Parts.nDigits;
    while (nPos + 1 < Parts.nDigitsEnd && sNum[nPos] == '0')
        ++nPos;
    const std::string sDigits = (bNegative ? "-" : "") + sNum.substr(nPos, Parts.nDigitsEnd - nPos);
    if (bNegative)
        return Finding{nLine,
                       RULE_NUMBER_RANGE,
                       "message number " + sDigits + " is too small for 32 bits; the line is skipped",
                       {},
                       nLine};
    return Finding{nLine,
                   RULE_NUMBER_RANGE,
                   "message number " + sDigits + " is too large (the largest is 2147483647); the line is skipped",
                   {},
                   nLine};
}

Finding DescribeStop(const LoadProblem& Problem, int nLineCount, const Reading& Read)
{
    const StopCause Cause = DescribeStopCause(Problem, Read);
    Finding Diag{Problem.nLineNum, FindRule(Cause.pszName), Cause.sText, {}, Problem.nLineNum};
    if (Cause.nFirstLine > 0)
        Diag.vNotes.emplace_back(Cause.nFirstLine, "message number " + Dec(Problem.nNum) + " is first defined here");
    const int nAfter = nLineCount - Problem.nLineNum;
    Diag.sText += "; the load stops here, so this line";
    if (nAfter > 0)
        Diag.sText += " and the " + Count(nAfter, "line") + " after it are";
    else
        Diag.sText += " is";
    Diag.sText += " lost";
    return Diag;
}

// Number form and characters after the number, for a line that loads: where the
// loader found the white space, the sign and the digits of its number part.
void CheckNumberPart(const Accepted& Msg, std::vector<Finding>& vDiags)
{
    const std::string& sNum = Msg.sNum;
    const NumberParts& Parts = Msg.Number;
    const int nLine = Msg.nLineNum;
    const bool bSpace = Parts.nSign > 0;
    const bool bSign = Parts.nDigits > Parts.nSign;
    const bool bZeros = Parts.nDigitsEnd - Parts.nDigits > 1 && sNum[Parts.nDigits] == '0';
    const std::string sMsg = "message number " + Dec(Msg.nNum);
    if (bSpace || bSign || bZeros) {
        std::vector<std::string> vHow;
        if (bSpace)
            vHow.push_back("after white space");
        if (bSign)
            vHow.push_back("with a sign");
        if (bZeros)
            vHow.push_back("with leading zeros");
        std::string sHow = vHow[0];
        for (size_t i = 1; i < vHow.size(); ++i)
            sHow += (i + 1 == vHow.size() ? " and " : ", ") + vHow[i];
        vDiags.push_back(Finding{nLine,
                                 RULE_NUMBER_FORM,
                                 sMsg + " is written " + QuoteBytes(sNum.substr(0, Parts.nDigitsEnd)) + ", " + sHow +
                                     "; write it as " + Dec(Msg.nNum),
                                 {},
                                 nLine});
    }
    if (Parts.nDigitsEnd < sNum.size()) {
        const std::string sRest = QuoteBytes(sNum.substr(Parts.nDigitsEnd));
        if (!Msg.bSeparator)
            vDiags.push_back(Finding{nLine,
                                     RULE_NUMBER_SUFFIX,
                                     "the characters " + sRest + " after " + sMsg +
                                         " are ignored, and the line has no \"=\", so the message is empty",
                                     {},
                                     nLine});
        else
            vDiags.push_back(Finding{nLine,
                                     RULE_NUMBER_SUFFIX,
                                     "the characters " + sRest + " between " + sMsg + " and \"=\" are ignored",
                                     {},
                                     nLine});
    }
}

// Carriage returns that end no line: every one inside a line as the loader cuts it.
void CheckCarriageReturns(const std::string& sBytes, const std::vector<LineSpan>& vLines, std::vector<Finding>& vDiags)
{
    if (sBytes.find('\n') == std::string::npos && sBytes.find('\r') != std::string::npos) {
        vDiags.push_back(Finding{1,
                                 RULE_LONE_CR,
                                 "the file ends its lines with carriage returns alone, which no build takes for "
                                 "line ends: the whole file is one line",
                                 {},
                                 1});
        return;
    }
    for (size_t i = 0; i < vLines.size(); ++i) {
        const LineSpan& Span = vLines[i];
        const long long nCrs = std::count(sBytes.begin() + static_cast<std::ptrdiff_t>(Span.nBegin),
                                          sBytes.begin() + static_cast<std::ptrdiff_t>(Span.nEnd), '\r');
        if (nCrs == 0)
            continue;
        const int nLine = static_cast<int>(i + 1);
        vDiags.push_back(Finding{nLine,
                                 RULE_LONE_CR,
                                 nCrs == 1 ? std::string("a carriage return not followed by a line feed ends no "
                                                         "line; it stays in this one")
                                           : Dec(nCrs) + " carriage returns not followed by a line feed end no "
                                                         "line; they stay in this one",
                                 {},
                                 nLine});
    }
}

// The first byte 0x1A, and what the two readings make of it.
void CheckCtrlZ(const std::string& sBytes, const Reading& Windows, const Reading& Posix, std::vector<Finding>& vDiags)
{
    const int nLine = CtrlZLine(sBytes);
    if (nLine > 0)
        vDiags.push_back(Finding{nLine, RULE_CTRL_Z, DescribeCtrlZ(Disagreements(Windows, Posix)), {}, nLine});
}

FileResult AnalyseFile(const InputFile& File, const CommandLine& Line, const CheckOptions& Options)
{
    FileResult Result;
    Result.sName = File.sName;
    Result.bRead = true;
    const std::string& sBytes = File.sBytes;
    const bool bCtrlZ = sBytes.find('\x1A') != std::string::npos;
    const Reading Windows = ReadMessages(sBytes, MSGCTRLZ_ENDS);
    const Reading Posix = bCtrlZ ? ReadMessages(sBytes, MSGCTRLZ_BYTE) : Windows;
    Result.nLines = Posix.nLineCount;
    Result.nMsgWindows = Windows.vAccepted.size();
    Result.nMsgPosix = Posix.vAccepted.size();

    std::vector<Finding> vDiags;
    const WideEncoding Wide = DetectWide(sBytes);
    if (sBytes.empty()) {
        vDiags.push_back(Finding{0, RULE_EMPTY_FILE, "the file is empty; no message loads from it", {}, ORDER_LAST});
    } else if (Wide.nKind != WIDE_NONE) {
        // Every line is then a consequence; the one error says what is wrong.
        const bool b32 = Wide.nKind == WIDE_UTF32LE || Wide.nKind == WIDE_UTF32BE;
        vDiags.push_back(Finding{0,
                                 b32 ? RULE_UTF32 : RULE_UTF16,
                                 "the file is in " + DescribeWide(Wide) +
                                     ", but the library reads message files as 8-bit text, so nothing loads as "
                                     "meant; save it as UTF-8, or convert it with ornmsg fix",
                                 {},
                                 ORDER_FIRST});
    } else {
        const std::vector<LineSpan> vLines = SplitLines(sBytes);
        // Lines before the first 0x1A read the same in both; from there on, the POSIX
        // reading has every line that a build reads.
        for (const LoadProblem& Problem : Posix.vProblems)
            vDiags.push_back(Problem.nKind == MSGPROB_MALFORMED ? DescribeMalformed(Problem)
                                                                : DescribeStop(Problem, Posix.nLineCount, Posix));
        for (const Accepted& Msg : Posix.vAccepted) {
            CheckNumberPart(Msg, vDiags);
            const size_t nNul = Msg.sStored.find('\0');
            if (nNul != std::string::npos)
                vDiags.push_back(Finding{Msg.nLineNum,
                                         RULE_NUL,
                                         "message " + Dec(Msg.nNum) +
                                             " holds a zero byte; the library hands out its text only up to it: " +
                                             QuoteBytes(Msg.sStored.substr(0, nNul)),
                                         {},
                                         Msg.nLineNum});
            // OrnGetMsg decides on the text up to its first zero byte.
            if (Options.bUtf8 && !IsValidUtf8(Msg.sStored.c_str()))
                vDiags.push_back(
                    Finding{Msg.nLineNum,
                            RULE_NOT_UTF8,
                            "message " + Dec(Msg.nNum) + " is not valid UTF-8 and will be read in the ANSI code page",
                            {},
                            Msg.nLineNum});
        }
        CheckCarriageReturns(sBytes, vLines, vDiags);
        CheckCtrlZ(sBytes, Windows, Posix, vDiags);
        if (Windows.vAccepted.empty() || Posix.vAccepted.empty()) {
            const bool bBoth = Windows.vAccepted.empty() && Posix.vAccepted.empty();
            vDiags.push_back(Finding{0,
                                     RULE_NOTHING_LOADS,
                                     std::string(bBoth ? "no message loads from this file"
                                                       : "the Windows build loads no message from this file") +
                                         ", though it is not empty",
                                     {},
                                     ORDER_LAST});
        }
    }

    std::stable_sort(vDiags.begin(), vDiags.end(),
                     [](const Finding& A, const Finding& B) { return A.nOrder < B.nOrder; });
    for (const Finding& Found : vDiags) {
        const DiagRule& Rule = s_aRules[Found.nRule];
        const bool bError = Rule.nSeverity == SEV_ERROR;
        if (!bError && Options.setNoWarn.count(Found.nRule))
            continue;
        Diagnostic Diag;
        Diag.sFile = File.sName;
        Diag.nLine = Found.nLineNum;
        Diag.nSeverity = Rule.nSeverity;
        Diag.sName = Rule.pszName;
        Diag.sText = Found.sText;
        for (const auto& NoteAt : Found.vNotes)
            Diag.vNotes.push_back(Note{File.sName, NoteAt.first, NoteAt.second});
        Diag.bWerror = !bError && (Line.bWerror || Options.setWerror.count(Found.nRule) > 0);
        Result.Diags.Add(std::move(Diag));
    }
    return Result;
}

std::string TextReport(const FileResult& Result, bool bQuiet)
{
    std::string sOut;
    for (const Diagnostic& Diag : Result.Diags.vDiags)
        sOut += DiagnosticText(Diag);
    if (!bQuiet) {
        std::string sLoaded = Count(static_cast<long long>(Result.nMsgPosix), "message") + " loaded";
        if (Result.nMsgWindows != Result.nMsgPosix)
            sLoaded += " on POSIX, " + Dec(static_cast<long long>(Result.nMsgWindows)) + " on Windows";
        sOut += Result.sName + ": " + Count(Result.nLines, "line") + ", " + sLoaded + ", " +
                Count(Result.Diags.nErrors, "error") + ", " + Count(Result.Diags.nWarnings, "warning") + "\n";
    }
    return sOut;
}

std::string JsonReport(const std::vector<FileResult>& vResults)
{
    OrderedJson Doc = JsonReportDocument();
    Doc["files"] = OrderedJson::array();
    for (const FileResult& R : vResults) {
        OrderedJson Item;
        Item["file"] = JsonFileName(R.sName);
        Item["readable"] = R.bRead;
        if (!R.bRead) {
            Item["reason"] = R.sReason;
        } else {
            Item["lines"] = R.nLines;
            Item["messages"] = {{"windows", R.nMsgWindows}, {"posix", R.nMsgPosix}};
            AddDiagnosticsJson(R.Diags, Item);
        }
        Doc["files"].push_back(Item);
    }
    return JsonText(Doc);
}

std::string SarifReport(const std::vector<FileResult>& vResults)
{
    const std::vector<DiagRule> vRules(s_aRules, s_aRules + RULE_COUNT);
    std::vector<Diagnostic> vDiags;
    std::vector<UnreadFile> vUnread;
    for (const FileResult& R : vResults) {
        if (!R.bRead)
            vUnread.push_back(UnreadFile{R.sName, R.sReason});
        vDiags.insert(vDiags.end(), R.Diags.vDiags.begin(), R.Diags.vDiags.end());
    }
    return SarifLog(vRules, "what-check-reports", vDiags, vUnread);
}

// --werror=NAME[,NAME] and --no-warn=NAME[,NAME]: refused after a usage error.
OptionResult AddNames(const std::string& sList, bool bNoWarn, std::set<int>& setRules)
{
    size_t nStart = 0;
    for (;;) {
        const size_t nComma = sList.find(',', nStart);
        const std::string sName =
            sList.substr(nStart, nComma == std::string::npos ? std::string::npos : nComma - nStart);
        const int nRule = FindRule(sName);
        if (nRule < 0) {
            UsageError("unknown diagnostic name '" + sName + "' (ornmsg --help lists them)");
            return OPTION_REFUSED;
        }
        if (bNoWarn && s_aRules[nRule].nSeverity == SEV_ERROR) {
            UsageError("'" + sName + "' is an error, which --no-warn cannot turn off");
            return OPTION_REFUSED;
        }
        setRules.insert(nRule);
        if (nComma == std::string::npos)
            return OPTION_TAKEN;
        nStart = nComma + 1;
    }
}

// --utf8, --werror=NAME and --no-warn=NAME, the options of check's own.
OptionResult TakeCheckOption(const std::string& sArg, CheckOptions& Options)
{
    if (sArg == "--utf8") {
        Options.bUtf8 = true;
        return OPTION_TAKEN;
    }
    if (sArg.compare(0, 9, "--werror=") == 0)
        return AddNames(sArg.substr(9), false, Options.setWerror);
    if (sArg.compare(0, 10, "--no-warn=") == 0)
        return AddNames(sArg.substr(10), true, Options.setNoWarn);
    return OPTION_UNKNOWN;
}

int RunCheck(const std::vector<Argument>& vArgs)
{
    CheckOptions Options;
    const auto TakeOwn = [&Options](const std::string& sArg) { return TakeCheckOption(sArg, Options); };
    CommandLine Line;
    if (!ReadCommandLine(vArgs, "check", OPT_WERROR | OPT_QUIET | OPT_FORMAT, TakeOwn, Line))
        return EXIT_TROUBLE;
    const std::vector<Argument>& vFiles = Line.vOperands;
    if (vFiles.empty())
        return UsageError("check needs at least one FILE");

    std::vector<FileResult> vResults;
    bool bUnreadable = false;
    bool bFailed = false;
    for (const Argument& Arg : vFiles) {
        InputFile File;
        std::string sReason;
        if (!ReadInput(Arg, File, sReason)) {
            CannotRead(File.sName, sReason);
            FileResult Result;
            Result.sName = File.sName;
            Result.sReason = sReason;
            vResults.push_back(Result);
            bUnreadable = true;
            continue;
        }
        vResults.push_back(AnalyseFile(File, Line, Options));
        bFailed = bFailed || vResults.back().Diags.Fails();
        // Text goes out file by file, as each is done.
        if (Line.nFormat == FORMAT_TEXT)
            PrintErr(TextReport(vResults.back(), Line.bQuiet));
    }
    if (Line.nFormat == FORMAT_JSON)
        PrintOut(JsonReport(vResults));
    else if (Line.nFormat == FORMAT_SARIF)
        PrintOut(SarifReport(vResults));
    return bUnreadable ? EXIT_TROUBLE : bFailed ? EXIT_FOUND : EXIT_CLEAN;
}

std::string CheckDiagnostics()
{
    return "Diagnostics of check (NAME, kind, meaning):\n" +
           RuleTable(std::vector<DiagRule>(s_aRules, s_aRules + RULE_COUNT));
}

}  // namespace

const CommandInfo& CheckCommand()
{
    static const CommandInfo s_Command = {"check", RunCheck, s_szUsage, s_szHelp, CheckDiagnostics};
    return s_Command;
}
