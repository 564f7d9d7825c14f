// What check finds in a file: one finding per problem, judged by what every build
// loads from it. The Windows build stops reading at a byte 0x1A and the POSIX builds
// read on, so a file is read twice by the library's own loader, once with each rule,
// whichever platform ornmsg runs on.
#ifndef ORNMSG_ANALYSIS_H
#define ORNMSG_ANALYSIS_H

#include "OrnmsgDiagnostic.h"
#include "OrnmsgFiles.h"
#include "OrnmsgOptions.h"

#include <string>

// The options of check's reading of a file.
struct CheckOptions {
    bool bUtf8 = false;         // --utf8
    unsigned nCodePage = 1252;  // --code-page, or the default
};

// What check found in one file.
struct FileResult {
    std::string sName;          // as diagnostics show it
    bool bRead = false;         // false: it could not be read
    std::string sReason;        // why not
    int nLines = 0;             // lines of the file
    size_t nMsgWindows = 0;     // messages the Windows build loads
    size_t nMsgPosix = 0;       // messages the POSIX builds load
    DiagnosticCollector Diags;  // --werror and --no-warn applied
};

// Judges File, with --werror and --no-warn as Line gives them, and reports what the
// rules of nCommand name (RuleCommand): check all of its own, compare those about
// the file as a whole.
FileResult AnalyseFile(const InputFile& File, const CommandLine& Line, const CheckOptions& Options,
                       RuleCommand nCommand);

#endif  // ORNMSG_ANALYSIS_H
