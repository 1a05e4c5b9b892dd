#pragma once

// Parsing of JSON text that comes from outside (REST replies, realtime packets). The JSON
// library parses iteratively but copies, compares and prints nested values recursively, so
// nesting is bounded before any of that can happen.

#include <nlohmann/json.hpp>

#include <string_view>

namespace orvane::json {

// Deepest nesting of arrays and objects accepted from the server.
constexpr int kMaxJsonDepth = 256;

// Whether the JSON text nests arrays and objects at most `maxDepth` deep (strings skipped).
bool jsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// The parsed text, or a discarded value for a syntax error or nesting deeper than
// kMaxJsonDepth.
nlohmann::ordered_json parseBounded(std::string_view text);

}  // namespace orvane::json
