#include "core/platform/scratch_folder.h"

#include "core/platform/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace orvane {

namespace {
const QString kRunPrefix = QStringLiteral("run-");
const QString kLockName = QStringLiteral(".owner.lock");
// A folder without its lock yet may be one a starting client has just made.
constexpr qint64 kUnlockedGraceMs = 60'000;

QString rootOrDefault(const QString& root) { return root.isEmpty() ? ScratchFolder::defaultRoot() : root; }

// The lock is held for the client's whole life: it never turns stale by age, only when the
// process that holds it is gone.
std::unique_ptr<QLockFile> ownerLock(const QString& folder) {
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(kLockName));
    lock->setStaleLockTime(0);
    return lock;
}
}  // namespace

QString ScratchFolder::defaultRoot() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("scratch"));
}

int ScratchFolder::removeLeftovers(const QString& rootGiven) {
    const QString root = rootOrDefault(rootGiven);
    if (!QFileInfo(root).isDir()) return 0;
    int removed = 0;
    const QFileInfoList runs = QDir(root).entryInfoList({kRunPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& run : runs) {
        if (run.isSymLink()) {
            QFile::remove(run.filePath());
            continue;
        }
        const QString folder = run.filePath();
        const bool locked = QFileInfo::exists(QDir(folder).filePath(kLockName));
        if (!locked && run.lastModified().msecsTo(QDateTime::currentDateTime()) < kUnlockedGraceMs) continue;
        const auto lock = ownerLock(folder);
        if (!lock->tryLock(0)) continue;  // its client still runs
        lock->unlock();
        if (QDir(folder).removeRecursively()) ++removed;
    }
    return removed;
}

ScratchFolder::ScratchFolder(QString root) : root_(rootOrDefault(root)) {
    if (!private_files::makePrivateFolder(root_)) return;
    removeLeftovers(root_);
    // QTemporaryDir makes the folder 0700 under a random name.
    auto dir = std::make_unique<QTemporaryDir>(QDir(root_).filePath(kRunPrefix + QStringLiteral("XXXXXX")));
    if (!dir->isValid()) return;
    auto lock = ownerLock(dir->path());
    if (!lock->tryLock(0)) return;
    dir_ = std::move(dir);
    lock_ = std::move(lock);
}

ScratchFolder::~ScratchFolder() {
    // The lock file goes first so that the folder can go whole.
    if (lock_) lock_->unlock();
}

bool ScratchFolder::isValid() const { return dir_ && lock_; }

QString ScratchFolder::path() const { return dir_ ? dir_->path() : QString(); }

QString ScratchFolder::newFile(const QString& prefix, const QString& suffix) {
    if (!isValid() || !QFileInfo(dir_->path()).isDir()) return {};
    // QTemporaryFile creates the file exclusively, owner-only, under a random name.
    QTemporaryFile file(QDir(dir_->path()).filePath(prefix + QStringLiteral("XXXXXX") + suffix));
    file.setAutoRemove(false);
    if (!file.open()) return {};
    const QString path = file.fileName();
    file.close();
    if (!private_files::restrictToOwner(path)) {
        QFile::remove(path);
        return {};
    }
    return path;
}

}  // namespace orvane
