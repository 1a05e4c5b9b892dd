#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The application's store for secrets: named texts that must never lie in the preferences
// file in the clear.
class SecureValueStore {
public:
    virtual ~SecureValueStore() = default;

    // The text stored under `key`, or none. Never fails: a value that cannot be read back
    // reads as none, as if it were missing.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Fails (SecretProtectionError) when the value cannot be protected or stored; nothing is
    // stored then.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removes the value; nothing happens when it is missing.
    virtual QCoro::Task<void> remove(QString key) = 0;
};
