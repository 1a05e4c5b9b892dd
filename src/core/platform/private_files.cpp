#include "core/platform/private_files.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvane::private_files {

namespace {

#ifdef Q_OS_UNIX
constexpr mode_t kFolderMode = S_IRWXU;
constexpr mode_t kFileMode = S_IRUSR | S_IWUSR;

// The entry itself, links not followed; false when there is none.
bool lookAt(const QString& path, struct stat& info) {
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}
#endif

}  // namespace

bool makePrivateFolder(const QString& path) {
    if (path.isEmpty() || !QDir().mkpath(path)) return false;
#ifdef Q_OS_UNIX
    // The folder a link names counts (a data folder moved elsewhere by its user), as long
    // as it is this user's.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 0777) == kFolderMode) return true;
    // A folder open to everybody (the temporary folder, with its sticky bit) is shared by
    // design: never taken away from the others. The files put into it are still private.
    if ((info.st_mode & S_ISVTX) || (info.st_mode & S_IWOTH)) return true;
    return ::chmod(QFile::encodeName(path).constData(), kFolderMode) == 0;
#else
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
#endif
}

bool restrictToOwner(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat info {};
    if (!lookAt(path, info)) return errno == ENOENT;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return false;
    if ((info.st_mode & 0777) == kFileMode) return true;
    return ::chmod(QFile::encodeName(path).constData(), kFileMode) == 0;
#else
    const QFileInfo info(path);
    return !info.exists() || (info.isFile() && !info.isSymLink());
#endif
}

bool prepareOwnerOnlyFile(const QString& path) {
#ifdef Q_OS_UNIX
    // O_EXCL and O_NOFOLLOW: a link planted under the name is never followed.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
        // The umask may have taken bits away, never added any; set the mode outright anyway.
        const bool ok = ::fchmod(fd, kFileMode) == 0;
        ::close(fd);
        return ok;
    }
    if (errno != EEXIST) return false;
#endif
    return restrictToOwner(path);
}

bool isOwnRegularFile(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat info {};
    return lookAt(path, info) && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
#else
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
#endif
}

}  // namespace orvane::private_files
