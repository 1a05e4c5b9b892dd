#pragma once

// POSIX permission bits read back in tests, and a umask set for one test.

#include <QFile>
#include <QString>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>

namespace testing_support {

// The entry's permission bits, links not followed; -1 when it is missing.
inline int modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 0777);
}

// Sets the umask for one scope and restores it after.
struct ScopedUmask {
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    mode_t previous;
};

}  // namespace testing_support
#endif
