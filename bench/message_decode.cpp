// Decoding of one history page (40 messages of mixed kinds) into ChatMessage records with
// their summaries, alone and behind the REST envelope as the history call reads it, against
// plain JSON parsing of the same bytes and of the JSON texts inside the messages as the
// baseline. After the runs it prints the median ratios of alternating rounds (goal: at most
// 1.5×), then the built-in assistant's history merge (goal: at most 5 ms).

#include "core/serialization/api_result.h"
#include "domain/chat/agent_timeline.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"

#include "interleaved_ratio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kPageSize = 40;

// One message object of each kind the timeline shows, with the shapes servers send.
Json messageOfKind(int i) {
    const std::string id = std::to_string(1790000000000000000LL + i);
    Json m = {{"id", id}, {"senderId", i % 3 == 0 ? "1990000000000000001" : "1990000000000000009"},
              {"clientId", "c-" + id}, {"messageType", "group"}, {"sendTime", "2024-05-06 07:08:09"}, {"status", 1}};
    switch (i % 10) {
    case 0:
        m["msgType"] = "text";
        m["content"] = R"([{"type":"text","value":"今天下午三点开会"},{"type":"emoji","value":"[微笑]"}])";
        break;
    case 1:
        m["msgType"] = "image";
        m["content"] = Json{{"fileId", "f1"}, {"url", "/files/a.png"}, {"thumbnailUrl", "/files/a_t.png"}, {"width", 800}};
        break;
    case 2:
        m["msgType"] = "file";
        m["content"] = R"({"fileName":"季度报告.pdf","fileSize":"204800","mimeType":"application/pdf","url":"/f/2"})";
        break;
    case 3:
        m["messageContent"] = R"({"msgType":"audio","content":{"duration":5,"url":"/f/a.wav"}})";
        break;
    case 4:
        m["msgType"] = "text";
        m["content"] = R"({"content":[{"type":"mention","targetId":"u1","displayText":"@张三"},{"type":"text","value":"请看"}]})";
        m["replyToMessageId"] = "1790000000000000001";
        m["replyToSenderNickname"] = "李四";
        m["replyToContent"] = "原文";
        break;
    case 5:
        m["msgType"] = "html";
        m["content"] = R"({"html":"<p>通知<br/>明天放假 &amp; 调休</p>"})";
        break;
    case 6:
        m["msgType"] = "table";
        m["content"] = R"({"title":"销售","rows":[[1,2],[3,4],[5,6]]})";
        break;
    case 7:
        m["msgType"] = "dynamic_card";
        m["content"] = R"({"header":{"title":"请假申请"},"blocks":[{"type":"kv","items":[)"
                       R"({"type":"text","key":"reason","label":"事由"},{"label":"天数","value":"2"}]}],"inputs":[]})";
        break;
    case 8:
        m["msgType"] = "system";
        m["content"] = R"({"text":"张三 加入了群聊"})";
        m["extraData"] = R"({"surfaceType":"app_chat","surfaceSessionId":"s1"})";
        break;
    default:
        m["msgType"] = "workflow_card";
        m["content"] = R"({"templateName":"报销","status":"pending"})";
        m["actionConsumed"] = "true";
        break;
    }
    return m;
}

// A history page as the server answers it: the envelope around a page of messages.
const std::string& pageBytes() {
    static const std::string bytes = [] {
        Json list = Json::array();
        for (int i = 0; i < kPageSize; ++i) list.push_back(messageOfKind(i));
        return Json{
            {"code", 200},
            {"message", "ok"},
            {"data",
             {{"list", list}, {"total", 400}, {"page", 1}, {"pageSize", kPageSize}, {"pageTotal", 10}}}}
            .dump();
    }();
    return bytes;
}

Conversation groupConversation() {
    ConversationFields f;
    f.serverId = QStringLiteral("9000000000000000001");
    f.targetId = QStringLiteral("8000000000000000001");
    f.type = ConversationType::Group;
    return Conversation(std::move(f));
}

const QString kMe = QStringLiteral("1990000000000000001");

// What any receiver of the page parses: the page, and the JSON documents its messages carry
// as text (their content, a nested message, extra data).
void plainParse() {
    Json page = Json::parse(pageBytes());
    for (Json& message : page["data"]["list"]) {
        for (const char* key : {"content", "messageContent", "extraData"}) {
            const auto it = message.find(key);
            if (it != message.end() && it->is_string())
                *it = Json::parse(it->get_ref<const std::string&>(), nullptr, false);
        }
    }
    benchmark::DoNotOptimize(page);
}

