/*
 * Passes channel messages between the host and the application library over plain C function
 * pointers. FillHostApi hands out two thunks with the messenger as their context; they turn C
 * bytes and callbacks into strings and std::function objects, then call Send and SetHandler. A
 * reply to a library handler's message goes back through a heap-allocated ReplyBox, a reply to a
 * message the library sent through a lambda around its C callback.
 */
#include "win32_messenger.h"

#include <memory>

namespace {

// Carries a host reply across the C boundary: called once, then freed.
struct ReplyBox {
    Win32Messenger::Reply reply;
    static void Call(void* context, const unsigned char* data, size_t size) {
        // Takes ownership first, so the box is freed even when the reply throws; the context is
        // dead after this one call.
        std::unique_ptr<ReplyBox> box(static_cast<ReplyBox*>(context));
        if (box->reply) box->reply(std::string(reinterpret_cast<const char*>(data), data ? size : 0));
    }
};

void sendThunk(void* hostContext, const char* channel, const unsigned char* data, size_t size, OrvaneReplyFn reply,
               void* replyContext) {
    if (!channel) return;
    static_cast<Win32Messenger*>(hostContext)
        ->Send(channel, std::string(reinterpret_cast<const char*>(data), data ? size : 0),
               [reply, replyContext](const std::string& answer) {
                   if (reply) {
                       reply(replyContext, reinterpret_cast<const unsigned char*>(answer.data()), answer.size());
                   }
               });
}

void setHandlerThunk(void* hostContext, const char* channel, OrvaneMessageHandlerFn handler, void* handlerContext) {
    if (!channel) return;
    auto* messenger = static_cast<Win32Messenger*>(hostContext);
    if (!handler) {
        messenger->SetHandler(channel, {});
        return;
    }
    messenger->SetHandler(channel, [handler, handlerContext](const std::string& message,
                                                             Win32Messenger::Reply reply) {
        // Stays allocated until the handler replies, now or later; ReplyBox::Call then frees it.
        auto* box = new ReplyBox{std::move(reply)};
        handler(handlerContext, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                &ReplyBox::Call, box);
    });
}

}  // namespace

void Win32Messenger::Send(const std::string& channel, const std::string& message, Reply reply) {
    const auto found = handlers_.find(channel);
    if (found == handlers_.end()) {
        if (reply) reply({});
        return;
    }
    const Handler handler = found->second;  // the handler may replace itself while running
    handler(message, std::move(reply));
}

void Win32Messenger::SetHandler(const std::string& channel, Handler handler) {
    if (handler) {
        handlers_[channel] = std::move(handler);
    } else {
        handlers_.erase(channel);
    }
}

void Win32Messenger::FillHostApi(OrvaneHostApi& api) {
    // The table keeps a bare pointer, so the messenger must outlive every use of it.
    api.host_ctx = this;
    api.send_message = &sendThunk;
    api.set_message_handler = &setHandlerThunk;
}
