#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// True when an incoming payload mentions `userId` or everybody. The payload may be a text
// (JSON or plain), a list, a map or anything else; null counts as missing.
bool isMentionPayloadForUser(const nlohmann::ordered_json& payload, const QString& userId);
