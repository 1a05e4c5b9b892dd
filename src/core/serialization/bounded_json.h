#pragma once

// Parsing of JSON text that comes from outside (REST replies, realtime packets). The JSON
// library parses iteratively but copies, compares and prints nested values recursively, so
// nesting is bounded before any of that can happen.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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
// With `run`, the list is kept as a run instead: every element is ranked once, as it completes
// (`rank` gives a key that sorts it, smaller first, or none for one that belongs after every
// ranked one; it must not throw), and the list keeps the elements that come first by rank
// while they number at most `maxItems` and their size stays within `run->maxBytes` (about the
// length of their text); an element that loses its place is dropped at once, so at most one
// element past the bounds is held at any time. A list that needed no cut keeps the answer's
// order; a cut one comes out sorted by rank (equal ranks in the answer's order). The work is
// one rank per element and a few comparisons of ranks, whatever the answer's order.
struct ListRun {
    std::function<std::optional<std::string>(const nlohmann::ordered_json&)> rank;
    std::int64_t maxBytes = 0;
};
nlohmann::ordered_json parseListBounded(std::string_view text, std::int64_t maxItems, std::int64_t& leftOut,
                                        const ListRun* run = nullptr);

}  // namespace orvane::json
