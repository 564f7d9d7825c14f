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
#include <sys/xattr.h>
#include <unistd.h>

namespace ornfile {

const char ORN_PATH_SEPARATORS[] = "/";
const bool ORN_PATH_DRIVES = false;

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

const char ACL_XATTR[] = "system.posix_acl_access";
const char SELINUX_XATTR[] = "security.selinux";

// True when a call on an extended attribute failed only because the file has none
// of that name, or its file system knows none.
bool NoSuchAttribute(int nErr)
{
    return nErr == ENODATA || nErr == ENOTSUP || nErr == EOPNOTSUPP;
}

// The extended attribute pszName of the file at pszPath into sValue: true when it
// has one; false, with errno, when it cannot be read, and with errno 0 when there
// is none.
bool ReadAttribute(const char* pszPath, const char* pszName, std::string& sValue)
{
    for (;;) {
        const ssize_t nSize = getxattr(pszPath, pszName, nullptr, 0);
        if (nSize < 0) {
            if (NoSuchAttribute(errno))
                errno = 0;
            return false;
        }
        sValue.resize(static_cast<size_t>(nSize));
        const ssize_t nRead = getxattr(pszPath, pszName, &sValue[0], sValue.size());
        if (nRead >= 0) {
            sValue.resize(static_cast<size_t>(nRead));
            return true;
        }
        // It grew meanwhile: ask its size again.
        if (errno != ERANGE)
            return false;
    }
}

// The replacement nFd takes on its target's owner and group (the group alone when
// the process may not give the file away, and neither when it may set neither, as
// sed -i has it), its ACL (or none, where the folder's default ACL gave it one),
// its permission bits and its SELinux context. False, with errno, when the ACL or
// the bits cannot be set.
bool TakeOnTarget(int nFd, const OrnReplacement& Place)
{
    // fchown clears the set-user-ID and set-group-ID bits, so it comes before fchmod.
    if (fchown(nFd, Place.nOwner, Place.nGroup) != 0 && fchown(nFd, static_cast<uid_t>(-1), Place.nGroup) != 0)
        errno = 0;
    if (Place.bAcl) {
        if (fsetxattr(nFd, ACL_XATTR, Place.sAcl.data(), Place.sAcl.size(), 0) != 0)
            return false;
    } else if (fremovexattr(nFd, ACL_XATTR) != 0 && !NoSuchAttribute(errno)) {
        return false;
    }
    // After the ACL, so that the bits of the group are those of the target's mask.
    if (fchmod(nFd, Place.nMode) != 0)
        return false;
    // A policy may forbid the label; the file then keeps the one it was made with.
    if (Place.bSecurityContext)
        fsetxattr(nFd, SELINUX_XATTR, Place.sSecurityContext.data(), Place.sSecurityContext.size(), 0);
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
    Place.nOwner = Stat.st_uid;
    Place.nGroup = Stat.st_gid;
    Place.bAcl = ReadAttribute(Place.sTarget.c_str(), ACL_XATTR, Place.sAcl);
    if (!Place.bAcl && errno != 0)
        return false;
    Place.bSecurityContext = ReadAttribute(Place.sTarget.c_str(), SELINUX_XATTR, Place.sSecurityContext);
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
    // What it keeps of the target, before it takes the target's place.
    if (!TakeOnTarget(nFd, Place) || fsync(nFd) != 0)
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

FileKind KindOfFile(const char* pszPath)
{
    struct stat Stat;
    if (stat(pszPath, &Stat) != 0)
        return FILEKIND_UNKNOWN;
    if (S_ISREG(Stat.st_mode))
        return FILEKIND_REGULAR;
    if (S_ISDIR(Stat.st_mode))
        return FILEKIND_FOLDER;
    if (S_ISFIFO(Stat.st_mode))
        return FILEKIND_FIFO;
    if (S_ISCHR(Stat.st_mode))
        return FILEKIND_CHAR_DEVICE;
    if (S_ISBLK(Stat.st_mode))
        return FILEKIND_BLOCK_DEVICE;
    if (S_ISSOCK(Stat.st_mode))
        return FILEKIND_SOCKET;
    return FILEKIND_OTHER;
}

}  // namespace ornfile
