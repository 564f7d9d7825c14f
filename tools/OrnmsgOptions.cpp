#include "OrnmsgOptions.h"

#include "OrnmsgFiles.h"
#include "OrnmsgText.h"

#include "OrnCodePage.h"

#include <cstring>

namespace {

// The options of every command: --stdin-filename, read here, and --help, -h and
// --list-options, answered before the command runs (ornmsg.cpp).
const unsigned OPT_STDIN_NAME = 0x4000;
const unsigned OPT_ANSWERED = 0x8000;
const unsigned OPT_EVERY = OPT_STDIN_NAME | OPT_ANSWERED;

// What an option takes after its name.
enum ValueKind {
    VALUE_NONE,    // nothing: a flag
    VALUE_CHOICE,  // one of pszValues' words, after "="
    VALUE_TEXT,    // any text, after "=", of the form pszValues
    VALUE_NEXT     // the next argument, of the form pszValues
};

// An option as the reader takes it and --list-options lists it.
struct OptionSpec {
    unsigned nShared;       // the SharedOption bit of the commands that take it, or one of OPT_EVERY
    const char* pszName;    // "--format", "-q"
    ValueKind nValue;       // what it takes
    const char* pszValues;  // VALUE_CHOICE: the words, in the order of their enum; else their form
};

const OptionSpec s_aOptions[] = {
    {OPT_QUIET, "--quiet", VALUE_NONE, nullptr},
    {OPT_QUIET, "-q", VALUE_NONE, nullptr},
    {OPT_WERROR, "--werror", VALUE_NONE, nullptr},
    {OPT_NAMES, "--werror", VALUE_TEXT, "NAME,..."},
    {OPT_NAMES, "--no-warn", VALUE_TEXT, "NAME,..."},
    {OPT_READING, "--reading", VALUE_CHOICE, "windows posix"},
    {OPT_FORMAT, "--format", VALUE_CHOICE, "text json sarif"},
    {OPT_JSON, "--json", VALUE_NONE, nullptr},
    {OPT_CRLF, "--crlf", VALUE_NONE, nullptr},
    {OPT_OUTPUT, "-o", VALUE_NEXT, "FILE"},
    {OPT_OUTPUT, "--output", VALUE_NEXT, "FILE"},
    {OPT_CODE_PAGE, "--code-page", VALUE_TEXT, "N"},
    {OPT_STDIN_NAME, "--stdin-filename", VALUE_TEXT, "NAME"},
    {OPT_ANSWERED, "--help", VALUE_NONE, nullptr},
    {OPT_ANSWERED, "-h", VALUE_NONE, nullptr},
    {OPT_ANSWERED, "--list-options", VALUE_NONE, nullptr},
};

// True when sArg is an option rather than a file name or a message number: "-" is
// standard input and "-5" a message number.
bool IsOptionLike(const std::string& sArg)
{
    // A digit after the dash makes an operand even of "-5x", which is left to the command to
    // judge; an empty argument is an operand too.
    return sArg.size() > 1 && sArg[0] == '-' && !(sArg[1] >= '0' && sArg[1] <= '9');
}

// The words of a choice, one by one.
std::vector<std::string> Words(const char* pszValues)
{
    std::vector<std::string> vWords;
    for (const char* p = pszValues; *p;) {
        const size_t nLen = std::strcspn(p, " ");
        vWords.emplace_back(p, nLen);
        p += nLen + (p[nLen] == ' ' ? 1 : 0);
    }
    return vWords;
}

// "text, json or sarif".
std::string ChoiceText(const char* pszValues)
{
    const std::vector<std::string> vWords = Words(pszValues);
    std::string sOut;
    for (size_t i = 0; i < vWords.size(); ++i)
        sOut += (i == 0 ? "" : i + 1 == vWords.size() ? " or " : ", ") + vWords[i];
    return sOut;
}

// --werror=NAME[,NAME] and --no-warn=NAME[,NAME], names of the rules of nRules.
bool AddNames(const std::string& sList, bool bNoWarn, unsigned nRules, std::set<std::string>& setNames)
{
    size_t nStart = 0;
    for (;;) {
        const size_t nComma = sList.find(',', nStart);
        const std::string sName =
            sList.substr(nStart, nComma == std::string::npos ? std::string::npos : nComma - nStart);
        const DiagRule* pRule = FindRule(sName, nRules);
        if (!pRule) {
            UsageError("unknown diagnostic name '" + sName + "' (ornmsg --help lists them)");
            return false;
        }
        if (bNoWarn && pRule->nSeverity == SEV_ERROR) {
            UsageError("'" + sName + "' is an error, which --no-warn cannot turn off");
            return false;
        }
        setNames.insert(sName);
        if (nComma == std::string::npos)
            return true;
        nStart = nComma + 1;
    }
}

// --code-page=N: an ANSI code page of Windows that this build reads.
bool TakeCodePage(const std::string& sValue, CommandLine& Line)
{
    unsigned nValue = 0;
    for (const char c : sValue)
        nValue = c >= '0' && c <= '9' && nValue < 100000 ? nValue * 10 + static_cast<unsigned>(c - '0') : 0;
    if (!ornconv::IsAnsiCodePage(nValue)) {
        UsageError("unknown value '" + sValue + "' for --code-page; choose " +
                   (ornconv::IsAnsiCodePage(932)
                        ? "an ANSI code page of Windows: 874, 932, 936, 949, 950 or 1250 to 1258"
                        : "1252, the only code page of this build of ornmsg"));
        return false;
    }
    Line.nCodePage = nValue;
    return true;
}

// Applies Option with its value sValue (nChoice: the place of a choice's
// word among its words); false after a usage error.
bool Apply(const OptionSpec& Option, const std::string& sValue, size_t nChoice, unsigned nRules, CommandLine& Line)
{
    switch (Option.nShared) {
    case OPT_QUIET: Line.bQuiet = true; break;
    case OPT_WERROR: Line.Diag.bWerror = true; break;
    case OPT_NAMES:
        return std::strcmp(Option.pszName, "--no-warn") == 0 ? AddNames(sValue, true, nRules, Line.Diag.setNoWarn)
                                                             : AddNames(sValue, false, nRules, Line.Diag.setWerror);
    case OPT_READING: Line.nChoice = nChoice == 0 ? CHOICE_WINDOWS : CHOICE_POSIX; break;
    case OPT_FORMAT: Line.nFormat = static_cast<OutputFormat>(nChoice); break;
    case OPT_JSON: Line.bJson = true; break;
    case OPT_CRLF: Line.bCrlf = true; break;
    case OPT_OUTPUT: Line.bOutput = true; break;
    case OPT_CODE_PAGE: return TakeCodePage(sValue, Line);
    case OPT_STDIN_NAME: NameStandardInput(sValue); break;
    }
    return true;
}

// Reads the option vArgs[i] of Command; an option that takes the next argument
// moves i on. False after a usage error that says what is wrong with it.
bool TakeOption(const std::vector<Argument>& vArgs, size_t& i, const CommandInfo& Command, CommandLine& Line)
{
    const std::string& sArg = vArgs[i].sText;
    const size_t nEquals = sArg.find('=');
    const bool bValue = nEquals != std::string::npos;
    const std::string sName = sArg.substr(0, nEquals);
    const std::string sValue = bValue ? sArg.substr(nEquals + 1) : std::string();
    const unsigned nTaken = Command.Options.nShared | OPT_EVERY;
    const OptionSpec* pNamed = nullptr;  // an option of that name, whatever it takes
    for (const OptionSpec& Option : s_aOptions) {
        if (!(Option.nShared & nTaken) || sName != Option.pszName)
            continue;
        pNamed = &Option;
        const bool bTakesValue = Option.nValue == VALUE_CHOICE || Option.nValue == VALUE_TEXT;
        if (bTakesValue != bValue)
            continue;
        size_t nChoice = 0;
        if (Option.nValue == VALUE_CHOICE) {
            const std::vector<std::string> vWords = Words(Option.pszValues);
            while (nChoice < vWords.size() && vWords[nChoice] != sValue)
                ++nChoice;
            if (nChoice == vWords.size()) {
                UsageError("unknown value '" + sValue + "' for " + sName + "; choose " + ChoiceText(Option.pszValues));
                return false;
            }
        } else if (Option.nValue == VALUE_NEXT) {
            if (i + 1 == vArgs.size()) {
                UsageError("'" + sArg + "' needs a file name");
                return false;
            }
            Line.Output = vArgs[++i];
        }
        return Apply(Option, sValue, nChoice, Command.Options.nRules, Line);
    }
    for (const char* pszFlag : Command.Options.vFlags) {
        if (sName != pszFlag)
            continue;
        if (bValue) {
            UsageError("'" + sName + "' takes no value");
            return false;
        }
        Line.setFlags.insert(pszFlag);
        return true;
    }
    if (!pNamed)
        UsageError("unknown option '" + sArg + "' for " + Command.pszName);
    else if (bValue)
        UsageError("'" + sName + "' takes no value for " + Command.pszName);
    else if (pNamed->nValue == VALUE_CHOICE)
        UsageError("'" + sName + "' needs a value; choose " + ChoiceText(pNamed->pszValues));
    else
        UsageError("'" + sName + "' needs a value: " + sName + "=" + pNamed->pszValues);
    return false;
}

}  // namespace

