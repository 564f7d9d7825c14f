// Files in and out of ornmsg. Reasons for a failure are the C run-time's own words.
#include "OrnmsgFiles.h"

#include "OrnmsgText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

using ornfile::FileErrorText;
using ornfile::FILEREAD_DATA;
using ornfile::FILEREAD_END;
using ornfile::FileReader;
using ornfile::FileReadResult;
using ornfile::FileWriter;
using ornfile::OrnPathString;

namespace {

// Moves whole files between disk or the standard streams and byte strings, and answers questions
// about paths. An argument whose text is "-" means a standard stream to ReadInput and WriteOutput,
// while ReplaceFile and the path questions use its path as it stands. Readers and writers share
// one pattern: open, hand over to ReadAll or WriteAll, and on failure return false with the
// reason, which the caller can pass to CannotRead or CannotWrite. The name and the bytes of
// standard input are kept for the whole process.
std::string s_sStdinName = "<stdin>";  // what diagnostics call standard input

// Reads what Reader holds to its end into sBytes; false with the reason of a read
// error.
bool ReadAll(FileReader& Reader, std::string& sBytes, std::string& sReason)
{
    const uint64_t nLeft = Reader.BytesLeft();
    // The size is only a hint for reserving memory: UINT64_MAX is not taken as one, and a size of
    // max_size or more would make reserve throw. The loop below reads to the end whatever was
    // reserved.
    if (nLeft != UINT64_MAX && nLeft < sBytes.max_size())
        sBytes.reserve(static_cast<size_t>(nLeft));
    char aBuff[64 * 1024];
    for (;;) {
        size_t nRead = 0;
        const FileReadResult nResult = Reader.Read(aBuff, sizeof(aBuff), nRead);
        if (nResult == FILEREAD_END)
            return true;
        if (nResult != FILEREAD_DATA) {
            sReason = FileErrorText(Reader.Error());
            return false;
        }
        sBytes.append(aBuff, nRead);
    }
}

// The bytes of a whole file to the writer, and the file finished.
bool WriteAll(FileWriter& Writer, const std::string& sBytes, std::string& sReason)
{
    // Commit runs only after a complete write; whichever of the two fails, the reason comes from
    // the same Writer.
    if (Writer.Write(sBytes.data(), sBytes.size()) && Writer.Commit())
        return true;
    sReason = FileErrorText(Writer.Error());
    return false;
}

}  // namespace

Argument StandardStream()
{
    return Argument{"-", OrnPathString(1, '-')};
}

void NameStandardInput(const std::string& sName)
{
    // ReadInput copies this name when it is called, so a new name has to be set before standard
    // input is read.
    s_sStdinName = sName;
}

bool ReadInput(const Argument& Arg, InputFile& File, std::string& sReason)
{
    static bool s_bStdinRead = false;  // standard input was read once
    static std::string s_sStdinBytes;  // and held these bytes
    // ReadAll appends, so bytes from an earlier use of File must go first.
    File.sBytes.clear();
    FileReader Reader;
    if (Arg.sText == "-") {
        // Set before anything can fail, so that the caller has a name to report.
        File.sName = s_sStdinName;
        if (!s_bStdinRead) {
            if (!Reader.OpenStandardInput()) {
                sReason = FileErrorText(Reader.Error());
                return false;
            }
            if (!ReadAll(Reader, s_sStdinBytes, sReason))
                return false;
            s_bStdinRead = true;
        }
        // A copy, since a caller may move the bytes out of File, as fix does, and a later "-"
        // still needs them.
        File.sBytes = s_sStdinBytes;
        return true;
    }
    File.sName = Arg.sText;
    if (!Reader.OpenSystemPath(Arg.sPath.c_str())) {
        sReason = FileErrorText(Reader.Error());
        return false;
    }
    return ReadAll(Reader, File.sBytes, sReason);
}

void CannotRead(const std::string& sName, const std::string& sReason)
{
    PrintErr("ornmsg: " + sName + ": cannot read the file: " + sReason + "\n");
}

void CannotWrite(const Argument& Arg, const std::string& sReason)
{
    PrintErr("ornmsg: " + (Arg.sText == "-" ? std::string("standard output") : Arg.sText) +
             ": cannot write the file: " + sReason + "\n");
}

bool WriteOutput(const Argument& Arg, const std::string& sBytes, std::string& sReason)
{
    if (Arg.sText == "-") {
        // The C library need not set errno when a write fails; cleared first, a zero afterwards
        // means no reason was given, and EIO stands in for it.
        errno = 0;
        // The flush is part of the test because buffered output may fail only when it is really
        // written, for example on a full disk.
        if (std::fwrite(sBytes.data(), 1, sBytes.size(), stdout) != sBytes.size() || std::fflush(stdout) != 0) {
            sReason = std::strerror(errno != 0 ? errno : EIO);
            return false;
        }
        return true;
    }
    FileWriter Writer;
    if (!Writer.Create(Arg.sPath.c_str())) {
        sReason = FileErrorText(Writer.Error());
        return false;
    }
    return WriteAll(Writer, sBytes, sReason);
}

bool ReplaceFile(const Argument& Arg, const std::string& sBytes, std::string& sReason)
{
    FileWriter Writer;
    if (!Writer.CreateReplacement(Arg.sPath.c_str(), "ornmsg")) {
        sReason = FileErrorText(Writer.Error());
        return false;
    }
    return WriteAll(Writer, sBytes, sReason);
}

bool SameFile(const Argument& A, const Argument& B)
{
    return ornfile::SameFile(A.sPath.c_str(), B.sPath.c_str());
}

bool SameName(const Argument& A, const Argument& B)
{
    // Compares names and not files, so it also matches two outputs that do not exist yet, which
    // SameFile cannot.
    return ornfile::SameName(A.sPath, B.sPath);
}

bool IsDirectory(const Argument& Arg)
{
    return KindOf(Arg) == ornfile::FILEKIND_FOLDER;
}

ornfile::FileKind KindOf(const Argument& Arg)
{
    return ornfile::KindOfFile(Arg.sPath.c_str());
}

Argument InFolder(const Argument& Folder, const Argument& File)
{
    const std::string sSeparators = ornfile::ORN_PATH_SEPARATORS;
    // Text and path are cut separately, since a position found in one need not fit the other.
    size_t nSlash = File.sText.find_last_of(sSeparators);
    const std::string sBase = nSlash == std::string::npos ? File.sText : File.sText.substr(nSlash + 1);
    nSlash = File.sPath.find_last_of(OrnPathString(sSeparators.begin(), sSeparators.end()));
    const OrnPathString sPathBase = nSlash == OrnPathString::npos ? File.sPath : File.sPath.substr(nSlash + 1);
    // With the folder "out" and the file "src/app.msg" the result is "out/app.msg"; the folder
    // "out/" gives the same, without a second slash.
    const bool bEndsWithSlash = !Folder.sText.empty() && sSeparators.find(Folder.sText.back()) != std::string::npos;
    Argument Out = Folder;
    if (!bEndsWithSlash) {
        Out.sText += '/';
        Out.sPath += '/';
    }
    Out.sText += sBase;
    Out.sPath += sPathBase;
    return Out;
}
