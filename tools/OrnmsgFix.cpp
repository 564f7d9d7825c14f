// ornmsg fix: writes a file that every build loads the same, holding what the chosen
// reading of the original hands out: UTF-8 without a byte order mark, LF (or CR LF)
// line ends, one NUMBER=TEXT line per message, no 0x1A and no zero byte. Whatever
// the reading holds and no such file can, is reported and left out.
#include "OrnmsgCommand.h"
#include "OrnmsgDiagnostic.h"
#include "OrnmsgFiles.h"
#include "OrnmsgOptions.h"
#include "OrnmsgReading.h"
#include "OrnmsgText.h"
#include "OrnmsgWrite.h"

namespace {

const char s_szUsage[] = "ornmsg fix [--crlf] [--reading=windows|posix] [--quiet] FILE [-o OUT]\n"
                         "ornmsg fix [--crlf] [--reading=...] [--quiet] FILE... -o FOLDER\n"
                         "ornmsg fix --in-place [--crlf] [--reading=...] [--quiet] FILE...\n";

const char s_szHelp[] = "fix     Writes a file that every build loads the same and that hands out the\n"
                        "        same texts under the same numbers: UTF-8 without a byte order mark (a\n"
                        "        UTF-16 or UTF-32 file decoded, texts in the ANSI code page converted\n"
                        "        from Windows-1252), one NUMBER=TEXT line per message, LF line ends, no\n"
                        "        0x1A, no zero byte; lines that load nothing are dropped. Where the\n"
                        "        builds disagree (a byte 0x1A), the Windows build's reading is taken and\n"
                        "        the disagreement reported; --reading chooses. A text that no such file\n"
                        "        can hold (one ending with a carriage return, one with three question\n"
                        "        marks in a row) is reported and left out.\n"
                        "  -o OUT              write to OUT (default: standard output); when OUT is a\n"
                        "                      folder, each FILE is written there under its own name\n"
                        "  --in-place          rewrite each FILE; a file whose fixed form would leave\n"
                        "                      out what a build loads from it is not rewritten\n"
                        "  --crlf              CR LF line ends\n"
                        "  --reading=windows   take the Windows build's reading (the default)\n"
                        "  --reading=posix     take the POSIX builds' reading\n"
                        "  --quiet, -q         no summary lines\n"
                        "        Exit status: 0, 1 when something was left out (a disputed 0x1A without\n"
                        "        --reading, a number out of order, a text that cannot be held), 2 when a\n"
                        "        file cannot be read or written or the arguments are wrong.\n";

// Fixes the file Arg into Out ("-" for standard output). bRewrite: Out is the file
// Arg itself (--in-place, or -o naming it), which is then replaced whole or not at
// all, and not when the fixed file would leave out what it holds. The exit status.
int FixOne(const Argument& Arg, const Argument& Out, bool bRewrite, const CommandLine& Line)
{
    InputFile File;
    std::string sReason;
    if (!ReadInput(Arg, File, sReason)) {
        CannotRead(File.sName, sReason);
        return EXIT_TROUBLE;
    }
    const ChosenReading Chosen = ChooseReading(File.sBytes, Line.nChoice);
    DiagnosticCollector Diags;
    bool bLost = ReportReading(File.sName, Chosen, Line.nChoice, "fix", Diags);

    std::vector<OutMessage> vOut;
    for (const MessageAt& Msg : Chosen.Read.vMessages)
        vOut.push_back(OutMessage{Msg.nNum, Msg.nLineNum, HandedOutUtf8(Chosen.Read.HandedOutBytes(Msg.nNum))});
    int nLeftOut = 0;
    const std::string sBytes = WriteMessages(File.sName, vOut, Line.bCrlf, Diags, nLeftOut);
    bLost = bLost || nLeftOut > 0;
    const int nDropped = Chosen.Read.nSkipped;

    std::string sSummary =
        File.sName + ": " + Count(static_cast<long long>(vOut.size()) - nLeftOut, "message") + " written";
    if (nLeftOut > 0)
        sSummary += ", " + Dec(nLeftOut) + " left out";
    if (nDropped > 0)
        sSummary += ", " + Count(nDropped, "line") + " without a message dropped";

    int nStatus = bLost ? EXIT_FOUND : EXIT_CLEAN;
    if (bRewrite) {
        if (bLost) {
            // Rewriting would lose what some build loads from the file today.
            sSummary = File.sName + ": not rewritten, since the fixed file would leave out what the original holds";
        } else if (!ReplaceFile(Out, sBytes, sReason)) {
            Diags.Flush();
            PrintErr("ornmsg: " + File.sName + ": cannot rewrite the file: " + sReason + "\n");
            return EXIT_TROUBLE;
        }
    } else if (!WriteOutput(Out, sBytes, sReason)) {
        Diags.Flush();
        CannotWrite(Out, sReason);
        return EXIT_TROUBLE;
    }
    Diags.Flush();
    if (!Line.bQuiet || (bRewrite && bLost))
        PrintErr(sSummary + "\n");
    return nStatus;
}

int RunFix(const std::vector<Argument>& vArgs)
{
    bool bInPlace = false;
    CommandLine Line;
    if (!ReadCommandLine(vArgs, "fix", OPT_CRLF | OPT_QUIET | OPT_READING | OPT_OUTPUT,
                         FlagOption("--in-place", bInPlace), Line))
        return EXIT_TROUBLE;
    const std::vector<Argument>& vFiles = Line.vOperands;
    if (vFiles.empty())
        return UsageError("fix needs a FILE");
    if (bInPlace && Line.bOutput)
        return UsageError("fix takes either --in-place or -o, not both");
    // -o naming a folder takes several files, each written there under its own name.
    const bool bIntoFolder = Line.bOutput && Line.Output.sText != "-" && IsDirectory(Line.Output);
    if (!bInPlace && !bIntoFolder && vFiles.size() > 1)
        return UsageError("fix takes one FILE, or several with --in-place or -o FOLDER");
    for (const Argument& File : vFiles)
        if (File.sText == "-" && (bInPlace || bIntoFolder))
            return UsageError(std::string(bInPlace ? "--in-place" : "-o FOLDER") + " needs files, not standard input");
    // Where each file goes, and whether that is the file itself. Outputs that would
    // collide, or overwrite another input before it is read, stop the run before
    // anything is written.
    std::vector<Argument> vOuts;
    for (const Argument& File : vFiles)
        vOuts.push_back(bInPlace ? File : bIntoFolder ? InFolder(Line.Output, File) : Line.Output);
    std::vector<bool> vRewrite;
    for (size_t i = 0; i < vFiles.size(); ++i) {
        const bool bFile = vOuts[i].sText != "-";
        for (size_t k = 0; bIntoFolder && k < i; ++k)
            if (SameName(vOuts[k], vOuts[i]) || SameFile(vOuts[k], vOuts[i])) {
                PrintErr("ornmsg: " + vFiles[k].sText + " and " + vFiles[i].sText + " would both be written to " +
                         vOuts[k].sText + "; nothing is written\n");
                return EXIT_TROUBLE;
            }
        for (size_t k = 0; bFile && !bInPlace && k < vFiles.size(); ++k)
            if (k != i && SameFile(vOuts[i], vFiles[k])) {
                PrintErr("ornmsg: writing " + vOuts[i].sText + " for " + vFiles[i].sText + " would overwrite " +
                         vFiles[k].sText + ", which is to be fixed too; nothing is written\n");
                return EXIT_TROUBLE;
            }
        vRewrite.push_back(bInPlace || (bFile && SameFile(vOuts[i], vFiles[i])));
    }
    int nStatus = EXIT_CLEAN;
    for (size_t i = 0; i < vFiles.size(); ++i) {
        const int nOne = FixOne(vFiles[i], vOuts[i], vRewrite[i], Line);
        if (nOne > nStatus)
            nStatus = nOne;
    }
    return nStatus;
}

}  // namespace

const CommandInfo& FixCommand()
{
    static const CommandInfo s_Command = {"fix", RunFix, s_szUsage, s_szHelp, nullptr};
    return s_Command;
}
