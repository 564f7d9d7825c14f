// The command line of ornmsg: arguments, exit statuses, and the commands, each in a
// file of its own with its part of the help.
#ifndef ORNMSG_COMMAND_H
#define ORNMSG_COMMAND_H

#include "OrnFileWrite.h"

#include <string>
#include <vector>

enum ExitStatus {
    EXIT_CLEAN = 0,   // no error
    EXIT_FOUND = 1,   // an error found (check), a file cut short (get, dump), something left out (fix, po)
    EXIT_TROUBLE = 2  // a file could not be read or written, or the arguments are wrong
};

// One command-line argument, as UTF-8 for messages and as the system spells a path
// for opening files.
struct Argument {
    std::string sText;             // UTF-8
    ornfile::OrnPathString sPath;  // as a path: UTF-16 on Windows, the bytes as given elsewhere
};

// "-": standard input, or standard output.
Argument StandardStream();

// The options that a command takes: what its command line is read by
// (OrnmsgOptions.h), and what --list-options lists.
struct CommandOptions {
    unsigned nShared;                 // the shared options it takes, SharedOption bits (OrnmsgOptions.h)
    std::vector<const char*> vFlags;  // flags of its own: "--utf8"
    unsigned nRules;                  // RuleCommand bits: whose rule names --werror=NAME and --no-warn=NAME take
};

// A command: what runs it and what --help says about it.
struct CommandInfo {
    const char* pszName;                                // "check", "po export"
    int (*pfnRun)(const std::vector<Argument>& vArgs);  // takes the arguments after the name; the exit status
    const char* pszUsage;      // its usage line, beginning "ornmsg", one line of at most 71 columns
    const char* pszHelp;       // its part of the help, lines of at most 79 columns
    std::string (*pfnMore)();  // more help after it (the diagnostics of check), or null
    CommandOptions Options;    // the options it takes
};

const CommandInfo& CheckCommand();
const CommandInfo& CompareCommand();
const CommandInfo& GetCommand();
const CommandInfo& DumpCommand();
const CommandInfo& FixCommand();
const CommandInfo& PoExportCommand();
const CommandInfo& PoImportCommand();

// The licence of this build of ornmsg, for --version: GPL-3.0-or-later where it
// links libgettextpo, MIT otherwise.
const char* LicenceText();

// A wrong command line: the reason and a pointer to the help, exit status 2.
int UsageError(const std::string& sReason);

#endif  // ORNMSG_COMMAND_H
