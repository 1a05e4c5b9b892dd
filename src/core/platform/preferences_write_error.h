#pragma once

#include "core/errors/app_errors.h"

// A preference could not be written; the settings holders fail their operation with it.
class PreferencesWriteError : public AppError {
public:
    explicit PreferencesWriteError(const QString& key)
        : AppError(QStringLiteral("Could not write the preference \"%1\"").arg(key)) {}
    QString typeName() const override { return QStringLiteral("PreferencesWriteError"); }
};

// Throws PreferencesWriteError for `key` when `written` is false.
inline void requirePreferenceWrite(bool written, const QString& key) {
    if (!written) throw PreferencesWriteError(key);
}
