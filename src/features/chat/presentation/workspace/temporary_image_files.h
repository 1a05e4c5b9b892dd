#pragma once

// The pasted clipboard images and screen captures of one workspace: files the media service
// wrote into its private scratch folder for the composer. Each is removed once it is neither in the
// composer nor being sent; files the user dropped or picked are never registered here.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace orvane {

class TemporaryImageFiles {
public:
    void add(const QString& path) { paths_.insert(path); }
    bool contains(const QString& path) const { return paths_.contains(path); }
    void beginSend(const QString& path);
    // The send of `path` ended; `inComposer` is what the composer still holds.
    void endSend(const QString& path, const QStringList& inComposer);
    // Removes every registered file the composer no longer holds and no send uses.
    void sweep(const QStringList& inComposer);

private:
    QSet<QString> paths_;
    QHash<QString, int> sending_;
};

}  // namespace orvane
