// ornmsg compare: translations kept as message files, held against their source.
// A host formats a translated message with the arguments of the source's, so a
// translation whose directives take other arguments is an error; numbers that one
// side lacks are warnings.
#include "OrnmsgAnalysis.h"
#include "OrnmsgCommand.h"
#include "OrnmsgDiagnostic.h"
#include "OrnmsgFiles.h"
#include "OrnmsgFormat.h"
#include "OrnmsgJson.h"
#include "OrnmsgOptions.h"
#include "OrnmsgReading.h"
#include "OrnmsgText.h"

#include <algorithm>
#include <map>

namespace {

const char s_szUsage[] = "ornmsg compare [OPTION]... SOURCE TRANSLATION...";

const char s_szHelp[] = "ornmsg compare:\n"
                        "  Holds each TRANSLATION, a message file, against SOURCE, the message file it\n"
                        "  translates, both read as fix reads them: a message whose C printf\n"
                        "  directives (as po export reads them) take other arguments than the\n"
                        "  source's, in number, kind or, for unnumbered ones, order, is an error\n"
                        "  (numbered ones, %1$s, may be reordered); a number of SOURCE that a\n"
                        "  TRANSLATION lacks, and one it has that SOURCE lacks, are warnings. Each\n"
                        "  file, SOURCE too, is also held to what check reports about a file as a\n"
                        "  whole (UTF-16, a byte order mark, a byte 0x1A, a number that stops the\n"
                        "  load, nothing that loads), as errors where check has them. Diagnostics in\n"
                        "  check's form, then a summary line per TRANSLATION.\n"
                        "\n"
                        "  --werror            count every warning as an error\n"
                        "  --quiet, -q         no summary lines: only the problems\n"
                        "  --format=text       diagnostics as text on standard error (the default)\n"
                        "  --format=json       one JSON document on standard output instead\n"
                        "  --format=sarif      a SARIF 2.1.0 log on standard output\n"
                        "  --code-page=N       read texts that are not UTF-8 in the ANSI code page N\n"
                        "\n"
                        "  Exit status: 0 when no translation has an error, 1 when one has, 2 when a\n"
                        "  file cannot be read or the arguments are wrong.\n";

// A message file as a host reads it: its texts by number, with their lines.
struct MessageTexts {
    std::string sName;                                  // as diagnostics show it
    bool bRead = false;                                 // false: it could not be read
    std::string sReason;                                // why not
    // Being a map, it holds a number once and is walked in ascending order, whatever the order in
    // the file.
    std::map<int, std::pair<int, std::string>> mapMsg;  // number to line and text, in UTF-8
    DiagnosticCollector Diags;                          // what check reports about it as a whole
};

// Reads the file once and uses its bytes twice: first to judge the file as a whole, then to get
// its texts. For an unreadable file the result has only a name and a reason, with no messages and
// no diagnostics.
MessageTexts ReadTexts(const Argument& Arg, const CommandLine& Line)
{
    MessageTexts Texts;
    InputFile File;
    Texts.bRead = ReadInput(Arg, File, Texts.sReason);
    Texts.sName = File.sName;
    if (!Texts.bRead) {
        CannotRead(Texts.sName, Texts.sReason);
        return Texts;
    }
    // A file that a host cannot load as meant is no translation to pass, whatever its texts say.
    Texts.Diags = AnalyseFile(File, Line, CheckOptions{false, Line.nCodePage}, RULES_COMPARE).Diags;
    // This has to come after AnalyseFile, because it moves the bytes out of File.
    const ChosenReading Chosen = ChooseReading(std::move(File.sBytes), CHOICE_DEFAULT, Line.nCodePage);
    // A number that occurs more than once in vMessages ends up with the line of its last entry.
    // The text is asked for by number, so it is the same for each of these entries.
    for (const MessageAt& Msg : Chosen.Read.vMessages)
        Texts.mapMsg[Msg.nNum] = std::make_pair(Msg.nLineNum, Chosen.Read.HandedOutText(Msg.nNum));
    return Texts;
}

// "%s, %d": the directives of a text as written.
std::string DirectiveList(const FormatScan& Scan)
{
    std::string sOut;
    // An empty list becomes "none", so that a message about a text without directives still has
    // something between its brackets.
    for (const FormatDirective& Directive : Scan.vDirectives)
        sOut += (sOut.empty() ? "" : ", ") + Directive.sText;
    return sOut.empty() ? std::string("none") : sOut;
}

// How the translated text's directives differ from the source's, in words; empty
// when they take the same arguments.
std::string CompareDirectives(const std::string& sSource, const std::string& sTranslated, const std::string& sName)
{
    // The tests run from texts that printf cannot take at all to ever finer differences, and the
    // later ones lean on the earlier: once the counts are known to be equal, both lists can be
    // walked with one index.
    const FormatScan Source = ScanFormat(sSource);
    const FormatScan Translated = ScanFormat(sTranslated);
    if (Translated.bMixed)
        return "mixes numbered and unnumbered directives (" + DirectiveList(Translated) +
               "), which printf does not allow";
    // Two strings keep a conflict within the source apart from one in the translation, as the
    // wording below speaks of the translation only.
    std::string sConflict;
    std::string sSourceConflict;
    const std::vector<std::string> vSource = FormatArguments(Source, sSourceConflict);
    const std::vector<std::string> vTranslated = FormatArguments(Translated, sConflict);
    if (!sConflict.empty())
        return "takes one argument as two kinds (" + sConflict + " and another directive of its position)";
    if (vSource.size() != vTranslated.size())
        return "takes " + Count(static_cast<long long>(vTranslated.size()), "argument") + " (" +
               DirectiveList(Translated) + ") but " + Dec(static_cast<long long>(vSource.size())) + " in " + sName +
               " (" + DirectiveList(Source) + ")";
    // The lists are in argument order, not in the order of the text, so "%2$s %1$d" matches a
    // source "%d %s".
    if (vSource == vTranslated)
        return "";
    // Mixed texts have been turned away above, so one numbered directive means that the
    // translation has no unnumbered ones.
    bool bNumbered = false;
    for (const FormatDirective& Directive : Translated.vDirectives)
        bNumbered = bNumbered || Directive.nPosition > 0;
    // Sorted copies show whether both texts take the same kinds equally often, whatever the order.
    // The originals keep their order, which the steps below need.
    std::vector<std::string> vSortedSource = vSource;
    std::vector<std::string> vSortedTranslated = vTranslated;
    std::sort(vSortedSource.begin(), vSortedSource.end());
    std::sort(vSortedTranslated.begin(), vSortedTranslated.end());
    if (!bNumbered && vSortedSource == vSortedTranslated) {
        // The numbered directives that would take the source's arguments in this order.
        std::string sNumbered;
        // Marks the source arguments already given to a directive, so that with two "%s" the
        // second one gets the next string and not the first again.
        std::vector<bool> vUsed(vSource.size(), false);
        for (const FormatDirective& Directive : Translated.vDirectives) {
            size_t nArg = 0;
            // The loop has no bound of its own. It relies on the sorted lists being equal, which
            // leaves an unused argument of the wanted kind for the directive. For a source "%s %d"
            // and a translation "%d %s", the "%d" passes index 0 and stops at 1, then the "%s"
            // stops at 0, which gives "%2$d, %1$s".
            while (vUsed[nArg] || vSource[nArg] != Directive.sKind)
                ++nArg;
            vUsed[nArg] = true;
            // Positions count from 1 and nArg from 0. The directive's own "%" is cut off, since
            // the position has to stand between it and the rest: "%5d" for the second argument
            // becomes "%2$5d".
            sNumbered += (sNumbered.empty() ? "%" : ", %") + Dec(static_cast<long long>(nArg + 1)) + "$" +
                         Directive.sText.substr(1);
        }
        return "takes its arguments in another order (" + DirectiveList(Translated) + ") than " + sName + " (" +
               DirectiveList(Source) + "); number them to reorder them (" + sNumbered + ")";
    }
    // Names the first argument that differs. The lists have equal length and are known to be
    // unequal, so there is one, and the return after the loop only completes the function.
    for (size_t i = 0; i < vSource.size(); ++i)
        if (vSource[i] != vTranslated[i])
            return "takes argument " + Dec(static_cast<long long>(i + 1)) + " as another kind than " + sName + " (" +
                   DirectiveList(Translated) + " against " + DirectiveList(Source) + ")";
    return "";
}

// What compare found in one translation.
struct CompareResult {
    // After CompareFile the diagnostics in here have been moved out, so reports take them from
    // Diags below. For an unreadable translation only the name and the reason are filled in.
    MessageTexts Texts;         // the translation
    // The findings about the file as a whole come before those about single numbers.
    DiagnosticCollector Diags;  // in number order
};

// Merges the numbers of both sides into one map and reports on each number in turn. Source is only
// read, as it serves for every translation, while Texts is taken by value and ends up in the
// result.
CompareResult CompareFile(const MessageTexts& Source, MessageTexts Texts)
{
    CompareResult Result;
    // Taking over the collector, and not just its diagnostics, keeps the --werror setting and the
    // counts, so the findings added below are treated by the same options.
    Result.Diags = std::move(Texts.Diags);
    std::map<int, int> mapSides;  // number to 1 (source only), 2 (translation only), 3 (both)
    // A new entry starts at 0 and each side sets its bit. Source numbers 1, 2 and translation
    // numbers 2, 3 give 1 for number 1, 3 for number 2 and 2 for number 3.
    for (const auto& Msg : Source.mapMsg)
        mapSides[Msg.first] |= 1;
    for (const auto& Msg : Texts.mapMsg)
        mapSides[Msg.first] |= 2;
    for (const auto& Entry : mapSides) {
        const int nNum = Entry.first;
        Diagnostic Diag;
        if (Entry.second == 1) {
            Diag =
                Diagnose(Texts.sName, 0, RULE_MISSING, "message " + Dec(nNum) + " of " + Source.sName + " is missing");
            Diag.vNotes.push_back(
                Note{Source.sName, Source.mapMsg.at(nNum).first, "message " + Dec(nNum) + " is here"});
        } else if (Entry.second == 2) {
            Diag = Diagnose(Texts.sName, Texts.mapMsg.at(nNum).first, RULE_EXTRA,
                            "message " + Dec(nNum) + " is not in " + Source.sName);
        } else {
            const std::string sWhy =
                CompareDirectives(Source.mapMsg.at(nNum).second, Texts.mapMsg.at(nNum).second, Source.sName);
            // Both texts take the same arguments: nothing is added for this number.
            if (sWhy.empty())
                continue;
            Diag = Diagnose(Texts.sName, Texts.mapMsg.at(nNum).first, RULE_DIRECTIVES,
                            "message " + Dec(nNum) + " " + sWhy);
            Diag.vNotes.push_back(
                Note{Source.sName, Source.mapMsg.at(nNum).first, "message " + Dec(nNum) + " of the source is here"});
        }
        // Each branch only builds its diagnostic. Adding it here, in one place, applies --werror
        // and keeps the counts in step.
        Result.Diags.Add(std::move(Diag));
    }
    // Not before this point, as the loop still reads the name and the messages of Texts.
    Result.Texts = std::move(Texts);
    return Result;
}

// Messages are counted by distinct number on both sides. The errors and warnings include those
// about the translation as a whole, but not the source's, which RunCompare prints by itself.
std::string TextReport(const CompareResult& Result, const MessageTexts& Source, bool bQuiet)
{
    std::string sOut = Result.Diags.Text();
    if (!bQuiet)
        sOut += Result.Texts.sName + ": " + Count(static_cast<long long>(Result.Texts.mapMsg.size()), "message") +
                ", compared with the " + Dec(static_cast<long long>(Source.mapMsg.size())) + " of " + Source.sName +
                ": " + Count(Result.Diags.Errors(), "error") + ", " + Count(Result.Diags.Warnings(), "warning") + "\n";
    return sOut;
}

// Serves the source and the translations alike. The diagnostics are left to the caller, because
// the source keeps them in its MessageTexts and a translation in its CompareResult.
OrderedJson FileJson(const MessageTexts& Texts)
{
    OrderedJson Item;
    Item["file"] = JsonFileName(Texts.sName);
    Item["readable"] = Texts.bRead;
    if (!Texts.bRead)
        Item["reason"] = Texts.sReason;
    else
        Item["messages"] = Texts.mapMsg.size();
    return Item;
}

// When the source could not be read, "files" is still there as an empty array, since nothing was
// compared.
std::string JsonReport(const MessageTexts& Source, const std::vector<CompareResult>& vResults)
{
    OrderedJson Doc = JsonReportDocument();
    Doc["source"] = FileJson(Source);
    if (Source.bRead)
        AddDiagnosticsJson(Source.Diags, Doc["source"]);
    Doc["files"] = OrderedJson::array();
    for (const CompareResult& R : vResults) {
        OrderedJson Item = FileJson(R.Texts);
        if (R.Texts.bRead)
            AddDiagnosticsJson(R.Diags, Item);
        Doc["files"].push_back(Item);
    }
    return JsonText(Doc);
}

std::string SarifReport(const MessageTexts& Source, const std::vector<CompareResult>& vResults)
{
    std::vector<Diagnostic> vDiags;
    std::vector<UnreadFile> vUnread;
    if (!Source.bRead)
        vUnread.push_back(UnreadFile{Source.sName, Source.sReason});
    // A plain assignment is enough, as vDiags is still empty here; the translations' diagnostics
    // are appended after the source's.
    vDiags = Source.Diags.Diagnostics();
    for (const CompareResult& R : vResults) {
        if (!R.Texts.bRead)
            vUnread.push_back(UnreadFile{R.Texts.sName, R.Texts.sReason});
        vDiags.insert(vDiags.end(), R.Diags.Diagnostics().begin(), R.Diags.Diagnostics().end());
    }
    return SarifLog(RulesOf(RULES_COMPARE), vDiags, vUnread);
}

// Reads the source once, then reads, compares and reports one translation after another. In text
// form each report goes out at once, while JSON and SARIF wait for the end of the loop.
int RunCompare(const std::vector<Argument>& vArgs)
{
    CommandLine Line;
    if (!ReadCommandLine(vArgs, CompareCommand(), Line))
        return EXIT_TROUBLE;
    const std::vector<Argument>& vFiles = Line.vOperands;
    if (vFiles.size() < 2)
        return UsageError("compare needs a SOURCE and at least one TRANSLATION");

    const MessageTexts Source = ReadTexts(vFiles[0], Line);
    std::vector<CompareResult> vResults;
    // An unreadable source has no diagnostics, so it does not set bFailed. It makes the exit
    // status 2 through this flag.
    bool bUnreadable = !Source.bRead;
    bool bFailed = Source.Diags.Fails();
    if (Line.nFormat == FORMAT_TEXT)
        PrintErr(Source.Diags.Text());
    // The test of Source.bRead skips every translation when there is no source; against an empty
    // one, each of their messages would count as extra.
    for (size_t i = 1; Source.bRead && i < vFiles.size(); ++i) {
        MessageTexts Texts = ReadTexts(vFiles[i], Line);
        if (!Texts.bRead) {
            bUnreadable = true;
            // The translation is kept for the JSON and SARIF reports, and the loop goes on with
            // the next one.
            CompareResult Result;
            Result.Texts = std::move(Texts);
            vResults.push_back(std::move(Result));
            continue;
        }
        vResults.push_back(CompareFile(Source, std::move(Texts)));
        bFailed = bFailed || vResults.back().Diags.Fails();
        if (Line.nFormat == FORMAT_TEXT)
            PrintErr(TextReport(vResults.back(), Source, Line.bQuiet));
    }
    if (Line.nFormat == FORMAT_JSON)
        PrintOut(JsonReport(Source, vResults));
    else if (Line.nFormat == FORMAT_SARIF)
        PrintOut(SarifReport(Source, vResults));
    // An unreadable file outranks errors. An error in the source alone is enough for 1, even when
    // no translation has one.
    return bUnreadable ? EXIT_TROUBLE : bFailed ? EXIT_FOUND : EXIT_CLEAN;
}

std::string CompareDiagnostics()
{
    return "Diagnostics of compare:\n" + RuleTable(RulesOf(RULES_COMPARE));
}

}  // namespace

const CommandInfo& CompareCommand()
{
    // No OPT_NAMES and no rule bits: compare takes --werror as a whole, but no names of single
    // rules.
    static const CommandOptions s_Options = {OPT_WERROR | OPT_QUIET | OPT_FORMAT | OPT_CODE_PAGE, {}, 0};
    static const CommandInfo s_Command = {"compare", RunCompare, s_szUsage, s_szHelp, CompareDiagnostics, s_Options};
    return s_Command;
}
