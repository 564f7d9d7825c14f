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

#include <algorithm>

namespace {

const char s_szUsage[] = "ornmsg fix [OPTION]... FILE... [-o OUT]";

const char s_szHelp[] = "ornmsg fix:\n"
                        "  Writes a file that every build loads the same and that hands out the same\n"
                        "  texts under the same numbers: UTF-8 without a byte order mark (a UTF-16 or\n"
                        "  UTF-32 file decoded, texts in the ANSI code page converted from that code\n"
                        "  page), one NUMBER=TEXT line per message, LF line ends, no 0x1A, no\n"
                        "  zero byte; lines that load nothing are dropped. Where the builds disagree\n"
                        "  (a byte 0x1A), the Windows build's reading is taken and the disagreement\n"
                        "  reported; the option --reading chooses.\n"
                        "  A text that no such file can hold (one ending with a carriage return, one\n"
                        "  with three question marks in a row) is reported and left out. One FILE goes\n"
                        "  to standard output or to OUT; several go into the folder OUT, each under\n"
                        "  its own name.\n"
                        "\n"
                        "  -o OUT, --output OUT\n"
                        "                      write to OUT, a file or a folder (default: standard\n"
                        "                      output)\n"
                        "  --in-place          rewrite each FILE, which must be a regular file, keeping\n"
                        "                      its owner and group where the system lets it, its\n"
                        "                      permission bits, ACL and SELinux context; a file whose\n"
                        "                      fixed form would leave out what a build loads from it is\n"
                        "                      not rewritten\n"
                        "  --crlf              CR LF line ends\n"
                        "  --reading=windows   take the Windows build's reading (the default)\n"
                        "  --reading=posix     take the POSIX builds' reading\n"
                        "  --code-page=N       read texts that are not UTF-8 in the ANSI code page N\n"
                        "  --quiet, -q         no summary lines\n"
                        "\n"
                        "  Exit status: 0, 1 when something was left out (a disputed 0x1A without a\n"
                        "  reading chosen, a number out of order, a text that cannot be held), 2 when\n"
                        "  a file cannot be read or written or the arguments are wrong.\n";

// The fixed form of a file, made first in a private file of this process, as each
// message is encoded, then held to the original there, and only then copied to where
// it goes: no more of it is held in memory than a chunk.
struct FixedFile {
    ornfile::PrivateFile File;
    std::vector<int> vLeftOut;  // the numbers left out, in number order
    int nWritten = 0;           // the messages it holds
};

// Bytes gathered before they go to the private file in one write.
const size_t FIX_CHUNK_BYTES = 64 * 1024;

// Writes the messages of Chosen's reading, as the file sName hands them out, into
// Fixed; false with the reason when the private file cannot be made or written.
bool MakeFixed(const std::string& sName, const ChosenReading& Chosen, bool bCrlf, DiagnosticCollector& Diags,
               FixedFile& Fixed, std::string& sReason)
{
    std::string sChunk;
    std::string sLine;
    const auto Flush = [&]() {
        const bool bOk = Fixed.File.Write(sChunk.data(), sChunk.size());
        sChunk.clear();
        return bOk;
    };
    bool bOk = Fixed.File.Create();
    for (size_t i = 0; bOk && i < Chosen.Read.vMessages.size(); ++i) {
        const MessageAt& Msg = Chosen.Read.vMessages[i];
        if (!MessageLine(sName, OutMessage{Msg.nNum, Msg.nLineNum, Chosen.Read.HandedOutText(Msg.nNum)}, bCrlf, Diags,
                         sLine)) {
            Fixed.vLeftOut.push_back(Msg.nNum);
            continue;
        }
        sChunk += sLine;
        ++Fixed.nWritten;
        if (sChunk.size() >= FIX_CHUNK_BYTES)
            bOk = Flush();
    }
    bOk = bOk && Flush();
    if (!bOk)
        sReason = ornfile::FileErrorText(Fixed.File.Error());
    return bOk;
}

// Holds the fixed file to the original, by loading it as a host would, under the
// reading fix works for (the same 0x1A rule and ANSI code page): each message that
// it keeps must hand out the same text, and no other may come in. Each that does not
// is reported as an error; true when there is none, false with bUnread set when the
// fixed file cannot be read back.
bool HoldsAsOriginal(const std::string& sName, const ChosenReading& Chosen, const FixedFile& Fixed,
                     DiagnosticCollector& Diags, bool& bUnread)
{
    const Reading& Original = Chosen.Read;
    Reading Again;
    bUnread = !ReadMessageFile(Fixed.File.WideName().c_str(), orncatalog::MSGCTRLZ_BYTE, Original.nCodePage, Again);
    if (bUnread)
        return false;
    const std::string sWhere = " (code page " + Dec(Original.nCodePage) + "); nothing is written";
    bool bSame = true;
    for (const MessageAt& Msg : Original.vMessages) {
        if (std::binary_search(Fixed.vLeftOut.begin(), Fixed.vLeftOut.end(), Msg.nNum))
            continue;
        const HandedOut Was = HandOut(Original, Msg.nNum);
        const HandedOut Now = HandOut(Again, Msg.nNum);
        if (Now.bFound && Now.sText == Was.sText)
            continue;
        bSame = false;
        Diags.Add(sName, Msg.nLineNum, RULE_CHANGED_TEXT,
                  "message " + Dec(Msg.nNum) + " would read " + (Now.bFound ? QuoteBytes(Now.sText) : "as missing") +
                      " in the fixed file, not " + QuoteBytes(Was.sText) + " as in the original" + sWhere);
    }
    size_t nLen = 0;
    for (const MessageAt& Msg : Again.vMessages) {
        if (Original.mapMsg.Find(Msg.nNum, nLen))
            continue;
        bSame = false;
        Diags.Add(sName, 0, RULE_CHANGED_TEXT,
                  "message " + Dec(Msg.nNum) + " would be in the fixed file, but not in the original" + sWhere);
    }
    return bSame;
}

// Copies the fixed file to Out: standard output for "-", the file Out itself when
// bRewrite (replaced whole or not at all), else the file Out, created or truncated.
// False with the reason of the failure.
bool Deliver(const FixedFile& Fixed, const Argument& Out, bool bRewrite, std::string& sReason)
{
    ornfile::FileReader Reader;
    ornfile::FileWriter Writer;
    const bool bStdout = !bRewrite && Out.sText == "-";
    bool bOk = Reader.OpenSystemPath(Fixed.File.Name());
    if (!bOk) {
        sReason = ornfile::FileErrorText(Reader.Error());
        return false;
    }
    if (!bStdout &&
        !(bRewrite ? Writer.CreateReplacement(Out.sPath.c_str(), "ornmsg") : Writer.Create(Out.sPath.c_str()))) {
        sReason = ornfile::FileErrorText(Writer.Error());
        return false;
    }
    std::string sChunk(FIX_CHUNK_BYTES, '\0');
    for (;;) {
        size_t nRead = 0;
        const ornfile::FileReadResult nResult = Reader.Read(&sChunk[0], sChunk.size(), nRead);
        if (nResult == ornfile::FILEREAD_END)
            break;
        if (nResult != ornfile::FILEREAD_DATA) {
            sReason = ornfile::FileErrorText(Reader.Error());
            return false;
        }
        if (bStdout) {
            if (!WriteOutput(Out, sChunk.substr(0, nRead), sReason))
                return false;
        } else if (!Writer.Write(sChunk.data(), nRead)) {
            sReason = ornfile::FileErrorText(Writer.Error());
            return false;
        }
    }
    if (bStdout || Writer.Commit())
        return true;
    sReason = ornfile::FileErrorText(Writer.Error());
    return false;
}

// Fixes the file Arg into Out ("-" for standard output). bRewrite: Out is the file
// Arg itself (--in-place, or -o naming it), which is then replaced whole or not at
// all, and not when the fixed file would leave out what it holds. Nothing is written
// when the fixed file would hand out another text than the original. The exit status.
int FixOne(const Argument& Arg, const Argument& Out, bool bRewrite, const CommandLine& Line)
{
    InputFile File;
    std::string sReason;
    if (!ReadInput(Arg, File, sReason)) {
        CannotRead(File.sName, sReason);
        return EXIT_TROUBLE;
    }
    const ChosenReading Chosen = ChooseReading(std::move(File.sBytes), Line.nChoice, Line.nCodePage);
    DiagnosticCollector Diags;
    bool bLost = ReportReading(File.sName, Chosen, Line.nChoice, "fix", Diags);

    FixedFile Fixed;
    if (!MakeFixed(File.sName, Chosen, Line.bCrlf, Diags, Fixed, sReason)) {
        Diags.Flush();
        PrintErr("ornmsg: " + File.sName + ": cannot make the fixed file: " + sReason + "\n");
        return EXIT_TROUBLE;
    }
    const int nLeftOut = static_cast<int>(Fixed.vLeftOut.size());
    bLost = bLost || nLeftOut > 0;
    bool bUnread = false;
    const bool bSame = HoldsAsOriginal(File.sName, Chosen, Fixed, Diags, bUnread);
    if (bUnread) {
        Diags.Flush();
        PrintErr("ornmsg: " + File.sName + ": cannot read back the fixed file\n");
        return EXIT_TROUBLE;
    }

    std::string sSummary = File.sName + ": " + Count(Fixed.nWritten, "message") + " written";
    if (nLeftOut > 0)
        sSummary += ", " + Dec(nLeftOut) + " left out";
    if (Chosen.Read.nSkipped > 0)
        sSummary += ", " + Count(Chosen.Read.nSkipped, "line") + " without a message dropped";

    if (!bSame) {
        Diags.Flush();
        PrintErr(File.sName + ": nothing written, since the fixed file would not hand out what the original does\n");
        return EXIT_FOUND;
    }
    if (bRewrite && bLost) {
        // Rewriting would lose what some build loads from the file today.
        sSummary = File.sName + ": not rewritten, since the fixed file would leave out what the original holds";
    } else if (!Deliver(Fixed, Out, bRewrite, sReason)) {
        Diags.Flush();
        if (bRewrite)
            PrintErr("ornmsg: " + File.sName + ": cannot rewrite the file: " + sReason + "\n");
        else
            CannotWrite(Out, sReason);
        return EXIT_TROUBLE;
    }
    Diags.Flush();
    if (!Line.bQuiet || (bRewrite && bLost))
        PrintErr(sSummary + "\n");
    return bLost ? EXIT_FOUND : EXIT_CLEAN;
}

int RunFix(const std::vector<Argument>& vArgs)
{
    CommandLine Line;
    if (!ReadCommandLine(vArgs, FixCommand(), Line))
        return EXIT_TROUBLE;
    const bool bInPlace = Line.Flag("--in-place");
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
        // As sed -i: only a regular file is replaced, and a pipe is not even read.
        const ornfile::FileKind nKind = vRewrite[i] ? KindOf(vOuts[i]) : ornfile::FILEKIND_REGULAR;
        if (nKind != ornfile::FILEKIND_REGULAR && nKind != ornfile::FILEKIND_UNKNOWN) {
            PrintErr("ornmsg: " + vOuts[i].sText + " is " + ornfile::DescribeFileKind(nKind) +
                     ", not a regular file, and fix rewrites only regular files in place; nothing is written\n");
            return EXIT_TROUBLE;
        }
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
    static const CommandOptions s_Options = {
        OPT_CRLF | OPT_QUIET | OPT_READING | OPT_OUTPUT | OPT_CODE_PAGE, {"--in-place"}, 0};
    static const CommandInfo s_Command = {"fix", RunFix, s_szUsage, s_szHelp, nullptr, s_Options};
    return s_Command;
}
