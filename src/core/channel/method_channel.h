#pragma once

#include "core/errors/app_errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// Moves raw messages between the host and the application by channel name.
class BinaryMessenger {
public:
    // An empty reply means nobody handled the message ("not implemented").
    using Reply = std::function<void(const QByteArray& reply)>;
    using Handler = std::function<void(const QByteArray& message, Reply reply)>;

    virtual ~BinaryMessenger() = default;
    virtual void send(const QString& channel, const QByteArray& message, Reply reply) = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const QString& channel, Handler handler) = 0;
};

// A messenger that routes within one process: a message sent on a channel reaches the
// handler registered for it, or is answered not implemented.
class LocalBinaryMessenger : public BinaryMessenger {
public:
    void send(const QString& channel, const QByteArray& message, Reply reply) override;
    void setMessageHandler(const QString& channel, Handler handler) override;
    bool hasHandler(const QString& channel) const;

private:
    QHash<QString, Handler> handlers_;
};

// The channel answered with an error.
class PlatformException : public AppError {
public:
    PlatformException(QString code, QString message, QVariant details = {});
    const QString& code() const { return code_; }
    const QVariant& details() const { return details_; }
    QString typeName() const override { return QStringLiteral("PlatformException"); }
    QString text() const override;

private:
    QString code_;
    QVariant details_;
};

// Nobody on the other side handles the channel or the method.
class MissingPluginException : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("MissingPluginException"); }
};

struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;

    static MethodResult success(QVariant value = {}) { return {Kind::Success, std::move(value), {}, {}}; }
    static MethodResult error(QString code, QString message) {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    static MethodResult notImplemented() { return {}; }
};

// Named method calls over a messenger, encoded with the standard codec.
class MethodChannel {
public:
    using Handler = std::function<MethodResult(const QString& method, const QVariant& arguments)>;

    MethodChannel(QString name, BinaryMessenger* messenger);
    const QString& name() const { return name_; }

    // Completes with the result; throws PlatformException or MissingPluginException.
    QCoro::Task<QVariant> invokeMethod(const QString& method, const QVariant& arguments = {}) const;
    // A handler that throws answers with an error; an empty handler removes it.
    void setMethodCallHandler(Handler handler);

private:
    QString name_;
    BinaryMessenger* messenger_;
};
