// The command line of a command, read in one place: its operands, the options that
// several commands take (each meaning the same wherever it is taken), and, through
// the command, the options of its own.
#ifndef ORNMSG_OPTIONS_H
#define ORNMSG_OPTIONS_H

#include "OrnmsgCommand.h"
#include "OrnmsgDiagnostic.h"
#include "OrnmsgReading.h"

#include <set>
#include <string>
#include <vector>

// The shared options; a command names the ones it takes (CommandOptions::nShared).
// Every command takes --stdin-filename=NAME besides, and has --help, -h and
// --list-options answered before it runs (ornmsg.cpp).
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
// The paragraph of --help on --code-page and its default.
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
    std::set<std::string> setFlags;          // the command's own flags that were given

    // True when the command's own flag pszName was given.
    bool Flag(const char* pszName) const { return setFlags.count(pszName) > 0; }
};

// Reads the arguments of Command into Line: operands; "--", after which every
// argument is one; --stdin-filename=NAME, which every command takes; the shared
// options of its CommandOptions, --werror=NAME and --no-warn=NAME taking the names
// of the rules of its nRules; and its own flags. A wrong option, or a wrong value
// of one, is a usage error that says which: false then.
bool ReadCommandLine(const std::vector<Argument>& vArgs, const CommandInfo& Command, CommandLine& Line);

// The options that a command takes, as the reader takes them, one a line, each with
// the value it takes: "--format=text|json|sarif", "--werror=NAME,...", "-o FILE",
// "--utf8"; --help, -h and --list-options too. For --list-options, and so for
// completion scripts and the tests of the help.
std::string OptionList(const CommandOptions& Options);

#endif  // ORNMSG_OPTIONS_H
