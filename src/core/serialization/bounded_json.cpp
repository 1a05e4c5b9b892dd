#include "core/serialization/bounded_json.h"

#include <algorithm>
#include <functional>
#include <limits>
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

    ListBoundedBuilder(Json& root, std::int64_t maxItems, const ListRun* run)
        : dom_(root, false), root_(root), maxItems_(maxItems), run_(run) {}

    std::int64_t leftOut() const { return leftOut_; }
    // A run was cut for size before an element that forbids that was read.
    bool looseAfterCut() const { return looseAfterCut_; }

    bool null() { return scalar(4, [&] { return dom_.null(); }); }
    bool boolean(bool value) { return scalar(5, [&] { return dom_.boolean(value); }); }
    bool number_integer(number_integer_t value) { return scalar(8, [&] { return dom_.number_integer(value); }); }
    bool number_unsigned(number_unsigned_t value) {
        return scalar(8, [&] { return dom_.number_unsigned(value); });
    }
    bool number_float(number_float_t value, const string_t& text) {
        return scalar(8, [&] { return dom_.number_float(value, text); });
    }
    bool string(string_t& value) {
        return scalar(std::int64_t(value.size()) + 2, [&] { return dom_.string(value); });
    }
    bool binary(binary_t& value) { return scalar(std::int64_t(value.size()), [&] { return dom_.binary(value); }); }

    bool start_object(std::size_t size) { return open(false, [&] { return dom_.start_object(size); }); }
    bool start_array(std::size_t size) { return open(true, [&] { return dom_.start_array(size); }); }
    bool end_object() { return close([&] { return dom_.end_object(); }); }
    bool end_array() { return close([&] { return dom_.end_array(); }); }

    bool key(string_t& value) {
        if (skipDepth_ > 0) return true;
        countBytes(std::int64_t(value.size()) + 3);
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
    };
    // An element of a list kept as a run, at the same index as the element in the list.
    struct Ranked {
        std::optional<std::string> rank;
        std::int64_t bytes = 0;
        bool alive = true;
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

    // A new element of the bounded list: kept, or the start of one to skip. A list kept as a
    // run takes every element in and settles it once complete.
    bool admitElement() {
        if (frames_.empty() || !frames_.back().bounded) return true;
        if (run_) {
            elementBytes_ = 0;
            return true;
        }
        Frame& list = frames_.back();
        if (list.kept < maxItems_) {
            ++list.kept;
            return true;
        }
        ++leftOut_;
        return false;
    }

    // The size of what an element of a run holds, as it is read (the list's own frame is on
    // top for an element's first event).
    void countBytes(std::int64_t bytes) {
        if (runList_ && frames_.size() >= runLevel_) elementBytes_ += bytes;
    }

    // Whether rank `x` comes before rank `y`; no rank comes last.
    static bool rankBefore(const std::optional<std::string>& x, const std::optional<std::string>& y) {
        if (x.has_value() != y.has_value()) return x.has_value();
        return x && *x < *y;
    }
    // Whether element `a` of the run comes before element `b`: by rank, equal ones in the
    // answer's order.
    bool before(std::size_t a, std::size_t b) const {
        const std::optional<std::string>& x = ranked_[a].rank;
        const std::optional<std::string>& y = ranked_[b].rank;
        if (rankBefore(x, y)) return true;
        if (rankBefore(y, x)) return false;
        return a < b;
    }

    // An element of a run has just been completed (it is the list's last): ranked once, then
    // the elements that come last go while the run is past its bounds.
    void settleElement() {
        if (!run_ || frames_.empty() || !frames_.back().bounded) return;
        Json::array_t& items = runList_->get_ref<Json::array_t&>();
        const std::size_t index = items.size() - 1;
        ranked_.push_back(Ranked{run_->rank(items[index]), elementBytes_, true});
        if (run_->loose && !loose_ && run_->loose(items[index])) {
            loose_ = true;
            if (sizeCut_) looseAfterCut_ = true;  // too late: what went for size is gone
        }
        keptBytes_ += elementBytes_;
        ++keptItems_;
        // What comes at or after a dropped element goes too: the kept ones stay the first by
        // rank, so nothing between them was left out.
        if (floor_ && !rankBefore(ranked_[index].rank, *floor_)) {
            drop(items, index);
            return;
        }
        const auto farther = [this](std::size_t a, std::size_t b) { return before(a, b); };
        heap_.push_back(index);
        std::push_heap(heap_.begin(), heap_.end(), farther);
        // The last element kept never goes for size: the run keeps its head, however large.
        while (keptItems_ > maxItems_ || (keptBytes_ > run_->maxBytes && keptItems_ > 1 && !loose_)) {
            if (keptItems_ <= maxItems_) sizeCut_ = true;
            std::pop_heap(heap_.begin(), heap_.end(), farther);
            const std::size_t last = heap_.back();
            heap_.pop_back();
            drop(items, last);
        }
        // Dropped elements leave empty places; they never outnumber the kept ones for long.
        if (dead_ > 1024 && dead_ > keptItems_) compact(items);
    }

    void drop(Json::array_t& items, std::size_t index) {
        if (!floor_ || rankBefore(ranked_[index].rank, *floor_)) floor_.emplace(ranked_[index].rank);
        keptBytes_ -= ranked_[index].bytes;
        --keptItems_;
        ++leftOut_;
        cut_ = true;
        if (index + 1 == items.size()) {
            items.pop_back();
            ranked_.pop_back();
            return;
        }
        items[index] = Json();  // its tree goes now; the place goes with the next compaction
        ranked_[index].alive = false;
        ++dead_;
    }

    void compact(Json::array_t& items) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!ranked_[i].alive) continue;
            if (kept != i) {
                items[kept] = std::move(items[i]);
                ranked_[kept] = std::move(ranked_[i]);
            }
            ++kept;
        }
        items.resize(kept);
        ranked_.resize(kept);
        dead_ = 0;
        heap_.resize(kept);
        for (std::size_t i = 0; i < kept; ++i) heap_[i] = i;
        std::make_heap(heap_.begin(), heap_.end(), [this](std::size_t a, std::size_t b) { return before(a, b); });
    }

    // The run is complete: its places closed up and, when it was cut, sorted by rank.
    void finishRun() {
        Json::array_t& items = runList_->get_ref<Json::array_t&>();
        if (dead_ > 0) compact(items);
        if (cut_) {
            std::vector<std::size_t> order(items.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return before(a, b); });
            Json::array_t sorted;
            sorted.reserve(items.size());
            for (const std::size_t i : order) sorted.push_back(std::move(items[i]));
            items = std::move(sorted);
        }
        runList_ = nullptr;
        ranked_.clear();
        heap_.clear();
        floor_.reset();
        keptItems_ = keptBytes_ = dead_ = 0;
        cut_ = loose_ = sizeCut_ = false;
    }

    template <typename F>
    bool scalar(std::int64_t bytes, F&& forward) {
        if (skipDepth_ > 0) return true;
        if (!admitElement()) return true;
        countBytes(bytes);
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
        countBytes(1);
        Frame frame;
        frame.array = array;
        frame.bounded = array && opensBoundedList();
        const std::size_t depth = frames_.size();
        const string_t listKey = depth == 2 ? frames_[1].key : string_t();
        frames_.push_back(std::move(frame));
        if (!forward()) return false;
        // The builder has just put the list under its key; nothing is added beside it until
        // it closes, so the pointer stays good.
        if (run_ && frames_.back().bounded) {
            runList_ = depth == 1 ? &root_["data"] : &root_["data"][listKey];
            runLevel_ = frames_.size();
        }
        return true;
    }

    template <typename F>
    bool close(F&& forward) {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        countBytes(1);
        const bool closesRun = runList_ && frames_.back().bounded;
        if (closesRun) finishRun();
        frames_.pop_back();
        if (!forward()) return false;
        settleElement();
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    Json& root_;
    std::int64_t maxItems_;
    const ListRun* run_;
    std::int64_t leftOut_ = 0;
    std::vector<Frame> frames_;
    int skipDepth_ = 0;  // nesting inside a skipped element
    // The list kept as a run while it is read, and the count of frames up to it.
    Json* runList_ = nullptr;
    std::size_t runLevel_ = 0;
    std::vector<Ranked> ranked_;
    std::vector<std::size_t> heap_;  // indices of the kept elements, the one that comes last on top
    std::int64_t keptItems_ = 0, keptBytes_ = 0, elementBytes_ = 0, dead_ = 0;
    bool cut_ = false;
    bool loose_ = false;  // an element whose rank may disagree was read: no cut for size
    bool sizeCut_ = false;  // an element went for size
    bool looseAfterCut_ = false;
    // The nearest rank dropped so far (itself possibly none).
    std::optional<std::optional<std::string>> floor_;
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
                                        const ListRun* run) {
    leftOut = 0;
    if (maxItems < 0) return parseBounded(text);
    if (!jsonDepthWithin(text)) return Json(Json::value_t::discarded);
    Json root;
    ListBoundedBuilder builder(root, maxItems, run);
    if (!Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true))
        return Json(Json::value_t::discarded);
    if (builder.looseAfterCut()) {
        // Read again without the size bound: rare, and only the item bound may cut it then.
        ListRun whole = *run;
        whole.maxBytes = std::numeric_limits<std::int64_t>::max();
        return parseListBounded(text, maxItems, leftOut, &whole);
    }
    leftOut = builder.leftOut();
    return root;
}

}  // namespace orvane::json
