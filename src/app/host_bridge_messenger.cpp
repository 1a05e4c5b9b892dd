/*
 * Carries channel messages between Qt byte arrays and the host's table of C functions. An outgoing
 * message hands the host a heap-held reply box as context; an incoming one enters at
 * HandlerBox::call, whose context is the box registered for that channel. The host gets raw
 * pointers to the handler boxes, so handlers_ must own each one while it is registered.
 */
#include "app/host_bridge_messenger.h"

#include "core/channel/c_reply_box.h"

#include <memory>

struct HostBridgeMessenger::HandlerBox {
    Handler handler;
    static void call(void* ctx, const unsigned char* data, size_t size, OrvaneReplyFn reply, void* replyCtx) {
        auto* box = static_cast<HandlerBox*>(ctx);
        // Copies the bytes, so the handler's message does not depend on the host's buffer.
        const QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
        bool replied = false;
        auto answer = [reply, replyCtx, replied](const QByteArray& bytes) mutable {
            if (replied || !reply) return;
            replied = true;
            reply(replyCtx, reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
        };
        try {
            box->handler(message, answer);
        } catch (...) {
            answer({});
        }
    }
};

HostBridgeMessenger::HostBridgeMessenger(const OrvaneHostApi& host) : host_(host) {}

HostBridgeMessenger::~HostBridgeMessenger() {
    // Unregisters every channel while the boxes still exist; handlers_ frees them only after this
    // body has run.
    for (auto it = handlers_.cbegin(); it != handlers_.cend(); ++it) {
        if (host_.set_message_handler) host_.set_message_handler(host_.host_ctx, it.key().toUtf8().constData(), nullptr, nullptr);
    }
}

void HostBridgeMessenger::send(const QString& channel, const QByteArray& message, Reply reply) {
    if (!host_.send_message) {
        if (reply) reply({});
        return;
    }
    auto* box = new CReplyBox{std::move(reply)};
    host_.send_message(host_.host_ctx, channel.toUtf8().constData(),
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()),
                       &CReplyBox::call, box);
}

void HostBridgeMessenger::setMessageHandler(const QString& channel, Handler handler) {
    if (!host_.set_message_handler) return;
    const QByteArray name = channel.toUtf8();
    if (!handler) {
        host_.set_message_handler(host_.host_ctx, name.constData(), nullptr, nullptr);
        handlers_.remove(channel);
        return;
    }
    auto box = std::make_shared<HandlerBox>(HandlerBox{std::move(handler)});
    // The host is given the new box before insert drops the one it replaces, so it is never left
    // registered with a freed box.
    host_.set_message_handler(host_.host_ctx, name.constData(), &HandlerBox::call, box.get());
    handlers_.insert(channel, box);
}
