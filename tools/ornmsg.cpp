// ornmsg: checks message files before they ship, shows their messages as the library
// hands them out, fixes them, and bridges them to translators' PO files. Every file
// is read by LoadMessageFile, the loader of OrnLoadMessages itself, so a file means
// the same here as in a host; this tool only words what the loader reports and
// compares the readings of the builds. Each command lives in a file of its own; this
// one finds the command and puts the help together.
#include "OrnmsgCommand.h"
#include "OrnmsgOptions.h"
#include "OrnmsgText.h"
#include "OrnStringConverter.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

const char s_szIntro[] = "Reads Ornlib message files with the library's own loader, so that a file means\n"
                         "the same to ornmsg as to OrnLoadMessages. Every file is read once, so FILE may\n"
                         "be a pipe, or - for standard input. Diagnostics and summaries go to standard\n"
                         "error, data to standard output.\n";

const char s_szEveryCommand[] = "Options of every command:\n"
                                "  --stdin-filename=NAME\n"
                                "                      call standard input NAME in diagnostics, summaries, JSON\n"
                                "                      and SARIF (<stdin> otherwise)\n"
                                "  -h, --help          show the help of the command and exit (so does ornmsg\n"
                                "                      help COMMAND)\n"
                                "  --list-options      list the options that the command takes, one a line, for\n"
                                "                      completion scripts, and exit\n"
                                "  --version           show the version and the licence of ornmsg, and exit\n"
                                "  --                  take every argument after it for a file or a number\n";

// The usage lines of the whole help, after those of the commands.
const char* const s_apszGeneralUsage[] = {"ornmsg help [COMMAND]", "ornmsg [COMMAND] --help | --list-options",
                                          "ornmsg --version"};

// The commands, in the order the help shows them.
std::vector<const CommandInfo*> Commands()
{
    return {&CheckCommand(), &CompareCommand(),  &GetCommand(),     &DumpCommand(),
            &FixCommand(),   &PoExportCommand(), &PoImportCommand()};
}

// Usage lines as GNU tools write them, which help2man makes the SYNOPSIS of: the
// first after "Usage: ", the others after "  or:  ".
std::string UsageLines(const std::vector<const CommandInfo*>& vCommands, bool bGeneral)
{
    std::vector<std::string> vLines;
    for (const CommandInfo* pCommand : vCommands)
        vLines.push_back(pCommand->pszUsage);
    if (bGeneral)
        vLines.insert(vLines.end(), std::begin(s_apszGeneralUsage), std::end(s_apszGeneralUsage));
    std::string sOut;
    for (const std::string& sLine : vLines)
        sOut += (sOut.empty() ? "Usage: " : "  or:  ") + sLine + "\n";
    return sOut;
}

std::string CommandHelp(const CommandInfo& Command)
{
    return std::string("\n") + Command.pszHelp + (Command.pfnMore ? "\n" + Command.pfnMore() : std::string());
}

// The help of some commands: their usage, what all share, then each one's part;
// the whole help when they are all of them.
std::string Help(const std::vector<const CommandInfo*>& vCommands, bool bGeneral)
{
    std::string sOut =
        UsageLines(vCommands, bGeneral) + "\n" + s_szIntro + "\n" + CodePageHelp() + "\n" + s_szEveryCommand;
    for (const CommandInfo* pCommand : vCommands)
        sOut += CommandHelp(*pCommand);
    return sOut;
}

