/*
 * Builds diagnostics from rules, collects and counts them under the --werror and --no-warn
 * settings, and renders them as compiler-style text, JSON or a SARIF log. A diagnostic keeps the
 * severity of its rule, with a flag beside it when --werror counts it as an error; the renderers
 * and the counters go through ShownSeverity, so they agree on what is an error.
 * DiagnosticCollector::Add is where the settings take effect, so a diagnostic that bypasses it is
 * neither filtered nor counted. A line of 0 stands for the file as a whole in all three forms.
 */
#include "OrnmsgDiagnostic.h"

#include "OrnmsgText.h"
#include "OrnFileWrite.h"

#include <cstring>

namespace {

const char* SeverityName(Severity nSeverity)
{
    switch (nSeverity) {
    case SEV_NOTE: return "note";
    case SEV_WARNING: return "warning";
    case SEV_ERROR: return "error";
    }
    // Reached only by a value outside the enumeration, which is then shown as the gravest kind.
    return "error";
}

// A column counts only together with a line: "a.txt" with 12 and 5 gives "a.txt:12:5: ", with 0
// and 5 just "a.txt: ".
std::string Location(const std::string& sFile, int nLine, int nColumn)
{
    std::string sOut = sFile;
    if (nLine > 0) {
        sOut += ":" + Dec(nLine);
        if (nColumn > 0)
            sOut += ":" + Dec(nColumn);
    }
    return sOut + ": ";
}

// The unreserved characters of RFC 3986. The ranges are spelled out, so the answer does not depend
// on the locale, and a byte above 0x7F is not among them.
bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A file name as a URI reference: a relative name stays relative; an absolute one
// becomes a file URI. The system's separators become "/"; everything else but
// unreserved characters is percent-encoded, so that a "\" of a POSIX name, which
// is part of the name, stays apart from a "/".
std::string FileUri(const std::string& sName)
{
    std::string sPath = sName;
    // strchr also finds the terminating zero of the separator list, so a zero byte in the name has
    // to be excluded by a test of its own.
    for (char& c : sPath)
        if (std::strchr(ornfile::ORN_PATH_SEPARATORS, c) && c != '\0')
            c = '/';
    std::string sPrefix;
    // The drive goes into the prefix, because the loop below would encode its colon. Where there
    // are no drives, a name such as "c:x" is an ordinary relative one and becomes "c%3Ax", which
    // cannot be taken for a URI scheme.
    if (ornfile::ORN_PATH_DRIVES && sPath.size() >= 2 && sPath[1] == ':' &&
        ((sPath[0] >= 'A' && sPath[0] <= 'Z') || (sPath[0] >= 'a' && sPath[0] <= 'z'))) {
        sPrefix = "file:///" + sPath.substr(0, 2);
        sPath = sPath.substr(2);
    } else if (!sPath.empty() && sPath[0] == '/') {
        sPrefix = "file://";
    }
    static const char szHex[] = "0123456789ABCDEF";
    std::string sOut = sPrefix;
    for (const char c : sPath) {
        // char may be signed, and a negative value would index outside the table of digits. The
        // byte 0xC3 gives the digits at 12 and 3, "%C3".
        const unsigned char u = static_cast<unsigned char>(c);
        if (IsUnreserved(c) || c == '/') {
            sOut += c;
        } else {
            sOut += '%';
            sOut += szHex[u >> 4];
            sOut += szHex[u & 0xF];
        }
    }
    return sOut;
}

OrderedJson SarifLocation(const std::string& sName, int nLine)
{
    OrderedJson Physical;
    Physical["artifactLocation"] = {{"uri", FileUri(sName)}};
    // Lines in SARIF count from 1, so a finding about the whole file has no region at all.
    if (nLine > 0)
        Physical["region"] = {{"startLine", nLine}};
    return {{"physicalLocation", Physical}};
}

// The schema of the SARIF 2.1.0 standard, as its $schema names it.
const char s_szSarifSchema[] =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";

// The project's home page, from the build (ORNLIB_HOMEPAGE_URL), empty when it has
// none; the docs lie below it.
const char s_szHomePage[] = ORNMSG_HOMEPAGE_URL;

const char* SarifLevel(Severity nSeverity)
{
    return nSeverity == SEV_ERROR ? "error" : nSeverity == SEV_WARNING ? "warning" : "note";
}

}  // namespace

// Leaves the diagnostic as it is, so that DiagnosticText can compare both severities and tell a
// raised warning from a genuine error.
Severity ShownSeverity(const Diagnostic& Diag)
{
    return Diag.bWerror && Diag.nSeverity == SEV_WARNING ? SEV_ERROR : Diag.nSeverity;
}

