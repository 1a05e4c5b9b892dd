/*
 * Stores secrets as protected text in the preferences. A write goes from UTF-8 through the
 * platform cipher to Base64, and a read reverses that path. Reads answer none for a value that is
 * absent or cannot be recovered, whereas failed writes and removals throw SecretProtectionError.
 */
#include "core/security/platform_secure_value_store.h"

#include "core/platform/preferences_store.h"
#include "core/security/secret_cipher.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace {

constexpr auto kPreferencePrefix = "desktop.secure.";
constexpr auto kKeyFileName = "secure.key";

// The path is made absolute so that it names the same key file for the cipher whatever form it was
// given in. The Linux cipher also authenticates the preference key, so a blob moved under another
// key does not open.
secret_cipher::Context contextFor(const QString& keyFilePath, const QString& preferenceKey) {
    return {QFileInfo(keyFilePath).absoluteFilePath().toStdString(), preferenceKey.toStdString()};
}

std::optional<QString> decodeUtf8Strict(const std::string& bytes) {
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a
    // later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    // Must follow the conversion to QString above, since decode() itself does its work only then.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

PlatformSecureValueStore::PlatformSecureValueStore(PreferencesStore& preferences, QString keyFilePath)
    : preferences_(preferences), keyFilePath_(std::move(keyFilePath)) {
    if (keyFilePath_.isEmpty()) {
        // Preferences in /a/b/prefs.json give /a/b/secure.key.
        keyFilePath_ = QFileInfo(preferences_.filePath()).absolutePath() + u'/' + QLatin1String(kKeyFileName);
    }
}

QString PlatformSecureValueStore::preferenceKey(const QString& key) {
    return QLatin1String(kPreferencePrefix) + key;
}

QCoro::Task<std::optional<QString>> PlatformSecureValueStore::read(QString key) {
    const QString prefKey = preferenceKey(key);
    const std::optional<QString> stored = preferences_.getString(prefKey);
    if (!stored || stored->isEmpty()) co_return std::nullopt;

    const auto decoded = QByteArray::fromBase64Encoding(stored->toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns characters outside Latin-1 into '?', which Base64 rejects as well.
    if (!decoded || decoded.decoded.isEmpty()) co_return std::nullopt;

    std::string plain;
    const std::string blob(decoded.decoded.constData(), size_t(decoded.decoded.size()));
    if (!secret_cipher::unprotect(contextFor(keyFilePath_, prefKey), blob, plain)) co_return std::nullopt;
    co_return decodeUtf8Strict(plain);
}

QCoro::Task<void> PlatformSecureValueStore::write(QString key, QString value) {
    const QString prefKey = preferenceKey(key);
    const QByteArray utf8 = value.toUtf8();
    std::string blob;
    if (!secret_cipher::protect(contextFor(keyFilePath_, prefKey), std::string(utf8.constData(), size_t(utf8.size())),
                                blob)) {
        // Thrown before the preferences are touched, so an earlier value stays in place.
        throw SecretProtectionError(QString::fromUtf8(secret_cipher::kProtectFailedMessage));
    }
    const QString text = QString::fromLatin1(QByteArray(blob.data(), qsizetype(blob.size())).toBase64());
    if (!preferences_.setString(prefKey, text)) {
        throw SecretProtectionError(QStringLiteral("Could not store the protected value"));
    }
    // Nothing is awaited, but co_return makes this a coroutine, so the exceptions above reach the
    // caller through the task.
    co_return;
}

QCoro::Task<void> PlatformSecureValueStore::remove(QString key) {
    const QString prefKey = preferenceKey(key);
    // Removing a key that is not stored succeeds without doing anything.
    if (preferences_.contains(prefKey) && !preferences_.remove(prefKey)) {
        throw SecretProtectionError(QStringLiteral("Could not remove the protected value"));
    }
    co_return;
}