// What --version prints, as GNU tools print it: the name and version, the
// copyright, the licence of this build, and no warranty.
std::string VersionText()
{
    return std::string("ornmsg (Ornlib) ") + LibraryVersion() + "\nCopyright (C) " ORNMSG_COPYRIGHT "\n" +
           LicenceText() +
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

bool IsHelp(const std::string& sArg)
{
    return sArg == "--help" || sArg == "-h";
}

// What "--list-options" without a command lists.
const char s_szGeneralOptions[] = "--help\n-h\n--list-options\n--version\n";

// The commands whose name begins with the words of vArgs: one command, or both of
// "po" for the word "po" alone.
std::vector<const CommandInfo*> FindCommands(const std::vector<Argument>& vArgs, size_t& nWords)
{
    std::vector<const CommandInfo*> vFound;
    nWords = 1;
    const std::string sFirst = vArgs.empty() ? std::string() : vArgs[0].sText;
    const std::string sTwo = vArgs.size() > 1 ? sFirst + " " + vArgs[1].sText : std::string();
    for (const CommandInfo* pCommand : Commands())
        if (sTwo == pCommand->pszName)
            vFound.push_back(pCommand);
    if (!vFound.empty()) {
        nWords = 2;
        return vFound;
    }
    for (const CommandInfo* pCommand : Commands()) {
        const std::string sName = pCommand->pszName;
        if (sName == sFirst || sName.compare(0, sFirst.size() + 1, sFirst + " ") == 0)
            vFound.push_back(pCommand);
    }
    return vFound;
}

int Run(const std::vector<Argument>& vArgs)
{
    if (vArgs.empty())
        return UsageError("no command given");
    const std::string& sCommand = vArgs[0].sText;
    if (sCommand == "--version") {
        PrintOut(VersionText());
        return EXIT_CLEAN;
    }
    if (sCommand == "--list-options") {
        PrintOut(s_szGeneralOptions);
        return EXIT_CLEAN;
    }
    if (IsHelp(sCommand)) {
        PrintOut(Help(Commands(), true));
        return EXIT_CLEAN;
    }
    // "ornmsg help [COMMAND]" as "ornmsg [COMMAND] --help".
    const bool bHelpWord = sCommand == "help";
    const std::vector<Argument> vNamed(vArgs.begin() + (bHelpWord ? 1 : 0), vArgs.end());
    if (bHelpWord && vNamed.empty()) {
        PrintOut(Help(Commands(), true));
        return EXIT_CLEAN;
    }
    size_t nWords = 1;
    const std::vector<const CommandInfo*> vFound = FindCommands(vNamed, nWords);
    if (vFound.empty())
        return UsageError("unknown command '" + vNamed[0].sText + "'");
    // --help or --list-options anywhere before "--" is answered for the command.
    bool bHelp = bHelpWord;
    bool bList = false;
    for (const Argument& Arg : vNamed) {
        if (Arg.sText == "--")
            break;
        bHelp = bHelp || IsHelp(Arg.sText);
        bList = bList || Arg.sText == "--list-options";
    }
    if (bHelp) {
        PrintOut(Help(vFound, false));
        return EXIT_CLEAN;
    }
    if (bList && vFound.size() == 1) {
        PrintOut(OptionList(vFound[0]->Options));
        return EXIT_CLEAN;
    }
    if (vFound.size() > 1) {
        if (vNamed.size() == 1)
            return UsageError(vNamed[0].sText + " needs 'export' or 'import'");
        return UsageError("unknown po command '" + vNamed[1].sText + "' (export or import)");
    }
    return vFound[0]->pfnRun(std::vector<Argument>(vNamed.begin() + static_cast<std::ptrdiff_t>(nWords), vNamed.end()));
}

int Main(std::vector<Argument>& vArgs)
{
    try {
#ifdef _WIN32
        // The same bytes as elsewhere: UTF-8, line feeds not widened.
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        SetConsoleOutputCP(CP_UTF8);
#endif
        const int nStatus = Run(vArgs);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "ornmsg: cannot write to standard output\n");
            return EXIT_TROUBLE;
        }
        return nStatus;
    } catch (...) {
        std::fprintf(stderr, "ornmsg: out of memory\n");
        return EXIT_TROUBLE;
    }
}

}  // namespace

int UsageError(const std::string& sReason)
{
    PrintErr("ornmsg: " + sReason + "\nTry 'ornmsg --help'.\n");
    return EXIT_TROUBLE;
}

#ifdef _WIN32
// wmain: file names arrive as UTF-16, whatever the ANSI code page.
int wmain(int nArgs, wchar_t** ppszArgs)
{
    std::vector<Argument> vArgs;
    for (int i = 1; i < nArgs; ++i) {
        WideToUtf8 Utf8(ppszArgs[i]);
        vArgs.push_back(Argument{Utf8 ? std::string(Utf8) : std::string(), ornfile::OrnPathString(ppszArgs[i])});
    }
    return Main(vArgs);
}
#else
// Arguments are UTF-8 here, and file names the bytes as given.
int main(int nArgs, char** ppszArgs)
{
    std::vector<Argument> vArgs;
    for (int i = 1; i < nArgs; ++i)
        vArgs.push_back(Argument{ppszArgs[i], ppszArgs[i]});
    return Main(vArgs);
}
#endif
