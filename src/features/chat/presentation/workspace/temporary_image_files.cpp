/*
 * Counts the running sends of each registered path and deletes a file once neither a send nor the
 * composer holds it.
 */
#include "features/chat/presentation/workspace/temporary_image_files.h"

#include <QFile>

namespace orvane {

void TemporaryImageFiles::beginSend(const QString& path) {
    if (paths_.contains(path)) ++sending_[path];
}

void TemporaryImageFiles::endSend(const QString& path, const QStringList& inComposer) {
    auto it = sending_.find(path);
    // With two sends of one path the count is 2; the first end leaves 1, so the file stays.
    if (it != sending_.end() && --it.value() <= 0) sending_.erase(it);
    sweep(inComposer);
}

void TemporaryImageFiles::sweep(const QStringList& inComposer) {
    for (auto it = paths_.begin(); it != paths_.end();) {
        if (inComposer.contains(*it) || sending_.contains(*it)) {
            ++it;
            continue;
        }
        QFile::remove(*it);
        it = paths_.erase(it);
    }
}

}  // namespace orvane
