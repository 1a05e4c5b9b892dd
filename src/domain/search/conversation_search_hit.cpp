/*
 * Completes a raw search hit on a copy, judging gaps and taking alternatives from the untouched
 * original, so the order of the four fills does not matter.
 */
#include "domain/search/conversation_search_hit.h"

#include <initializer_list>

namespace orvane {

namespace {

// The first alternative present and not null in `raw`, else `fallback`.
Json firstOf(const Json& raw, std::initializer_list<const char*> keys, const Json& fallback) {
    for (const char* key : keys) {
        const Json* value = json::find(raw, key);
        if (value && !value->is_null()) return *value;
    }
    return fallback;
}

bool lacks(const Json& raw, const char* key) {
    const Json* value = json::find(raw, key);
    return !value || value->is_null();
}

}  // namespace

Json normalizeConversationSearchHit(const Json& raw) {
    if (!raw.is_object()) return raw;
    Json hit = raw;
    // Without an id either, the key is written as null.
    if (lacks(raw, "messageId")) hit["messageId"] = firstOf(raw, {"id"}, nullptr);
    if (lacks(raw, "msgType")) hit["msgType"] = firstOf(raw, {"messageType"}, "text");
    // {"nickname": "Al"} alone fills both names with "Al"; a name sent as "" counts as present and
    // stays.
    if (lacks(raw, "senderNickname")) hit["senderNickname"] = firstOf(raw, {"nickname", "senderName"}, "");
    if (lacks(raw, "senderName")) hit["senderName"] = firstOf(raw, {"senderNickname", "nickname"}, "");
    return hit;
}

}  // namespace orvane
