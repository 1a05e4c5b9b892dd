/*
 * Routes byte messages by channel name within one process and builds method calls on top of a
 * messenger. A call is encoded, sent and awaited until the reply callback runs, then its reply is
 * decoded into a result or turned into an exception. On the receiving side a wrapper decodes the
 * message, runs the handler and encodes the outcome. An empty reply means "not implemented" on
 * both sides, so a real answer must carry at least one byte.
 */
#include "core/channel/method_channel.h"

#include "core/channel/standard_codec.h"

#include <coroutine>
#include <memory>

namespace {

// One reply that may arrive before or after the caller starts waiting.
struct PendingReply {
    bool done = false;
    QByteArray bytes;
    std::coroutine_handle<> waiter;

    // The first reply wins and later ones are ignored. The bytes are stored before the waiter
    // resumes, because resuming runs the caller's code inside this call and that code reads them.
    void complete(const QByteArray& reply) {
        if (done) return;
        done = true;
        bytes = reply;
        if (auto handle = std::exchange(waiter, {})) handle.resume();
    }
};

struct ReplyAwaiter {
    PendingReply* pending;
    // A handler in the same process can reply during send, before the wait begins; the coroutine
    // then continues without suspending.
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> handle) { pending->waiter = handle; }
    QByteArray await_resume() const { return pending->bytes; }
};

}  // namespace

void LocalBinaryMessenger::send(const QString& channel, const QByteArray& message, Reply reply) {
    auto it = handlers_.find(channel);
    if (it == handlers_.end()) {
        if (reply) reply({});
        return;
    }
    auto handler = it.value();  // a handler may replace itself while running
    // A missing reply is replaced by a function that does nothing, so handlers can call it without
    // a test.
    handler(message, reply ? reply : Reply([](const QByteArray&) {}));
}

void LocalBinaryMessenger::setMessageHandler(const QString& channel, Handler handler) {
    if (handler) {
        handlers_.insert(channel, std::move(handler));
    } else {
        handlers_.remove(channel);
    }
}

bool LocalBinaryMessenger::hasHandler(const QString& channel) const { return handlers_.contains(channel); }

PlatformException::PlatformException(QString code, QString message, QVariant details)
    : AppError(std::move(message)), code_(std::move(code)), details_(std::move(details)) {}

QString PlatformException::text() const {
    return QStringLiteral("PlatformException(%1, %2)").arg(code_, message_);
}

MethodChannel::MethodChannel(QString name, BinaryMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

QCoro::Task<QVariant> MethodChannel::invokeMethod(const QString& method, const QVariant& arguments) const {
    if (!messenger_) throw MissingPluginException(QStringLiteral("No messenger for channel ") + name_);
    auto pending = std::make_shared<PendingReply>();
    messenger_->send(name_, standard_codec::encodeMethodCall(method, arguments),
                     [pending](const QByteArray& reply) { pending->complete(reply); });
    // A named awaiter with a plain pointer: GCC 12 destroys temporaries in co_await
    // expressions twice.
    ReplyAwaiter awaiter{pending.get()};
    const QByteArray reply = co_await awaiter;
    // Tested before decoding, because decodeEnvelope also rejects an empty buffer and the caller
    // would get "bad-reply" instead of the missing-handler error.
    if (reply.isEmpty()) {
        throw MissingPluginException(
            QStringLiteral("No implementation found for method %1 on channel %2").arg(method, name_));
    }
    auto envelope = standard_codec::decodeEnvelope(reply);
    if (!envelope) throw PlatformException(QStringLiteral("bad-reply"), QStringLiteral("Malformed reply"));
    if (!envelope->success) {
        throw PlatformException(envelope->errorCode, envelope->errorMessage, envelope->errorDetails);
    }
    co_return envelope->result;
}

void MethodChannel::setMethodCallHandler(Handler handler) {
    if (!messenger_) return;
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    // The wrapper owns the handler and holds no pointer to this channel, so it keeps answering
    // after the MethodChannel is destroyed, until it is replaced or removed.
    messenger_->setMessageHandler(name_, [handler = std::move(handler)](const QByteArray& message,
                                                                        const BinaryMessenger::Reply& reply) {
        auto call = standard_codec::decodeMethodCall(message);
        if (!call) {
            reply(standard_codec::encodeError(QStringLiteral("bad-call"), QStringLiteral("Malformed method call")));
            return;
        }
        // The result is declared outside the try so that the replies below are sent after it; an
        // exception from the reply callback is then not mistaken for a handler error.
        MethodResult result;
        try {
            result = handler(call->first, call->second);
        } catch (const std::exception& e) {
            reply(standard_codec::encodeError(QStringLiteral("error"), errorText(e)));
            return;
        }
        switch (result.kind) {
        case MethodResult::Kind::Success:
            reply(standard_codec::encodeSuccess(result.value));
            break;
        case MethodResult::Kind::Error:
            reply(standard_codec::encodeError(result.errorCode, result.errorMessage));
            break;
        case MethodResult::Kind::NotImplemented:
            reply({});
            break;
        }
    });
}