// The label in brackets is left out for a diagnostic without a rule name, and each note follows on
// a line of its own.
std::string DiagnosticText(const Diagnostic& Diag)
{
    std::string sOut =
        Location(Diag.sFile, Diag.nLine, Diag.nColumn) + SeverityName(ShownSeverity(Diag)) + ": " + Diag.sText;
    // As compilers label a warning that -Werror made an error.
    if (!Diag.sName.empty())
        sOut += (ShownSeverity(Diag) != Diag.nSeverity ? " [-Werror=" : " [") + Diag.sName + "]";
    sOut += "\n";
    for (const Note& N : Diag.vNotes)
        sOut += Location(N.sFile, N.nLine, 0) + "note: " + N.sText + "\n";
    return sOut;
}

OrderedJson DiagnosticJson(const Diagnostic& Diag)
{
    OrderedJson Out;
    // Both branches are wrapped in OrderedJson, as an int and a nullptr have no common type. A
    // reader gets null, not 0, for the file as a whole.
    Out["line"] = Diag.nLine > 0 ? OrderedJson(Diag.nLine) : OrderedJson(nullptr);
    Out["severity"] = SeverityName(ShownSeverity(Diag));
    Out["name"] = Diag.sName;
    Out["message"] = Diag.sText;
    Out["notes"] = OrderedJson::array();
    for (const Note& N : Diag.vNotes) {
        OrderedJson Item;
        // A note in the diagnostic's own file names no file.
        if (N.sFile != Diag.sFile)
            Item["file"] = JsonFileName(N.sFile);
        Item["line"] = N.nLine > 0 ? OrderedJson(N.nLine) : OrderedJson(nullptr);
        Item["message"] = N.sText;
        Out["notes"].push_back(Item);
    }
    return Out;
}

// Takes severity and name from the rule. Whether --werror raises it is not decided here but when
// it is added to a collector.
Diagnostic Diagnose(const std::string& sFile, int nLine, RuleId nRule, const std::string& sText)
{
    Diagnostic Diag;
    Diag.sFile = sFile;
    Diag.nLine = nLine;
    Diag.nSeverity = Rule(nRule).nSeverity;
    Diag.sName = Rule(nRule).pszName;
    Diag.sText = sText;
    return Diag;
}

// Drops, raises and counts. Only warnings are looked up in the settings, so --no-warn cannot hide
// an error, and a name given to both options is dropped, since that test comes first.
void DiagnosticCollector::Add(Diagnostic Diag)
{
    if (Diag.nSeverity == SEV_WARNING) {
        if (m_Options.setNoWarn.count(Diag.sName))
            return;
        Diag.bWerror = m_Options.bWerror || m_Options.setWerror.count(Diag.sName) > 0;
    }
    // The conditional picks one of the two counters and increments it; notes are in neither. This
    // relies on bWerror having been set just above.
    if (Diag.nSeverity != SEV_NOTE)
        ++(ShownSeverity(Diag) == SEV_ERROR ? m_nErrors : m_nWarnings);
    m_vDiags.push_back(std::move(Diag));
}

void DiagnosticCollector::Add(const std::string& sFile, int nLine, RuleId nRule, const std::string& sText)
{
    Add(Diagnose(sFile, nLine, nRule, sText));
}

// For a finding that belongs to no rule: its name stays empty, so its text carries no label.
void DiagnosticCollector::Add(const std::string& sFile, int nLine, Severity nSeverity, const std::string& sText)
{
    Diagnostic Diag;
    Diag.sFile = sFile;
    Diag.nLine = nLine;
    Diag.nSeverity = nSeverity;
    Diag.sText = sText;
    Add(std::move(Diag));
}

std::string DiagnosticCollector::Text() const
{
    std::string sOut;
    for (const Diagnostic& Diag : m_vDiags)
        sOut += DiagnosticText(Diag);
    return sOut;
}

void DiagnosticCollector::Flush()
{
    PrintErr(Text());
    // Only the list is emptied. The counters stay, so they still cover what has been written out,
    // and a second call does not print it again.
    m_vDiags.clear();
}

OrderedJson JsonReportDocument()
{
    OrderedJson Doc;
    Doc["version"] = LibraryVersion();
    Doc["format"] = JSON_FORMAT_VERSION;
    return Doc;
}

// Adds its keys to Item in place, beside those already there, so the caller decides what comes
// before them.
void AddDiagnosticsJson(const DiagnosticCollector& Diags, OrderedJson& Item)
{
    Item["errors"] = Diags.Errors();
    Item["warnings"] = Diags.Warnings();
    Item["fails"] = Diags.Fails();
    Item["diagnostics"] = OrderedJson::array();
    for (const Diagnostic& Diag : Diags.Diagnostics())
        Item["diagnostics"].push_back(DiagnosticJson(Diag));
}

