// ornmsg po export: a PO template for translators, one entry per message: the
// number as the entry's context, the text as a host receives it as msgid (a "<br/>"
// of the file is a line break there), the line as a reference.
#include "OrnmsgCommand.h"
#include "OrnmsgDiagnostic.h"
#include "OrnmsgFiles.h"
#include "OrnmsgFormat.h"
#include "OrnmsgOptions.h"
#include "OrnmsgReading.h"
#include "OrnmsgText.h"
#include "OrnmsgWrite.h"

namespace {

const char s_szUsage[] = "ornmsg po export [OPTION]... FILE [-o OUT.pot]";

const char s_szHelp[] = "ornmsg po export:\n"
                        "  Writes a PO template: one entry per message with its number as the context\n"
                        "  (msgctxt), its text as msgid (a <br/> of the file is a line break there)\n"
                        "  and its line as a reference. Reads FILE as fix does. An entry whose text is\n"
                        "  a C format string is marked c-format, so that msgfmt -c checks that a\n"
                        "  translation keeps its directives: at least one of %d %i %u %x %X %o %c %s\n"
                        "  %f %e %g %p, with flags among -+#0, a width, a precision, a size h or l, or\n"
                        "  a position (%1$s); every other % part of %%. The rule leaves out what is\n"
                        "  likely plain text: \"100% sure\", which printf reads as the directive \"% s\",\n"
                        "  is not marked.\n"
                        "\n"
                        "  --no-c-format       mark no entry c-format\n"
                        "  -o OUT.pot, --output OUT.pot\n"
                        "                      write to OUT.pot (default: standard output)\n"
                        "  --reading=windows   take the Windows build's reading (the default)\n"
                        "  --reading=posix     take the POSIX builds' reading\n"
                        "  --code-page=N       read texts that are not UTF-8 in the ANSI code page N\n"
                        "  --quiet, -q         no summary line\n"
                        "\n"
                        "  Exit status as for fix.\n";

// A text as a PO string literal's content.
std::string PoEscape(const std::string& sText)
{
    std::string sOut;
    for (const char c : sText) {
        // As unsigned char a UTF-8 byte such as 0xC3 is 195 and is copied unchanged. Where plain
        // char is signed it would be negative, pass the test for below 0x20 and be broken into an
        // octal escape.
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': sOut += "\\\\"; break;
        case '"': sOut += "\\\""; break;
        case '\n': sOut += "\\n"; break;
        case '\t': sOut += "\\t"; break;
        case '\r': sOut += "\\r"; break;
        case '\a': sOut += "\\a"; break;
        case '\b': sOut += "\\b"; break;
        case '\f': sOut += "\\f"; break;
        case '\v': sOut += "\\v"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                sOut += '\\';
                // Three octal digits even for small values: 0x1B becomes \033 and 0x7F becomes
                // \177. With fewer, a digit that follows in the text would be read as part of the
                // escape.
                sOut += static_cast<char>('0' + (u >> 6));
                sOut += static_cast<char>('0' + ((u >> 3) & 7));
                sOut += static_cast<char>('0' + (u & 7));
            } else {
                sOut += c;
            }
        }
    }
    return sOut;
}

// KEYWORD "TEXT", or, for a text with line breaks inside, KEYWORD "" and one string
// per line, each ending with its line break, as gettext's tools write them.
std::string PoField(const char* pszKeyword, const std::string& sText)
{
    std::vector<std::string> vPieces;
    size_t nStart = 0;
    while (nStart < sText.size()) {
        const size_t nFeed = sText.find('\n', nStart);
        // The line feed stays with the piece it ends: "a\nb" gives "a\n" and "b", and a feed at
        // the very end starts no further piece.
        const size_t nEnd = nFeed == std::string::npos ? sText.size() : nFeed + 1;
        vPieces.push_back(sText.substr(nStart, nEnd - nStart));
        nStart = nEnd;
    }
    // An empty text gives no piece and comes out as KEYWORD ""; a text whose only line feed is its
    // last character is one piece and stays on the keyword's line.
    if (vPieces.size() <= 1)
        return std::string(pszKeyword) + " \"" + PoEscape(sText) + "\"\n";
    // PO readers join adjacent strings, so the empty one adds nothing to the text.
    std::string sOut = std::string(pszKeyword) + " \"\"\n";
    for (const std::string& sPiece : vPieces)
        sOut += "\"" + PoEscape(sPiece) + "\"\n";
    return sOut;
}

