// ornmsg dump: every message in number order, as this build (or another build's
// reading) hands it out.
#include "OrnmsgCommand.h"
#include "OrnmsgJson.h"
#include "OrnmsgOptions.h"
#include "OrnmsgReading.h"
#include "OrnmsgText.h"

namespace {

// Parses the arguments against the options that DumpCommand declares, loads the one file under the
// chosen reading, and turns each message into a text line or a JSON object. The output is gathered
// whole and printed once at the end, so a failed parse or load prints no messages. RunDump and
// DumpCommand refer to each other: the entry holds the function, and the function asks for the
// entry to parse its options.
const char s_szUsage[] = "ornmsg dump [OPTION]... FILE";

const char s_szHelp[] = "ornmsg dump:\n"
                        "  Prints every message of FILE in number order, one per line as NUMBER=TEXT,\n"
                        "  escaped as get escapes them.\n"
                        "\n"
                        "  --json              a JSON array of objects instead, with the exact texts\n"
                        "  --reading=windows   what the Windows build loads (default: this build's own\n"
                        "                      reading)\n"
                        "  --reading=posix     what the POSIX builds load\n"
                        "  --code-page=N       what a Windows build of the ANSI code page N hands out\n"
                        "\n"
                        "  Exit status as for get.\n";

int RunDump(const std::vector<Argument>& vArgs)
{
    CommandLine Line;
    if (!ReadCommandLine(vArgs, DumpCommand(), Line))
        return EXIT_TROUBLE;
    if (Line.vOperands.size() != 1)
        return UsageError("dump needs exactly one FILE");
    Reading Read;
    const int nStatus = LoadForShow(Line.vOperands[0], ReadingRule(Line.nChoice), Line.nCodePage, Read);
    // Only EXIT_TROUBLE ends the run here; with another status the messages are still printed, and
    // that status is returned afterwards.
    if (nStatus == EXIT_TROUBLE)
        return nStatus;
    // The loader accepts rising numbers only, so file order is number order.
    std::string sOut;
    // An array from the start, so that a file without messages gives an empty array and not null.
    OrderedJson Doc = OrderedJson::array();
    for (const MessageAt& Entry : Read.vMessages) {
        const HandedOut Msg = HandOut(Read, Entry.nNum);
        const std::string sNum = Dec(Entry.nNum);
        // JSON takes the text as handed out; the plain form escapes it, so number 7 with the text
        // Hello gives 7=Hello.
        if (Line.bJson)
            Doc.push_back(OrderedJson{{"number", Entry.nNum},
                                      {"line", Entry.nLineNum},
                                      {"encoding", Msg.bAnsi ? "ansi" : "utf-8"},
                                      {"text", Msg.sText}});
        else
            sOut += sNum + "=" + EscapePlain(Msg.sText) + "\n";
    }
    PrintOut(Line.bJson ? JsonText(Doc) : sOut);
    return nStatus;
}

}  // namespace

const CommandInfo& DumpCommand()
{
    static const CommandOptions s_Options = {OPT_JSON | OPT_READING | OPT_CODE_PAGE, {}, 0};
    static const CommandInfo s_Command = {"dump", RunDump, s_szUsage, s_szHelp, nullptr, s_Options};
    return s_Command;
}
