// ornmsg: checks message files before they ship, shows their messages as the library
// hands them out, fixes them, and bridges them to translators' PO files. Every file
// is read by LoadMessageFile, the loader of OrnLoadMessages itself, so a file means
// the same here as in a host; this tool only words what the loader reports and
// compares the readings of the builds. Each command lives in a file of its own; this
// one finds the command and puts the help together.
#include "OrnmsgCommand.h"
#include "OrnmsgText.h"
#include "OrnStringConverter.h"

#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

const char s_szIntro[] = "Reads Ornlib message files with the library's own loader, so that a file means\n"
                         "the same to ornmsg as to OrnLoadMessages. Every file is read once, so FILE may\n"
                         "be a pipe, or - for standard input, which diagnostics call <stdin> or the NAME\n"
                         "of --stdin-filename=NAME, an option of every command that reads files.\n"
                         "Diagnostics and summaries go to standard error, data to standard output.\n";

// The commands, in the order the help shows them.
std::vector<const CommandInfo*> Commands()
{
    return {&CheckCommand(), &CompareCommand(),  &GetCommand(),     &DumpCommand(),
            &FixCommand(),   &PoExportCommand(), &PoImportCommand()};
}

// Usage lines: the first after "usage: ", the others under it.
std::string UsageLines(const std::vector<const CommandInfo*>& vCommands, bool bGeneral)
{
    std::string sLines;
    for (const CommandInfo* pCommand : vCommands)
        sLines += pCommand->pszUsage;
    if (bGeneral)
        sLines += "ornmsg --help | --version\n";
    std::string sOut;
    size_t nStart = 0;
    while (nStart < sLines.size()) {
        const size_t nEnd = sLines.find('\n', nStart) + 1;
        sOut += (nStart == 0 ? "usage: " : "       ") + sLines.substr(nStart, nEnd - nStart);
        nStart = nEnd;
    }
    return sOut;
}

std::string CommandHelp(const CommandInfo& Command)
{
    return std::string("\n") + Command.pszHelp + (Command.pfnMore ? "\n" + Command.pfnMore() : std::string());
}

// The whole help: every command's usage, then every command's part.
std::string FullHelp()
{
    const std::vector<const CommandInfo*> vCommands = Commands();
    std::string sOut = UsageLines(vCommands, true) + "\n" + s_szIntro;
    for (const CommandInfo* pCommand : vCommands)
        sOut += CommandHelp(*pCommand);
    return sOut;
}

bool IsHelp(const std::string& sArg)
{
    return sArg == "--help" || sArg == "-h";
}

int Run(const std::vector<Argument>& vArgs)
{
    if (vArgs.empty())
        return UsageError("no command given");
    const std::string& sCommand = vArgs[0].sText;
    if (sCommand == "--version") {
        PrintOut(std::string("ornmsg (Ornlib) ") + LibraryVersion() + "\n");
        return EXIT_CLEAN;
    }
    if (IsHelp(sCommand) || sCommand == "help") {
        PrintOut(FullHelp());
        return EXIT_CLEAN;
    }
    // "po" takes the word after it as part of the command's name.
    size_t nWords = 1;
    std::string sName = sCommand;
    if (sCommand == "po" && vArgs.size() >= 2 && !IsHelp(vArgs[1].sText)) {
        sName += " " + vArgs[1].sText;
        nWords = 2;
    }
    const CommandInfo* pFound = nullptr;
    for (const CommandInfo* pCommand : Commands())
        if (sName == pCommand->pszName)
            pFound = pCommand;
    if (!pFound && sCommand != "po")
        return UsageError("unknown command '" + sCommand + "'");
    // --help anywhere before "--" shows the usage.
    for (const Argument& Arg : vArgs) {
        if (Arg.sText == "--")
            break;
        if (IsHelp(Arg.sText)) {
            PrintOut(FullHelp());
            return EXIT_CLEAN;
        }
    }
    if (!pFound) {
        if (nWords == 1)
            return UsageError("po needs 'export' or 'import'");
        return UsageError("unknown po command '" + vArgs[1].sText + "' (export or import)");
    }
    return pFound->pfnRun(std::vector<Argument>(vArgs.begin() + static_cast<std::ptrdiff_t>(nWords), vArgs.end()));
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

bool IsOptionLike(const std::string& sArg)
{
    // "-" is standard input and "-5" a message number.
    return sArg.size() > 1 && sArg[0] == '-' && !(sArg[1] >= '0' && sArg[1] <= '9');
}

#ifdef _WIN32
// wmain: file names arrive as UTF-16, whatever the ANSI code page.
int wmain(int nArgs, wchar_t** ppszArgs)
{
    std::vector<Argument> vArgs;
    for (int i = 1; i < nArgs; ++i) {
        WideToUtf8 Utf8(ppszArgs[i]);
        vArgs.push_back(Argument{Utf8 ? std::string(Utf8) : std::string(), OrnWString(ppszArgs[i])});
    }
    return Main(vArgs);
}
#else
// Arguments are UTF-8 here.
int main(int nArgs, char** ppszArgs)
{
    std::vector<Argument> vArgs;
    for (int i = 1; i < nArgs; ++i) {
        NarrowToWide Wide(ppszArgs[i]);
        vArgs.push_back(Argument{ppszArgs[i], Wide ? OrnWString(Wide) : OrnWString()});
    }
    return Main(vArgs);
}
#endif
