/*
 * Gives the application's errors their text forms. AppError cuts its message to a fixed length on
 * construction and renders itself as type name, colon and message; ImApiException and
 * HttpClientException define forms of their own. errorText is the common way in for a
 * std::exception or a captured one. api_error_text.cpp matches on strings made here, so a change
 * of wording can change what users see.
 */
#include "core/errors/app_errors.h"

#include <QUrl>

namespace {

QString boundedMessage(QString message) {
    if (message.size() <= AppError::kMaxMessageChars) return message;
    // One place goes to "…", and a high surrogate left at the end would be half a character, so it
    // is dropped too.
    qsizetype end = AppError::kMaxMessageChars - 1;
    if (message.at(end - 1).isHighSurrogate()) --end;
    message.truncate(end);
    message += QChar(0x2026);
    return message;
}

}  // namespace

AppError::AppError(QString message) : message_(boundedMessage(std::move(message))) {}

const char* AppError::what() const noexcept {
    try {
        // The pointer returned refers to whatCache_, so it holds until the next what() on this
        // object or the object's end.
        whatCache_ = text().toStdString();
    } catch (...) {
        return "AppError";
    }
    return whatCache_.c_str();
}

QString AppError::text() const {
    if (message_.isEmpty()) return typeName();
    return typeName() + QStringLiteral(": ") + message_;
}

const QString ImApiException::kFixedText = QStringLiteral("Instance of 'ImApiException'");

QString ImApiException::text() const { return kFixedText; }

const QString HttpClientException::kTypeName = QStringLiteral("HttpClientException");
const QString HttpClientException::kRejectedStatusRemark =
    QStringLiteral("The request was rejected because the status code is not acceptable");

// Only the message is cut to length; url, body and cause are kept as given.
HttpClientException::HttpClientException(Kind kind, QString url, QString message, int statusCode,
                                         std::optional<nlohmann::ordered_json> body, QString cause)
    : AppError(std::move(message)),
      kind_(kind),
      url_(std::move(url)),
      statusCode_(statusCode),
      body_(std::move(body)),
      cause_(std::move(cause)) {}

QString HttpClientException::path() const { return QUrl(url_).path(); }

QString HttpClientException::kindName(Kind kind) {
    switch (kind) {
    case Kind::ConnectTimeout: return QStringLiteral("connectionTimeout");
    case Kind::SendTimeout: return QStringLiteral("sendTimeout");
    case Kind::ReceiveTimeout: return QStringLiteral("receiveTimeout");
    case Kind::BadCertificate: return QStringLiteral("badCertificate");
    case Kind::BadResponse: return QStringLiteral("badResponse");
    case Kind::Cancelled: return QStringLiteral("cancel");
    case Kind::ConnectionError: return QStringLiteral("connectionError");
    case Kind::Unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

QString HttpClientException::text() const {
    // The type name has to stay in front: formatByText and looksLikeRawApiDump recognise the text
    // by it.
    QString out = kTypeName + QStringLiteral(" [") + kindName(kind_) + QStringLiteral("]: ") + message_;
    if (!cause_.isEmpty()) out += QStringLiteral("\nError: ") + cause_;
    return out;
}

// The base builds its message from record and key before the members take them by move.
JsonMappingError::JsonMappingError(QString record, QString key, QString cause)
    : AppError(QStringLiteral("Could not create `%1`. There is a problem with \"%2\". %3")
                   .arg(record, key, cause)),
      record_(std::move(record)),
      key_(std::move(key)) {}

QString errorText(const std::exception& error) {
    if (auto* app = dynamic_cast<const AppError*>(&error)) return app->text();
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
