#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace orvane::protocol {

// A realtime packet: a string-keyed JSON map, keys in arrival order.
using RealtimePacket = nlohmann::ordered_json;

// Deepest nesting of arrays and objects accepted from the server. The JSON library copies,
// prints and parses nested values recursively, so a deeper text could exhaust the stack.
constexpr int kMaxJsonDepth = 256;

// Whether the JSON text nests arrays and objects at most `maxDepth` deep (strings skipped).
bool jsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// JSON text to a packet map, or none. A JSON string holding JSON is decoded once more
// (at most two rounds); syntax errors, nesting deeper than kMaxJsonDepth and non-object
// results give none.
std::optional<RealtimePacket> decodeRealtimePacket(std::string_view utf8);
std::optional<RealtimePacket> decodeRealtimePacket(const QString& text);

}  // namespace orvane::protocol
