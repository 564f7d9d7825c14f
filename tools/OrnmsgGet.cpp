// ornmsg get: each message as OrnGetMsg of this build (or another build's reading)
// hands it out, the fallback text included.
#include "OrnmsgCommand.h"
#include "OrnmsgJson.h"
#include "OrnmsgOptions.h"
#include "OrnmsgReading.h"
#include "OrnmsgText.h"

#include <charconv>

namespace {

const char s_szUsage[] = "ornmsg get [OPTION]... FILE NUMBER...";

// Written by hand, while the options accepted come from the mask in GetCommand, so a change to one
// needs the same change in the other.
const char s_szHelp[] = "ornmsg get:\n"
                        "  Prints each message NUMBER of FILE as OrnGetMsg hands it out, the fallback\n"
                        "  text \"Msg\" and the number for one the file does not hold, in UTF-8, one per\n"
                        "  line. In plain output a line feed in a message shows as \\n, a carriage\n"
                        "  return as \\r, a tab as \\t, a backslash as \\\\ and other control characters\n"
                        "  as \\xHH.\n"
                        "\n"
                        "  --json              a JSON array of objects instead, with the exact texts\n"
                        "  --reading=windows   what the Windows build loads (default: this build's own\n"
                        "                      reading)\n"
                        "  --reading=posix     what the POSIX builds load\n"
                        "  --code-page=N       what a Windows build of the ANSI code page N hands out\n"
                        "\n"
                        "  Exit status: 0, 1 when an out-of-order number cut the file short (the\n"
                        "  output then shows what the library holds), 2 when the file cannot be read\n"
                        "  or the arguments are wrong.\n";

// A message number on the command line: decimal, optional "-", the whole argument.
bool ParseNumber(const std::string& sText, int& nNum)
{
    const char* pszEnd = sText.data() + sText.size();
    // Parsing stops at the first character that does not fit: "12x" gives 12 with Result.ptr left
    // at the x, and 2147483648 sets Result.ec for overflow. The return below refuses both.
    const std::from_chars_result Result = std::from_chars(sText.data(), pszEnd, nNum, 10);
    return !sText.empty() && Result.ec == std::errc() && Result.ptr == pszEnd;
}

int RunGet(const std::vector<Argument>& vArgs)
{
    CommandLine Line;
    if (!ReadCommandLine(vArgs, GetCommand(), Line))
        return EXIT_TROUBLE;
    // A negative number such as -5 is among these operands, since ReadCommandLine takes a "-"
    // before a digit for no option.
    const std::vector<Argument>& vRest = Line.vOperands;
    if (vRest.size() < 2)
        return UsageError("get needs a FILE and at least one NUMBER");
    // The numbers are all parsed before FILE is loaded, so a bad one ends the command before any
    // message is printed.
    std::vector<int> vNums;
    for (size_t i = 1; i < vRest.size(); ++i) {
        int nNum = 0;
        if (!ParseNumber(vRest[i].sText, nNum))
            return UsageError("'" + vRest[i].sText +
                              "' is not a message number (a whole number from -2147483648 to 2147483647)");
        vNums.push_back(nNum);
    }
    Reading Read;
    const int nStatus = LoadForShow(vRest[0], ReadingRule(Line.nChoice), Line.nCodePage, Read);
    // Any other status goes on to the output and is returned after it, so a file cut short still
    // shows what was read.
    if (nStatus == EXIT_TROUBLE)
        return nStatus;
    std::string sOut;
    OrderedJson Doc = OrderedJson::array();
    // One result per argument, in the order given; a number given twice is shown twice.
    for (const int nNum : vNums) {
        const HandedOut Msg = HandOut(Read, nNum);
        // JSON gets the text as handed out and leaves its quoting to the library. Plain output is
        // escaped, since a line feed inside a message would otherwise split it over two lines.
        if (Line.bJson)
            Doc.push_back(OrderedJson{{"number", nNum},
                                      {"found", Msg.bFound},
                                      {"encoding", Msg.bAnsi ? "ansi" : "utf-8"},
                                      {"text", Msg.sText}});
        else
            sOut += EscapePlain(Msg.sText) + "\n";
    }
    PrintOut(Line.bJson ? JsonText(Doc) : sOut);
    return nStatus;
}

}  // namespace

const CommandInfo& GetCommand()
{
    // No flags of its own and no diagnostic rules, hence {} and 0.
    static const CommandOptions s_Options = {OPT_JSON | OPT_READING | OPT_CODE_PAGE, {}, 0};
    static const CommandInfo s_Command = {"get", RunGet, s_szUsage, s_szHelp, nullptr, s_Options};
    return s_Command;
}
