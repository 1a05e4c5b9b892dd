// Realtime ingest: 10,000 incoming text packets for 50 conversations handled one after
// another by the chat engine into a SQLite file, beside the store's own batched upsert of the
// same messages in the same run. Prints both as messages per second.

#include "data/local/local_database.h"
#include "data/remote/im_api_client.h"
#include "features/chat/data/chat_repository.h"

#include "bench_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>

using namespace orvane;
using bench_support::await;

namespace {

const QString kAccount = QStringLiteral("1990000000000000001");
constexpr int kConversations = 50;
constexpr int kPackets = 10'000;

QString peer(int i) { return QString::number(1'880'000'000'000'000'000LL + i % kConversations); }

Json packet(int i) {
    const std::string id = std::to_string(1'790'000'000'000'000'000LL + i);
    const std::string text = "今天下午三点开会 " + std::to_string(i);
    return Json{{"messageType", "single"},
                {"id", id},
                {"senderId", peer(i).toStdString()},
                {"receiverId", kAccount.toStdString()},
                {"sendTime", "2024-05-01T10:00:00"},
                {"messageContent",
                 {{"content", Json::array({{{"type", "text"}, {"value", text}}})}, {"contentText", text}, {"msgType", "text"}}}};
}

std::shared_ptr<LocalDatabase> openWithConversations(QTemporaryDir& dir, const char* name) {
    std::vector<Conversation> list;
    for (int i = 0; i < kConversations; ++i) {
        ConversationFields f;
        f.serverId = QStringLiteral("c") + peer(i);
        f.targetId = peer(i);
        f.title = QStringLiteral("同事 %1").arg(i);
        list.emplace_back(std::move(f));
    }
    return bench_support::openStoreWith(dir, name, kAccount, std::move(list));
}

std::map<std::string, double>& rates() {
    static std::map<std::string, double> values;
    return values;
}

void BM_EngineIngest(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = openWithConversations(dir, "engine.sqlite");
        auto api = std::make_shared<ImApiClient>(QStringLiteral("http://127.0.0.1:9/im"));
        auto realtime = std::make_shared<ImRealtimeClient>();
        ChatRepository engine(db, api, realtime, nullptr, nullptr, std::make_shared<ManualClock>());
        engine.applySession(AuthSession(QStringLiteral("t"), QStringLiteral("r"), kAccount, QStringLiteral("d")));
        std::vector<Json> packets;
        packets.reserve(kPackets);
        for (int i = 0; i < kPackets; ++i) packets.push_back(packet(i));
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        for (const Json& p : packets) Q_EMIT realtime->packetReceived(p);
        while (engine.isHandlingPackets()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.PauseTiming();
        if (!await(db->containsServerMessage(kAccount, QString::fromStdString(packet(kPackets - 1)["id"]))))
            state.SkipWithError("last message not stored");
        await(engine.dispose());
        await(db->close());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
    rates()["engine"] = kPackets * state.iterations() / seconds;
}

void BM_StoreBatchedUpsert(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = openWithConversations(dir, "store.sqlite");
        std::vector<ChatMessage> messages;
        messages.reserve(kPackets);
        for (int i = 0; i < kPackets; ++i) {
            ConversationFields f;
            f.targetId = peer(i);
            messages.push_back(ChatMessage::fromApi(Conversation(std::move(f)), kAccount, packet(i)));
        }
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        auto promoted = await(db->upsertMessages(kAccount, std::move(messages)));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        benchmark::DoNotOptimize(promoted);
        state.PauseTiming();
        await(db->close());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
    rates()["store"] = kPackets * state.iterations() / seconds;
}

BENCHMARK(BM_EngineIngest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StoreBatchedUpsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* name : {"engine", "store"}) {
        const auto rate = rates().find(name);
        if (rate != rates().end())
            std::printf("%s: %.0f messages per second (goal for the engine: 10000)\n", name, rate->second);
    }
    return 0;
}