// The records with what the conversation list and the timeline read first.
void readRecord(const ChatMessage& message) {
    benchmark::DoNotOptimize(message.displayText());
    benchmark::DoNotOptimize(message.payload());
}

void records(const Conversation& conversation, const QDateTime& now) {
    const Json page = Json::parse(pageBytes());
    for (const Json& object : page["data"]["list"])
        readRecord(ChatMessage::fromApi(conversation, kMe, object, now));
}

// As the history call and the chat engine read a page: the envelope, the page of raw
// message objects, then one record each.
void envelopeAndRecords(const Conversation& conversation, const QDateTime& now) {
    orvane::ResponseBody body = Json::parse(pageBytes());
    const orvane::ApiPage<Json> page = orvane::requireObjectPage(std::move(body));
    for (const Json& object : page.list) readRecord(ChatMessage::fromApi(conversation, kMe, object, now));
}

void BM_ParsePageJsonOnly(benchmark::State& state) {
    for (auto _ : state) plainParse();
    state.SetItemsProcessed(state.iterations() * kPageSize);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pageBytes().size()));
}
BENCHMARK(BM_ParsePageJsonOnly);

void BM_DecodePageWithSummaries(benchmark::State& state) {
    const Conversation conversation = groupConversation();
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) records(conversation, now);
    state.SetItemsProcessed(state.iterations() * kPageSize);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pageBytes().size()));
}
BENCHMARK(BM_DecodePageWithSummaries);

void BM_EnvelopeAndRecords(benchmark::State& state) {
    const Conversation conversation = groupConversation();
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) envelopeAndRecords(conversation, now);
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_EnvelopeAndRecords);

// The built-in assistant's history merged with the stored turns of its session: `n` history
// rows seeded from the server and `n` stored turns in the opposite order, every one matched
// by its text, so each turn passes many candidate rows before its own.
struct AgentMergeInput {
    std::vector<ChatMessage> history, stored;
};

AgentMergeInput agentMergeInput(int n) {
    const QDateTime t0(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    AgentMergeInput input;
    for (int i = 0; i < n; ++i) {
        ChatMessageFields f;
        f.localId = QStringLiteral("ai_sess_%1").arg(i);
        f.surfaceSessionId = QStringLiteral("s1");
        f.msgType = QStringLiteral("text");
        f.contentText = QStringLiteral("## 第 %1 条\n- **要点** 一\n- 要点 二 `code`").arg(i);
        f.sentAt = t0.addMSecs(i * 100);
        f.isMine = i % 2 == 0;
        f.status = 1;
        f.syncState = MessageSyncState::Sent;
        input.history.emplace_back(f);
        f.localId = QStringLiteral("srv_%1").arg(i);
        input.stored.emplace_back(std::move(f));
    }
    std::reverse(input.stored.begin(), input.stored.end());
    return input;
}

void BM_MergeAgentTimeline(benchmark::State& state) {
    const AgentMergeInput input = agentMergeInput(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(mergeAgentTimeline(QStringLiteral("s1"), input.stored, input.history));
}
BENCHMARK(BM_MergeAgentTimeline)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Conversation conversation = groupConversation();
    const QDateTime now = QDateTime::currentDateTime();
    bench_support::printRatio("records with summaries / plain parse",
                              bench_support::interleavedRatio(
                                  21, 100, [&] { records(conversation, now); }, plainParse));
    bench_support::printRatio("envelope and records / plain parse",
                              bench_support::interleavedRatio(
                                  21, 100, [&] { envelopeAndRecords(conversation, now); }, plainParse));
    // Fresh records each round: a record keeps the views worked out on it, which the client
    // reads from new records when a history loads.
    std::vector<double> merges;
    for (int round = 0; round < 21; ++round) {
        const AgentMergeInput input = agentMergeInput(500);
        const double start = bench_support::threadCpuMicros();
        benchmark::DoNotOptimize(mergeAgentTimeline(QStringLiteral("s1"), input.stored, input.history));
        merges.push_back(bench_support::threadCpuMicros() - start);
    }
    std::printf("assistant history merge, 500+500: median %.0f us (lowest %.0f us)\n",
                bench_support::medianOf(merges), *std::min_element(merges.begin(), merges.end()));
    std::printf("goal: each ratio at most 1.5; the assistant history merge at most 5000 us\n");
    return 0;
}
