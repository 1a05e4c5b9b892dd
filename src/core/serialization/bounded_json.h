#pragma once

// Parsing of JSON text that comes from outside (REST replies, realtime packets). The JSON
// library parses iteratively but copies, compares and prints nested values recursively, so
// nesting is bounded before any of that can happen.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string_view>

namespace orvane::json {

// Deepest nesting of arrays and objects accepted from the server.
constexpr int kMaxJsonDepth = 256;

// Whether the JSON text nests arrays and objects at most `maxDepth` deep (strings skipped).
bool jsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// The parsed text, or a discarded value for a syntax error or nesting deeper than
// kMaxJsonDepth.
nlohmann::ordered_json parseBounded(std::string_view text);

// parseBounded for an answer that carries a list: the list ("data" itself when it is an
// array, else the "list" or "rows" array inside the "data" object) keeps only its first
// `maxItems` elements while the text is read; the later ones are checked for syntax and
// dropped at once, so a huge answer never becomes a huge tree. No bound when `maxItems` is
// negative. `leftOut` receives how many elements were dropped.
//
// With `order` (true when its first element comes before its second; it must not throw), the
// list keeps instead the `maxItems` elements that come first by that order, wherever the
// answer puts them: at most one element past the bound is held at any time. A list that
// needed no cut keeps the answer's order; a cut one comes out sorted by `order`.
using ListItemOrder = std::function<bool(const nlohmann::ordered_json&, const nlohmann::ordered_json&)>;
nlohmann::ordered_json parseListBounded(std::string_view text, std::int64_t maxItems, std::int64_t& leftOut,
                                        const ListItemOrder& order = {});

}  // namespace orvane::json
