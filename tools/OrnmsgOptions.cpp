/*
 * Sorts a command's arguments into operands and option settings, in one pass from left to right.
 * An option-like argument is offered first to the standard-input naming, then to the shared
 * options that the command's bit mask admits, and last to the command's own callback. The first to
 * take it ends the search; an argument that none takes, or one with a bad value, stops the reading
 * with a usage error.
 */
#include "OrnmsgOptions.h"

#include "OrnmsgFiles.h"

namespace {

// True when sArg is an option rather than a file name or a message number: "-" is
// standard input and "-5" a message number.
bool IsOptionLike(const std::string& sArg)
{
    // A digit after the dash makes an operand even of "-5x", which is left to the command to
    // judge; an empty argument is an operand too.
    return sArg.size() > 1 && sArg[0] == '-' && !(sArg[1] >= '0' && sArg[1] <= '9');
}

// vArgs[i] as one of the shared options of nShared. -o takes the argument after
// it, so i may move on.
OptionResult TakeShared(const std::vector<Argument>& vArgs, size_t& i, unsigned nShared, CommandLine& Line)
{
    const std::string& sArg = vArgs[i].sText;
    const std::string sReading = "--reading=";
    if ((nShared & OPT_QUIET) && (sArg == "--quiet" || sArg == "-q")) {
        Line.bQuiet = true;
    } else if ((nShared & OPT_WERROR) && sArg == "--werror") {
        Line.bWerror = true;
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
        // The next argument is taken as it stands, so "-o --quiet" names a file "--quiet". Moving
        // i here keeps the caller's loop from reading that argument again.
        Line.Output = vArgs[++i];
    } else {
        return OPTION_UNKNOWN;
    }
    return OPTION_TAKEN;
}

}  // namespace

OwnOptionFn FlagOption(const char* pszName, bool& bFlag)
{
    // The flag is captured by reference, so bFlag must outlive the returned function.
    return [pszName, &bFlag](const std::string& sArg) {
        if (sArg != pszName)
            return OPTION_UNKNOWN;
        bFlag = true;
        return OPTION_TAKEN;
    };
}

bool ReadCommandLine(const std::vector<Argument>& vArgs, const char* pszCommand, unsigned nShared,
                     const OwnOptionFn& fnOwn, CommandLine& Line)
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
        OptionResult nResult = TakeShared(vArgs, i, nShared, Line);
        if (nResult == OPTION_UNKNOWN && fnOwn)
            nResult = fnOwn(sArg);
        // A refused option has already had its usage error where it was refused, so only an
        // unknown one is reported here.
        if (nResult == OPTION_UNKNOWN)
            UsageError("unknown option '" + sArg + "' for " + pszCommand);
        if (nResult != OPTION_TAKEN)
            return false;
    }
    return true;
}
