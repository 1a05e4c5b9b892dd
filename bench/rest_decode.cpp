// Decoding REST answers through the envelope against plain nlohmann parsing of the same
// bytes: a 40-message history answer and a 500-conversation list answer.
#include "core/serialization/api_result.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

using namespace orvane;

namespace {

constexpr int kHistoryMessages = 40;
constexpr int kConversations = 500;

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
        return Json{{"code", 200}, {"message", "ok"}, {"data", {{"list", list}, {"hasMore", true}}}}.dump();
    }();
    return bytes;
}

const std::string& conversationBytes() {
    static const std::string bytes = [] {
        Json list = Json::array();
        for (int i = 0; i < kConversations; ++i) list.push_back(conversation(i));
        return Json{{"code", 200}, {"message", "ok"}, {"data", list}}.dump();
    }();
    return bytes;
}

HistorySlice decodeHistory(const std::string& bytes) {
    const ResponseBody body = Json::parse(bytes);
    const Json data = requireMap(body);
    HistorySlice slice;
    slice.messages = decodeList(data.contains("list") ? data["list"] : Json(), decodeJsonObject);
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

template <typename F>
double secondsFor(int rounds, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void printRatio(const char* name, int rounds, const std::string& bytes, auto&& decode) {
    const double plain = secondsFor(rounds, [&] { benchmark::DoNotOptimize(Json::parse(bytes)); });
    const double envelope = secondsFor(rounds, [&] { benchmark::DoNotOptimize(decode(bytes)); });
    std::printf("%s: envelope / plain parse = %.2f (%.1f us vs %.1f us, %zu bytes)\n", name, envelope / plain,
                envelope / rounds * 1e6, plain / rounds * 1e6, bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatio("history (40 messages)", 2000, historyBytes(), decodeHistory);
    printRatio("conversation list (500)", 100, conversationBytes(), decodeConversations);
    return 0;
}
