// What check finds in a file, in three steps: collect, order, apply.
#include "OrnmsgAnalysis.h"

#include "OrnmsgReading.h"
#include "OrnmsgText.h"
#include "OrnStringConverter.h"

#include <algorithm>
#include <climits>

using orncatalog::MsgAccepted;
using orncatalog::MSGCTRLZ_BYTE;
using orncatalog::MSGCTRLZ_ENDS;
using orncatalog::MSGEOL_END;
using orncatalog::MsgLine;
using orncatalog::MSGLOAD_STOPPED;
using orncatalog::MSGPROB_MALFORMED;
using orncatalog::MsgProblem;

namespace {

// Where a finding goes among those of its line: what the loader told of the line,
// what its message holds, what its bytes hold, the 0x1A.
enum FindingGroup { GROUP_LOADER, GROUP_MESSAGE, GROUP_BYTES, GROUP_CTRL_Z };

// A problem found, before it becomes a diagnostic of the file.
struct Finding {
    int nLineNum;                                     // 1-based, 0 for the file as a whole
    RuleId nRule;                                     // what it is
    std::string sText;                                // what is wrong, in words, without the name
    std::vector<std::pair<int, std::string>> vNotes;  // lines that explain it, and what is there
    int nOrder;  // where it goes: the line, before or after all lines for the file as a whole
    FindingGroup nGroup;
};

const int ORDER_FIRST = -1;
const int ORDER_LAST = INT_MAX;

// A finding about one line, in its place.
Finding AtLine(int nLine, RuleId nRule, const std::string& sText, FindingGroup nGroup)
{
    return Finding{nLine, nRule, sText, {}, nLine, nGroup};
}

// A finding about the file as a whole, first or last.
Finding AboutFile(RuleId nRule, const std::string& sText, int nOrder)
{
    return Finding{0, nRule, sText, {}, nOrder, GROUP_LOADER};
}

// Why the loader found no number in a line, in the words of the loader's reason.
Finding DescribeMalformed(const MsgProblem& Problem)
{
    const std::string& sLine = *Problem.pLine;
    const std::string& sNum = *Problem.pNum;
    const NumberParts& Parts = Problem.Number;
    const int nLine = LineOf(Problem.nLineNum);
    if (nLine == 1 && HasUtf8Bom(sLine))
        return AtLine(nLine, RULE_BOM,
                      "the file begins with a UTF-8 byte order mark, which the loader reads as part of line 1; "
                      "the line has no message number and is skipped",
                      GROUP_LOADER);
    if (sLine.empty())
        return AtLine(nLine, RULE_EMPTY_LINE, "empty line: no message number; the line is skipped", GROUP_LOADER);
    if (Parts.nFault == NUMFAULT_EMPTY)
        return AtLine(nLine, RULE_NO_NUMBER, "no message number before \"=\"; the line is skipped", GROUP_LOADER);
    const bool bNegative = Parts.nFault == NUMFAULT_TOO_SMALL;
    if (!bNegative && Parts.nFault != NUMFAULT_TOO_LARGE)
        return AtLine(nLine, RULE_NO_NUMBER, "the line does not begin with a message number; it is skipped",
                      GROUP_LOADER);
    // Leading zeros do not count towards the size; show the number without them.
    size_t nPos = Parts.nDigits;
    while (nPos + 1 < Parts.nDigitsEnd && sNum[nPos] == '0')
        ++nPos;
    const std::string sDigits = (bNegative ? "-" : "") + sNum.substr(nPos, Parts.nDigitsEnd - nPos);
    if (bNegative)
        return AtLine(nLine, RULE_NUMBER_RANGE,
                      "message number " + sDigits + " is too small for 32 bits; the line is skipped", GROUP_LOADER);
    return AtLine(nLine, RULE_NUMBER_RANGE,
                  "message number " + sDigits + " is too large (the largest is 2147483647); the line is skipped",
                  GROUP_LOADER);
}

Finding DescribeStop(const Reading& Read)
{
    const LoadStop& Stop = Read.Stop;
    const StopCause Cause = DescribeStopCause(Read);
    Finding Found = AtLine(Stop.nLineNum, Cause.nRule, Cause.sText, GROUP_LOADER);
    if (Cause.nFirstLine > 0)
        Found.vNotes.emplace_back(Cause.nFirstLine, "message number " + Dec(Stop.nNum) + " is first defined here");
    const int nAfter = Read.nLineCount - Stop.nLineNum;
    Found.sText += "; the load stops here, so this line";
    if (nAfter > 0)
        Found.sText += " and the " + Count(nAfter, "line") + " after it are";
    else
        Found.sText += " is";
    Found.sText += " lost";
    return Found;
}

// Number form and characters after the number, for a line that loads: where the
// loader found the white space, the sign and the digits of its number part.
void CheckNumberPart(const MsgAccepted& Msg, std::vector<Finding>& vFound)
{
    const std::string& sNum = *Msg.pNum;
    const NumberParts& Parts = Msg.Number;
    const int nLine = LineOf(Msg.nLineNum);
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
        vFound.push_back(AtLine(nLine, RULE_NUMBER_FORM,
                                sMsg + " is written " + QuoteBytes(sNum.substr(0, Parts.nDigitsEnd)) + ", " + sHow +
                                    "; write it as " + Dec(Msg.nNum),
                                GROUP_MESSAGE));
    }
    if (Parts.nDigitsEnd < sNum.size()) {
        const std::string sRest = QuoteBytes(sNum.substr(Parts.nDigitsEnd));
        if (!Msg.bSeparator)
            vFound.push_back(AtLine(nLine, RULE_NUMBER_SUFFIX,
                                    "the characters " + sRest + " after " + sMsg +
                                        " are ignored, and the line has no \"=\", so the message is empty",
                                    GROUP_MESSAGE));
        else
            vFound.push_back(AtLine(nLine, RULE_NUMBER_SUFFIX,
                                    "the characters " + sRest + " between " + sMsg + " and \"=\" are ignored",
                                    GROUP_MESSAGE));
    }
}

