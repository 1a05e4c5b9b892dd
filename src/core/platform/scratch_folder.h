#pragma once

// Files the client makes only to hand them on (a pasted image, a voice recording, a screen
// capture, the diagnostic text) live in a folder of the running client's own: under the
// user's cache folder, never the shared temporary one, the folder 0700 and each file 0600
// under a random name. The folder goes when its owner does; a client that crashed leaves its
// folder behind, and the next one removes it.

#include <QLockFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace orvane {

class ScratchFolder {
public:
    // Makes the folder under `root` ("scratch" in the user's cache folder when empty) and
    // removes what crashed clients left there first.
    explicit ScratchFolder(QString root = {});
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool isValid() const;
    QString path() const;
    // A new empty owner-only file "<prefix><random><suffix>" in the folder; empty when it
    // cannot be made.
    QString newFile(const QString& prefix, const QString& suffix);

    static QString defaultRoot();
    // Removes the folders under `root` whose client no longer runs; answers how many.
    static int removeLeftovers(const QString& root = {});

private:
    QString root_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace orvane
