// Files in and out of ornmsg, through the platform's door (OrnFile.h, OrnFileWrite.h).
// A file is read whole, once, so that standard input and pipes work too, and both
// platforms' readings are judged on the same bytes.
#ifndef ORNMSG_FILES_H
#define ORNMSG_FILES_H

#include "OrnmsgCommand.h"

#include <string>

// A file's bytes and the name that diagnostics give it.
struct InputFile {
    std::string sName;   // as given; for standard input "<stdin>" or the --stdin-filename
    std::string sBytes;  // every byte, as the file holds it
};

// --stdin-filename=NAME, which every command that reads files takes: from now on
// standard input is called sName.
void NameStandardInput(const std::string& sName);

// Reads the whole file named by Arg, or standard input for "-" (read once; a later
// "-" gets the same bytes). False with the C run-time's words for the reason.
bool ReadInput(const Argument& Arg, InputFile& File, std::string& sReason);
// "ornmsg: NAME: cannot read the file: REASON" on standard error.
void CannotRead(const std::string& sName, const std::string& sReason);
// Writes sBytes to the file named by Arg, or to standard output for "-".
bool WriteOutput(const Argument& Arg, const std::string& sBytes, std::string& sReason);
// "ornmsg: NAME: cannot write the file: REASON" on standard error, NAME "standard
// output" for "-".
void CannotWrite(const Argument& Arg, const std::string& sReason);
// Replaces the file named by Arg with sBytes, whole or not at all, as
// ornfile::FileWriter::CreateReplacement describes: a link stays a link, and the
// file it names is rewritten.
bool ReplaceFile(const Argument& Arg, const std::string& sBytes, std::string& sReason);

// True when A and B name one existing file, by any name or link.
bool SameFile(const Argument& A, const Argument& B);
// True when two names in one folder name the same file for its file system: the
// same bytes, or on Windows the same but for case.
bool SameName(const Argument& A, const Argument& B);

// True when Arg names an existing folder.
bool IsDirectory(const Argument& Arg);
// What Arg names, as ornfile::KindOfFile tells it.
ornfile::FileKind KindOf(const Argument& Arg);
// The file of File's name (its last part) inside Folder.
Argument InFolder(const Argument& Folder, const Argument& File);

#endif  // ORNMSG_FILES_H
