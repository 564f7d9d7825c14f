// Files in and out of ornmsg. A file is read whole, once, so that standard input and
// pipes work too, and both platforms' readings are judged on the same bytes.
#ifndef ORNMSG_FILES_H
#define ORNMSG_FILES_H

#include "OrnmsgCommand.h"

#include <string>

// A file's bytes and the name that diagnostics give it.
struct InputFile {
    std::string sName;   // as given, or "<stdin>"
    std::string sBytes;  // every byte, as the file holds it
};

// Reads the whole file named by Arg, or standard input for "-" (read once; a later
// "-" gets the same bytes). False with the C run-time's words for the reason.
bool ReadInput(const Argument& Arg, InputFile& File, std::string& sReason);
// "ornmsg: NAME: cannot read the file: REASON" on standard error.
void CannotRead(const std::string& sName, const std::string& sReason);
// Writes sBytes to the file named by Arg, or to standard output for "-".
bool WriteOutput(const Argument& Arg, const std::string& sBytes, std::string& sReason);
// Replaces the file named by Arg with sBytes: written beside it first, then moved
// over it, so that a failure leaves the old file whole.
bool ReplaceFile(const Argument& Arg, const std::string& sBytes, std::string& sReason);

// True when Arg names an existing folder.
bool IsDirectory(const Argument& Arg);
// The file of File's name (its last part) inside Folder.
Argument InFolder(const Argument& Folder, const Argument& File);

#endif  // ORNMSG_FILES_H
