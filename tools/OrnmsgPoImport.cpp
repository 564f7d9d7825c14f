// ornmsg po import: a message file with the translations of a PO file under the
// numbers of the template file; an entry that is missing, untranslated, fuzzy, made
// for another text or not writable falls back to the original text. PO files are
// read with gettext's own libgettextpo where the build has it.
#include "OrnmsgCommand.h"
#include "OrnmsgDiagnostic.h"
#include "OrnmsgFiles.h"
#include "OrnmsgReading.h"
#include "OrnmsgText.h"
#include "OrnmsgWrite.h"
#include "OrnStringConverter.h"

#include <cstdlib>
#include <map>
#include <set>

#ifdef ORNMSG_HAVE_GETTEXTPO
#include <gettext-po.h>
#endif

namespace {

const char s_szUsage[] = "ornmsg po import [--crlf] [--reading=windows|posix] [--werror] [--quiet]\n"
                         "                 TEMPLATE_FILE TRANSLATED.po [-o OUT]\n";

const char s_szHelp[] = "po import\n"
                        "        Writes a message file with the translations of TRANSLATED.po under the\n"
                        "        numbers of TEMPLATE_FILE. A message whose entry is missing,\n"
                        "        untranslated, fuzzy, made for another text, or not writable keeps its\n"
                        "        original text, with a warning. Needs gettext's libgettextpo, which the\n"
                        "        Windows build of ornmsg lacks.\n"
                        "  -o OUT              write to OUT (default: standard output)\n"
                        "  --crlf              CR LF line ends\n"
                        "  --reading=windows   read TEMPLATE_FILE as the Windows build does (default)\n"
                        "  --reading=posix     read it as the POSIX builds do\n"
                        "  --werror            count every warning as an error (exit status 1)\n"
                        "  --quiet, -q         no summary line\n"
                        "        Exit status as for fix.\n";

#ifdef ORNMSG_HAVE_GETTEXTPO

struct PoOptions {
    ReadingChoice nChoice = CHOICE_DEFAULT;  // --reading
    bool bCrlf = false;                      // --crlf (import)
    bool bWerror = false;                    // --werror (import)
    bool bQuiet = false;                     // --quiet
    bool bOutput = false;                    // -o given
    Argument Output;                         // its file, "-" for standard output
    std::vector<Argument> vFiles;            // the rest
};

// The options of po export and po import; false with a usage error in nStatus.
bool ParsePoOptions(const std::vector<Argument>& vArgs, const std::string& sCommand, PoOptions& Options, int& nStatus)
{
    bool bOptionsEnd = false;
    const bool bImport = sCommand == "po import";
    for (size_t i = 0; i < vArgs.size(); ++i) {
        const std::string& sArg = vArgs[i].sText;
        bool bBad = false;
        if (bOptionsEnd || !IsOptionLike(sArg)) {
            Options.vFiles.push_back(vArgs[i]);
        } else if (sArg == "--") {
            bOptionsEnd = true;
        } else if (sArg == "-o" || sArg == "--output") {
            if (i + 1 == vArgs.size()) {
                nStatus = UsageError("'" + sArg + "' needs a file name");
                return false;
            }
            Options.bOutput = true;
            Options.Output = vArgs[++i];
        } else if (sArg == "--quiet" || sArg == "-q") {
            Options.bQuiet = true;
        } else if (bImport && sArg == "--crlf") {
            Options.bCrlf = true;
        } else if (bImport && sArg == "--werror") {
            Options.bWerror = true;
        } else if (ParseReadingOption(sArg, Options.nChoice, bBad)) {
            if (bBad) {
                nStatus = UsageError("--reading takes 'windows' or 'posix'");
                return false;
            }
        } else {
            nStatus = UsageError("unknown option '" + sArg + "' for " + sCommand);
            return false;
        }
    }
    return true;
}

// Writes the result of a PO command; false after saying why not.
bool WriteResult(const PoOptions& Options, const std::string& sBytes)
{
    const Argument Out = Options.bOutput ? Options.Output : Argument{"-", ORN_W("-")};
    std::string sReason;
    if (WriteOutput(Out, sBytes, sReason))
        return true;
    PrintErr("ornmsg: " + (Out.sText == "-" ? std::string("standard output") : Out.sText) +
             ": cannot write the file: " + sReason + "\n");
    return false;
}

// One entry of a PO file.
struct PoEntry {
    std::string sMsgid;   // the text it translates
    std::string sMsgstr;  // its translation, empty when untranslated
    bool bFuzzy;          // marked fuzzy
    bool bPlural;         // has plural forms, which message files do not know
};

int s_nPoErrors = 0;  // errors that libgettextpo reported while reading

std::string PoProblemText(int nSeverity, const char* pszFile, size_t nLine, size_t nColumn, const char* pszText)
{
    std::string sOut = "ornmsg: ";
    if (pszFile) {
        sOut += pszFile;
        if (nLine != static_cast<size_t>(-1)) {
            sOut += ":" + Dec(static_cast<long long>(nLine));
            if (nColumn != static_cast<size_t>(-1))
                sOut += ":" + Dec(static_cast<long long>(nColumn));
        }
        sOut += ": ";
    }
    sOut += nSeverity == PO_SEVERITY_WARNING ? "warning: " : "error: ";
    std::string sText = pszText ? pszText : "";
    while (!sText.empty() && sText.back() == '\n')
        sText.pop_back();
    return sOut + sText + "\n";
}

void OnPoProblem(int nSeverity, po_message_t, const char* pszFile, size_t nLine, size_t nColumn, int,
                 const char* pszText)
{
    PrintErr(PoProblemText(nSeverity, pszFile, nLine, nColumn, pszText));
    if (nSeverity == PO_SEVERITY_FATAL_ERROR)
        std::exit(EXIT_TROUBLE);  // the handler must not return
    if (nSeverity != PO_SEVERITY_WARNING)
        ++s_nPoErrors;
}

void OnPoProblem2(int nSeverity, po_message_t, const char* pszFile1, size_t nLine1, size_t nColumn1, int,
                  const char* pszText1, po_message_t, const char* pszFile2, size_t nLine2, size_t nColumn2, int,
                  const char* pszText2)
{
    PrintErr(PoProblemText(nSeverity, pszFile1, nLine1, nColumn1, pszText1));
    PrintErr(PoProblemText(nSeverity, pszFile2, nLine2, nColumn2, pszText2));
    if (nSeverity == PO_SEVERITY_FATAL_ERROR)
        std::exit(EXIT_TROUBLE);
    if (nSeverity != PO_SEVERITY_WARNING)
        ++s_nPoErrors;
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
bool ReadPoFile(const InputFile& File, std::map<std::string, PoEntry>& mapEntries, DiagnosticList& Diags)
{
    static const po_xerror_handler s_Handler = {OnPoProblem, OnPoProblem2};
    s_nPoErrors = 0;
    po_file_t pFile = po_file_read(File.sName.c_str(), &s_Handler);
    if (!pFile || s_nPoErrors > 0) {
        if (pFile)
            po_file_free(pFile);
        PrintErr("ornmsg: " + File.sName + ": not a PO file that gettext's tools accept\n");
        return false;
    }
    const std::string sCharset = HeaderCharset(po_file_domain_header(pFile, nullptr));
    if (!sCharset.empty() && sCharset != "UTF-8" && sCharset != "ASCII" && sCharset != "US-ASCII" &&
        sCharset != "CHARSET") {
        po_file_free(pFile);
        PrintErr("ornmsg: " + File.sName + ": the PO file is in " + sCharset +
                 "; convert it to UTF-8 first (msgconv -t UTF-8)\n");
        return false;
    }
    int nNoContext = 0;
    for (const char* const* ppDomain = po_file_domains(pFile); ppDomain && *ppDomain; ++ppDomain) {
        po_message_iterator_t pIter = po_message_iterator(pFile, *ppDomain);
        while (po_message_t pMsg = po_next_message(pIter)) {
            if (po_message_is_obsolete(pMsg))
                continue;
            const char* pszContext = po_message_msgctxt(pMsg);
            const std::string sMsgid = po_message_msgid(pMsg);
            if (!pszContext) {
                // The header is the entry without context and with an empty msgid.
                if (!sMsgid.empty())
                    ++nNoContext;
                continue;
            }
            const char* pszPlural = po_message_msgid_plural(pMsg);
            const char* pszMsgstr = pszPlural ? po_message_msgstr_plural(pMsg, 0) : po_message_msgstr(pMsg);
            mapEntries[pszContext] =
                PoEntry{sMsgid, pszMsgstr ? pszMsgstr : "", po_message_is_fuzzy(pMsg) != 0, pszPlural != nullptr};
        }
        po_message_iterator_free(pIter);
    }
    po_file_free(pFile);
    if (nNoContext > 0)
        Diags.Add(File.sName, 0, SEV_WARNING,
                  Count(nNoContext, "entry") + " without a message number as context " +
                      (nNoContext == 1 ? "is" : "are") + " ignored",
                  "no-context");
    return true;
}

int RunImport(const std::vector<Argument>& vArgs)
{
    PoOptions Options;
    int nStatus = EXIT_CLEAN;
    if (!ParsePoOptions(vArgs, "po import", Options, nStatus))
        return nStatus;
    if (Options.vFiles.size() != 2)
        return UsageError("po import needs a TEMPLATE_FILE and a TRANSLATED.po");
    InputFile Template;
    InputFile Po;
    std::string sReason;
    if (!ReadInput(Options.vFiles[0], Template, sReason)) {
        CannotRead(Template.sName, sReason);
        return EXIT_TROUBLE;
    }
    if (!ReadInput(Options.vFiles[1], Po, sReason)) {
        CannotRead(Po.sName, sReason);
        return EXIT_TROUBLE;
    }
    const ChosenReading Chosen = ChooseReading(Template.sBytes, Options.nChoice);
    DiagnosticList Diags;
    Diags.SetWerror(Options.bWerror);
    bool bLost = ReportReading(Template.sName, Chosen, Options.nChoice, "po import", Diags);
    std::map<std::string, PoEntry> mapEntries;
    if (!ReadPoFile(Po, mapEntries, Diags)) {
        Diags.Flush();
        return EXIT_TROUBLE;
    }

    std::vector<OutMessage> vOut;
    std::set<std::string> setUsed;
    int nTranslated = 0;
    int nFallBack = 0;
    for (const Accepted& Msg : Chosen.Read.vAccepted) {
        const std::string sOriginal = HandedOutUtf8(Msg.sStored);
        const std::string sNum = Dec(Msg.nNum);
        const auto Iter = mapEntries.find(sNum);
        std::string sWhy;  // why the original text is kept
        const char* pszName = nullptr;
        std::string sText = sOriginal;
        if (Iter == mapEntries.end()) {
            if (!sOriginal.empty()) {
                sWhy = "has no entry in " + Po.sName;
                pszName = "untranslated";
            }
        } else {
            setUsed.insert(sNum);
            const PoEntry& Entry = Iter->second;
            std::string sEncoded;
            HoldProblem nHold = HOLD_OK;
            if (Entry.bPlural) {
                sWhy = "has plural forms in " + Po.sName + ", which a message file cannot hold";
                pszName = "plural";
            } else if (Entry.bFuzzy) {
                sWhy = "is marked fuzzy in " + Po.sName;
                pszName = "fuzzy";
            } else if (Entry.sMsgstr.empty()) {
                sWhy = "is not translated in " + Po.sName;
                pszName = "untranslated";
            } else if (Entry.sMsgid != sOriginal) {
                sWhy = "has a translation of another text in " + Po.sName +
                       " (merge it with a new export: msgmerge OLD.po NEW.pot)";
                pszName = "outdated";
            } else if (!IsValidUtf8(Entry.sMsgstr.c_str())) {
                sWhy = "has a translation that is not valid UTF-8 in " + Po.sName;
                pszName = "not-utf8";
            } else if ((nHold = EncodeText(Entry.sMsgstr, sEncoded)) != HOLD_OK) {
                sWhy = "has a translation that " + std::string(DescribeHoldProblem(nHold));
                pszName = HoldProblemName(nHold);
            } else {
                sText = Entry.sMsgstr;
            }
        }
        if (pszName) {
            Diags.Add(Template.sName, Msg.nLineNum, SEV_WARNING,
                      "message " + sNum + " " + sWhy + "; the original text is kept", pszName);
            ++nFallBack;
        } else if (Iter != mapEntries.end()) {
            ++nTranslated;
        }
        vOut.push_back(OutMessage{Msg.nNum, Msg.nLineNum, sText});
    }
    int nUnknown = 0;
    for (const auto& Entry : mapEntries)
        if (!setUsed.count(Entry.first))
            ++nUnknown;
    if (nUnknown > 0)
        Diags.Add(Po.sName, 0, SEV_WARNING,
                  Count(nUnknown, "entry") + " whose context is no message number of " + Template.sName + " " +
                      (nUnknown == 1 ? "is" : "are") + " ignored",
                  "unknown-entry");
    int nLeftOut = 0;
    const std::string sBytes = WriteMessages(Template.sName, vOut, Options.bCrlf, Diags, nLeftOut);
    bLost = bLost || nLeftOut > 0;
    if (!WriteResult(Options, sBytes)) {
        Diags.Flush();
        return EXIT_TROUBLE;
    }
    const bool bWarned = Diags.Problems() > 0;
    Diags.Flush();
    if (!Options.bQuiet) {
        std::string sSummary =
            Po.sName + ": " + Dec(nTranslated) + " of " + Dec(nTranslated + nFallBack) + " messages translated";
        if (nFallBack > 0)
            sSummary += ", " + Dec(nFallBack) + (nFallBack == 1 ? " keeps" : " keep") + " the original text";
        if (nLeftOut > 0)
            sSummary += ", " + Dec(nLeftOut) + " left out";
        PrintErr(sSummary + "\n");
    }
    return bLost || (Options.bWerror && bWarned) ? EXIT_FOUND : EXIT_CLEAN;
}

#else

int RunImport(const std::vector<Argument>&)
{
    PrintErr("ornmsg: po import reads PO files with gettext's libgettextpo, which this build of ornmsg lacks; "
             "run po import with a POSIX build of ornmsg\n");
    return EXIT_TROUBLE;
}

#endif

}  // namespace

const CommandInfo& PoImportCommand()
{
    static const CommandInfo s_Command = {"po import", RunImport, s_szUsage, s_szHelp, nullptr};
    return s_Command;
}
