// ornmsg po import: a message file with the translations of a PO file under the
// numbers of the template file; an entry that is missing, untranslated, fuzzy, made
// for another text or not writable falls back to the original text. PO files are
// read with gettext's own libgettextpo where the build has it.
#include "OrnmsgCommand.h"
#include "OrnmsgDiagnostic.h"
#include "OrnmsgFiles.h"
#include "OrnmsgOptions.h"
#include "OrnmsgPrintf.h"
#include "OrnmsgReading.h"
#include "OrnmsgText.h"
#include "OrnmsgWrite.h"
#include "OrnStringConverter.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#ifdef ORNMSG_HAVE_GETTEXTPO
#include <gettext-po.h>
#endif

namespace {

const char s_szUsage[] = "ornmsg po import [OPTION]... TEMPLATE_FILE TRANSLATED.po [-o OUT]";

const char s_szHelp[] = "ornmsg po import:\n"
                        "  Writes a message file with the translations of TRANSLATED.po under the\n"
                        "  numbers of TEMPLATE_FILE. A message whose entry is missing, untranslated,\n"
                        "  fuzzy, made for another text, or not writable keeps its original text, with\n"
                        "  a warning; of several entries for one number, the one made for the\n"
                        "  template's text is taken. An entry marked c-format is checked as\n"
                        "  msgfmt -c checks it, by printf's whole grammar: a translation that printf\n"
                        "  reads with other arguments than its msgid is an error, and nothing is\n"
                        "  written. Needs gettext's libgettextpo, which the Windows build of ornmsg\n"
                        "  lacks.\n"
                        "\n"
                        "  -o OUT, --output OUT\n"
                        "                      write to OUT (default: standard output)\n"
                        "  --crlf              CR LF line ends\n"
                        "  --reading=windows   read TEMPLATE_FILE as the Windows build does (default)\n"
                        "  --reading=posix     read it as the POSIX builds do\n"
                        "  --code-page=N       read its texts that are not UTF-8 in the ANSI code page N\n"
                        "  --werror            count every warning as an error (exit status 1)\n"
                        "  --skip-bad-formats  write the file even when an entry marked c-format has a\n"
                        "                      translation that msgfmt -c rejects, with the original\n"
                        "                      text for it (exit status 1 all the same)\n"
                        "  --quiet, -q         no summary line\n"
                        "\n"
                        "  Exit status as for fix.\n";

#ifdef ORNMSG_HAVE_GETTEXTPO

struct PoEntry {
    std::string sMsgid;   // the text it translates
    std::string sMsgstr;  // its translation, empty when untranslated
    bool bFuzzy;          // marked fuzzy
    bool bPlural;         // has plural forms, which message files do not know
    bool bCFormat;        // marked c-format (or possible-c-format), so msgfmt -c checks its directives
    int nLine;            // where the entry begins in the file, 0 when not found
};

// The entries of a PO file by their contexts, each context's in the order of the
// file: a translation memory or a hand merge may leave several for one message.
typedef std::map<std::string, std::vector<PoEntry>> PoEntries;

// Where the entries of a PO file begin, found in its bytes, since libgettextpo tells
// no line of an entry: the line of its msgctxt, or of its msgid when it has none.
struct PoLines {
    // domain and context to the lines of their entries, in the order of the file
    std::map<std::pair<std::string, std::string>, std::vector<int>> mapContext;
    std::vector<int> vNoContext;  // lines of entries without a context, the header aside
};

// The content of the string literals of a PO keyword and its continuation lines.
std::string PoStrings(const std::vector<std::string>& vLines, size_t& i)
{
    std::string sOut;
    bool bFirst = true;
    const size_t nStart = i;
    for (; i < vLines.size(); ++i) {
        const std::string& sLine = vLines[i];
        size_t nQuote = sLine.find('"');
        if (nQuote == std::string::npos || (!bFirst && sLine.find_first_not_of(" \t") != nQuote))
            break;
        bFirst = false;
        for (size_t k = nQuote + 1; k < sLine.size() && sLine[k] != '"'; ++k) {
            if (sLine[k] == '\\' && k + 1 < sLine.size()) {
                const char c = sLine[++k];
                sOut += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            } else {
                sOut += sLine[k];
            }
        }
    }
    // i is left on the last line read.
    i = i > nStart ? i - 1 : nStart;
    return sOut;
}

// True when sLine begins with the PO keyword pszKeyword and a blank after it.
bool IsKeyword(const std::string& sLine, const char* pszKeyword)
{
    const size_t nLen = std::strlen(pszKeyword);
    return sLine.compare(0, nLen, pszKeyword) == 0 && sLine.size() > nLen &&
           (sLine[nLen] == ' ' || sLine[nLen] == '\t');
}

PoLines FindPoLines(const std::string& sBytes)
{
    const std::vector<std::string> vLines = LinesOf(sBytes);
    PoLines Lines;
    std::string sDomain = "messages";  // as gettext names the domain before any "domain" line
    bool bContext = false;             // a msgctxt began the entry whose msgid comes next
    for (size_t i = 0; i < vLines.size(); ++i) {
        const size_t nStart = vLines[i].find_first_not_of(" \t");
        if (nStart == std::string::npos)
            continue;
        const std::string sLine = vLines[i].substr(nStart);
        const int nLine = static_cast<int>(i + 1);
        if (IsKeyword(sLine, "domain")) {
            sDomain = PoStrings(vLines, i);
        } else if (IsKeyword(sLine, "msgctxt")) {
            const std::string sContext = PoStrings(vLines, i);
            Lines.mapContext[std::make_pair(sDomain, sContext)].push_back(nLine);
            bContext = true;
        } else if (IsKeyword(sLine, "msgid")) {
            if (!bContext && !PoStrings(vLines, i).empty())
                Lines.vNoContext.push_back(nLine);
            bContext = false;
        }
    }
    return Lines;
}

int s_nPoErrors = 0;              // errors that libgettextpo reported while reading
std::string s_sPoReadName;        // the name libgettextpo reads the file by
std::string s_sPoShownName;       // the name the user gave it
DiagnosticCollector* s_pPoDiags;  // where its problems go

// A problem that libgettextpo reports, about the file by the name the user gave.
void AddPoProblem(int nSeverity, const char* pszFile, size_t nLine, size_t nColumn, const char* pszText)
{
    Diagnostic Diag;
    Diag.sFile = pszFile ? pszFile : s_sPoShownName;
    if (Diag.sFile == s_sPoReadName)
        Diag.sFile = s_sPoShownName;
    if (nLine != static_cast<size_t>(-1) && nLine < 0x7FFFFFFF) {
        Diag.nLine = static_cast<int>(nLine);
        if (nColumn != static_cast<size_t>(-1) && nColumn < 0x7FFFFFFF)
            Diag.nColumn = static_cast<int>(nColumn);
    }
    Diag.nSeverity = nSeverity == PO_SEVERITY_WARNING ? SEV_WARNING : SEV_ERROR;
    Diag.sText = pszText ? pszText : "";
    while (!Diag.sText.empty() && Diag.sText.back() == '\n')
        Diag.sText.pop_back();
    for (size_t nPos; (nPos = Diag.sText.find(s_sPoReadName)) != std::string::npos;)
        Diag.sText.replace(nPos, s_sPoReadName.size(), s_sPoShownName);
    s_pPoDiags->Add(Diag);
    if (nSeverity != PO_SEVERITY_WARNING)
        ++s_nPoErrors;
    if (nSeverity == PO_SEVERITY_FATAL_ERROR) {
        // The handler must not return.
        s_pPoDiags->Flush();
        std::exit(EXIT_TROUBLE);
    }
}

void OnPoProblem(int nSeverity, po_message_t, const char* pszFile, size_t nLine, size_t nColumn, int,
                 const char* pszText)
{
    AddPoProblem(nSeverity, pszFile, nLine, nColumn, pszText);
}

void OnPoProblem2(int nSeverity, po_message_t, const char* pszFile1, size_t nLine1, size_t nColumn1, int,
                  const char* pszText1, po_message_t, const char* pszFile2, size_t nLine2, size_t nColumn2, int,
                  const char* pszText2)
{
    const int nFirst = nSeverity == PO_SEVERITY_FATAL_ERROR ? PO_SEVERITY_ERROR : nSeverity;
    AddPoProblem(nFirst, pszFile1, nLine1, nColumn1, pszText1);
    AddPoProblem(nSeverity, pszFile2, nLine2, nColumn2, pszText2);
}

// The charset a PO header names, or "" for none.
std::string HeaderCharset(const char* pszHeader)
{
    if (!pszHeader)
        return "";
    char* pszType = po_header_field(pszHeader, "Content-Type");
    if (!pszType)
        return "";
    std::string sType = pszType;
    std::free(pszType);
    const size_t nPos = sType.find("charset=");
    if (nPos == std::string::npos)
        return "";
    std::string sCharset = sType.substr(nPos + 8);
    sCharset = sCharset.substr(0, sCharset.find_first_of(" ;\t"));
    for (char& c : sCharset)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return sCharset;
}

// Reads the entries of a PO file by their contexts; false after saying why not.
bool ReadPoFile(const InputFile& File, PoEntries& mapEntries, DiagnosticCollector& Diags)
{
    static const po_xerror_handler s_Handler = {OnPoProblem, OnPoProblem2};
    // libgettextpo reads by file name only; the bytes were read once already.
    ornfile::PrivateFile Copy;
    if (!Copy.Create() || !Copy.Write(File.sBytes.data(), File.sBytes.size())) {
        PrintErr("ornmsg: " + File.sName +
                 ": cannot make a copy for gettext's library: " + ornfile::FileErrorText(Copy.Error()) + "\n");
        return false;
    }
    s_nPoErrors = 0;
    s_sPoReadName = Copy.Name();
    s_sPoShownName = File.sName;
    s_pPoDiags = &Diags;
    po_file_t pFile = po_file_read(s_sPoReadName.c_str(), &s_Handler);
    if (!pFile || s_nPoErrors > 0) {
        if (pFile)
            po_file_free(pFile);
        Diags.Flush();
        PrintErr("ornmsg: " + File.sName + ": not a PO file that gettext's tools accept\n");
        return false;
    }
    // po_file_domain_header hands out a copy, which is ours to free.
    char* pszHeader = const_cast<char*>(po_file_domain_header(pFile, nullptr));
    const std::string sCharset = HeaderCharset(pszHeader);
    const bool bHeader = pszHeader != nullptr;
    std::free(pszHeader);
    if (!sCharset.empty() && sCharset != "UTF-8" && sCharset != "ASCII" && sCharset != "US-ASCII" &&
        sCharset != "CHARSET") {
        po_file_free(pFile);
        Diags.Flush();
        PrintErr("ornmsg: " + File.sName + ": the PO file is in " + sCharset +
                 "; convert it to UTF-8 first (msgconv -t UTF-8)\n");
        return false;
    }
    const PoLines Lines = FindPoLines(File.sBytes);
    int nEntries = 0;
    for (const char* const* ppDomain = po_file_domains(pFile); ppDomain && *ppDomain; ++ppDomain) {
        // libgettextpo hands out a domain's entries in the order of the file, as
        // FindPoLines found their lines: the k-th entry of a context has its k-th line.
        std::map<std::string, size_t> mapSeen;  // entries of each context so far
        po_message_iterator_t pIter = po_message_iterator(pFile, *ppDomain);
        while (po_message_t pMsg = po_next_message(pIter)) {
            if (po_message_is_obsolete(pMsg))
                continue;
            const char* pszContext = po_message_msgctxt(pMsg);
            const std::string sMsgid = po_message_msgid(pMsg);
            // The header is the entry without context and with an empty msgid.
            if (!pszContext && sMsgid.empty())
                continue;
            ++nEntries;
            if (!pszContext)
                continue;
            const char* pszPlural = po_message_msgid_plural(pMsg);
            const char* pszMsgstr = pszPlural ? po_message_msgstr_plural(pMsg, 0) : po_message_msgstr(pMsg);
            const auto Line = Lines.mapContext.find(std::make_pair(std::string(*ppDomain), std::string(pszContext)));
            const size_t nSeen = mapSeen[pszContext]++;
            const int nLine = Line != Lines.mapContext.end() && nSeen < Line->second.size() ? Line->second[nSeen] : 0;
            mapEntries[pszContext].push_back(PoEntry{sMsgid, pszMsgstr ? pszMsgstr : "", po_message_is_fuzzy(pMsg) != 0,
                                                     pszPlural != nullptr, po_message_is_format(pMsg, "c-format") != 0,
                                                     nLine});
        }
        po_message_iterator_free(pIter);
    }
    po_file_free(pFile);
    if (!bHeader && nEntries == 0) {
        // msgfmt -c refuses it too; most likely a conversion that failed left it.
        Diags.Flush();
        PrintErr("ornmsg: " + File.sName + ": the PO file holds neither a header nor any entry\n");
        return false;
    }
    for (const int nLine : Lines.vNoContext)
        Diags.Add(File.sName, nLine, RULE_NO_CONTEXT, "the entry has no message number as its context; it is ignored");
    return true;
}

// Why a message keeps its original text, and the diagnostic's rule; bTaken when
// the translation is taken.
struct Fallback {
    bool bTaken;       // the translation is taken
    std::string sWhy;  // else why not, in words
    RuleId nRule;      // and the rule
};

Fallback JudgeEntry(const PoEntry& Entry, const std::string& sOriginal)
{
    std::string sEncoded;
    HoldProblem nHold = HOLD_OK;
    if (Entry.bPlural)
        return Fallback{false, "has plural forms, which a message file cannot hold", RULE_PLURAL};
    if (Entry.bFuzzy)
        return Fallback{false, "is marked fuzzy", RULE_FUZZY};
    if (Entry.sMsgstr.empty())
        return Fallback{false, "is not translated", RULE_UNTRANSLATED};
    if (Entry.sMsgid != sOriginal)
        return Fallback{false,
                        "is made for another text than the template now holds (merge the PO file with a new "
                        "export: msgmerge OLD.po NEW.pot)",
                        RULE_OUTDATED};
    if (!IsValidUtf8(Entry.sMsgstr.c_str()))
        return Fallback{false, "has a translation that is not valid UTF-8", RULE_NOT_UTF8};
    if ((nHold = EncodeText(Entry.sMsgstr, sEncoded)) != HOLD_OK)
        return Fallback{false, "has a translation that " + std::string(DescribeHoldProblem(nHold)),
                        HoldProblemRule(nHold)};
    return Fallback{true, "", RULE_COUNT};
}

// What po import works from: the template as fix reads it, and the PO file's entries.
struct ImportInputs {
    InputFile Template;
    InputFile Po;
    ChosenReading Chosen;  // the template's reading
    bool bLost = false;    // that reading leaves out what some build loads
    PoEntries mapEntries;  // by context
};

// What the result holds: each message of the template with its text, and the counts.
struct ImportPlan {
    std::vector<OutMessage> vOut;  // in the template's order
    int nTranslated = 0;
    int nFallBack = 0;
    int nFormatErrors = 0;  // entries marked c-format whose translations msgfmt -c rejects
};

// Reads both files, the template's reading and the PO file's entries; false after
// saying why not (a file that cannot be read, a PO file gettext's tools refuse).
bool CollectInputs(const CommandLine& Line, ImportInputs& In, DiagnosticCollector& Diags)
{
    std::string sReason;
    if (!ReadInput(Line.vOperands[0], In.Template, sReason)) {
        CannotRead(In.Template.sName, sReason);
        return false;
    }
    if (!ReadInput(Line.vOperands[1], In.Po, sReason)) {
        CannotRead(In.Po.sName, sReason);
        return false;
    }
    In.Chosen = ChooseReading(std::move(In.Template.sBytes), Line.nChoice, Line.nCodePage);
    In.bLost = ReportReading(In.Template.sName, In.Chosen, Line.nChoice, "po import", Diags);
    if (!ReadPoFile(In.Po, In.mapEntries, Diags)) {
        Diags.Flush();
        return false;
    }
    return true;
}

// The entry of vEntries, a context's, that is made for sOriginal; null for none.
const PoEntry* EntryFor(const std::vector<PoEntry>& vEntries, const std::string& sOriginal)
{
    for (const PoEntry& Entry : vEntries)
        if (Entry.sMsgid == sOriginal)
            return &Entry;
    return nullptr;
}

// Matches the entries to the template's messages, in the template's order: each
// message takes the translation of the entry made for its text, whatever the
// order of the entries of its number, or keeps its original text, with the
// reason; then the entries that no message takes.
ImportPlan MatchEntries(const ImportInputs& In, bool bSkipBadFormats, DiagnosticCollector& Diags)
{
    ImportPlan Plan;
    std::set<std::string> setUsed;
    const Reading& Read = In.Chosen.Read;
    for (const MessageAt& Msg : Read.vMessages) {
        const std::string sOriginal = Read.HandedOutText(Msg.nNum);
        const std::string sNum = Dec(Msg.nNum);
        const auto Iter = In.mapEntries.find(sNum);
        std::string sText = sOriginal;
        if (Iter == In.mapEntries.end()) {
            // A message without an entry is told where it is, in the template.
            if (!sOriginal.empty()) {
                Diags.Add(In.Template.sName, Msg.nLineNum, RULE_UNTRANSLATED,
                          "message " + sNum + " has no entry in " + In.Po.sName + "; the original text is kept");
                ++Plan.nFallBack;
            }
            Plan.vOut.push_back(OutMessage{Msg.nNum, Msg.nLineNum, sText});
            continue;
        }
        setUsed.insert(sNum);
        // Each entry of the number is told of at its own line: the one made for the
        // text judged, the others ignored; without one, each says why it is not taken.
        const PoEntry* pTaken = EntryFor(Iter->second, sOriginal);
        bool bTranslated = false;
        for (const PoEntry& Entry : Iter->second) {
            if (pTaken && &Entry != pTaken) {
                Diags.Add(In.Po.sName, Entry.nLine, RULE_SUPERSEDED,
                          "the entry of message " + sNum +
                              " is made for another text than the template now holds; it is ignored, since the "
                              "entry on line " +
                              Dec(pTaken->nLine) + " is made for this text");
                continue;
            }
            const Fallback Why = JudgeEntry(Entry, sOriginal);
            // A host formats the text with the arguments of the original: msgfmt -c
            // holds a c-format entry to them, and so does import.
            const std::string sMismatch = Why.bTaken ? PrintfMismatch(Entry.sMsgid, Entry.sMsgstr) : std::string();
            if (!sMismatch.empty() && Entry.bCFormat) {
                Diags.Add(In.Po.sName, Entry.nLine, RULE_C_FORMAT,
                          "the entry of message " + sNum + " is marked c-format, but its translation " + sMismatch +
                              (bSkipBadFormats ? "; the original text is kept" : ""));
                ++Plan.nFormatErrors;
            } else if (Why.bTaken) {
                if (!sMismatch.empty())
                    Diags.Add(In.Po.sName, Entry.nLine, RULE_PRINTF_ARGS,
                              "the translation of message " + sNum + " " + sMismatch +
                                  ", if printf formats it (the entry is not marked c-format)");
                sText = Entry.sMsgstr;
                bTranslated = true;
            } else {
                Diags.Add(In.Po.sName, Entry.nLine, Why.nRule,
                          "the entry of message " + sNum + " " + Why.sWhy + "; the original text is kept");
            }
        }
        ++(bTranslated ? Plan.nTranslated : Plan.nFallBack);
        Plan.vOut.push_back(OutMessage{Msg.nNum, Msg.nLineNum, sText});
    }
    for (const auto& Context : In.mapEntries)
        if (!setUsed.count(Context.first))
            for (const PoEntry& Entry : Context.second)
                Diags.Add(In.Po.sName, Entry.nLine, RULE_UNKNOWN_ENTRY,
                          "the entry's context \"" + Context.first + "\" is no message number of " + In.Template.sName +
                              "; it is ignored");
    return Plan;
}

// Writes the message file of the plan, the diagnostics and the summary; the exit status.
int WriteImport(const CommandLine& Line, bool bSkipBadFormats, const ImportInputs& In, const ImportPlan& Plan,
                DiagnosticCollector& Diags)
{
    if (Plan.nFormatErrors > 0 && !bSkipBadFormats) {
        // A host would pass these translations to printf with the original's arguments.
        Diags.Flush();
        PrintErr(In.Po.sName + ": nothing is written, since " +
                 (Plan.nFormatErrors == 1 ? std::string("an entry marked c-format has a translation")
                                          : Dec(Plan.nFormatErrors) + " entries marked c-format have translations") +
                 " that msgfmt -c rejects (--skip-bad-formats writes the rest, with the original texts for them)\n");
        return EXIT_FOUND;
    }
    int nLeftOut = 0;
    const std::string sBytes = WriteMessages(In.Template.sName, Plan.vOut, Line.bCrlf, Diags, nLeftOut);
    const bool bLost = In.bLost || nLeftOut > 0 || Plan.nFormatErrors > 0;
    std::string sReason;
    if (!WriteOutput(Line.Output, sBytes, sReason)) {
        CannotWrite(Line.Output, sReason);
        Diags.Flush();
        return EXIT_TROUBLE;
    }
    const bool bWarned = Diags.Errors() + Diags.Warnings() > 0;
    Diags.Flush();
    if (!Line.bQuiet) {
        std::string sSummary = In.Po.sName + ": " + Dec(Plan.nTranslated) + " of " +
                               Dec(Plan.nTranslated + Plan.nFallBack) + " messages translated";
        if (Plan.nFallBack > 0)
            sSummary += ", " + Dec(Plan.nFallBack) + (Plan.nFallBack == 1 ? " keeps" : " keep") + " the original text";
        if (nLeftOut > 0)
            sSummary += ", " + Dec(nLeftOut) + " left out";
        PrintErr(sSummary + "\n");
    }
    return bLost || (Line.Diag.bWerror && bWarned) ? EXIT_FOUND : EXIT_CLEAN;
}

int RunImport(const std::vector<Argument>& vArgs)
{
    CommandLine Line;
    if (!ReadCommandLine(vArgs, PoImportCommand(), Line))
        return EXIT_TROUBLE;
    const bool bSkipBadFormats = Line.Flag("--skip-bad-formats");
    if (Line.vOperands.size() != 2)
        return UsageError("po import needs a TEMPLATE_FILE and a TRANSLATED.po");
    DiagnosticCollector Diags(Line.Diag);
    ImportInputs In;
    if (!CollectInputs(Line, In, Diags))
        return EXIT_TROUBLE;
    const ImportPlan Plan = MatchEntries(In, bSkipBadFormats, Diags);
    return WriteImport(Line, bSkipBadFormats, In, Plan, Diags);
}

#else

int RunImport(const std::vector<Argument>& vArgs)
{
    // A wrong command line is told as such all the same.
    CommandLine Line;
    if (!ReadCommandLine(vArgs, PoImportCommand(), Line))
        return EXIT_TROUBLE;
    PrintErr("ornmsg: po import reads PO files with gettext's libgettextpo, which this build of ornmsg lacks; "
             "run po import with a POSIX build of ornmsg\n");
    return EXIT_TROUBLE;
}

#endif

}  // namespace

#ifdef ORNMSG_HAVE_GETTEXTPO
const char* LicenceText()
{
    // libgettextpo is under the GPL, so this build is, as a whole.
    return "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>,\n"
           "as the whole that it makes with GNU gettext's libgettextpo, which it links;\n"
           "Ornlib's own code is under the MIT licence.\n";
}
#else
const char* LicenceText()
{
    return "License MIT: the MIT licence, as Ornlib's file LICENSE holds it.\n";
}
#endif

const CommandInfo& PoImportCommand()
{
    static const CommandOptions s_Options = {
        OPT_CRLF | OPT_WERROR | OPT_QUIET | OPT_READING | OPT_OUTPUT | OPT_CODE_PAGE, {"--skip-bad-formats"}, 0};
    static const CommandInfo s_Command = {"po import", RunImport, s_szUsage, s_szHelp, nullptr, s_Options};
    return s_Command;
}
