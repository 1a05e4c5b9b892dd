#pragma once

#include "core/errors/app_errors.h"
#include "core/security/secure_value_store.h"

class PreferencesStore;

// Raised by SecureValueStore::write when a value cannot be protected or stored.
class SecretProtectionError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("SecretProtectionError"); }
};

// Keeps each secret as the Base64 text of a protected blob under "desktop.secure." + key in
// the preferences store. Windows protects with the user's data-protection key (DPAPI);
// elsewhere AES-256-GCM with a random per-user key kept in a file only the user can read.
class PlatformSecureValueStore : public SecureValueStore {
public:
    // `keyFilePath` (Linux only): where the per-user key lives; empty means "secure.key"
    // beside the preferences file.
    explicit PlatformSecureValueStore(PreferencesStore& preferences, QString keyFilePath = {});

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    static QString preferenceKey(const QString& key);
    const QString& keyFilePath() const { return keyFilePath_; }

private:
    PreferencesStore& preferences_;
    QString keyFilePath_;
};
