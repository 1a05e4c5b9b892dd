#pragma once

#include "core/serialization/json_readers.h"
#include "domain/chat/chat_message.h"

namespace orvane {

// The meta of an open-action report: the caller's map with the message's surface type,
// surface session and installation (each only when set, over keys of the same name); a
// sidecar message also names the conversation it works for.
Json buildOpenActionContextMeta(const ChatMessage& message, const Json& meta);

}  // namespace orvane
