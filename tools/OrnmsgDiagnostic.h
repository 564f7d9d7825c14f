// The diagnostics of ornmsg, one type for every command, and their three forms: text
// in the form compilers use (FILE:LINE: warning: TEXT [NAME]), which editors and CI
// systems read, JSON, and SARIF 2.1.0 for code-scanning services.
#ifndef ORNMSG_DIAGNOSTIC_H
#define ORNMSG_DIAGNOSTIC_H

#include "OrnmsgJson.h"

#include <string>
#include <vector>

enum Severity { SEV_NOTE, SEV_WARNING, SEV_ERROR };

// A kind of diagnostic that a command reports: its stable name, shown in brackets
// and understood by --werror=NAME and --no-warn=NAME, and what it means.
struct DiagRule {
    const char* pszName;     // stable name
    Severity nSeverity;      // warning or error
    const char* pszSummary;  // one sentence, for --help's table and the SARIF rules
};

// A line that explains a diagnostic.
struct Note {
    std::string sFile;  // the file it points into
    int nLine;          // 1-based, 0 for the file as a whole
    std::string sText;  // what is there
};

struct Diagnostic {
    std::string sFile;                 // the file, by the name the user gave
    int nLine = 0;                     // 1-based, 0 for the file as a whole
    int nColumn = 0;                   // 1-based, 0 for none
    Severity nSeverity = SEV_WARNING;  // as the command reports it
    bool bWerror = false;              // a warning that --werror counts as an error
    std::string sName;                 // stable name, empty for none
    std::string sText;                 // what is wrong, in words, without the name
    std::vector<Note> vNotes;          // lines that explain it
};

// The severity a diagnostic is shown and counted with: a warning that --werror
// counts is an error.
Severity ShownSeverity(const Diagnostic& Diag);

// FILE:LINE: error: TEXT [NAME] (a warning that --werror counts: error: TEXT
// [-Werror=NAME]), then one FILE:LINE: note: TEXT line per note.
std::string DiagnosticText(const Diagnostic& Diag);

// The diagnostic as one JSON object: line (null for the file as a whole), severity,
// name, message and notes (line and message, and the file where it is another).
OrderedJson DiagnosticJson(const Diagnostic& Diag);

// The diagnostics that check or compare found in one file, counted by the severity
// each is shown with.
struct FileDiagnostics {
    std::vector<Diagnostic> vDiags;  // in output order
    int nErrors = 0;                 // shown as errors: errors, and warnings that --werror counts
    int nWarnings = 0;               // the other warnings

    void Add(Diagnostic Diag);
    // The file fails the run.
    bool Fails() const { return nErrors > 0; }
};

// The JSON document of check and compare: its "version" and "format", to which the
// command adds its files.
OrderedJson JsonReportDocument();
// What each file that was read has in that document: "errors", "warnings", "fails"
// and "diagnostics".
void AddDiagnosticsJson(const FileDiagnostics& Diags, OrderedJson& Item);

// The rules for --help: one line per rule with its name and kind, then its summary
// wrapped to 79 columns.
std::string RuleTable(const std::vector<DiagRule>& vRules);

// A file that a command could not read, for SARIF's tool execution notifications.
struct UnreadFile {
    std::string sName;    // as given
    std::string sReason;  // why not
};

// A SARIF 2.1.0 log of one run of ornmsg: the rules it knows, a result per
// diagnostic, and the files it could not read (the run is then not successful).
// Where the build names the project's home page, it is the tool's informationUri,
// and each rule's helpUri is the section pszRulesSection of docs/message-files.md
// below it.
std::string SarifLog(const std::vector<DiagRule>& vRules, const char* pszRulesSection,
                     const std::vector<Diagnostic>& vDiags, const std::vector<UnreadFile>& vUnread);

// Diagnostics of fix and the PO commands, gathered and then written to standard
// error at once, after what goes to standard output.
class DiagnosticList {
public:
    // A diagnostic about sFile; nLine 0 for the whole file; sName empty for none.
    void Add(const std::string& sFile, int nLine, Severity nSeverity, const std::string& sText,
             const std::string& sName = std::string());
    void Add(const Diagnostic& Diag);
    // Warnings count as errors from now on (--werror).
    void SetWerror(bool bWerror) { m_bWerror = bWerror; }
    // Writes what was gathered to standard error and forgets it.
    void Flush();
    // Warnings and errors gathered so far, notes not counted.
    int Problems() const { return m_nProblems; }

private:
    std::vector<Diagnostic> m_vDiags;  // not yet written
    bool m_bWerror = false;            // warnings count as errors
    int m_nProblems = 0;               // warnings and errors added
};

#endif  // ORNMSG_DIAGNOSTIC_H
