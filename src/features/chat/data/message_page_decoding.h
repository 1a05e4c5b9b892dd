#pragma once

#include "core/serialization/json_readers.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"

#include <QList>

#include <vector>

namespace orvane {

// A history page's raw messages as messages of `conversation`. One that cannot be read is
// skipped with a log line, so the rest of the page is kept.
std::vector<ChatMessage> decodeMessagePage(const QList<Json>& raw, const Conversation& conversation,
                                           const QString& account);

}  // namespace orvane
