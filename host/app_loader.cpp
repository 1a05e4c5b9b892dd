/*
 * Turns a data folder into a ready entry point: build the platform's path, load the library there
 * and resolve its start symbol. load does this on the calling thread, while startLoading runs it
 * on a worker whose result finish collects.
 */
#include "app_loader.h"

#include <QFileInfo>

QString AppLoader::libraryPath(const QString& dataDir) {
#ifdef Q_OS_WIN
    return dataDir + QStringLiteral("/app.dll");
#else
    return dataDir + QStringLiteral("/libapp.so");
#endif
}

OrvaneAppStartFn AppLoader::load(const QString& path, QString* error) {
    if (!QFileInfo::exists(path)) {
        if (error) *error = QStringLiteral("application library not found: ") + path;
        return nullptr;
    }
    library_ = std::make_unique<QLibrary>(path);
    if (!library_->load()) {
        // The error text has to be read before the reset below destroys the object that holds it.
        if (error) *error = QStringLiteral("application library failed to load: ") + library_->errorString();
        library_.reset();
        return nullptr;
    }
    auto entry = reinterpret_cast<OrvaneAppStartFn>(library_->resolve(ORVANE_APP_ENTRY_SYMBOL));
    if (!entry) {
        if (error) *error = QStringLiteral("application library has no entry point: ") + library_->errorString();
        return nullptr;
    }
    return entry;
}

void AppLoader::startLoading(const QString& path) {
    // The library's static initialisers run on that thread: they build constants and
    // register resources, and make no object that belongs to a thread.
    loading_ = std::jthread([this, path] { loaded_ = load(path, &loadError_); });
}

OrvaneAppStartFn AppLoader::finish(QString* error) {
    // A second call finds nothing to join and returns the stored result again.
    if (loading_.joinable()) loading_.join();
    if (!loaded_ && error) *error = loadError_;
    return loaded_;
}
