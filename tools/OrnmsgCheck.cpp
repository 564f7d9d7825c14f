// ornmsg check: one diagnostic per problem, judged by what every build loads
// (OrnmsgAnalysis.h), whichever platform ornmsg runs on; both platforms' ornmsg
// therefore say the same about a file.
#include "OrnmsgAnalysis.h"
#include "OrnmsgCommand.h"
#include "OrnmsgDiagnostic.h"
#include "OrnmsgFiles.h"
#include "OrnmsgOptions.h"
#include "OrnmsgText.h"

namespace {

const char s_szUsage[] = "ornmsg check [OPTION]... FILE...";

// The option lines here stand beside the option table in CheckCommand and the exit statuses beside
// the last line of RunCheck, so a change to one of them needs the other changed with it.
const char s_szHelp[] = "ornmsg check:\n"
                        "  Judges each FILE by what every build loads from it, whichever platform\n"
                        "  ornmsg runs on: the Windows build stops reading at a byte 0x1A, the POSIX\n"
                        "  builds read on. One diagnostic per problem, in the form compilers use:\n"
                        "  FILE:LINE: warning: TEXT [NAME] or FILE:LINE: error: TEXT [NAME], with FILE:\n"
                        "  alone for the file as a whole; a warning that --werror counts is an\n"
                        "  error, shown as FILE:LINE: error: TEXT [-Werror=NAME]. A duplicate number\n"
                        "  adds a line FILE:LINE: note: that points at its first line. Then a summary\n"
                        "  line per file.\n"
                        "\n"
                        "  --utf8              also warn about each message that is not valid UTF-8\n"
                        "  --werror            count every warning as an error\n"
                        "  --werror=NAME,...   count the warnings of these names as errors\n"
                        "  --no-warn=NAME,...  do not report the warnings of these names\n"
                        "  --quiet, -q         no summary lines: only the problems\n"
                        "  --format=text       diagnostics as text on standard error (the default)\n"
                        "  --format=json       one JSON document on standard output instead\n"
                        "  --format=sarif      a SARIF 2.1.0 log on standard output, for code-scanning\n"
                        "                      services and editors\n"
                        "  --code-page=N       read texts that are not UTF-8 in the ANSI code page N\n"
                        "\n"
                        "  Exit status: 0 when no file has an error, 1 when one has, 2 when a file\n"
                        "  cannot be read or the arguments are wrong.\n";

// Puts the diagnostics first and the summary line after them. With bQuiet and no diagnostics the
// result is an empty string.
std::string TextReport(const FileResult& Result, bool bQuiet)
{
    std::string sOut = Result.Diags.Text();
    if (!bQuiet) {
        std::string sLoaded = Count(static_cast<long long>(Result.nMsgPosix), "message") + " loaded";
        // One number stands for both builds while they agree. With 12 messages on POSIX and 9 on
        // Windows, the line goes on " on POSIX, 9 on Windows".
        if (Result.nMsgWindows != Result.nMsgPosix)
            sLoaded += " on POSIX, " + Dec(static_cast<long long>(Result.nMsgWindows)) + " on Windows";
        sOut += Result.sName + ": " + Count(Result.nLines, "line") + ", " + sLoaded + ", " +
                Count(Result.Diags.Errors(), "error") + ", " + Count(Result.Diags.Warnings(), "warning") + "\n";
    }
    return sOut;
}

// Gives each file one entry, in the order of vResults, unreadable files included. An entry has
// either "reason" or the counts and diagnostics, so a reader of the document has to look at
// "readable" first.
std::string JsonReport(const std::vector<FileResult>& vResults)
{
    OrderedJson Doc = JsonReportDocument();
    Doc["files"] = OrderedJson::array();
    for (const FileResult& R : vResults) {
        OrderedJson Item;
        Item["file"] = JsonFileName(R.sName);
        Item["readable"] = R.bRead;
        if (!R.bRead) {
            Item["reason"] = R.sReason;
        } else {
            Item["lines"] = R.nLines;
            // A braced list of pairs that begin with a string becomes a JSON object, here for
            // example {"windows": 9, "posix": 12}.
            Item["messages"] = {{"windows", R.nMsgWindows}, {"posix", R.nMsgPosix}};
            AddDiagnosticsJson(R.Diags, Item);
        }
        Doc["files"].push_back(Item);
    }
    return JsonText(Doc);
}

// Flattens the files into one list of diagnostics: each diagnostic carries its own file name, so
// nothing is lost by it. An unreadable file has no diagnostics and shows up through vUnread alone.
std::string SarifReport(const std::vector<FileResult>& vResults)
{
    std::vector<Diagnostic> vDiags;
    std::vector<UnreadFile> vUnread;
    for (const FileResult& R : vResults) {
        if (!R.bRead)
            vUnread.push_back(UnreadFile{R.sName, R.sReason});
        vDiags.insert(vDiags.end(), R.Diags.Diagnostics().begin(), R.Diags.Diagnostics().end());
    }
    return SarifLog(RulesOf(RULES_CHECK), vDiags, vUnread);
}

// Reads the command line, judges the files one after another and derives the exit status from two
// flags. A file that cannot be read does not end the run: the files after it are still judged.
int RunCheck(const std::vector<Argument>& vArgs)
{
    CheckOptions Options;
    CommandLine Line;
    if (!ReadCommandLine(vArgs, CheckCommand(), Line))
        return EXIT_TROUBLE;
    Options.bUtf8 = Line.Flag("--utf8");
    Options.nCodePage = Line.nCodePage;
    // A reference into Line, not a copy, so Line has to stay unchanged while the loop runs.
    const std::vector<Argument>& vFiles = Line.vOperands;
    if (vFiles.empty())
        return UsageError("check needs at least one FILE");

    std::vector<FileResult> vResults;
    bool bUnreadable = false;
    bool bFailed = false;
    for (const Argument& Arg : vFiles) {
        InputFile File;
        std::string sReason;
        // The name is taken from File even when reading fails, so ReadInput has to fill in
        // File.sName before it gives up.
        if (!ReadInput(Arg, File, sReason)) {
            CannotRead(File.sName, sReason);
            // The failed file still gets a result, with bRead left false, so that the JSON and
            // SARIF reports can list it with its reason.
            FileResult Result;
            Result.sName = File.sName;
            Result.sReason = sReason;
            vResults.push_back(Result);
            bUnreadable = true;
            continue;
        }
        vResults.push_back(AnalyseFile(File, Line, Options, RULES_CHECK));
        bFailed = bFailed || vResults.back().Diags.Fails();
        // Text goes out file by file, as each is done.
        if (Line.nFormat == FORMAT_TEXT)
            PrintErr(TextReport(vResults.back(), Line.bQuiet));
    }
    // These formats are a single document for the whole run, so they can only be written once the
    // last file is done.
    if (Line.nFormat == FORMAT_JSON)
        PrintOut(JsonReport(vResults));
    else if (Line.nFormat == FORMAT_SARIF)
        PrintOut(SarifReport(vResults));
    // Trouble outranks findings: one unreadable file beside one with errors gives 2, not 1.
    return bUnreadable ? EXIT_TROUBLE : bFailed ? EXIT_FOUND : EXIT_CLEAN;
}

std::string CheckDiagnostics()
{
    return "Diagnostics of check:\n" + RuleTable(RulesOf(RULES_CHECK));
}

}  // namespace

// Both tables are built at the first call and live until the program ends, so the reference stays
// valid. RunCheck calls this function in turn, which is no recursion, as only its address is taken
// here.
const CommandInfo& CheckCommand()
{
    // RULES_CHECK makes the names of check's rules the ones that --werror=NAME and --no-warn=NAME
    // accept.
    static const CommandOptions s_Options = {
        OPT_WERROR | OPT_NAMES | OPT_QUIET | OPT_FORMAT | OPT_CODE_PAGE, {"--utf8"}, RULES_CHECK};
    static const CommandInfo s_Command = {"check", RunCheck, s_szUsage, s_szHelp, CheckDiagnostics, s_Options};
    return s_Command;
}
