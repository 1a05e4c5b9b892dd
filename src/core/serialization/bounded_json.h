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
// element past the bounds is held at any time. The first element by rank is never dropped for
// size: a run that holds any element keeps at least one, however large, so a reader that moves
// on past the kept ones always moves. A list that needed no cut keeps the answer's order; a
// cut one comes out sorted by rank (equal ranks in the answer's order). The work is one rank
// per element and a few comparisons of ranks, whatever the answer's order.
//
// With `loose`, an element for which it says true has a rank that may disagree with the
// caller's own order against some other elements: once the run holds one, it is no longer cut
// for size, only past `maxItems`, so nothing the caller places before a kept element goes for
// size (a run already cut for size when such an element comes is read again without that
// bound).
struct ListRun {
    std::function<std::optional<std::string>(const nlohmann::ordered_json&)> rank;
    std::int64_t maxBytes = 0;
    std::function<bool(const nlohmann::ordered_json&)> loose;
};
nlohmann::ordered_json parseListBounded(std::string_view text, std::int64_t maxItems, std::int64_t& leftOut,
                                        const ListRun* run = nullptr);

}  // namespace orvane::json
