// Realtime ingest: 10,000 incoming text packets for 50 conversations handed to the chat engine
// at once (it stores them in batches) into a SQLite file, beside the store's own batched upsert
// of the same messages in alternating rounds of the same run; then packets that arrive alone
// (each handled before the next comes) with 1,000, 10,000 and 100,000 conversations stored.
// Prints messages per second and the batched ratio.

#include "data/local/local_database.h"
#include "data/remote/im_api_client.h"
#include "features/chat/data/chat_repository.h"

#include "bench_store.h"
#include "interleaved_ratio.h"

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

QString peer(int i, int conversations = kConversations) {
    return QString::number(1'880'000'000'000'000'000LL + i % conversations);
}

Json packet(int i, int conversations = kConversations) {
    const std::string id = std::to_string(1'790'000'000'000'000'000LL + i);
    const std::string text = "今天下午三点开会 " + std::to_string(i);
    return Json{{"messageType", "single"},
                {"id", id},
                {"senderId", peer(i, conversations).toStdString()},
                {"receiverId", kAccount.toStdString()},
                {"sendTime", "2024-05-01T10:00:00"},
                {"messageContent",
                 {{"content", Json::array({{{"type", "text"}, {"value", text}}})}, {"contentText", text}, {"msgType", "text"}}}};
}

