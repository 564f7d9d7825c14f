#include "OrnmsgWrite.h"

#include "OrnmsgText.h"

HoldProblem EncodeText(const std::string& sUtf8, std::string& sOut)
{
    sOut.clear();
    if (!sUtf8.empty() && sUtf8.back() == '\r')
        return HOLD_ENDS_WITH_CR;
    if (sUtf8.find('\x1A') != std::string::npos)
        return HOLD_CTRL_Z;
    // The loader removes every "???" and keeps n mod 3 of a run of n question marks;
    // nothing written in the file comes out as three in a row.
    if (sUtf8.find("???") != std::string::npos)
        return HOLD_QUESTION_MARKS;
    // The loader replaces "<br/>" first and removes "???" second, so "<br???/>" is how
    // a file holds "<br/>" itself. No "<br/>" can form across the pieces written here:
    // the tag has no part that is also its beginning.
    static const std::string sBreak("<br/>");
    for (size_t nPos = 0; nPos < sUtf8.size();) {
        if (sUtf8.compare(nPos, sBreak.size(), sBreak) == 0) {
            sOut += "<br??"
                    "?/>";  // split: no trigraph warning
            nPos += sBreak.size();
        } else if (sUtf8[nPos] == '\n') {
            sOut += sBreak;
            ++nPos;
        } else {
            sOut += sUtf8[nPos++];
        }
    }
    return HOLD_OK;
}

const char* DescribeHoldProblem(HoldProblem nProblem)
{
    switch (nProblem) {
    case HOLD_ENDS_WITH_CR:
        return "ends with a carriage return, which no file with LF or CR LF line ends can hold "
               "(it would be read as part of the line end)";
    case HOLD_CTRL_Z: return "holds a byte 0x1A, which would end the file for the Windows build";
    case HOLD_QUESTION_MARKS:
        return "holds three question marks in a row, which the loader removes wherever a file holds them";
    case HOLD_OK: break;
    }
    return "";
}

RuleId HoldProblemRule(HoldProblem nProblem)
{
    switch (nProblem) {
    case HOLD_ENDS_WITH_CR: return RULE_CR_AT_END;
    case HOLD_CTRL_Z: return RULE_CTRL_Z;
    case HOLD_QUESTION_MARKS:
    case HOLD_OK: break;
    }
    return RULE_QUESTION_MARKS;
}

bool ReportReading(const std::string& sName, const ChosenReading& Chosen, ReadingChoice nChoice, const char* pszCommand,
                   DiagnosticCollector& Diags)
{
    bool bLost = false;
    const std::string sCommand = pszCommand;
    if (Chosen.Wide.nKind != WIDE_NONE)
        Diags.Add(sName, 0, SEV_NOTE, "read as " + DescribeWide(Chosen.Wide));
    if (Chosen.nReplaced > 0)
        Diags.Add(sName, 0, RULE_BAD_UNIT,
                  Count(Chosen.nReplaced, "unit") + " of the file " + (Chosen.nReplaced == 1 ? "is" : "are") +
                      " no character (an unpaired surrogate, or a last unit cut short); each becomes U+FFFD");
    if (Chosen.bUtf8Bom)
        Diags.Add(sName, 1, SEV_NOTE, "the UTF-8 byte order mark is dropped, so that line 1 is read as the line it is");
    if (Chosen.nCtrlZLine > 0) {
        const std::string sWhat = DescribeCtrlZ(Chosen.vDisputed);
        const std::string sTaken = Chosen.bPosix ? "the POSIX builds' reading" : "the Windows build's reading";
        if (Chosen.vDisputed.empty()) {
            Diags.Add(sName, Chosen.nCtrlZLine, SEV_NOTE, sWhat + ", and the byte goes");
        } else if (nChoice == CHOICE_DEFAULT) {
            Diags.Add(sName, Chosen.nCtrlZLine, RULE_CTRL_Z,
                      sWhat + "; " + sCommand + " takes " + sTaken +
                          " (--reading=posix takes the other, --reading=windows settles for this one)");
            bLost = true;
        } else {
            Diags.Add(sName, Chosen.nCtrlZLine, SEV_NOTE, sWhat + "; " + sCommand + " takes " + sTaken + ", as asked");
        }
    }
    if (Chosen.Read.nResult == orncatalog::MSGLOAD_STOPPED) {
        const LoadStop& Stop = Chosen.Read.Stop;
        const int nAfter = Chosen.Read.nLineCount - Stop.nLineNum;
        const StopCause Cause = DescribeStopCause(Chosen.Read);
        std::string sText = Cause.sText + "; the load stops here, so " + sCommand + " leaves out this line";
        if (nAfter > 0)
            sText += " and the " + Count(nAfter, "line") + " after it";
        Diags.Add(sName, Stop.nLineNum, Cause.nRule, sText);
        bLost = true;
    }
    return bLost;
}

bool MessageLine(const std::string& sName, const OutMessage& Msg, bool bCrlf, DiagnosticCollector& Diags,
                 std::string& sLine)
{
    std::string sText;
    const HoldProblem nProblem = EncodeText(Msg.sText, sText);
    if (nProblem != HOLD_OK) {
        Diags.Add(sName, Msg.nLineNum, HoldProblemRule(nProblem),
                  "message " + Dec(Msg.nNum) + " " + DescribeHoldProblem(nProblem) + "; it is left out");
        return false;
    }
    if (Msg.sText.find('\r') != std::string::npos)
        Diags.Add(sName, Msg.nLineNum, RULE_LONE_CR,
                  "message " + Dec(Msg.nNum) + " keeps a carriage return inside its text, where it ends no line");
    sLine = Dec(Msg.nNum) + "=" + sText + (bCrlf ? "\r\n" : "\n");
    return true;
}

std::string WriteMessages(const std::string& sName, const std::vector<OutMessage>& vMessages, bool bCrlf,
                          DiagnosticCollector& Diags, int& nLeftOut)
{
    nLeftOut = 0;
    std::string sOut;
    std::string sLine;
    for (const OutMessage& Msg : vMessages) {
        if (MessageLine(sName, Msg, bCrlf, Diags, sLine))
            sOut += sLine;
        else
            ++nLeftOut;
    }
    return sOut;
}
