#pragma once

#include "app/app_entry_api.h"

#include <QLibrary>
#include <QString>

#include <memory>

// Loads the application library and resolves its one entry point.
class AppLoader {
public:
    // Path of the library inside `dataDir` for this platform.
    static QString libraryPath(const QString& dataDir);

    // Loads the library; on failure returns null and `error` says why.
    OrvaneAppStartFn load(const QString& path, QString* error);

private:
    std::unique_ptr<QLibrary> library_;
};