// What check hears of the POSIX reading, which reads every line that a build reads
// (the Windows reading is the same up to the first 0x1A), and finds there.
class LineFindings : public ReadingHooks {
public:
    LineFindings(const CheckOptions& Options, std::vector<Finding>& vFound)
        : m_Options(Options),
          m_vFound(vFound)
    {}

    // Carriage returns that end no line: every one inside a line as the loader cuts it.
    void OnLine(const MsgLine& Line) override
    {
        const long long nCrs = std::count(Line.sBytes.begin(), Line.sBytes.end(), '\r');
        if (nCrs == 0)
            return;
        const int nLine = LineOf(Line.nLineNum);
        // A first line that the end of the file ends is all the file: no line feed.
        if (nLine == 1 && Line.nEnd == MSGEOL_END)
            m_vFound.push_back(AtLine(1, RULE_LONE_CR,
                                      "the file ends its lines with carriage returns alone, which no build takes for "
                                      "line ends: the whole file is one line",
                                      GROUP_BYTES));
        else
            m_vFound.push_back(AtLine(nLine, RULE_LONE_CR,
                                      nCrs == 1 ? std::string("a carriage return not followed by a line feed ends no "
                                                              "line; it stays in this one")
                                                : Dec(nCrs) + " carriage returns not followed by a line feed end no "
                                                              "line; they stay in this one",
                                      GROUP_BYTES));
    }

    // A line without a number; the number that stops the load is told once the
    // whole file is read.
    void OnProblem(const MsgProblem& Problem) override
    {
        if (Problem.nKind == MSGPROB_MALFORMED)
            m_vFound.push_back(DescribeMalformed(Problem));
    }

    void OnAccepted(const MsgAccepted& Msg) override
    {
        CheckNumberPart(Msg, m_vFound);
        const std::string& sStored = *Msg.pMsg;
        const int nLine = LineOf(Msg.nLineNum);
        const size_t nNul = sStored.find('\0');
        if (nNul != std::string::npos)
            m_vFound.push_back(AtLine(nLine, RULE_NUL,
                                      "message " + Dec(Msg.nNum) +
                                          " holds a zero byte; the library hands out its text only up to it: " +
                                          QuoteBytes(sStored.substr(0, nNul)),
                                      GROUP_MESSAGE));
        // OrnGetMsg decides on the text up to its first zero byte.
        if (m_Options.bUtf8 && !IsValidUtf8(sStored.c_str()))
            m_vFound.push_back(AtLine(nLine, RULE_NOT_UTF8,
                                      "message " + Dec(Msg.nNum) +
                                          " is not valid UTF-8 and will be read in the ANSI code page: " +
                                          QuoteBytes(HandedOutUtf8(sStored, m_Options.nCodePage)) + " in code page " +
                                          Dec(m_Options.nCodePage),
                                      GROUP_MESSAGE));
    }

private:
    const CheckOptions& m_Options;
    std::vector<Finding>& m_vFound;
};