std::shared_ptr<LocalDatabase> openWithConversations(QTemporaryDir& dir, const char* name,
                                                     int conversations = kConversations) {
    std::vector<Conversation> list;
    for (int i = 0; i < conversations; ++i) {
        ConversationFields f;
        f.serverId = QStringLiteral("c") + peer(i, conversations);
        f.targetId = peer(i, conversations);
        f.lastMessageAt = QDateTime::fromMSecsSinceEpoch(1'715'000'000'000 - i * 60'000LL);
        f.title = QStringLiteral("同事 %1").arg(i);
        list.emplace_back(std::move(f));
    }
    return bench_support::openStoreWith(dir, name, kAccount, std::move(list));
}

std::map<std::string, double>& rates() {
    static std::map<std::string, double> values;
    return values;
}

// One batched round of the engine: the packets handed over at once, stored in batches.
// Returns the wall time in microseconds (the store works on its own thread).
double engineRoundMicros() {
    QTemporaryDir dir;
    auto db = openWithConversations(dir, "engine.sqlite");
    auto api = std::make_shared<ImApiClient>(QStringLiteral("http://127.0.0.1:9/im"));
    auto realtime = std::make_shared<ImRealtimeClient>();
    ChatRepository engine(db, api, realtime, nullptr, nullptr, std::make_shared<ManualClock>());
    engine.applySession(AuthSession(QStringLiteral("t"), QStringLiteral("r"), kAccount, QStringLiteral("d")));
    std::vector<Json> packets;
    packets.reserve(kPackets);
    for (int i = 0; i < kPackets; ++i) packets.push_back(packet(i));
    const auto started = std::chrono::steady_clock::now();
    for (const Json& p : packets) Q_EMIT realtime->packetReceived(p);
    while (engine.isHandlingPackets()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
    const bool stored = await(db->containsServerMessage(kAccount, QString::fromStdString(packet(kPackets - 1)["id"])));
    await(engine.dispose());
    await(db->close());
    return stored ? micros : -1;
}

// One batched upsert on the clock; the store is closed after it.
double timedUpsertMicros(LocalDatabase& db, std::vector<ChatMessage> messages) {
    const auto started = std::chrono::steady_clock::now();
    auto promoted = await(db.upsertMessages(kAccount, std::move(messages)));
    const double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
    benchmark::DoNotOptimize(promoted);
    await(db.close());
    return micros;
}

// The same messages through the store's own batched upsert, as records made outside the clock.
double storeRoundMicros() {
    QTemporaryDir dir;
    auto db = openWithConversations(dir, "store.sqlite");
    std::vector<ChatMessage> messages;
    messages.reserve(kPackets);
    for (int i = 0; i < kPackets; ++i) {
        ConversationFields f;
        f.targetId = peer(i);
        messages.push_back(ChatMessage::fromApi(Conversation(std::move(f)), kAccount, packet(i)));
    }
    return timedUpsertMicros(*db, std::move(messages));
}

// A catch-up gap of one conversation stored in one batch, as the server sent it: in order, or
// shuffled (a server that ignores the order it was asked for).
double gapRoundMicros(bool shuffled) {
    QTemporaryDir dir;
    auto db = openWithConversations(dir, "gap.sqlite", 1);
    std::vector<ChatMessage> messages;
    messages.reserve(kPackets);
    for (int i = 0; i < kPackets; ++i) {
        const int n = shuffled ? int((i * 7919LL) % kPackets) : i;
        ConversationFields f;
        f.targetId = peer(0, 1);
        messages.push_back(ChatMessage::fromApi(Conversation(std::move(f)), kAccount, packet(n, 1)));
    }
    return timedUpsertMicros(*db, std::move(messages));
}

void BM_EngineIngest(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        const double micros = engineRoundMicros();
        if (micros < 0) state.SkipWithError("last message not stored");
        seconds += micros / 1e6;
        state.SetIterationTime(micros / 1e6);
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
    rates()["engine"] = kPackets * state.iterations() / seconds;
}

void BM_StoreBatchedUpsert(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        const double micros = storeRoundMicros();
        seconds += micros / 1e6;
        state.SetIterationTime(micros / 1e6);
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
    rates()["store"] = kPackets * state.iterations() / seconds;
}

// Packets that come one at a time, each handled before the next arrives, spread over every
// stored conversation: the usual case of a client that keeps up with its channel.
void BM_EngineIngestOneAtATime(benchmark::State& state) {
    const int conversations = static_cast<int>(state.range(0));
    // Enough that the log's checkpoints fall inside the timed run as they do in use.
    constexpr int kAlone = 2000;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = openWithConversations(dir, "alone.sqlite", conversations);
        auto api = std::make_shared<ImApiClient>(QStringLiteral("http://127.0.0.1:9/im"));
        auto realtime = std::make_shared<ImRealtimeClient>();
        ChatRepository engine(db, api, realtime, nullptr, nullptr, std::make_shared<ManualClock>());
        engine.applySession(AuthSession(QStringLiteral("t"), QStringLiteral("r"), kAccount, QStringLiteral("d")));
        // A stride that visits conversations all over the list.
        auto nth = [conversations](int i) { return int((i * 7919LL) % conversations); };
        // The engine's first message reads what it needs; the clock starts after it.
        Q_EMIT realtime->packetReceived(packet(nth(kAlone), conversations));
        while (engine.isHandlingPackets()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < kAlone; ++i) {
            Q_EMIT realtime->packetReceived(packet(nth(i) + conversations * (1 + i), conversations));
            while (engine.isHandlingPackets()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.PauseTiming();
        const Json last = packet(nth(kAlone - 1) + conversations * kAlone, conversations);
        if (!await(db->containsServerMessage(kAccount, QString::fromStdString(last["id"]))))
            state.SkipWithError("last message not stored");
        await(engine.dispose());
        await(db->close());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kAlone);
    rates()["alone/" + std::to_string(conversations)] = kAlone * state.iterations() / seconds;
}

BENCHMARK(BM_EngineIngest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_StoreBatchedUpsert)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_EngineIngestOneAtATime)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* name : {"engine", "store", "alone/1000", "alone/10000", "alone/100000"}) {
        const auto rate = rates().find(name);
        if (rate != rates().end()) std::printf("%s: %.0f messages per second\n", name, rate->second);
    }
    // The batched ratio from rounds that alternate the engine and the store, so a busy machine
    // slows both alike (wall time: the store writes on its own thread).
    bench_support::printRatio("10000 packets, engine / store batched time",
                              bench_support::interleavedTimedRatio(7, engineRoundMicros, storeRoundMicros));
    bench_support::printRatio("gap of 10000 in one conversation, shuffled / in order time",
                              bench_support::interleavedTimedRatio(
                                  3, [] { return gapRoundMicros(true); }, [] { return gapRoundMicros(false); }));
    std::printf("goal: engine/store batched time ratio at most 2 (throughput at least half the store's); "
                "one at a time at 10000 conversations at least 2500 messages per second; "
                "a shuffled gap at most 2 times an ordered one\n");
    return 0;
}
