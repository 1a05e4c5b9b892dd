/*
 * Searches a payload of unknown shape for a mention by recursion. A string that parses as JSON is
 * searched as the parsed value, other text is matched against the mention marks, and lists and
 * maps are searched member by member. The first hit ends the search. The helpers compare ids as
 * they come, so the entry point turns away an empty user id before they run.
 */
#include "domain/chat/mention_payload.h"

#include "core/serialization/json_readers.h"
#include "domain/chat/message_content.h"

#include <QRegularExpression>

namespace {
using Json = nlohmann::ordered_json;

// "@all" inside a word or an e-mail address is no mention of everybody.
const QRegularExpression& allMentionPattern() {
    // The look-behind bars ASCII characters only, so "你好@all" matches while "a@all" and "@allen"
    // do not. "@All" in mixed case does not match either.
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<![A-Za-z0-9_.+\-])@(?:all|ALL)(?![A-Za-z0-9_])|@所有人)"));
    return pattern;
}

// Declared ahead because the text and map readers call back into it.
bool test(const Json& payload, const QString& userId);

bool testText(const QString& raw, const QString& userId) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) return false;
    if (const std::optional<Json> decoded = message_content::parseJson(text)) return test(*decoded, userId);
    return text.contains(QStringLiteral("@[") + userId + QLatin1Char(']')) || allMentionPattern().match(text).hasMatch();
}

bool testMap(const Json& map, const QString& userId) {
    if (const Json* atAll = orvane::json::find(map, "atAll"); atAll && atAll->is_boolean() && atAll->get<bool>())
        return true;
    if (const Json* ids = orvane::json::find(map, "atUserIds"); ids && ids->is_array())
        for (const Json& id : *ids)
            if (orvane::json::textOf(id) == userId) return true;
    if (orvane::json::readString(map, "type") == QLatin1String("mention")) {
        const QString target = orvane::json::readString(map, "targetId");
        if (target == QLatin1String("all") || target == userId) return true;
    }
    // Only these three keys are followed down; an "@all" under another key, such as "title", is
    // not found.
    for (const char* key : {"content", "messageContent", "extraData"})
        if (const Json* value = orvane::json::find(map, key); value && test(*value, userId)) return true;
    return false;
}

bool test(const Json& payload, const QString& userId) {
    if (payload.is_string()) return testText(QString::fromStdString(payload.get<std::string>()), userId);
    if (payload.is_array()) {
        for (const Json& element : payload)
            if (test(element, userId)) return true;
        return false;
    }
    if (payload.is_object()) return testMap(payload, userId);
    return false;
}
}  // namespace

bool isMentionPayloadForUser(const Json& payload, const QString& userId) {
    if (userId.isEmpty() || payload.is_null()) return false;
    return test(payload, userId);
}
