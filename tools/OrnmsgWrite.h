// Writing a message file back, for fix and po import, and the diagnostics that go
// with it: what was read how, and what could not be carried over.
#ifndef ORNMSG_WRITE_H
#define ORNMSG_WRITE_H

#include "OrnmsgDiagnostic.h"
#include "OrnmsgReading.h"

#include <string>
#include <vector>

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
// The reason in words, for a diagnostic, and the diagnostic's rule.
const char* DescribeHoldProblem(HoldProblem nProblem);
RuleId HoldProblemRule(HoldProblem nProblem);

// Tells how the chosen reading of the file sName came about: a decoded encoding, a
// dropped byte order mark, a 0x1A on which the builds disagree, a load that stopped
// early. True when the reading leaves out something that some build loads from the
// file: the builds disagreed and no reading was asked for, or the load stopped at a
// number out of order.
bool ReportReading(const std::string& sName, const ChosenReading& Chosen, ReadingChoice nChoice, const char* pszCommand,
                   DiagnosticCollector& Diags);

struct OutMessage {
    int nNum;
    int nLineNum;       // the line of the original, for diagnostics
    std::string sText;  // UTF-8, as a host is to receive it
};

// The line of a message file that holds Msg, with its LF or CR LF line end, in
// sLine. False when no such file can hold its text, which is then reported as being
// in the file sName and left out; a carriage return kept inside a text is reported
// too.
bool MessageLine(const std::string& sName, const OutMessage& Msg, bool bCrlf, DiagnosticCollector& Diags,
                 std::string& sLine);

// The bytes of a message file that holds vMessages, in their order, by MessageLine;
// nLeftOut counts the messages it leaves out.
std::string WriteMessages(const std::string& sName, const std::vector<OutMessage>& vMessages, bool bCrlf,
                          DiagnosticCollector& Diags, int& nLeftOut);

#endif  // ORNMSG_WRITE_H
