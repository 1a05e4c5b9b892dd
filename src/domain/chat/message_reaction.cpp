/*
 * Fills three small records from server JSON objects by looking up keys one at a time. Each reader
 * stands alone, and a missing count or mine flag has a default.
 */
#include "domain/chat/message_reaction.h"

#include "core/errors/app_errors.h"
#include "core/serialization/json_readers.h"

namespace {
using Json = nlohmann::ordered_json;
}  // namespace

MessageReaction MessageReaction::fromJson(const Json& json) {
    // The ids are checked for shape but not kept. The check comes first, so a malformed reaction
    // throws before anything is read from it.
    if (const Json* userIds = orvane::json::find(json, "userIds"); userIds && !userIds->is_null() && !userIds->is_array())
        throw JsonTypeError(QStringLiteral("\"userIds\": expected a list, got ") + orvane::json::typeName(*userIds));
    MessageReaction reaction;
    reaction.emoji = orvane::json::firstText(json, {"emoji"});
    const Json* count = orvane::json::find(json, "count");
    reaction.count = count ? orvane::json::toInt(*count) : 0;
    const Json* mine = orvane::json::find(json, "mine");
    // Only a JSON true counts; the number 1 or the text "true" reads as false.
    reaction.mine = mine && mine->is_boolean() && mine->get<bool>();
    return reaction;
}

GroupPinnedMessage GroupPinnedMessage::fromJson(const Json& json) {
    GroupPinnedMessage pinned;
    pinned.messageId = orvane::json::firstText(json, {"messageId", "id"});
    pinned.preview = orvane::json::firstText(json, {"preview", "contentText", "messageContent"});
    pinned.senderNickname = orvane::json::firstText(json, {"senderNickname"});
    return pinned;
}

AudioTranscription AudioTranscription::fromJson(const Json& json) { return {orvane::json::firstText(json, {"text"})}; }