unsigned DefaultCodePage()
{
    return ornconv::SystemAnsiCodePage();
}

std::string CodePageHelp()
{
    return "Texts that are not UTF-8 are read in an ANSI code page of Windows, as the\n"
           "library reads them there, and --code-page=N chooses it\n"
           "(874, 932, 936, 949, 950, 1250 to 1258). The default is " +
           Dec(DefaultCodePage()) +
           ", the one\n"
           "this build of the library reads (on Windows the system's own).\n";
}

bool ReadCommandLine(const std::vector<Argument>& vArgs, const CommandInfo& Command, CommandLine& Line)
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
        if (!TakeOption(vArgs, i, Command, Line))
            return false;
    }
    return true;
}

std::string OptionList(const CommandOptions& Options)
{
    std::string sOut;
    for (const OptionSpec& Option : s_aOptions) {
        if (!(Option.nShared & (Options.nShared | OPT_EVERY)))
            continue;
        sOut += Option.pszName;
        if (Option.nValue == VALUE_CHOICE) {
            std::string sWords = Option.pszValues;
            for (char& c : sWords)
                c = c == ' ' ? '|' : c;
            sOut += "=" + sWords;
        } else if (Option.nValue == VALUE_TEXT) {
            sOut += std::string("=") + Option.pszValues;
        } else if (Option.nValue == VALUE_NEXT) {
            sOut += std::string(" ") + Option.pszValues;
        }
        sOut += "\n";
    }
    for (const char* pszFlag : Options.vFlags)
        sOut += std::string(pszFlag) + "\n";
    return sOut;
}
