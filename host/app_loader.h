#pragma once

#include "app/app_entry_api.h"

#include <QLibrary>
#include <QString>

#include <memory>
#include <thread>

// Loads the application library and resolves its one entry point.
class AppLoader {
public:
    // Path of the library inside `dataDir` for this platform.
    static QString libraryPath(const QString& dataDir);

    // Loads the library; on failure returns null and `error` says why.
    OrvaneAppStartFn load(const QString& path, QString* error);

    // Starts `load` on a thread of its own, so that the caller can go on with other work the
    // first frame needs; `finish` waits for it and hands over its result.
    void startLoading(const QString& path);
    OrvaneAppStartFn finish(QString* error);

private:
    std::unique_ptr<QLibrary> library_;
    // Written by the loading thread only, read after joining it.
    OrvaneAppStartFn loaded_ = nullptr;
    QString loadError_;
    std::jthread loading_;
};
