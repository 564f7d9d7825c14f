// The platform calls of OrnFileWrite.h for POSIX systems: descriptors, opened by
// the bytes of the name. Every failure leaves errno as the failed call set it; what
// is cleaned up after it does not change it.
#include "OrnFileWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ornfile {

namespace {

// Runs the clean-up of a failure with the failure's errno kept.
template <typename Fn>
bool FailKeepingErrno(Fn&& fnCleanUp)
{
    const int nErr = errno != 0 ? errno : EIO;
    fnCleanUp();
    errno = nErr;
    return false;
}

bool SetUp(int nFd, OrnFile& File)
{
    File = OrnFile();
    File.nHandle = nFd;
    return true;
}

}  // namespace

bool OrnFileCreate(const char* pszPath, OrnFile& File)
{
    int nFd;
    do
        nFd = open(pszPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    while (nFd < 0 && errno == EINTR);
    return nFd >= 0 && SetUp(nFd, File);
}

bool OrnFileCreateReplacement(const char* pszPath, const char* pszTag, OrnReplacement& Place, OrnFile& File)
{
    char* pszTarget = realpath(pszPath, nullptr);
    if (!pszTarget)
        return false;
    Place.sTarget = pszTarget;
    std::free(pszTarget);
    struct stat Stat;
    if (stat(Place.sTarget.c_str(), &Stat) != 0)
        return false;
    Place.nMode = Stat.st_mode & 07777;
    std::string sTemp = Place.sTarget + "." + pszTag + "-XXXXXX";
    const int nFd = mkostemp(&sTemp[0], O_CLOEXEC);
    if (nFd < 0)
        return false;
    Place.sTemp = sTemp;
    return SetUp(nFd, File);
}

bool OrnFileCommitReplacement(const OrnReplacement& Place, OrnFile& File)
{
    const int nFd = static_cast<int>(File.nHandle);
    const auto Drop = [&]() { OrnFileDropReplacement(Place, File); };
    // The bits before the file takes the target's place.
    if (fchmod(nFd, Place.nMode) != 0 || fsync(nFd) != 0)
        return FailKeepingErrno(Drop);
    File.nHandle = -1;
    if (close(nFd) != 0 || std::rename(Place.sTemp.c_str(), Place.sTarget.c_str()) != 0)
        return FailKeepingErrno([&]() { unlink(Place.sTemp.c_str()); });
    return true;
}

void OrnFileDropReplacement(const OrnReplacement& Place, OrnFile& File)
{
    if (File.nHandle < 0)
        return;
    OrnFileClose(File);
    unlink(Place.sTemp.c_str());
}

bool OrnFileCloseChecked(OrnFile& File)
{
    const int nFd = static_cast<int>(File.nHandle);
    File = OrnFile();
    return nFd < 0 || close(nFd) == 0;
}

bool OrnFileCreatePrivate(OrnFile& File, std::string& sName)
{
    const char* pszDir = std::getenv("TMPDIR");
    std::string sTemplate = std::string(pszDir && *pszDir ? pszDir : "/tmp") + "/ornlib-XXXXXX";
    const int nFd = mkostemp(&sTemplate[0], O_CLOEXEC);
    if (nFd < 0)
        return false;
    // Gone from the folder at once: only this process reaches it, by its descriptor,
    // whose name opens it afresh from its start.
    unlink(sTemplate.c_str());
    sName = "/dev/fd/" + std::to_string(nFd);
    return SetUp(nFd, File);
}

int OrnFileErrno(int nError)
{
    return nError;
}

bool SameFile(const char* pszA, const char* pszB)
{
    struct stat StatA;
    struct stat StatB;
    return stat(pszA, &StatA) == 0 && stat(pszB, &StatB) == 0 && StatA.st_dev == StatB.st_dev &&
           StatA.st_ino == StatB.st_ino;
}

bool SameName(const std::string& sA, const std::string& sB)
{
    return sA == sB;
}

bool IsFolder(const char* pszPath)
{
    struct stat Stat;
    return stat(pszPath, &Stat) == 0 && S_ISDIR(Stat.st_mode);
}

}  // namespace ornfile
