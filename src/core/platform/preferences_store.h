#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The key-value preferences store: one INI file in the per-user config folder, keys exactly
// as the callers name them. Writes are flushed at once so a crash loses nothing.
class PreferencesStore {
public:
    // Opens (creating when missing) the store at `filePath`.
    explicit PreferencesStore(const QString& filePath);
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    // The user's store: "RevovuZeriz/preferences.ini" in the config folder, or the file named
    // by ORVANE_PREFERENCES_FILE.
    static QString defaultFilePath();

    const QString& filePath() const { return filePath_; }

    bool contains(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Each returns false when the store could not be written.
    bool setString(const QString& key, const QString& value);
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, qint64 value);
    bool setDouble(const QString& key, double value);
    bool setStringList(const QString& key, const QStringList& value);
    bool remove(const QString& key);
    QStringList keys() const;
    // Re-reads the file (another process may have written it).
    void reload();

private:
    bool commit();
    QString filePath_;
    std::unique_ptr<QSettings> settings_;
};
