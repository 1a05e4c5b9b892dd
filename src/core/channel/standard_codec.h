#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Compact binary codec for values crossing between the host and the application:
// null, bool, int (64-bit), double, string, bytes, list and string-keyed map (QVariant forms:
// invalid, bool, qint64, double, QString, QByteArray, QVariantList, QVariantMap).
namespace standard_codec {

QByteArray encode(const QVariant& value);
// None when the bytes are not one complete, well-formed value.
std::optional<QVariant> decode(const QByteArray& bytes);

// A method call: the method name, then its arguments.
QByteArray encodeMethodCall(const QString& method, const QVariant& arguments);
std::optional<std::pair<QString, QVariant>> decodeMethodCall(const QByteArray& bytes);

// Replies: an empty reply means "not implemented".
QByteArray encodeSuccess(const QVariant& result);
QByteArray encodeError(const QString& code, const QString& message, const QVariant& details = {});

struct Envelope {
    bool success = false;
    QVariant result;
    QString errorCode;
    QString errorMessage;
    QVariant errorDetails;
};
std::optional<Envelope> decodeEnvelope(const QByteArray& bytes);

}  // namespace standard_codec