// Collects what is wrong with a file: what the POSIX reading hears line by line,
// then what holds for the file as a whole and what the two readings tell apart.
std::vector<Finding> CollectFindings(const InputFile& File, const CheckOptions& Options, FileResult& Result)
{
    std::vector<Finding> vFound;
    const std::string& sBytes = File.sBytes;
    const WideEncoding Wide = DetectWide(sBytes);
    // In a 16- or 32-bit file every line is a consequence; the one error says what is wrong.
    const bool bLines = !sBytes.empty() && Wide.nKind == WIDE_NONE;
    LineFindings Hooks(Options, vFound);
    const Reading Posix = ReadMessages(sBytes, MSGCTRLZ_BYTE, Options.nCodePage, bLines ? &Hooks : nullptr);
    // Lines before the first 0x1A read the same in both.
    const Reading Windows = Posix.nCtrlZLine > 0 ? ReadMessages(sBytes, MSGCTRLZ_ENDS, Options.nCodePage) : Reading();
    const Reading& WindowsRead = Posix.nCtrlZLine > 0 ? Windows : Posix;
    Result.nLines = Posix.nLineCount;
    Result.nMsgWindows = WindowsRead.vMessages.size();
    Result.nMsgPosix = Posix.vMessages.size();

    if (sBytes.empty()) {
        vFound.push_back(AboutFile(RULE_EMPTY_FILE, "the file is empty; no message loads from it", ORDER_LAST));
    } else if (Wide.nKind != WIDE_NONE) {
        const bool b32 = Wide.nKind == WIDE_UTF32LE || Wide.nKind == WIDE_UTF32BE;
        vFound.push_back(AboutFile(b32 ? RULE_UTF32 : RULE_UTF16,
                                   "the file is in " + DescribeWide(Wide) +
                                       ", but the library reads message files as 8-bit text, so nothing loads as "
                                       "meant; save it as UTF-8, or convert it with ornmsg fix",
                                   ORDER_FIRST));
    } else {
        if (Posix.nResult == MSGLOAD_STOPPED)
            vFound.push_back(DescribeStop(Posix));
        if (Posix.nCtrlZLine > 0)
            vFound.push_back(
                AtLine(Posix.nCtrlZLine, RULE_CTRL_Z, DescribeCtrlZ(Disagreements(WindowsRead, Posix)), GROUP_CTRL_Z));
        if (WindowsRead.vMessages.empty() || Posix.vMessages.empty()) {
            const bool bBoth = WindowsRead.vMessages.empty() && Posix.vMessages.empty();
            vFound.push_back(AboutFile(RULE_NOTHING_LOADS,
                                       std::string(bBoth ? "no message loads from this file"
                                                         : "the Windows build loads no message from this file") +
                                           ", though it is not empty",
                                       ORDER_LAST));
        }
    }
    return vFound;
}

// Puts the findings in the order of the file: by line, the file as a whole first or
// last, and within a line by what found them.
void OrderFindings(std::vector<Finding>& vFound)
{
    std::stable_sort(vFound.begin(), vFound.end(), [](const Finding& A, const Finding& B) {
        return A.nOrder != B.nOrder ? A.nOrder < B.nOrder : A.nGroup < B.nGroup;
    });
}

// Makes each finding of a rule that nCommand reports a diagnostic of the file,
// through the collector that applies --werror and --no-warn.
void ApplyFindings(const std::string& sName, const std::vector<Finding>& vFound, RuleCommand nCommand,
                   DiagnosticCollector& Diags)
{
    for (const Finding& Found : vFound) {
        if (!(Rule(Found.nRule).nCommands & nCommand))
            continue;
        Diagnostic Diag = Diagnose(sName, Found.nLineNum, Found.nRule, Found.sText);
        for (const auto& NoteAt : Found.vNotes)
            Diag.vNotes.push_back(Note{sName, NoteAt.first, NoteAt.second});
        Diags.Add(std::move(Diag));
    }
}

}  // namespace

FileResult AnalyseFile(const InputFile& File, const CommandLine& Line, const CheckOptions& Options,
                       RuleCommand nCommand)
{
    FileResult Result;
    Result.sName = File.sName;
    Result.bRead = true;
    Result.Diags = DiagnosticCollector(Line.Diag);
    std::vector<Finding> vFound = CollectFindings(File, Options, Result);
    OrderFindings(vFound);
    ApplyFindings(File.sName, vFound, nCommand, Result.Diags);
    return Result;
}
