#pragma once

#include "core/serialization/bounded_json.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace orvane::protocol {

// A realtime packet: a string-keyed JSON map, keys in arrival order.
using RealtimePacket = nlohmann::ordered_json;

// The nesting bound shared with the REST client.
using json::jsonDepthWithin;
using json::kMaxJsonDepth;

// JSON text to a packet map, or none. A JSON string holding JSON is decoded once more
// (at most two rounds); syntax errors, nesting deeper than kMaxJsonDepth and non-object
// results give none.
std::optional<RealtimePacket> decodeRealtimePacket(std::string_view utf8);
std::optional<RealtimePacket> decodeRealtimePacket(const QString& text);

}  // namespace orvane::protocol
