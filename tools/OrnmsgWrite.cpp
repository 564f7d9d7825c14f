#include "OrnmsgWrite.h"

void Report::Add(int nLine, const char* pszKind, const std::string& sText, const char* pszName)
{
    AddAt(m_sName, nLine, pszKind, sText, pszName);
}

void Report::AddAt(const std::string& sFile, int nLine, const char* pszKind, const std::string& sText,
                   const char* pszName)
{
    m_sText += sFile + (nLine > 0 ? ":" + Dec(nLine) : std::string()) + ": " + pszKind + ": " + sText;
    if (pszName)
        m_sText += std::string(" [") + pszName + "]";
    m_sText += "\n";
    if (std::string(pszKind) != "note")
        ++m_nProblems;
}

void Report::Flush()
{
    PrintErr(m_sText);
    m_sText.clear();
}

bool ReportReading(const ChosenReading& Chosen, ReadingChoice nChoice, const char* pszCommand, Report& Rep)
{
    bool bLost = false;
    const std::string sCommand = pszCommand;
    if (Chosen.Wide.nKind != WIDE_NONE)
        Rep.Add(0, "note", "read as " + DescribeWide(Chosen.Wide), nullptr);
    if (Chosen.nReplaced > 0)
        Rep.Add(0, "warning",
                Count(Chosen.nReplaced, "unit") + " of the file " + (Chosen.nReplaced == 1 ? "is" : "are") +
                    " no character (an unpaired surrogate, or a last unit cut short); each becomes U+FFFD",
                "bad-unit");
    if (Chosen.bUtf8Bom)
        Rep.Add(1, "note", "the UTF-8 byte order mark is dropped, so that line 1 is read as the line it is", nullptr);
    if (Chosen.nCtrlZLine > 0) {
        const std::string sWhere = "a byte 0x1A ends the file here for the Windows build, but the POSIX builds read on";
        const std::string sTaken = Chosen.bPosix ? "the POSIX builds' reading" : "the Windows build's reading";
        if (Chosen.vDisputed.empty()) {
            Rep.Add(Chosen.nCtrlZLine, "note", sWhere + "; both load the same messages, and the byte goes", nullptr);
        } else {
            const std::string sOn = std::string(Chosen.vDisputed.size() == 1 ? "message " : "messages ") +
                                    ListNumbers(Chosen.vDisputed, 10);
            if (nChoice == CHOICE_DEFAULT) {
                Rep.Add(Chosen.nCtrlZLine, "warning",
                        sWhere + ", so they disagree on " + sOn + "; " + sCommand + " takes " + sTaken +
                            " (--reading=posix takes the other, --reading=windows settles for this one)",
                        "ctrl-z");
                bLost = true;
            } else {
                Rep.Add(Chosen.nCtrlZLine, "note",
                        sWhere + ", so they disagree on " + sOn + "; " + sCommand + " takes " + sTaken + ", as asked",
                        nullptr);
            }
        }
    }
    if (Chosen.Read.nResult == MSGLOAD_STOPPED && !Chosen.Read.vProblems.empty()) {
        const LoadProblem& Stop = Chosen.Read.vProblems.back();
        const int nAfter = Chosen.Read.nLineCount - Stop.nLineNum;
        std::string sText = Stop.nPrevNum < 0 ? "message number " + Dec(Stop.nNum) + " is negative"
                                              : "message number " + Dec(Stop.nNum) + " is not above " +
                                                    Dec(Stop.nPrevNum) + " on line " + Dec(Stop.nPrevLineNum);
        sText += "; the load stops here, so " + sCommand + " leaves out this line";
        if (nAfter > 0)
            sText += " and the " + Count(nAfter, "line") + " after it";
        const char* pszName = Stop.nNum < 0 ? "negative" : "out-of-order";
        for (const Accepted& Msg : Chosen.Read.vAccepted)
            if (Msg.nNum == Stop.nNum)
                pszName = "duplicate";
        Rep.Add(Stop.nLineNum, "error", sText, pszName);
        bLost = true;
    }
    return bLost;
}

std::string WriteMessages(const std::vector<OutMessage>& vMessages, bool bCrlf, Report& Rep, int& nLeftOut)
{
    nLeftOut = 0;
    std::string sOut;
    std::string sLine;
    for (const OutMessage& Msg : vMessages) {
        const HoldProblem nProblem = EncodeText(Msg.sText, sLine);
        if (nProblem != HOLD_OK) {
            Rep.Add(Msg.nLineNum, "warning",
                    "message " + Dec(Msg.nNum) + " " + DescribeHoldProblem(nProblem) + "; it is left out",
                    HoldProblemName(nProblem));
            ++nLeftOut;
            continue;
        }
        if (Msg.sText.find('\r') != std::string::npos)
            Rep.Add(Msg.nLineNum, "warning",
                    "message " + Dec(Msg.nNum) + " keeps a carriage return inside its text, where it ends no line",
                    "lone-cr");
        sOut += Dec(Msg.nNum) + "=" + sLine + (bCrlf ? "\r\n" : "\n");
    }
    return sOut;
}
