// Parsing within the nesting bound, and the bounded read of an answer's list: the elements past
// the bound never reach the tree.
#include "core/serialization/bounded_json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

// This program counts what the JSON reader allocates: the bounded read must not build the
// elements it drops and then throw them away. The count is kept only while a test asks for it.
namespace {
thread_local bool countingAllocations = false;
thread_local std::size_t allocatedBytes = 0;
thread_local std::size_t allocationCount = 0;

void* countedAllocation(std::size_t size) {
    if (countingAllocations) {
        allocatedBytes += size;
        ++allocationCount;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
    return countedAllocation(size);
}
void* operator new[](std::size_t size) {
    return countedAllocation(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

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
        if (expected) {
            EXPECT_EQ(bounded, plain) << text.substr(0, 80);
        }
    }
}

}  // namespace

using orvane::json::parseListBounded;
using OrderedJson = nlohmann::ordered_json;

namespace {

// An envelope whose list (at `where`) holds `count` records, each with a nested array.
std::string envelopeWithList(const std::string& where, int count) {
    OrderedJson list = OrderedJson::array();
    for (int i = 0; i < count; ++i) list.push_back({{"id", i}, {"tags", {i, "x", {{"deep", true}}}}});
    OrderedJson data;
    if (where == "data") {
        data = list;
    } else {
        data = {{"total", count}, {where, list}, {"other", {1, 2, 3, 4, 5}}};
    }
    return OrderedJson{{"code", 200}, {"data", data}, {"message", "ok"}}.dump();
}

}  // namespace

TEST(BoundedListRead, ItemsPastTheBoundAreNeverKept) {
    for (const std::string where : {"list", "rows", "data"}) {
        SCOPED_TRACE(where);
        std::int64_t leftOut = -1;
        const OrderedJson parsed = parseListBounded(envelopeWithList(where, 1000), 100, leftOut);
        ASSERT_TRUE(parsed.is_object());
        const OrderedJson& list = where == "data" ? parsed["data"] : parsed["data"][where];
        ASSERT_EQ(list.size(), 100u);
        EXPECT_EQ(leftOut, 900);
        // The kept ones whole and in order; what follows the list is read as usual.
        EXPECT_EQ(list[99]["id"], 99);
        EXPECT_EQ(list[99]["tags"][2]["deep"], true);
        EXPECT_EQ(parsed["message"], "ok");
        if (where != "data") {
            EXPECT_EQ(parsed["data"]["other"].size(), 5u);
            EXPECT_EQ(parsed["data"]["total"], 1000);
        }
    }
}

namespace {

struct Allocations {
    std::size_t count = 0;
    std::size_t bytes = 0;
};

template <typename F>
Allocations allocationsOf(F&& work) {
    allocatedBytes = 0;
    allocationCount = 0;
    countingAllocations = true;
    work();
    countingAllocations = false;
    return {allocationCount, allocatedBytes};
}

}  // namespace

// What the read allocates is what the kept part needs: reading a list of 5,000 records kept to
// 100 costs about what reading an answer of those 100 records alone costs, where building the
// whole tree and cutting it afterwards would cost fifty times as much.
TEST(BoundedListRead, ElementsPastTheBoundAreNeverBuilt) {
    for (const std::string where : {"list", "rows", "data"}) {
        SCOPED_TRACE(where);
        const std::string whole = envelopeWithList(where, 5000);
        const std::string kept = envelopeWithList(where, 100);
        std::int64_t leftOut = 0;
        OrderedJson bounded;
        OrderedJson small;
        const Allocations boundedRead =
            allocationsOf([&] { bounded = parseListBounded(whole, 100, leftOut); });
        EXPECT_EQ(leftOut, 4900);
        const Allocations smallRead = allocationsOf([&] { small = parseListBounded(kept, -1, leftOut); });
        const Allocations wholeRead = allocationsOf([&] { (void)parseListBounded(whole, -1, leftOut); });
        // The same records were kept (the list's "total" says what the server had).
        if (where != "data") small["data"]["total"] = 5000;
        EXPECT_EQ(bounded, small);
        EXPECT_LE(boundedRead.count, smallRead.count * 2 + 64)
            << "bounded " << boundedRead.count << ", alone " << smallRead.count << ", whole "
            << wholeRead.count;
        EXPECT_LE(boundedRead.bytes, smallRead.bytes * 2 + 65536)
            << "bounded " << boundedRead.bytes << ", alone " << smallRead.bytes << ", whole "
            << wholeRead.bytes;
        // The measure tells a whole tree from a kept part at all.
        EXPECT_GT(wholeRead.count, smallRead.count * 20);
    }
}

TEST(BoundedListRead, OnlyTheAnswersListIsBounded) {
    std::int64_t leftOut = -1;
    // A "list" deeper down, a top-level array and an answer within its bound stay whole.
    const std::string nested =
        R"({"code":200,"data":{"list":[{"list":[1,2,3,4]}],"page":{"rows":[1,2,3]}},"rows":[1,2,3]})";
    const OrderedJson parsed = parseListBounded(nested, 2, leftOut);
    EXPECT_EQ(leftOut, 0);
    EXPECT_EQ(parsed["data"]["list"][0]["list"].size(), 4u);
    EXPECT_EQ(parsed["data"]["page"]["rows"].size(), 3u);
    EXPECT_EQ(parsed["rows"].size(), 3u);
    EXPECT_EQ(parseListBounded("[1,2,3,4]", 2, leftOut).size(), 4u);
    // No bound: everything.
    EXPECT_EQ(parseListBounded(envelopeWithList("list", 300), -1, leftOut)["data"]["list"].size(), 300u);
    EXPECT_EQ(leftOut, 0);
    // A bound of nothing keeps an empty list.
    EXPECT_EQ(parseListBounded(envelopeWithList("list", 3), 0, leftOut)["data"]["list"],
              OrderedJson::array());
    EXPECT_EQ(leftOut, 3);
}

TEST(BoundedListRead, DroppedElementsAreStillCheckedAndNestingStaysBounded) {
    std::int64_t leftOut = 0;
    const std::string broken = R"({"code":200,"data":{"list":[1,2,3,{"a":}]}})";
    EXPECT_TRUE(parseListBounded(broken, 1, leftOut).is_discarded());
    const std::string trailing = R"({"code":200,"data":{"list":[1,2,3]}} x)";
    EXPECT_TRUE(parseListBounded(trailing, 1, leftOut).is_discarded());
    const std::string deep =
        R"({"code":200,"data":{"list":[1,)" + std::string(300, '[') + std::string(300, ']') + "]}}";
    EXPECT_TRUE(parseListBounded(deep, 1, leftOut).is_discarded());
    EXPECT_TRUE(parseListBounded("", 1, leftOut).is_discarded());
}

namespace {

// A run ranked by "id" (a number; none without one), counting how often it ranks.
struct CountingRun {
    int ranked = 0;
    orvane::json::ListRun run;
    explicit CountingRun(std::int64_t maxBytes) {
        run.maxBytes = maxBytes;
        run.rank = [this](const OrderedJson& item) -> std::optional<std::string> {
            ++ranked;
            const auto id = item.is_object() ? item.find("id") : item.end();
            if (!item.is_object() || id == item.end() || !id->is_number_integer()) return std::nullopt;
            char key[16];
            std::snprintf(key, sizeof key, "%010lld", static_cast<long long>(id->get<std::int64_t>()));
            return std::string(key);
        };
    }
};

std::vector<std::int64_t> idsOf(const OrderedJson& list) {
    std::vector<std::int64_t> ids;
    for (const OrderedJson& item : list)
        ids.push_back(item.is_object() && item.contains("id") ? item["id"].get<std::int64_t>() : -1);
    return ids;
}

std::string answerOf(const std::vector<OrderedJson>& items) {
    OrderedJson list = OrderedJson::array();
    for (const OrderedJson& item : items) list.push_back(item);
    return OrderedJson{{"code", 200}, {"data", {{"list", list}, {"hasMore", false}}}}.dump();
}

}  // namespace

// A list kept as a run ranks every element once and keeps it whole while it fits its bounds,
// in the answer's order; past them, the elements that come first by rank stay (unranked ones
// go first), sorted, and the dropped are counted. A long answer in the worst order (each
// element nearer than all before it) costs one rank per element and stays correct.
TEST(BoundedListRead, ARunKeepsTheElementsFirstByRankWithinItsBounds) {
    const OrderedJson body = {{"text", std::string(80, 'x')}};  // each element about 100 bytes
    const auto element = [&](std::int64_t id) {
        OrderedJson e = body;
        e["id"] = id;
        return e;
    };
    std::vector<OrderedJson> items;
    for (std::int64_t id : {5, 3, 9, 1, 7}) items.push_back(element(id));
    items.insert(items.begin() + 2, OrderedJson{{"text", "no id"}});
    items.push_back(OrderedJson("a string"));

    std::int64_t leftOut = -1;
    {
        CountingRun ample(1 << 20);
        const OrderedJson whole = parseListBounded(answerOf(items), 100, leftOut, &ample.run);
        EXPECT_EQ(idsOf(whole["data"]["list"]), (std::vector<std::int64_t>{5, 3, -1, 9, 1, 7, -1}));
        EXPECT_EQ(leftOut, 0);
        EXPECT_EQ(ample.ranked, 7);
        EXPECT_EQ(whole["data"]["hasMore"], false);  // what follows the list is read as usual
    }
    {
        // Three elements fit, not four. 9 goes for 1; then 7 fits no more, and the small
        // unranked one after it, though it would fit, comes after what went: nothing kept
        // lies past an element left out.
        CountingRun bytes(350);
        const OrderedJson cut = parseListBounded(answerOf(items), 100, leftOut, &bytes.run);
        EXPECT_EQ(idsOf(cut["data"]["list"]), (std::vector<std::int64_t>{1, 3, 5}));
        EXPECT_EQ(leftOut, 4);
        EXPECT_EQ(bytes.ranked, 7);
    }
    {
        CountingRun count(1 << 20);
        const OrderedJson cut = parseListBounded(answerOf(items), 4, leftOut, &count.run);
        EXPECT_EQ(idsOf(cut["data"]["list"]), (std::vector<std::int64_t>{1, 3, 5, 7}));
        EXPECT_EQ(leftOut, 3);
    }
    {
        // Newest first past the bound: every element takes a place from a kept one, so
        // dropped places pile up and are closed up as it goes.
        constexpr int kTotal = 20'000;
        std::vector<OrderedJson> newestFirst;
        for (std::int64_t id = kTotal; id >= 1; --id) newestFirst.push_back(OrderedJson{{"id", id}});
        CountingRun many(1 << 20);
        const OrderedJson cut = parseListBounded(answerOf(newestFirst), 100, leftOut, &many.run);
        std::vector<std::int64_t> expected;
        for (std::int64_t id = 1; id <= 100; ++id) expected.push_back(id);
        EXPECT_EQ(idsOf(cut["data"]["list"]), expected);
        EXPECT_EQ(leftOut, kTotal - 100);
        EXPECT_EQ(many.ranked, kTotal);
    }
    {
        // An element alone over the byte bound is kept when it comes first by rank, whether
        // it is read first or last; those after it go.
        OrderedJson big = element(2);
        big["text"] = std::string(500, 'x');
        for (const bool bigFirst : {true, false}) {
            std::vector<OrderedJson> list{element(4), element(3)};
            list.insert(bigFirst ? list.begin() : list.end(), big);
            CountingRun small(350);
            const OrderedJson cut = parseListBounded(answerOf(list), 100, leftOut, &small.run);
            EXPECT_EQ(idsOf(cut["data"]["list"]), (std::vector<std::int64_t>{2})) << bigFirst;
            EXPECT_EQ(leftOut, 2) << bigFirst;
        }
    }
    {
        // A run holding an element whose rank may disagree is cut only past its item bound.
        CountingRun loose(350);
        loose.run.loose = [](const OrderedJson& item) { return !item.is_object(); };
        const OrderedJson whole = parseListBounded(answerOf(items), 100, leftOut, &loose.run);
        EXPECT_EQ(idsOf(whole["data"]["list"]), (std::vector<std::int64_t>{5, 3, -1, 9, 1, 7, -1}));
        EXPECT_EQ(leftOut, 0);
        const OrderedJson cut = parseListBounded(answerOf(items), 4, leftOut, &loose.run);
        EXPECT_EQ(idsOf(cut["data"]["list"]), (std::vector<std::int64_t>{1, 3, 5, 7}));
        EXPECT_EQ(leftOut, 3);
    }
    // A bad element anywhere still fails the whole answer.
    CountingRun checked(1 << 20);
    EXPECT_TRUE(
        parseListBounded(R"({"data":{"list":[{"id":1},{"id":2,}]}})", 100, leftOut, &checked.run).is_discarded());
}
