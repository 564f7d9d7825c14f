#include "OrnmsgOptions.h"

#include "OrnmsgFiles.h"
#include "OrnmsgText.h"

#include "OrnCodePage.h"

namespace {

// True when sArg is an option rather than a file name or a message number: "-" is
// standard input and "-5" a message number.
bool IsOptionLike(const std::string& sArg)
{
    return sArg.size() > 1 && sArg[0] == '-' && !(sArg[1] >= '0' && sArg[1] <= '9');
}

// --werror=NAME[,NAME] and --no-warn=NAME[,NAME], names of the rules of nRules:
// refused after a usage error.
OptionResult AddNames(const std::string& sList, bool bNoWarn, unsigned nRules, std::set<std::string>& setNames)
{
    size_t nStart = 0;
    for (;;) {
        const size_t nComma = sList.find(',', nStart);
        const std::string sName =
            sList.substr(nStart, nComma == std::string::npos ? std::string::npos : nComma - nStart);
        const DiagRule* pRule = FindRule(sName, nRules);
        if (!pRule) {
            UsageError("unknown diagnostic name '" + sName + "' (ornmsg --help lists them)");
            return OPTION_REFUSED;
        }
        if (bNoWarn && pRule->nSeverity == SEV_ERROR) {
            UsageError("'" + sName + "' is an error, which --no-warn cannot turn off");
            return OPTION_REFUSED;
        }
        setNames.insert(sName);
        if (nComma == std::string::npos)
            return OPTION_TAKEN;
        nStart = nComma + 1;
    }
}

// vArgs[i] as one of the shared options of nShared. -o takes the argument after
// it, so i may move on.
OptionResult TakeShared(const std::vector<Argument>& vArgs, size_t& i, unsigned nShared, unsigned nRules,
                        CommandLine& Line)
{
    const std::string& sArg = vArgs[i].sText;
    const std::string sReading = "--reading=";
    if ((nShared & OPT_QUIET) && (sArg == "--quiet" || sArg == "-q")) {
        Line.bQuiet = true;
    } else if ((nShared & OPT_WERROR) && sArg == "--werror") {
        Line.Diag.bWerror = true;
    } else if ((nShared & OPT_NAMES) && sArg.compare(0, 9, "--werror=") == 0) {
        return AddNames(sArg.substr(9), false, nRules, Line.Diag.setWerror);
    } else if ((nShared & OPT_NAMES) && sArg.compare(0, 10, "--no-warn=") == 0) {
        return AddNames(sArg.substr(10), true, nRules, Line.Diag.setNoWarn);
    } else if ((nShared & OPT_READING) && sArg.compare(0, sReading.size(), sReading) == 0) {
        const std::string sValue = sArg.substr(sReading.size());
        if (sValue == "windows") {
            Line.nChoice = CHOICE_WINDOWS;
        } else if (sValue == "posix") {
            Line.nChoice = CHOICE_POSIX;
        } else {
            UsageError("--reading takes 'windows' or 'posix'");
            return OPTION_REFUSED;
        }
    } else if ((nShared & OPT_CODE_PAGE) && sArg.compare(0, 12, "--code-page=") == 0) {
        unsigned nValue = 0;
        for (const char c : sArg.substr(12))
            nValue = c >= '0' && c <= '9' && nValue < 100000 ? nValue * 10 + static_cast<unsigned>(c - '0') : 0;
        if (!ornconv::IsAnsiCodePage(nValue)) {
            UsageError(ornconv::IsAnsiCodePage(932)
                           ? "--code-page takes an ANSI code page of Windows: 874, 932, 936, 949, 950 or 1250 to 1258"
                           : "--code-page takes 1252 alone in this build of ornmsg");
            return OPTION_REFUSED;
        }
        Line.nCodePage = nValue;
    } else if ((nShared & OPT_FORMAT) && sArg == "--format=text") {
        Line.nFormat = FORMAT_TEXT;
    } else if ((nShared & OPT_FORMAT) && sArg == "--format=json") {
        Line.nFormat = FORMAT_JSON;
    } else if ((nShared & OPT_FORMAT) && sArg == "--format=sarif") {
        Line.nFormat = FORMAT_SARIF;
    } else if ((nShared & OPT_JSON) && sArg == "--json") {
        Line.bJson = true;
    } else if ((nShared & OPT_CRLF) && sArg == "--crlf") {
        Line.bCrlf = true;
    } else if ((nShared & OPT_OUTPUT) && (sArg == "-o" || sArg == "--output")) {
        if (i + 1 == vArgs.size()) {
            UsageError("'" + sArg + "' needs a file name");
            return OPTION_REFUSED;
        }
        Line.bOutput = true;
        Line.Output = vArgs[++i];
    } else {
        return OPTION_UNKNOWN;
    }
    return OPTION_TAKEN;
}

}  // namespace

unsigned DefaultCodePage()
{
    return ornconv::SystemAnsiCodePage();
}

std::string CodePageHelp()
{
    return "Texts that are not UTF-8 are read in an ANSI code page of Windows, as the\n"
           "library reads them: --code-page=N, an option of every command that reads\n"
           "files, chooses it (874, 932, 936, 949, 950, 1250 to 1258). The default is\n" +
           Dec(DefaultCodePage()) + ", the one this build of the library reads (on Windows the system's own).\n";
}

OwnOptionFn FlagOption(const char* pszName, bool& bFlag)
{
    return [pszName, &bFlag](const std::string& sArg) {
        if (sArg != pszName)
            return OPTION_UNKNOWN;
        bFlag = true;
        return OPTION_TAKEN;
    };
}

bool ReadCommandLine(const std::vector<Argument>& vArgs, const char* pszCommand, unsigned nShared,
                     const OwnOptionFn& fnOwn, CommandLine& Line, unsigned nRules)
{
    bool bOptionsEnd = false;
    for (size_t i = 0; i < vArgs.size(); ++i) {
        const std::string& sArg = vArgs[i].sText;
        if (bOptionsEnd || !IsOptionLike(sArg)) {
            Line.vOperands.push_back(vArgs[i]);
            continue;
        }
        if (sArg == "--") {
            bOptionsEnd = true;
            continue;
        }
        // Standard input has its name from now on.
        if (TakeStdinNameOption(sArg))
            continue;
        OptionResult nResult = TakeShared(vArgs, i, nShared, nRules, Line);
        if (nResult == OPTION_UNKNOWN && fnOwn)
            nResult = fnOwn(sArg);
        if (nResult == OPTION_UNKNOWN)
            UsageError("unknown option '" + sArg + "' for " + pszCommand);
        if (nResult != OPTION_TAKEN)
            return false;
    }
    return true;
}
