// The command line of a command, read in one place: its operands, the options that
// several commands take (each meaning the same wherever it is taken), and, through
// the command, the options of its own.
#ifndef ORNMSG_OPTIONS_H
#define ORNMSG_OPTIONS_H

#include "OrnmsgCommand.h"
#include "OrnmsgDiagnostic.h"
#include "OrnmsgReading.h"

#include <functional>
#include <string>
#include <vector>

// The shared options; a command names the ones it takes.
enum SharedOption : unsigned {
    OPT_QUIET = 0x01,      // --quiet, -q
    OPT_WERROR = 0x02,     // --werror
    OPT_READING = 0x04,    // --reading=windows|posix
    OPT_FORMAT = 0x08,     // --format=text|json|sarif
    OPT_JSON = 0x10,       // --json
    OPT_CRLF = 0x20,       // --crlf
    OPT_OUTPUT = 0x40,     // -o FILE, --output FILE
    OPT_NAMES = 0x80,      // --werror=NAME,... and --no-warn=NAME,..., names of the command's rules
    OPT_CODE_PAGE = 0x100  // --code-page=N
};

// --format of check and compare: text on standard error file by file, or one JSON
// document or SARIF log on standard output.
enum OutputFormat { FORMAT_TEXT, FORMAT_JSON, FORMAT_SARIF };

// The ANSI code page that a reading is for unless --code-page chooses another: the
// system's own (GetACP) for the Windows build, 1252 for the others, whose library
// reads every text that is not UTF-8 as Windows-1252.
unsigned DefaultCodePage();
// The words of --help for --code-page.
std::string CodePageHelp();

// A command line as read.
struct CommandLine {
    std::vector<Argument> vOperands;         // files and numbers, in their order
    bool bQuiet = false;                     // --quiet: no summary lines
    DiagOptions Diag;                        // --werror, --werror=NAME and --no-warn=NAME
    ReadingChoice nChoice = CHOICE_DEFAULT;  // --reading
    unsigned nCodePage = DefaultCodePage();  // --code-page: the ANSI code page of the reading
    OutputFormat nFormat = FORMAT_TEXT;      // --format
    bool bJson = false;                      // --json
    bool bCrlf = false;                      // --crlf
    bool bOutput = false;                    // -o given
    Argument Output = StandardStream();      // its file; "-", standard output, unless given
};

// What becomes of an option.
enum OptionResult {
    OPTION_UNKNOWN,  // not one that is asked about
    OPTION_TAKEN,
    OPTION_REFUSED  // a wrong value, or none, said by a usage error
};
// A command's answer for an option that is none of the shared ones it takes.
typedef std::function<OptionResult(const std::string& sArg)> OwnOptionFn;

// The answer of a command whose own option is one flag: pszName sets bFlag.
OwnOptionFn FlagOption(const char* pszName, bool& bFlag);

// Reads the arguments of the command pszCommand into Line: operands; "--", after
// which every argument is one; --stdin-filename=NAME, which every command takes;
// the shared options of nShared, OPT_NAMES taking the names of the rules that the
// commands of nRules report; and the command's own, which fnOwn (may be empty) is
// asked about. False after a usage error.
bool ReadCommandLine(const std::vector<Argument>& vArgs, const char* pszCommand, unsigned nShared,
                     const OwnOptionFn& fnOwn, CommandLine& Line, unsigned nRules = 0);

#endif  // ORNMSG_OPTIONS_H
