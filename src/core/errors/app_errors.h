#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>

// Every failure the application raises on purpose derives from AppError. Its text form
// (`text()`) is what the error hooks and the error-text formatter read; `what()` returns
// the same text in UTF-8 so foreign code that only knows std::exception still sees it.
class AppError : public std::exception {
public:
    // The most of a message an error keeps: messages often carry the server's own text, and
    // every screen, log line and text check that reads one reads all of it.
    static constexpr qsizetype kMaxMessageChars = 2000;

    // `message` beyond kMaxMessageChars is cut, "…" at the cut.
    explicit AppError(QString message = {});
    const char* what() const noexcept override;
    // The error's message as given by the code that raised it.
    const QString& message() const { return message_; }
    // The error's text form: its type name and its message.
    virtual QString text() const;
    // Name of the error type as it appears in text forms.
    virtual QString typeName() const { return QStringLiteral("AppError"); }
    // The sentence a screen shows for this kind of failure, in the interface's language, in
    // place of the error's own (English, internal) text; empty when the kind has none.
    virtual QString userText() const { return {}; }

protected:
    QString message_;
    mutable std::string whatCache_;
};

// Raised by the REST client for envelope and response problems. Its text form is a fixed
// text that never carries the message: screens that want the message test the type.
class ImApiException : public AppError {
public:
    using AppError::AppError;
    QString text() const override;
    QString typeName() const override { return QStringLiteral("ImApiException"); }
    static const QString kFixedText;
};

// Failure of the HTTP layer (the transport below the envelope).
class HttpClientException : public AppError {
public:
    enum class Kind {
        ConnectTimeout,
        SendTimeout,
        ReceiveTimeout,
        BadCertificate,
        BadResponse,
        Cancelled,
        ConnectionError,
        Unknown,
    };

    HttpClientException(Kind kind, QString url, QString message, int statusCode = 0,
                        std::optional<nlohmann::ordered_json> body = std::nullopt,
                        QString cause = {});

    Kind kind() const { return kind_; }
    // Full URL of the failed request (never logged: it may carry a token).
    const QString& url() const { return url_; }
    QString path() const;
    // 0 when no response arrived.
    int statusCode() const { return statusCode_; }
    bool hasResponse() const { return statusCode_ != 0; }
    // Decoded response body, when one arrived and parsed as JSON.
    const std::optional<nlohmann::ordered_json>& body() const { return body_; }
    const QString& cause() const { return cause_; }

    QString text() const override;
    QString typeName() const override { return kTypeName; }
    static QString kindName(Kind kind);

    static const QString kTypeName;
    // Wording used for a response whose status the client rejected.
    static const QString kRejectedStatusRemark;

private:
    Kind kind_;
    QString url_;
    int statusCode_;
    std::optional<nlohmann::ordered_json> body_;
    QString cause_;
};

// A text could not be parsed into a value ("Expected an integer, got string").
class FormatError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("FormatException"); }
};

// A JSON value of the wrong kind where an object or list was required.
class JsonTypeError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("TypeError"); }
};

// Strict decoding of a transfer shape failed; the message names the record and the key.
class JsonMappingError : public AppError {
public:
    JsonMappingError(QString record, QString key, QString cause);
    const QString& record() const { return record_; }
    const QString& key() const { return key_; }
    QString typeName() const override { return QStringLiteral("CheckedFromJsonException"); }

private:
    QString record_;
    QString key_;
};

// A socket-level failure (refused connection, failed host lookup).
class SocketError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("SocketException"); }
};

// An operation called in a state that does not allow it.
class StateError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("StateError"); }
    QString text() const override { return QStringLiteral("Bad state: ") + message_; }
};

// Text form of any exception, for logs and the error-text formatter.
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);