int RunExport(const std::vector<Argument>& vArgs)
{
    CommandLine Line;
    if (!ReadCommandLine(vArgs, PoExportCommand(), Line))
        return EXIT_TROUBLE;
    // The spelling must match the flag in PoExportCommand's list: Flag looks the name up in a set,
    // and a name not found there simply reads as not given.
    const bool bNoCFormat = Line.Flag("--no-c-format");
    // The file of -o is not counted here, as ReadCommandLine has put it in Line.Output.
    if (Line.vOperands.size() != 1)
        return UsageError("po export needs exactly one FILE");
    InputFile File;
    std::string sReason;
    if (!ReadInput(Line.vOperands[0], File, sReason)) {
        CannotRead(File.sName, sReason);
        return EXIT_TROUBLE;
    }
    // The bytes are moved out, so from here on File serves only for its name.
    const ChosenReading Chosen = ChooseReading(std::move(File.sBytes), Line.nChoice, Line.nCodePage);
    DiagnosticCollector Diags;
    // Diags is flushed on both ways out below, after the write has been tried, so a failed write
    // does not drop what was reported about the reading.
    const bool bLost = ReportReading(File.sName, Chosen, Line.nChoice, "po export", Diags);

    // The entry with an empty msgid and no context is the PO header, whose charset line tells
    // gettext's tools how to read the entries after it. It takes no date from the run, and the
    // words in capitals are left for the translator to fill in.
    std::string sOut = "# Messages of " + File.sName +
                       ", for translation.\n"
                       "# Each entry's context is its message number; a line break stands for <br/>.\n"
                       "#, fuzzy\n"
                       "msgid \"\"\n"
                       "msgstr \"\"\n" +
                       std::string("\"Project-Id-Version: ") + PoEscape(File.sName) + "\\n\"\n" +
                       "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
                       "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
                       "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
                       "\"Language: \\n\"\n"
                       "\"MIME-Version: 1.0\\n\"\n"
                       "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                       "\"Content-Transfer-Encoding: 8bit\\n\"\n"
                       "\"X-Generator: ornmsg " +
                       LibraryVersion() + "\\n\"\n";
    int nEntries = 0;
    int nEmpty = 0;
    for (const MessageAt& Msg : Chosen.Read.vMessages) {
        const std::string sText = Chosen.Read.HandedOutText(Msg.nNum);
        // Nothing to translate; import keeps such a message as it is.
        if (sText.empty()) {
            ++nEmpty;
            continue;
        }
        // Marked, msgfmt -c holds a translation to the same directives.
        const std::string sFlags = !bNoCFormat && IsCFormat(sText) ? "#, c-format\n" : "";
        sOut += "\n#: " + File.sName + ":" + Dec(Msg.nLineNum) + "\n" + sFlags + PoField("msgctxt", Dec(Msg.nNum)) +
                PoField("msgid", sText) + "msgstr \"\"\n";
        ++nEntries;
    }
    // The whole template is built before the output is touched, so a usage error or an unreadable
    // FILE leaves an existing OUT.pot as it was.
    if (!WriteOutput(Line.Output, sOut, sReason)) {
        CannotWrite(Line.Output, sReason);
        Diags.Flush();
        return EXIT_TROUBLE;
    }
    Diags.Flush();
    // The summary is kept out of sOut and goes through PrintErr, since the template itself may be
    // on standard output.
    if (!Line.bQuiet) {
        std::string sSummary = File.sName + ": " + Count(nEntries, "entry") + " written";
        if (nEmpty > 0)
            sSummary += ", " + Count(nEmpty, "empty message") + " with nothing to translate";
        PrintErr(sSummary + "\n");
    }
    // A reading that lost something still has its template written; the exit status is what tells
    // a calling script.
    return bLost ? EXIT_FOUND : EXIT_CLEAN;
}

}  // namespace

const CommandInfo& PoExportCommand()
{
    // The 0 stands for no diagnostic rules: without OPT_NAMES in the mask, --werror=NAME and
    // --no-warn=NAME are refused as unknown options.
    static const CommandOptions s_Options = {
        OPT_QUIET | OPT_READING | OPT_OUTPUT | OPT_CODE_PAGE, {"--no-c-format"}, 0};
    static const CommandInfo s_Command = {"po export", RunExport, s_szUsage, s_szHelp, nullptr, s_Options};
    return s_Command;
}
