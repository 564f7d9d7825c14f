// Writing a message file back, for fix and po import, and the report that goes with
// it: what was read how, and what could not be carried over.
#ifndef ORNMSG_WRITE_H
#define ORNMSG_WRITE_H

#include "Ornmsg.h"

#include <string>
#include <vector>

// Diagnostics of fix and the PO commands, in the form check uses, gathered and then
// written to standard error at once.
class Report {
public:
    explicit Report(const std::string& sName)
        : m_sName(sName)
    {}

    // A diagnostic about the file the report is named for; nLine 0 for the whole
    // file; pszKind "warning", "error" or "note"; pszName null for none.
    void Add(int nLine, const char* pszKind, const std::string& sText, const char* pszName);
    // The same about another file.
    void AddAt(const std::string& sFile, int nLine, const char* pszKind, const std::string& sText, const char* pszName);
    // Writes what was gathered to standard error and forgets it.
    void Flush();
    // Warnings and errors gathered so far, notes not counted.
    int Problems() const { return m_nProblems; }

private:
    std::string m_sName;  // the file diagnostics are about unless told otherwise
    std::string m_sText;  // diagnostics not yet written
    int m_nProblems = 0;  // warnings and errors added
};

// Tells how the chosen reading came about: a decoded encoding, a dropped byte order
// mark, a 0x1A on which the builds disagree, a load that stopped early. True when
// the reading leaves out something that some build loads from the file: the builds
// disagreed and no reading was asked for, or the load stopped at a number out of order.
bool ReportReading(const ChosenReading& Chosen, ReadingChoice nChoice, const char* pszCommand, Report& Rep);

// A message to write.
struct OutMessage {
    int nNum;           // its number
    int nLineNum;       // the line of the original, for diagnostics
    std::string sText;  // UTF-8, as a host is to receive it
};

// The bytes of a message file that holds vMessages, in their order, with LF or CR LF
// line ends. A text that no such file can hold is reported and left out (nLeftOut
// counts them); a carriage return kept inside a text is reported too.
std::string WriteMessages(const std::vector<OutMessage>& vMessages, bool bCrlf, Report& Rep, int& nLeftOut);

#endif  // ORNMSG_WRITE_H
