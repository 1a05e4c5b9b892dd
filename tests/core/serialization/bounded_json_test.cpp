#include "core/serialization/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Json = nlohmann::ordered_json;

std::string nested(int depth, const std::string& inner = {}) {
    return std::string(std::size_t(depth), '[') + inner + std::string(std::size_t(depth), ']');
}

// The bound is applied while parsing: a text parses exactly when the library parses it and it
// nests at most kMaxJsonDepth deep, and then to the same value.
TEST(BoundedJson, ParsesWhatTheLibraryParsesWithinTheBound) {
    const int max = orvane::json::kMaxJsonDepth;
    const std::string texts[] = {
        R"({"a":[1,2,{"b":"c"}],"d":null,"e":true,"f":-1.5,"g":18446744073709551615})",
        R"("just a text")",
        "42",
        "null",
        "  {\"padded\": 1}  ",
        nested(max),
        nested(max + 1),
        nested(max, "{}"),
        nested(max - 1, "{\"k\":[]}"),
        "[\"" + std::string(std::size_t(max + 10), '[') + "\"]",
        std::string(std::size_t(max + 1), '{'),
        nested(100000),
        R"({"a":1} trailing)",
        R"({"a":1,})",
        R"({"a":1e999})",
        R"([1,2)",
        "",
        "plain text",
    };
    for (const std::string& text : texts) {
        const Json bounded = orvane::json::parseBounded(text);
        const Json plain = Json::parse(text, nullptr, false);
        const bool expected = !plain.is_discarded() && orvane::json::jsonDepthWithin(text);
        ASSERT_EQ(!bounded.is_discarded(), expected) << text.substr(0, 80);
        if (expected) EXPECT_EQ(bounded, plain) << text.substr(0, 80);
    }
}

}  // namespace
