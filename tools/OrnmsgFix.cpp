// ornmsg fix: writes a file that every build loads the same, holding what the chosen
// reading of the original hands out: UTF-8 without a byte order mark, LF (or CR LF)
// line ends, one NUMBER=TEXT line per message, no 0x1A and no zero byte. Whatever
// the reading holds and no such file can, is reported and left out.
#include "Ornmsg.h"

#include "OrnmsgWrite.h"

namespace {

struct FixOptions {
    bool bCrlf = false;                      // --crlf
    bool bInPlace = false;                   // --in-place
    bool bQuiet = false;                     // --quiet
    ReadingChoice nChoice = CHOICE_DEFAULT;  // --reading
    bool bOutput = false;                    // -o given
    Argument Output;                         // its file, "-" for standard output
};

// Fixes one file, into Options.Output, or into the file of its name inside that
// folder when bIntoFolder; the exit status for it.
int FixOne(const Argument& Arg, const FixOptions& Options, bool bIntoFolder)
{
    InputFile File;
    std::string sReason;
    if (!ReadInput(Arg, File, sReason)) {
        CannotRead(File.sName, sReason);
        return EXIT_TROUBLE;
    }
    const ChosenReading Chosen = ChooseReading(File.sBytes, Options.nChoice);
    Report Rep(File.sName);
    bool bLost = ReportReading(Chosen, Options.nChoice, "fix", Rep);

    std::vector<OutMessage> vOut;
    for (const Accepted& Msg : Chosen.Read.vAccepted)
        vOut.push_back(OutMessage{Msg.nNum, Msg.nLineNum, HandedOutUtf8(Msg.sStored)});
    int nLeftOut = 0;
    const std::string sBytes = WriteMessages(vOut, Options.bCrlf, Rep, nLeftOut);
    bLost = bLost || nLeftOut > 0;
    const int nDropped =
        static_cast<int>(Chosen.Read.vProblems.size()) - (Chosen.Read.nResult == MSGLOAD_STOPPED ? 1 : 0);

    std::string sSummary =
        File.sName + ": " + Count(static_cast<long long>(vOut.size()) - nLeftOut, "message") + " written";
    if (nLeftOut > 0)
        sSummary += ", " + Dec(nLeftOut) + " left out";
    if (nDropped > 0)
        sSummary += ", " + Count(nDropped, "line") + " without a message dropped";

    int nStatus = bLost ? EXIT_FOUND : EXIT_CLEAN;
    if (Options.bInPlace) {
        if (bLost) {
            // Rewriting would lose what some build loads from the file today.
            sSummary = File.sName + ": not rewritten, since the fixed file would leave out what the original holds";
        } else if (!ReplaceFile(Arg, sBytes, sReason)) {
            Rep.Flush();
            PrintErr("ornmsg: " + File.sName + ": cannot rewrite the file: " + sReason + "\n");
            return EXIT_TROUBLE;
        }
    } else {
        const Argument Out = bIntoFolder       ? InFolder(Options.Output, Arg)
                             : Options.bOutput ? Options.Output
                                               : Argument{"-", ORN_W("-")};
        if (!WriteOutput(Out, sBytes, sReason)) {
            Rep.Flush();
            PrintErr("ornmsg: " + (Out.sText == "-" ? std::string("standard output") : Out.sText) +
                     ": cannot write the file: " + sReason + "\n");
            return EXIT_TROUBLE;
        }
    }
    Rep.Flush();
    if (!Options.bQuiet || (Options.bInPlace && bLost))
        PrintErr(sSummary + "\n");
    return nStatus;
}

}  // namespace

int RunFixCommand(const std::vector<Argument>& vArgs)
{
    FixOptions Options;
    std::vector<Argument> vFiles;
    bool bOptionsEnd = false;
    for (size_t i = 0; i < vArgs.size(); ++i) {
        const std::string& sArg = vArgs[i].sText;
        bool bBad = false;
        if (bOptionsEnd || !IsOptionLike(sArg)) {
            vFiles.push_back(vArgs[i]);
        } else if (sArg == "--") {
            bOptionsEnd = true;
        } else if (sArg == "-o" || sArg == "--output") {
            if (i + 1 == vArgs.size())
                return UsageError("'" + sArg + "' needs a file name");
            Options.bOutput = true;
            Options.Output = vArgs[++i];
        } else if (sArg == "--crlf") {
            Options.bCrlf = true;
        } else if (sArg == "--in-place") {
            Options.bInPlace = true;
        } else if (sArg == "--quiet" || sArg == "-q") {
            Options.bQuiet = true;
        } else if (ParseReadingOption(sArg, Options.nChoice, bBad)) {
            if (bBad)
                return UsageError("--reading takes 'windows' or 'posix'");
        } else {
            return UsageError("unknown option '" + sArg + "' for fix");
        }
    }
    if (vFiles.empty())
        return UsageError("fix needs a FILE");
    if (Options.bInPlace && Options.bOutput)
        return UsageError("fix takes either --in-place or -o, not both");
    // -o naming a folder takes several files, each written there under its own name.
    const bool bIntoFolder = Options.bOutput && Options.Output.sText != "-" && IsDirectory(Options.Output);
    if (!Options.bInPlace && !bIntoFolder && vFiles.size() > 1)
        return UsageError("fix takes one FILE, or several with --in-place or -o FOLDER");
    for (const Argument& File : vFiles)
        if (File.sText == "-" && (Options.bInPlace || bIntoFolder))
            return UsageError(std::string(Options.bInPlace ? "--in-place" : "-o FOLDER") +
                              " needs files, not standard input");
    int nStatus = EXIT_CLEAN;
    for (const Argument& File : vFiles) {
        const int nOne = FixOne(File, Options, bIntoFolder);
        if (nOne > nStatus)
            nStatus = nOne;
    }
    return nStatus;
}
