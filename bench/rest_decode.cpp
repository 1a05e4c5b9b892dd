// Decoding REST answers through the envelope against plain nlohmann parsing of the same
// bytes: a 40-message history answer and a 500-conversation list answer. Prints the ratio of
// the two, from interleaved rounds, at the end (goal: at most 2×).
#include "core/serialization/api_result.h"

#include "interleaved_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace orvane;

namespace {

// The names printed in main repeat these two counts as literal text, so a change here has to be
// made there as well.
constexpr int kHistoryMessages = 40;
constexpr int kConversations = 500;

// The content field is JSON text inside a string: dump escapes its quotes, and Json::parse hands
// it back as a string without reading the object in it. For i = 3 the id is "1890000000000000003".
Json message(int i) {
    return Json{{"id", std::to_string(1890000000000000000LL + i)},
                {"clientMsgId", "c-" + std::to_string(i)},
                {"fromUserId", 1990000000000000002LL},
                {"toUserId", "1990000000000000003"},
                {"messageType", 1},
                {"content", R"({"text":"你好，这是一条历史消息 )" + std::to_string(i) + R"("})"},
                {"sendTime", "2024-05-01T12:00:00.000Z"},
                {"status", 1},
                {"seq", i},
                {"nickname", "小王"},
                {"avatar", "/public/preview/avatar.png"}};
}

// Each row carries a whole message, so the list answer holds 500 messages where the history holds
// 40. Types and flags vary with the index: i = 33 is type 2 and on top, with 33 % 7 = 5 unread.
Json conversation(int i) {
    return Json{{"conversationId", std::to_string(1700000000000000000LL + i)},
                {"targetId", std::to_string(1990000000000000000LL + i)},
                {"type", i % 3 == 0 ? 2 : 1},
                {"title", "会话 " + std::to_string(i)},
                {"avatar", "/public/preview/a.png"},
                {"unreadCount", i % 7},
                {"isTop", i % 11 == 0},
                {"isMute", 0},
                {"lastMessage", message(i)},
                {"memberAvatars", Json::array({"/a.png", "/b.png", "/c.png"})}};
}

const std::string& historyBytes() {
    static const std::string bytes = [] {
        Json list = Json::array();
        for (int i = 0; i < kHistoryMessages; ++i) list.push_back(message(i));
        // nlohmann turns a braced list into an object when every element is a pair starting with a
        // string, so data becomes an object with two fields, the shape decodeHistory expects.
        return Json{{"code", 200}, {"message", "ok"}, {"data", {{"list", list}, {"hasMore", true}}}}.dump();
    }();
    return bytes;
}

const std::string& conversationBytes() {
    static const std::string bytes = [] {
        Json list = Json::array();
        for (int i = 0; i < kConversations; ++i) list.push_back(conversation(i));
        // Here data is the array itself, which is why this answer is opened with requireList and
        // the history with requireMap.
        return Json{{"code", 200}, {"message", "ok"}, {"data", list}}.dump();
    }();
    return bytes;
}

HistorySlice decodeHistory(const std::string& bytes) {
    const ResponseBody body = Json::parse(bytes);
    const Json data = requireMap(body);
    HistorySlice slice;
    // On a const Json, operator[] may not be used for a missing key, so contains is asked first
    // and a null value stands in for an absent list.
    slice.messages = decodeList(data.contains("list") ? data["list"] : Json(), decodeJsonObject);
    // get throws for a value of another type; the test before it makes a missing or non-boolean
    // hasMore read as false.
    slice.hasMore = data.contains("hasMore") && data["hasMore"].is_boolean() && data["hasMore"].get<bool>();
    return slice;
}

QList<Json> decodeConversations(const std::string& bytes) {
    const ResponseBody body = Json::parse(bytes);
    return requireList(body, decodeJsonObject);
}

void BM_HistoryPlainParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(historyBytes()));
}
void BM_HistoryEnvelope(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(decodeHistory(historyBytes()));
}
void BM_ConversationsPlainParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(conversationBytes()));
}
void BM_ConversationsEnvelope(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(decodeConversations(conversationBytes()));
}
BENCHMARK(BM_HistoryPlainParse);
BENCHMARK(BM_HistoryEnvelope);
BENCHMARK(BM_ConversationsPlainParse);
BENCHMARK(BM_ConversationsEnvelope);

// decode comes before the plain parse, so the ratio is envelope over parse. decode does its own
// parse, so 1 would mean the envelope costs nothing and 2 that it costs as much again as the
// parse.
void printEnvelopeRatio(const char* name, int calls, const std::string& bytes, auto&& decode) {
    bench_support::printRatio(name, bench_support::interleavedRatio(
                                        21, calls, [&] { benchmark::DoNotOptimize(decode(bytes)); },
                                        [&] { benchmark::DoNotOptimize(Json::parse(bytes)); }));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printEnvelopeRatio("history (40 messages) envelope / plain parse", 100, historyBytes(), decodeHistory);
    printEnvelopeRatio("conversation list (500) envelope / plain parse", 5, conversationBytes(),
                       decodeConversations);
    std::printf("goal: each ratio at most 2\n");
    return 0;
}
