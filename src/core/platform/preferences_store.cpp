/*
 * Stores preferences as text or string lists in one INI file through a single QSettings object.
 * Each lookup and write maps the caller's key with storageKey into the "prefs" section, and keys
 * maps the stored names back. The bool, integer and double accessors go through getString and
 * setString, so a value of the wrong form reads as none instead of a default. Every write ends in
 * commit, which flushes the file and reports whether that worked.
 */
#include "core/platform/preferences_store.h"

#include "core/platform/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// QSettings treats "/" as a group separator and "\" specially; keep keys verbatim by
// escaping them into a single flat section.
QString storageKey(const QString& key) {
    QString out;
    out.reserve(key.size());
    for (QChar c : key) {
        if (c == u'/' || c == u'\\' || c == u'%') {
            out += QStringLiteral("%%%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return QStringLiteral("prefs/") + out;
}

QString userKey(const QString& stored) {
    // Drops the six characters of "prefs/"; callers must pass only names that start with it.
    QString key = stored.mid(6);
    QString out;
    for (qsizetype i = 0; i < key.size(); ++i) {
        // An escape needs four more characters after the percent sign; a shorter tail is copied as
        // it stands.
        if (key[i] == u'%' && i + 4 < key.size()) {
            bool ok = false;
            const auto code = key.mid(i + 1, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                // Moves to the last of the four digits; the loop's own step then passes it.
                i += 4;
                continue;
            }
        }
        out += key[i];
    }
    return out;
}
}  // namespace

PreferencesStore::PreferencesStore(const QString& filePath) : filePath_(filePath) {
    // The user's alone: the folder 0700, the file 0600 before anything is written to it
    // (QSettings replaces the file keeping its mode).
    orvane::private_files::makePrivateFolder(QFileInfo(filePath).absolutePath());
    orvane::private_files::prepareOwnerOnlyFile(filePath);
    settings_ = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

QString PreferencesStore::defaultFilePath() {
    const QString env = qEnvironmentVariable("ORVANE_PREFERENCES_FILE");
    // A non-empty environment value replaces the whole path, not just the folder.
    if (!env.isEmpty()) return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/RevovuZeriz/preferences.ini");
}

bool PreferencesStore::contains(const QString& key) const { return settings_->contains(storageKey(key)); }

std::optional<QString> PreferencesStore::getString(const QString& key) const {
    const QVariant v = settings_->value(storageKey(key));
    // An invalid variant means the key is absent, which keeps a stored empty text apart from no
    // value.
    if (!v.isValid()) return std::nullopt;
    return v.toString();
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
    auto text = getString(key);
    if (!text) return std::nullopt;
    // Only these two exact spellings count; "1" or "True" gives none.
    if (*text == QStringLiteral("true")) return true;
    if (*text == QStringLiteral("false")) return false;
    return std::nullopt;
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
    auto text = getString(key);
    if (!text) return std::nullopt;
    bool ok = false;
    const qint64 v = text->toLongLong(&ok);
    // The whole text must be a number: "42" gives 42, while "42px" or an empty text gives none.
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
    auto text = getString(key);
    if (!text) return std::nullopt;
    bool ok = false;
    const double v = text->toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
    const QVariant v = settings_->value(storageKey(key));
    if (!v.isValid()) return std::nullopt;
    return v.toStringList();
}

bool PreferencesStore::setString(const QString& key, const QString& value) {
    settings_->setValue(storageKey(key), value);
    return commit();
}

bool PreferencesStore::setBool(const QString& key, bool value) {
    return setString(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

bool PreferencesStore::setInt(const QString& key, qint64 value) { return setString(key, QString::number(value)); }

bool PreferencesStore::setDouble(const QString& key, double value) {
    // Seventeen significant digits are enough for any double to read back as the same value; the
    // default six would turn 150.123456 into 150.123.
    return setString(key, QString::number(value, 'g', 17));
}

bool PreferencesStore::setStringList(const QString& key, const QStringList& value) {
    settings_->setValue(storageKey(key), value);
    return commit();
}

bool PreferencesStore::remove(const QString& key) {
    settings_->remove(storageKey(key));
    return commit();
}

QStringList PreferencesStore::keys() const {
    QStringList out;
    for (const QString& stored : settings_->allKeys()) {
        // Entries outside the section do not belong to this store and are left out.
        if (stored.startsWith(QStringLiteral("prefs/"))) out << userKey(stored);
    }
    return out;
}

void PreferencesStore::reload() { settings_->sync(); }

bool PreferencesStore::commit() {
    // sync writes pending changes and also takes in changes made to the file by others, so reload
    // can use the same call.
    settings_->sync();
    // Runs after the flush, so the file that sync may have just replaced gets its owner-only mode
    // again.
    orvane::private_files::restrictToOwner(filePath_);
    return settings_->status() == QSettings::NoError;
}
