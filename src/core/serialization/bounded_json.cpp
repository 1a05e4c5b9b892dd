#include "core/serialization/bounded_json.h"

namespace orvane::json {

bool jsonDepthWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

namespace {

using Json = nlohmann::ordered_json;

// The library's own value builder, refusing nesting past the bound as the parse reaches it
// rather than in a pass over the text of its own.
class BoundedBuilder {
public:
    explicit BoundedBuilder(Json& result) : dom_(result, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return dom_.number_float(value, text); }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    bool key(Json::string_t& value) { return dom_.key(value); }
    bool start_object(std::size_t size) { return ++depth_ <= kMaxJsonDepth && dom_.start_object(size); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t size) { return ++depth_ <= kMaxJsonDepth && dom_.start_array(size); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return dom_.parse_error(position, token, error);
    }

private:
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    int depth_ = 0;
};

}  // namespace

nlohmann::ordered_json parseBounded(std::string_view text) {
    Json result;
    BoundedBuilder builder(result);
    if (!Json::sax_parse(text, &builder)) return Json(Json::value_t::discarded);
    return result;
}

}  // namespace orvane::json
