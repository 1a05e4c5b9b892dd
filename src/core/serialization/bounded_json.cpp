#include "core/serialization/bounded_json.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace orvane::json {

namespace {

using Json = nlohmann::ordered_json;

// Builds the tree through the library's own builder, except for the elements of the bounded
// list past its bound: those events are swallowed while the parser still checks them.
class ListBoundedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    ListBoundedBuilder(Json& root, std::int64_t maxItems, const ListItemOrder& order)
        : dom_(root, false), root_(root), maxItems_(maxItems), order_(order) {}

    std::int64_t leftOut() const { return leftOut_; }

    bool null() { return scalar([&] { return dom_.null(); }); }
    bool boolean(bool value) { return scalar([&] { return dom_.boolean(value); }); }
    bool number_integer(number_integer_t value) { return scalar([&] { return dom_.number_integer(value); }); }
    bool number_unsigned(number_unsigned_t value) { return scalar([&] { return dom_.number_unsigned(value); }); }
    bool number_float(number_float_t value, const string_t& text) {
        return scalar([&] { return dom_.number_float(value, text); });
    }
    bool string(string_t& value) { return scalar([&] { return dom_.string(value); }); }
    bool binary(binary_t& value) { return scalar([&] { return dom_.binary(value); }); }

    bool start_object(std::size_t size) { return open(false, [&] { return dom_.start_object(size); }); }
    bool start_array(std::size_t size) { return open(true, [&] { return dom_.start_array(size); }); }
    bool end_object() { return close([&] { return dom_.end_object(); }); }
    bool end_array() { return close([&] { return dom_.end_array(); }); }

    bool key(string_t& value) {
        if (skipDepth_ > 0) return true;
        if (!frames_.empty()) frames_.back().key = value;
        return dom_.key(value);
    }

    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        return dom_.parse_error(position, token, error);
    }

private:
    struct Frame {
        bool array = false;
        bool bounded = false;  // the list whose elements are counted
        std::int64_t kept = 0;
        string_t key;          // the last key read, in an object
        Json* list = nullptr;  // the bounded list itself, when it keeps by order
        bool heap = false;     // its elements form a heap by order (once it overflowed)
    };

    // Whether an array opened now is the bounded list: "data" of the top object, or "list" /
    // "rows" of that "data" object.
    bool opensBoundedList() const {
        if (maxItems_ < 0) return false;
        if (frames_.size() == 1) return !frames_[0].array && frames_[0].key == "data";
        if (frames_.size() == 2)
            return !frames_[0].array && frames_[0].key == "data" && !frames_[1].array &&
                   (frames_[1].key == "list" || frames_[1].key == "rows");
        return false;
    }

    // A new element of the bounded list: kept, or the start of one to skip. A list kept by
    // order takes every element in and settles it once complete.
    bool admitElement() {
        if (frames_.empty() || !frames_.back().bounded || order_) return true;
        Frame& list = frames_.back();
        if (list.kept < maxItems_) {
            ++list.kept;
            return true;
        }
        ++leftOut_;
        return false;
    }

    // An element of a list kept by order has just been completed (it is the list's last):
    // past the bound, the one that comes last by order goes. Until the first overflow the
    // elements stay in the answer's order; from then on they are a max-heap by order.
    void settleElement() {
        if (!order_ || frames_.empty() || !frames_.back().bounded) return;
        Frame& frame = frames_.back();
        Json::array_t& items = frame.list->get_ref<Json::array_t&>();
        // The algorithms copy their comparator: hand them a reference to the one order.
        const auto before = [this](const Json& a, const Json& b) { return order_(a, b); };
        if (!frame.heap) {
            if (static_cast<std::int64_t>(items.size()) <= maxItems_) return;
            std::make_heap(items.begin(), items.end(), before);
            frame.heap = true;
        } else {
            std::push_heap(items.begin(), items.end(), before);
        }
        if (static_cast<std::int64_t>(items.size()) <= maxItems_) return;
        std::pop_heap(items.begin(), items.end(), before);
        items.pop_back();
        ++leftOut_;
    }

    template <typename F>
    bool scalar(F&& forward) {
        if (skipDepth_ > 0) return true;
        if (!admitElement()) return true;
        if (!forward()) return false;
        settleElement();
        return true;
    }

    template <typename F>
    bool open(bool array, F&& forward) {
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        if (!admitElement()) {
            skipDepth_ = 1;
            return true;
        }
        Frame frame;
        frame.array = array;
        frame.bounded = array && opensBoundedList();
        const std::size_t depth = frames_.size();
        const string_t listKey = depth == 2 ? frames_[1].key : string_t();
        frames_.push_back(std::move(frame));
        if (!forward()) return false;
        // The builder has just put the list under its key; nothing is added beside it until
        // it closes, so the pointer stays good.
        if (order_ && frames_.back().bounded)
            frames_.back().list = depth == 1 ? &root_["data"] : &root_["data"][listKey];
        return true;
    }

    template <typename F>
    bool close(F&& forward) {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        const Frame closing = std::move(frames_.back());
        frames_.pop_back();
        if (closing.heap) {
            Json::array_t& items = closing.list->get_ref<Json::array_t&>();
            std::sort_heap(items.begin(), items.end(), [this](const Json& a, const Json& b) { return order_(a, b); });
        }
        if (!forward()) return false;
        settleElement();
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    Json& root_;
    std::int64_t maxItems_;
    const ListItemOrder& order_;
    std::int64_t leftOut_ = 0;
    std::vector<Frame> frames_;
    int skipDepth_ = 0;  // nesting inside a skipped element
};

}  // namespace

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

nlohmann::ordered_json parseListBounded(std::string_view text, std::int64_t maxItems, std::int64_t& leftOut,
                                        const ListItemOrder& order) {
    leftOut = 0;
    if (maxItems < 0) return parseBounded(text);
    if (!jsonDepthWithin(text)) return Json(Json::value_t::discarded);
    Json root;
    ListBoundedBuilder builder(root, maxItems, order);
    if (!Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true))
        return Json(Json::value_t::discarded);
    leftOut = builder.leftOut();
    return root;
}

}  // namespace orvane::json