// Builds the log from the inside out, as each finished part is copied into the one around it: a
// change to a part after that point would not reach the log.
std::string SarifLog(const std::vector<DiagRule>& vRules, const std::vector<Diagnostic>& vDiags,
                     const std::vector<UnreadFile>& vUnread)
{
    const std::string sHome = s_szHomePage;
    OrderedJson Driver;
    Driver["name"] = "ornmsg";
    Driver["version"] = LibraryVersion();
    // Without a home page there is nowhere to point: the URIs are left out.
    if (!sHome.empty())
        Driver["informationUri"] = sHome;
    Driver["rules"] = OrderedJson::array();
    // Within this loop the name Rule means the table entry and hides the function Rule.
    for (const DiagRule& Rule : vRules) {
        OrderedJson Item;
        Item["id"] = Rule.pszName;
        Item["shortDescription"] = {{"text", Rule.pszSummary}};
        // Puts exactly one slash between the home page and the path, whether or not the address
        // ends in one.
        if (!sHome.empty())
            Item["helpUri"] = sHome + (sHome.back() == '/' ? "" : "/") + "docs/message-files.md#" + Rule.pszHelp;
        Item["defaultConfiguration"] = {{"level", SarifLevel(Rule.nSeverity)}};
        Driver["rules"].push_back(Item);
    }
    OrderedJson Invocation;
    // Tells whether every file could be read. Errors found in the files do not make it false.
    Invocation["executionSuccessful"] = vUnread.empty();
    Invocation["toolExecutionNotifications"] = OrderedJson::array();
    for (const UnreadFile& File : vUnread) {
        OrderedJson Item;
        Item["level"] = "error";
        Item["message"] = {{"text", "cannot read the file: " + File.sReason}};
        Item["locations"] = OrderedJson::array({SarifLocation(File.sName, 0)});
        Invocation["toolExecutionNotifications"].push_back(Item);
    }
    OrderedJson Results = OrderedJson::array();
    for (const Diagnostic& Diag : vDiags) {
        // ruleIndex refers to the position in the "rules" array written above, so both have to
        // come from the same vRules in the same order, and vRules has to contain the rule of each
        // diagnostic.
        size_t nRule = 0;
        while (nRule < vRules.size() && Diag.sName != vRules[nRule].pszName)
            ++nRule;
        OrderedJson Item;
        Item["ruleId"] = Diag.sName;
        Item["ruleIndex"] = nRule;
        Item["level"] = SarifLevel(ShownSeverity(Diag));
        Item["message"] = {{"text", Diag.sText}};
        Item["locations"] = OrderedJson::array({SarifLocation(Diag.sFile, Diag.nLine)});
        if (!Diag.vNotes.empty()) {
            OrderedJson Related = OrderedJson::array();
            for (size_t n = 0; n < Diag.vNotes.size(); ++n) {
                const Note& N = Diag.vNotes[n];
                OrderedJson Location;
                // The id only has to differ from the others of the same result, so it starts from
                // 0 for each diagnostic.
                Location["id"] = n;
                Location["message"] = {{"text", N.sText}};
                // Merges the physical location into the object, beside the id and the message
                // already set.
                Location.update(SarifLocation(N.sFile, N.nLine));
                Related.push_back(Location);
            }
            Item["relatedLocations"] = Related;
        }
        Results.push_back(Item);
    }
    OrderedJson Run;
    Run["tool"] = {{"driver", Driver}};
    Run["invocations"] = OrderedJson::array({Invocation});
    Run["results"] = Results;
    OrderedJson Log;
    Log["$schema"] = s_szSarifSchema;
    Log["version"] = "2.1.0";
    Log["runs"] = OrderedJson::array({Run});
    return JsonText(Log);
}

// Lays out each rule as a name column and a wrapped summary. sLine holds the start of the next
// output line: the name at first, blanks after that.
std::string RuleTable(const std::vector<DiagRule>& vRules)
{
    // NAME, then the kind and the summary from column 22 on, wrapped to 79
    // columns, its lines under each other, as help2man takes a tagged paragraph.
    const size_t HELP_INDENT = 22;
    const size_t HELP_WIDTH = 79;
    std::string sOut;
    for (const DiagRule& Rule : vRules) {
        std::string sLine = std::string("  ") + Rule.pszName;
        // Pads a short name to the column, but would also cut one that is longer than 20
        // characters.
        sLine.resize(HELP_INDENT, ' ');
        const std::string sSummary =
            std::string(Rule.nSeverity == SEV_ERROR ? "error: " : "warning: ") + Rule.pszSummary;
        size_t nPos = 0;
        while (nPos < sSummary.size()) {
            size_t nEnd = sSummary.size();
            // 57 columns are left for the summary. The last blank at or before nPos + 57 becomes
            // the break, so a line holds at most 57 characters of it. Without a blank after nPos
            // the rest goes out as one longer line, as a word is not split.
            if (nEnd - nPos > HELP_WIDTH - HELP_INDENT) {
                nEnd = sSummary.rfind(' ', nPos + HELP_WIDTH - HELP_INDENT);
                if (nEnd == std::string::npos || nEnd <= nPos)
                    nEnd = sSummary.size();
            }
            if (sLine.empty())
                sLine.assign(HELP_INDENT, ' ');
            sOut += sLine + sSummary.substr(nPos, nEnd - nPos) + "\n";
            sLine.clear();
            // Steps over the blank at the break, so the next line does not begin with it. At the
            // end nPos equals the size, which ends the loop.
            nPos = nEnd < sSummary.size() ? nEnd + 1 : nEnd;
        }
    }
    return sOut;
}
