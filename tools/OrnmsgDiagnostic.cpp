#include "OrnmsgDiagnostic.h"

#include "OrnmsgText.h"

#include <algorithm>

namespace {

const char* SeverityName(Severity nSeverity)
{
    switch (nSeverity) {
    case SEV_NOTE: return "note";
    case SEV_WARNING: return "warning";
    case SEV_ERROR: return "error";
    }
    return "error";
}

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

bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A file name as a URI reference: a relative name stays relative; an absolute one
// becomes a file URI. Everything but unreserved characters and "/" is percent-encoded.
std::string FileUri(const std::string& sName)
{
    std::string sPath = sName;
    std::replace(sPath.begin(), sPath.end(), '\\', '/');
    std::string sPrefix;
    if (sPath.size() >= 2 && sPath[1] == ':' &&
        ((sPath[0] >= 'A' && sPath[0] <= 'Z') || (sPath[0] >= 'a' && sPath[0] <= 'z'))) {
        sPrefix = "file:///" + sPath.substr(0, 2);
        sPath = sPath.substr(2);
    } else if (!sPath.empty() && sPath[0] == '/') {
        sPrefix = "file://";
    }
    static const char szHex[] = "0123456789ABCDEF";
    std::string sOut = sPrefix;
    for (const char c : sPath) {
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

std::string SarifLocation(const std::string& sName, int nLine)
{
    std::string sOut = "{\"physicalLocation\": {\"artifactLocation\": {\"uri\": " + JsonString(FileUri(sName)) + "}";
    if (nLine > 0)
        sOut += ", \"region\": {\"startLine\": " + Dec(nLine) + "}";
    return sOut + "}}";
}

}  // namespace

Severity ShownSeverity(const Diagnostic& Diag)
{
    return Diag.bWerror && Diag.nSeverity == SEV_WARNING ? SEV_ERROR : Diag.nSeverity;
}

std::string DiagnosticText(const Diagnostic& Diag)
{
    std::string sOut =
        Location(Diag.sFile, Diag.nLine, Diag.nColumn) + SeverityName(ShownSeverity(Diag)) + ": " + Diag.sText;
    if (!Diag.sName.empty())
        sOut += " [" + Diag.sName + "]";
    sOut += "\n";
    for (const Note& N : Diag.vNotes)
        sOut += Location(N.sFile, N.nLine, 0) + "note: " + N.sText + "\n";
    return sOut;
}

std::string DiagnosticJson(const Diagnostic& Diag)
{
    std::string sOut = "{\"line\": " + (Diag.nLine > 0 ? Dec(Diag.nLine) : std::string("null")) + ", \"severity\": \"" +
                       SeverityName(ShownSeverity(Diag)) + "\", \"name\": " + JsonString(Diag.sName) +
                       ", \"message\": " + JsonString(Diag.sText) + ", \"notes\": [";
    for (size_t n = 0; n < Diag.vNotes.size(); ++n)
        sOut += (n ? ", " : "") + std::string("{\"line\": ") + Dec(Diag.vNotes[n].nLine) +
                ", \"message\": " + JsonString(Diag.vNotes[n].sText) + "}";
    return sOut + "]}";
}

std::string SarifLog(const std::vector<DiagRule>& vRules, const std::vector<Diagnostic>& vDiags,
                     const std::vector<UnreadFile>& vUnread)
{
    std::string sOut = "{\n  \"version\": \"2.1.0\",\n  \"runs\": [\n    {\n      \"tool\": {\"driver\": {"
                       "\"name\": \"ornmsg\", \"version\": " +
                       JsonString(LibraryVersion()) + ", \"rules\": [";
    for (size_t i = 0; i < vRules.size(); ++i)
        sOut += std::string(i ? ",\n        " : "\n        ") + "{\"id\": \"" + vRules[i].pszName +
                "\", \"shortDescription\": {\"text\": " + JsonString(vRules[i].pszSummary) +
                "}, \"defaultConfiguration\": {\"level\": \"" +
                (vRules[i].nSeverity == SEV_ERROR ? "error" : "warning") + "\"}}";
    sOut += "\n      ]}},\n";
    std::string sNotifications;
    for (const UnreadFile& File : vUnread)
        sNotifications +=
            std::string(sNotifications.empty() ? "\n        " : ",\n        ") +
            "{\"level\": \"error\", \"message\": {\"text\": " + JsonString("cannot read the file: " + File.sReason) +
            "}, \"locations\": [" + SarifLocation(File.sName, 0) + "]}";
    sOut += "      \"invocations\": [{\"executionSuccessful\": " + std::string(vUnread.empty() ? "true" : "false") +
            ", \"toolExecutionNotifications\": [" + sNotifications + (sNotifications.empty() ? "" : "\n      ") +
            "]}],\n      \"results\": [";
    bool bFirst = true;
    for (const Diagnostic& D : vDiags) {
        size_t nRule = 0;
        while (nRule < vRules.size() && D.sName != vRules[nRule].pszName)
            ++nRule;
        sOut += bFirst ? "\n        {" : ",\n        {";
        bFirst = false;
        sOut += "\"ruleId\": " + JsonString(D.sName) + ", \"ruleIndex\": " + Dec(static_cast<long long>(nRule)) +
                ", \"level\": \"" + (ShownSeverity(D) == SEV_ERROR ? "error" : "warning") +
                "\", \"message\": {\"text\": " + JsonString(D.sText) + "}, \"locations\": [" +
                SarifLocation(D.sFile, D.nLine) + "]";
        if (!D.vNotes.empty()) {
            sOut += ", \"relatedLocations\": [";
            for (size_t n = 0; n < D.vNotes.size(); ++n) {
                std::string sLoc = SarifLocation(D.vNotes[n].sFile, D.vNotes[n].nLine);
                sLoc.insert(1, "\"id\": " + Dec(static_cast<long long>(n)) +
                                   ", \"message\": {\"text\": " + JsonString(D.vNotes[n].sText) + "}, ");
                sOut += (n ? ", " : "") + sLoc;
            }
            sOut += "]";
        }
        sOut += "}";
    }
    sOut += bFirst ? "]\n    }\n  ]\n}\n" : "\n      ]\n    }\n  ]\n}\n";
    return sOut;
}

void DiagnosticList::Add(const std::string& sFile, int nLine, Severity nSeverity, const std::string& sText,
                         const std::string& sName)
{
    Diagnostic Diag;
    Diag.sFile = sFile;
    Diag.nLine = nLine;
    Diag.nSeverity = nSeverity;
    Diag.sText = sText;
    Diag.sName = sName;
    Add(Diag);
}

void DiagnosticList::Add(const Diagnostic& Diag)
{
    m_vDiags.push_back(Diag);
    m_vDiags.back().bWerror = m_bWerror;
    if (Diag.nSeverity != SEV_NOTE)
        ++m_nProblems;
}

void DiagnosticList::Flush()
{
    std::string sOut;
    for (const Diagnostic& Diag : m_vDiags)
        sOut += DiagnosticText(Diag);
    PrintErr(sOut);
    m_vDiags.clear();
}

std::string RuleTable(const std::vector<DiagRule>& vRules)
{
    // NAME, kind, then the summary wrapped to 79 columns.
    const size_t HELP_INDENT = 26;
    const size_t HELP_WIDTH = 79;
    std::string sOut;
    for (const DiagRule& Rule : vRules) {
        std::string sLine = std::string("  ") + Rule.pszName;
        sLine.resize(17, ' ');
        sLine += Rule.nSeverity == SEV_ERROR ? "error    " : "warning  ";
        const std::string sSummary = Rule.pszSummary;
        size_t nPos = 0;
        while (nPos < sSummary.size()) {
            size_t nEnd = sSummary.size();
            if (nEnd - nPos > HELP_WIDTH - HELP_INDENT) {
                nEnd = sSummary.rfind(' ', nPos + HELP_WIDTH - HELP_INDENT);
                if (nEnd == std::string::npos || nEnd <= nPos)
                    nEnd = sSummary.size();
            }
            if (sLine.empty())
                sLine.assign(HELP_INDENT, ' ');
            sOut += sLine + sSummary.substr(nPos, nEnd - nPos) + "\n";
            sLine.clear();
            nPos = nEnd < sSummary.size() ? nEnd + 1 : nEnd;
        }
    }
    return sOut;
}
