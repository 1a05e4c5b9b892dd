// The store's batched merge of new messages into one conversation against a raw prepared
// INSERT of the same rows in one transaction (same schema, same file settings), the
// newest-100 list of a 100,000-message conversation, and one new message in a list of 5,000
// and 100,000 conversations until a watch of the list has it. Prints the store/raw throughput
// ratio at the end, the median of rounds that alternate the two (goal: at least 0.7). Then the
// store's sort of a batch of 10,000 messages by server id, in order and shuffled, beside a bare
// stable sort of the same records by ids read beforehand, and the sort that read both ids at
// every comparison (goal: at most 1 ms per batch, at most 2x the bare sort).

#include "data/local/local_database.h"
#include "data/local/message_rows.h"
#include "core/utils/snowflake_id.h"

#include "bench_store.h"
#include "interleaved_ratio.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

using bench_support::await;

namespace {

const QString kAccount = QStringLiteral("1990000000000000001");
const QString kKey = QStringLiteral("1:1880000000000000001");
constexpr qint64 kFirstSentAt = 1'715'000'000'000;
constexpr int kLargeConversation = 100'000;

std::vector<ChatMessage> newMessages(int count, int offset = 0) {
    std::vector<ChatMessage> messages;
    messages.reserve(count);
    for (int i = offset; i < offset + count; ++i) {
        const QString id = QString::number(1'790'000'000'000'000'000LL + i);
        ChatMessageFields f;
        f.localId = id;
        f.serverId = id;
        f.clientId = QStringLiteral("c-") + id;
        f.conversationKey = kKey;
        f.targetId = QStringLiteral("1880000000000000001");
        f.conversationType = ConversationType::Group;
        f.senderId = QStringLiteral("1990000000000000009");
        f.msgType = QStringLiteral("text");
        f.content = QStringLiteral(R"([{"type":"text","value":"今天下午三点开会 %1"}])").arg(i);
        f.contentText = QStringLiteral("今天下午三点开会 %1").arg(i);
        f.sentAt = QDateTime::fromMSecsSinceEpoch(kFirstSentAt + i * 1000LL);
        f.status = 1;
        f.syncState = MessageSyncState::Sent;
        messages.emplace_back(std::move(f));
    }
    return messages;
}

std::shared_ptr<LocalDatabase> openFresh(QTemporaryDir& dir, const char* name) {
    ConversationFields f;
    f.serverId = QStringLiteral("g1");
    f.targetId = QStringLiteral("1880000000000000001");
    f.type = ConversationType::Group;
    f.title = QStringLiteral("项目群");
    std::vector<Conversation> list{Conversation(std::move(f))};
    return bench_support::openStoreWith(dir, name, kAccount, std::move(list));
}

double secondsSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// One batched merge of `count` new messages into a fresh store: the seconds it took, set-up
// and closing left out.
double storeUpsertSeconds(int count) {
    QTemporaryDir dir;
    auto db = openFresh(dir, "store.sqlite");
    auto messages = newMessages(count);
    const auto started = std::chrono::steady_clock::now();
    auto promoted = await(db->upsertMessages(kAccount, std::move(messages)));
    const double seconds = secondsSince(started);
    benchmark::DoNotOptimize(promoted);
    await(db->close());
    return seconds;
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// The same rows, bound from the same records, by one prepared INSERT in one transaction.
double rawInsertSeconds(int count) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw.sqlite"));
    await(openFresh(dir, "raw.sqlite")->close());
    auto messages = newMessages(count);
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    // A first write makes the write-ahead log, as the store's set-up write does for it.
    check(sqlite3_exec(db, "UPDATE conversations SET updated_at = updated_at", nullptr, nullptr, nullptr),
          db);
    // Prepared before the clock starts, as the store's statements are after its first use.
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO messages (account_id, local_id, server_id, client_id, conversation_key,"
              " target_id, conversation_type, sender_id, message_type, content, content_text,"
              " sent_at, is_mine, status, sync_state, seq, updated_at)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              -1, &insert, nullptr),
          db);
    const auto started = std::chrono::steady_clock::now();
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    const QByteArray account = kAccount.toUtf8();
    int seq = 0;
    for (const ChatMessage& m : messages) {
        const QByteArray values[] = {
            m.localId().toUtf8(),         m.serverId()->toUtf8(), m.clientId()->toUtf8(),
            m.conversationKey().toUtf8(), m.targetId().toUtf8(),  m.senderId().toUtf8(),
            m.msgType().toUtf8(),         m.content().toUtf8(),   m.contentText().toUtf8()};
        const int columns[] = {2, 3, 4, 5, 6, 8, 9, 10, 11};
        sqlite3_bind_text(insert, 1, account.constData(), static_cast<int>(account.size()), SQLITE_STATIC);
        for (int i = 0; i < 9; ++i) {
            sqlite3_bind_text(insert, columns[i], values[i].constData(), static_cast<int>(values[i].size()),
                              SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(insert, 7, 1);
        sqlite3_bind_int64(insert, 12, m.sentAt().toMSecsSinceEpoch());
        sqlite3_bind_int(insert, 13, 0);
        sqlite3_bind_int64(insert, 14, m.status());
        sqlite3_bind_text(insert, 15, "sent", 4, SQLITE_STATIC);
        sqlite3_bind_int(insert, 16, ++seq);
        sqlite3_bind_int64(insert, 17, kFirstSentAt);
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    const double seconds = secondsSince(started);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return seconds;
}

void BM_StoreUpsertMessages(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) state.SetIterationTime(storeUpsertSeconds(count));
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_RawInsert(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) state.SetIterationTime(rawInsertSeconds(count));
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ListNewest100Of100k(benchmark::State& state) {
    QTemporaryDir dir;
    auto db = openFresh(dir, "large.sqlite");
    constexpr int kChunk = 10'000;
    for (int offset = 0; offset < kLargeConversation; offset += kChunk) {
        await(db->upsertMessages(kAccount, newMessages(kChunk, offset)));
    }
    for (auto _ : state) {
        auto list = await(db->listMessages(kAccount, kKey));
        if (list.size() != 100) state.SkipWithError("expected 100 rows");
        benchmark::DoNotOptimize(list);
    }
    await(db->close());
}

// One message for a conversation in the middle of the list moves it to the top: the time from
// the write to the watched list that shows it.
void BM_WatchedListOneNewMessage(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    std::vector<Conversation> conversations;
    conversations.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        ConversationFields f;
        f.targetId = QString::number(1'880'000'000'000'000'000LL + i);
        f.serverId = QStringLiteral("c") + f.targetId;
        f.title = QStringLiteral("会话 %1").arg(i);
        f.preview = QStringLiteral("今天下午三点开会 %1").arg(i);
        f.lastMessageAt = QDateTime::fromMSecsSinceEpoch(kFirstSentAt - i * 60'000LL);
        conversations.emplace_back(std::move(f));
    }
    auto db = bench_support::openStoreWith(dir, "watched.sqlite", kAccount, std::move(conversations));
    int deliveries = 0;
    QString top;
    auto watch = db->watchConversations(kAccount, [&](std::vector<Conversation> list) {
        ++deliveries;
        if (!list.empty()) top = list.front().preview();
    });
    while (deliveries == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    int round = 0;
    for (auto _ : state) {
        ++round;
        const QString id = QString::number(1'795'000'000'000'000'000LL + round);
        ChatMessageFields f;
        f.localId = id;
        f.serverId = id;
        f.targetId = QString::number(1'880'000'000'000'000'000LL + count / 2 + round % 100);
        f.conversationKey = QStringLiteral("0:") + f.targetId;
        f.senderId = f.targetId;
        f.msgType = QStringLiteral("text");
        f.contentText = QStringLiteral("新消息 %1").arg(round);
        f.sentAt = QDateTime::fromMSecsSinceEpoch(kFirstSentAt + round * 1000LL);
        f.status = 1;
        f.syncState = MessageSyncState::Sent;
        const QString expected = f.contentText;
        await(db->upsertMessages(kAccount, {ChatMessage(std::move(f))}));
        while (top != expected) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    watch->cancel();
    await(db->close());
}

BENCHMARK(BM_StoreUpsertMessages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RawInsert)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ListNewest100Of100k)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WatchedListOneNewMessage)->Arg(5'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- the batch sort ----

std::vector<ChatMessage> sortBatch(bool shuffled) {
    constexpr int kBatch = 10'000;
    std::vector<ChatMessage> batch;
    batch.reserve(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        const int n = shuffled ? int((i * 7919LL) % kBatch) : i;
        ChatMessageFields f;
        f.serverId = QString::number(1'790'000'000'000'000'000LL + n);
        f.localId = *f.serverId;
        batch.emplace_back(std::move(f));
    }
    return batch;
}

std::vector<const ChatMessage*> pointersTo(const std::vector<ChatMessage>& batch) {
    std::vector<const ChatMessage*> out;
    out.reserve(batch.size());
    for (const ChatMessage& m : batch) out.push_back(&m);
    return out;
}

// CPU time of one call of `sort` on a fresh copy of the batch's pointers, min / median / max.
template <typename Sort>
std::array<double, 3> sortMicros(const std::vector<ChatMessage>& batch, Sort sort) {
    std::vector<double> times;
    for (int round = 0; round < 21; ++round) {
        auto pointers = pointersTo(batch);
        const double start = bench_support::threadCpuMicros();
        sort(pointers);
        times.push_back(bench_support::threadCpuMicros() - start);
    }
    std::sort(times.begin(), times.end());
    return {times.front(), bench_support::medianOf(times), times.back()};
}

void printBatchSorts() {
    for (const bool shuffled : {false, true}) {
        const auto batch = sortBatch(shuffled);
        const auto store = sortMicros(batch, [](auto& p) { message_rows::orderByServerId(p); });
        const auto bare = sortMicros(batch, [](auto& p) {
            // The ids read beforehand, outside the clock's concern: a plain sort by number.
            std::vector<std::pair<qint64, const ChatMessage*>> keyed;
            keyed.reserve(p.size());
            for (const ChatMessage* m : p) keyed.emplace_back(m->serverId()->toLongLong(), m);
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t i = 0; i < p.size(); ++i) p[i] = keyed[i].second;
        });
        const auto everyComparison = sortMicros(batch, [](auto& p) {
            std::stable_sort(p.begin(), p.end(), [](const ChatMessage* a, const ChatMessage* b) {
                return compareSnowflakeIds(*a->serverId(), *b->serverId()) < 0;
            });
        });
        std::printf("batch sort of 10000, %-8s store %.2f / %.2f / %.2f ms; bare %.2f / %.2f / %.2f ms "
                    "(ratio %.2f); ids read at every comparison %.2f / %.2f / %.2f ms\n",
                    shuffled ? "shuffled" : "ordered", store[0] / 1e3, store[1] / 1e3, store[2] / 1e3,
                    bare[0] / 1e3, bare[1] / 1e3, bare[2] / 1e3, store[1] / bare[1], everyComparison[0] / 1e3,
                    everyComparison[1] / 1e3, everyComparison[2] / 1e3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    printBatchSorts();
    std::printf("goal: a batch sort at most 1 ms and at most 2x the bare sort\n");
    // With ORVANE_BENCH_SORT_ONLY set, only the batch sorts run.
    if (qEnvironmentVariableIsSet("ORVANE_BENCH_SORT_ONLY")) return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Throughput of the store relative to the raw INSERT (1.0 = as fast; goal >= 0.7): raw time
    // over store time in each round. The store works on its own thread, so rounds are timed
    // on the wall clock.
    for (const int count : {1000, 10000}) {
        const int rounds = count < 10000 ? 21 : 11;
        const auto figures = bench_support::interleavedTimedRatio(
            rounds, [count] { return rawInsertSeconds(count) * 1e6; },
            [count] { return storeUpsertSeconds(count) * 1e6; });
        std::printf(
            "store/raw throughput ratio at %d messages: %.2f (median of %d rounds, range %.2f-%.2f; "
            "raw %.1f ms vs store %.1f ms)\n",
            count, figures.median, rounds, figures.lowest, figures.highest, figures.subjectMicros / 1e3,
            figures.baselineMicros / 1e3);
    }
    std::printf(
        "goal: store/raw throughput ratio at least 0.7; the newest 100 and the watched list: none "
        "(watched for growth)\n");
    return 0;
}
