/*
 * Bridges the C function table to the C++ messenger. fillHostApi stores the object as host_ctx,
 * and the thunks cast it back, so the messenger must outlive every use of the table.
 */
#include "host_messenger.h"

#include "core/channel/c_reply_box.h"

#include <memory>

namespace {

void sendMessageThunk(void* hostCtx, const char* channel, const unsigned char* data, size_t size, OrvaneReplyFn reply,
                 void* replyCtx) {
    auto* messenger = static_cast<HostMessenger*>(hostCtx);
    // Copies the caller's bytes, so the message does not depend on that buffer afterwards.
    const QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
    messenger->send(QString::fromUtf8(channel), message, [reply, replyCtx](const QByteArray& answer) {
        if (reply) reply(replyCtx, reinterpret_cast<const unsigned char*>(answer.constData()), size_t(answer.size()));
    });
}

void setMessageHandlerThunk(void* hostCtx, const char* channel, OrvaneMessageHandlerFn handler, void* handlerCtx) {
    auto* messenger = static_cast<HostMessenger*>(hostCtx);
    const QString name = QString::fromUtf8(channel);
    // Null becomes an empty handler here; wrapped in the lambda below, it would be called through
    // a null pointer.
    if (!handler) {
        messenger->setMessageHandler(name, {});
        return;
    }
    messenger->setMessageHandler(name, [handler, handlerCtx](const QByteArray& message,
                                                             const BinaryMessenger::Reply& reply) {
        // On the heap so that the box, and the reply copied into it, outlive this lambda if the
        // handler answers later.
        auto* box = new CReplyBox{reply};
        handler(handlerCtx, reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()),
                &CReplyBox::call, box);
    });
}

}  // namespace

void HostMessenger::fillHostApi(OrvaneHostApi& api) {
    api.host_ctx = this;
    api.send_message = &sendMessageThunk;
    api.set_message_handler = &setMessageHandlerThunk;
}
