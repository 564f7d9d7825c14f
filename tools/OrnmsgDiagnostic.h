// The diagnostics of ornmsg, one type for every command, and their three forms: text
// in the form compilers use (FILE:LINE: warning: TEXT [NAME]), which editors and CI
// systems read, JSON, and SARIF 2.1.0 for code-scanning services.
#ifndef ORNMSG_DIAGNOSTIC_H
#define ORNMSG_DIAGNOSTIC_H

#include "OrnmsgJson.h"
#include "OrnmsgRules.h"

#include <set>
#include <string>
#include <vector>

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

// A diagnostic of the rule nRule, with its severity and name.
Diagnostic Diagnose(const std::string& sFile, int nLine, RuleId nRule, const std::string& sText);

// What --werror and --no-warn ask for.
struct DiagOptions {
    bool bWerror = false;             // --werror: every warning counts as an error
    std::set<std::string> setWerror;  // --werror=NAME: the warnings of these names do
    std::set<std::string> setNoWarn;  // --no-warn=NAME: the warnings of these names are not reported
};

// The diagnostics of a command, about one file or a whole run: --no-warn and
// --werror applied once, as each comes in, and counted by the severity each is
// shown with.
class DiagnosticCollector {
public:
    DiagnosticCollector() = default;
    explicit DiagnosticCollector(const DiagOptions& Options)
        : m_Options(Options)
    {}

    // Takes Diag, unless --no-warn turns its warning off.
    void Add(Diagnostic Diag);
    // A diagnostic of the rule nRule about sFile; nLine 0 for the whole file.
    void Add(const std::string& sFile, int nLine, RuleId nRule, const std::string& sText);
    // A note, or a diagnostic of no rule.
    void Add(const std::string& sFile, int nLine, Severity nSeverity, const std::string& sText);

    // In the order they came, since the last Flush.
    const std::vector<Diagnostic>& Diagnostics() const { return m_vDiags; }
    // Shown as errors: errors, and warnings that --werror counts.
    int Errors() const { return m_nErrors; }
    // The other warnings.
    int Warnings() const { return m_nWarnings; }
    // The file, or the run, fails.
    bool Fails() const { return m_nErrors > 0; }
    // Every diagnostic in text form.
    std::string Text() const;
    // Writes the text to standard error and forgets the diagnostics; the counts stay.
    void Flush();

private:
    DiagOptions m_Options;             // what --werror and --no-warn ask for
    std::vector<Diagnostic> m_vDiags;  // not yet written
    int m_nErrors = 0;
    int m_nWarnings = 0;
};

// The JSON document of check and compare: its "version" and "format", to which the
// command adds its files.
OrderedJson JsonReportDocument();
// What each file that was read has in that document: "errors", "warnings", "fails"
// and "diagnostics".
void AddDiagnosticsJson(const DiagnosticCollector& Diags, OrderedJson& Item);

// The rules for --help: per rule its name, then its kind and summary, wrapped to
// 79 columns under each other.
std::string RuleTable(const std::vector<DiagRule>& vRules);

// A file that a command could not read, for SARIF's tool execution notifications.
struct UnreadFile {
    std::string sName;    // as given
    std::string sReason;  // why not
};

// A SARIF 2.1.0 log of one run of ornmsg: the rules it knows, a result per
// diagnostic, and the files it could not read (the run is then not successful).
// Where the build names the project's home page, it is the tool's informationUri,
// and each rule's helpUri is its section of docs/message-files.md below it.
std::string SarifLog(const std::vector<DiagRule>& vRules, const std::vector<Diagnostic>& vDiags,
                     const std::vector<UnreadFile>& vUnread);

#endif  // ORNMSG_DIAGNOSTIC_H
