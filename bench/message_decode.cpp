// Decoding of one history page (40 messages of mixed kinds) into ChatMessage records with
// their summaries, against plain JSON parsing of the same bytes as the baseline.

#include "features/chat/domain/chat_message.h"
#include "features/chat/domain/conversation.h"

#include <benchmark/benchmark.h>

#include <string>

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

const std::string& pageBytes() {
    static const std::string bytes = [] {
        Json page = Json::array();
        for (int i = 0; i < kPageSize; ++i) page.push_back(messageOfKind(i));
        return Json{{"code", 200}, {"data", {{"messages", page}, {"hasMore", true}}}}.dump();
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

void BM_ParsePageJsonOnly(benchmark::State& state) {
    const std::string& bytes = pageBytes();
    for (auto _ : state) {
        Json page = Json::parse(bytes);
        benchmark::DoNotOptimize(page);
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParsePageJsonOnly);

void BM_DecodePageWithSummaries(benchmark::State& state) {
    const std::string& bytes = pageBytes();
    const Conversation conversation = groupConversation();
    const QString me = QStringLiteral("1990000000000000001");
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        const Json page = Json::parse(bytes);
        for (const Json& object : page["data"]["messages"]) {
            const ChatMessage message = ChatMessage::fromApi(conversation, me, object, now);
            benchmark::DoNotOptimize(message.displayText());
            benchmark::DoNotOptimize(message.payload());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodePageWithSummaries);

}  // namespace

BENCHMARK_MAIN();
