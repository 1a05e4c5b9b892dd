#pragma once

#include "core/channel/method_channel.h"

#include <memory>

// Carries a messenger reply across the host/application C boundary: handed over as the
// context pointer of an OrvaneReplyFn, called once, then freed.
struct CReplyBox {
    BinaryMessenger::Reply reply;
    static void call(void* ctx, const unsigned char* data, size_t size) {
        std::unique_ptr<CReplyBox> box(static_cast<CReplyBox*>(ctx));
        if (box->reply) box->reply(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    }
};
