// The message timeline: opening a conversation of 100 messages of mixed kinds as the client
// does (a new timeline over the client's reaction store and chat engine, whose REST client
// talks to a loopback server on its own thread), through the real event loop: from the event
// that opens it to the end of the window update that painted its rows (the frame presented),
// and the longest block of UI-thread work from the open to 400 ms after (a 1 ms watchdog's
// longest gap), with the reaction requests the server got; a chat opened for the first time
// and the same chat opened again, beside a bare QListView over plain strings opened the same
// way, in alternating rounds (goal: painted at most 50 ms, no block over 16 ms). Then the heap
// kept per message, and scrolling through 1,000 rows page by page beside the bare list (goal:
// at most 2x per page). Runs offscreen.

#include "features/chat/presentation/timeline/message_timeline.h"
#include "data/local/local_database.h"
#include "data/remote/im_api_client.h"
#include "features/chat/data/chat_repository.h"
#include "features/chat/presentation/timeline/kinds/message_kind_services.h"
#include "features/chat/presentation/timeline/message_kind_environment.h"
#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"
#include "core/theme/app_theme.h"

#include "bench_store.h"
#include "interleaved_ratio.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdio>

using namespace orvane;

namespace {

const QSize kPaneSize(560, 720);

class NoActions : public TimelineActions {
public:
    QCoro::Task<void> deleteMessage(Conversation, ChatMessage) override { co_return; }
    QCoro::Task<void> deleteMessages(Conversation, std::vector<ChatMessage>) override { co_return; }
    QCoro::Task<void> forwardMessages(std::vector<ChatMessage>, Conversation) override { co_return; }
    QCoro::Task<void> resendMessage(Conversation, ChatMessage) override { co_return; }
};

Conversation group() {
    ConversationFields f;
    f.targetId = QStringLiteral("g1");
    f.serverId = QStringLiteral("cg1");
    f.type = ConversationType::Group;
    f.title = QStringLiteral("产品讨论组");
    return Conversation(f);
}

// Text of several lengths, pictures, files, cards, system notices, recalls and failed sends.
std::vector<ChatMessage> mixedMessages(int count) {
    std::vector<ChatMessage> list;
    list.reserve(size_t(count));
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000);
    for (int i = 0; i < count; ++i) {
        ChatMessageFields f;
        f.localId = QString::number(1'900'000'000'000LL + i);
        f.serverId = f.localId;
        f.conversationKey = QStringLiteral("1:g1");
        f.targetId = QStringLiteral("g1");
        f.conversationType = ConversationType::Group;
        f.senderId = QStringLiteral("u%1").arg(i % 5);
        f.senderNickname = QStringLiteral("同事 %1").arg(i % 5);
        f.isMine = i % 5 == 0;
        f.sentAt = start.addSecs(i * 47);
        f.status = 1;
        f.syncState = MessageSyncState::Sent;
        switch (i % 8) {
            case 1:
                f.msgType = QStringLiteral("image");
                f.content = QStringLiteral(R"({"url":"","fileName":"a.png"})");
                break;
            case 2:
                f.msgType = QStringLiteral("file");
                f.content = QStringLiteral(R"({"fileName":"报告.pdf","fileSize":123456})");
                break;
            case 3:
                f.msgType = QStringLiteral("dynamic_card");
                f.content =
                    QStringLiteral(R"({"title":"客户资料","blocks":[{"type":"text","text":"内容"}]})");
                f.contentText = QStringLiteral("客户资料");
                break;
            case 4:
                f.msgType = QStringLiteral("system");
                f.contentText = QStringLiteral("张三 邀请 李四 加入了群聊");
                break;
            case 5:
                f.msgType = QStringLiteral("text");
                f.contentText = QStringLiteral("这条消息已撤回");
                f.status = 3;
                break;
            case 6:
                f.msgType = QStringLiteral("text");
                f.contentText = QStringLiteral("没有发出去的消息");
                f.isMine = true;
                f.serverId.reset();
                f.syncState = MessageSyncState::Failed;
                f.status = 4;
                f.failReason = QStringLiteral("发送超时，请稍后重试");
                break;
            default:
                f.msgType = QStringLiteral("text");
                f.contentText =
                    QStringLiteral("下午三点的评审会改到四点，请大家准时参加。").repeated(1 + i % 4);
        }
        if (f.content.isEmpty()) f.content = f.contentText;
        list.emplace_back(std::move(f));
    }
    return list;
}

// A bare row per message, made by plain code: the sender and the text, or the kind in
// brackets for a message without text.
QStringList plainRows(const std::vector<ChatMessage>& list) {
    QStringList rows;
    for (const auto& m : list) {
        const QString text = m.status() == 3             ? QStringLiteral("消息已撤回")
                             : m.contentText().isEmpty() ? QLatin1Char('[') + m.msgType() + QLatin1Char(']')
                                                         : m.contentText();
        rows << m.senderNickname() + QStringLiteral("：") + text;
    }
    return rows;
}

// Answers the client's reaction requests as the server would, on a thread of its own so that
// its work is not the UI thread's: every third message has reactions, the others none.
class ReactionServer {
public:
    ReactionServer() {
        thread_.start();
        server_ = new QTcpServer;
        server_->moveToThread(&thread_);
        QMetaObject::invokeMethod(
            server_,
            [this] {
                QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
                    while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
                });
                server_->listen(QHostAddress::LocalHost, 0);
                port_ = server_->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ReactionServer() {
        QMetaObject::invokeMethod(server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/im").arg(port_); }
    int requests() const { return requests_.load(); }

private:
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            for (qsizetype end = buffer->indexOf("\r\n\r\n"); end >= 0; end = buffer->indexOf("\r\n\r\n")) {
                const QByteArray head = buffer->left(end);
                buffer->remove(0, end + 4);
                ++requests_;
                const qsizetype at = head.indexOf("messageId=");
                const qint64 id = at < 0 ? 0 : head.mid(at + 10, 20).split(' ').first().split('&').first().toLongLong();
                const QByteArray body =
                    id % 3 == 0 ? QByteArray(R"({"code":200,"message":"success","data":[)"
                                                    R"({"emoji":"👍","count":2,"userIds":["u1","u2"],"mine":true},)"
                                                    R"({"emoji":"❤️","count":1,"userIds":["u3"],"mine":false}]})")
                                : QByteArray(R"({"code":200,"message":"success","data":[]})");
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body);
            }
        });
    }

    QThread thread_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    std::atomic<int> requests_{0};
};

// The client's chat engine, signed in, over a store in memory and a REST client that talks to
// the loopback server; the timeline's kinds reach it as in the client.
struct ClientEngine {
    ReactionServer server;
    std::shared_ptr<LocalDatabase> db = bench_support::await(LocalDatabase::openAt(QStringLiteral(":memory:")));
    std::shared_ptr<ImApiClient> api = std::make_shared<ImApiClient>(server.baseUrl());
    std::shared_ptr<ImRealtimeClient> realtime = std::make_shared<ImRealtimeClient>();
    std::shared_ptr<ChatRepository> chat =
        std::make_shared<ChatRepository>(db, api, realtime, nullptr, nullptr, Clock::system());
    std::shared_ptr<MessageKindServices> services;
    ClientEngine() {
        chat->applySession(AuthSession(QStringLiteral("t"), QStringLiteral("r"), QStringLiteral("u0"),
                                       QStringLiteral("d")));
        services = makeMessageKindServices(chat, nullptr);
    }
    ~ClientEngine() {
        bench_support::await(chat->dispose());
        bench_support::await(db->close());
    }
};

ClientEngine* clientEngine = nullptr;

std::unique_ptr<ProviderContainer> makeContainer() {
    std::vector<Override> overrides;
    overrides.push_back(friendsProvider.overrideWithValue(AsyncValue<QList<FriendContact>>::data({})));
    overrides.push_back(currentUserProfileProvider.overrideWithValue(
        AsyncValue<std::optional<UserProfile>>::data(std::nullopt)));
    overrides.push_back(groupMembersProvider.overrideWith(
        [](ProviderRef&, const QString&) -> QCoro::Task<QList<GroupMemberContact>> { co_return {}; }));
    overrides.push_back(userProfileProvider.overrideWith(
        [](ProviderRef&, const QString&) -> QCoro::Task<UserProfile> { co_return UserProfile{}; }));
    overrides.push_back(messageKindServicesProvider.overrideWithValue(clientEngine->services));
    return std::make_unique<ProviderContainer>(std::move(overrides));
}

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

size_t heapInUse() {
    return mallinfo2().uordblks;
}

double wallMicros(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e3; }

// Tells when the outermost event during which the watched viewport painted has returned: the
// window's update is over, the frame is out.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    QObject* watchedViewport = nullptr;
    std::function<void()> onFramePresented;

    bool notify(QObject* receiver, QEvent* event) override {
        if (receiver == watchedViewport && event->type() == QEvent::Paint) painted_ = true;
        if (depth_ > 0) return QApplication::notify(receiver, event);
        const bool paintedBefore = painted_;
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        if (!paintedBefore && painted_ && onFramePresented) {
            watchedViewport = nullptr;
            std::exchange(onFramePresented, nullptr)();
        }
        painted_ = false;
        return result;
    }

private:
    bool painted_ = false;
    int depth_ = 0;
};

BenchApplication& benchApp() { return *static_cast<BenchApplication*>(QCoreApplication::instance()); }

// A shown timeline holding `messages`, painted once.
struct ShownTimeline {
    QWidget window;
    MessageTimeline* timeline;
    ShownTimeline(ProviderContainer& container, const std::vector<ChatMessage>& messages) {
        window.resize(kPaneSize);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        timeline = new MessageTimeline(container, std::make_shared<NoActions>(), Clock::system(), &window);
        layout->addWidget(timeline);
        MessageTimelineInputs in;
        in.conversation = group();
        in.messages = messages;
        timeline->setInputs(std::move(in));
        window.show();
        settle();
    }
};

struct ShownBareList {
    QStringListModel model;
    QListView view;
    explicit ShownBareList(const QStringList& rows) {
        view.setWordWrap(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setModel(&model);
        view.resize(kPaneSize);
        model.setStringList(rows);
        view.show();
        view.scrollToBottom();
        settle();
    }
};

// ---- opening a chat through the event loop ----

struct OpenFigures {
    double paintedMs = -1;
    double longestBlockMs = 0;
    int requests = 0;
};

constexpr double kAfterMicros = 400'000;

// In a shown, painted chat pane, an event opens the chat (`open` builds the page in the pane and
// returns the viewport whose painting is the frame); then the loop runs on until 400 ms after.
template <typename Open>
OpenFigures openThroughLoop(Open open) {
    BenchApplication& app = benchApp();
    QWidget pane;
    pane.resize(kPaneSize);
    auto* layout = new QVBoxLayout(&pane);
    layout->setContentsMargins(0, 0, 0, 0);
    pane.show();
    settle();
    OpenFigures figures;
    const int requestsBefore = clientEngine->server.requests();
    QEventLoop loop;
    QElapsedTimer since;
    since.start();
    double openedAt = -1;
    double lastTick = 0;
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(1);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const double now = wallMicros(since);
        if (openedAt >= 0) figures.longestBlockMs = std::max(figures.longestBlockMs, (now - lastTick) / 1000);
        lastTick = now;
        if (openedAt >= 0 && now - openedAt >= kAfterMicros) loop.quit();
    });
    watchdog.start();
    // Opened as the platform's click would: a posted event, handled when the loop comes to it.
    QTimer::singleShot(5, [&] {
        openedAt = wallMicros(since);
        QWidget* viewport = open(pane, *layout);
        app.watchedViewport = viewport;
        app.onFramePresented = [&] { figures.paintedMs = (wallMicros(since) - openedAt) / 1000; };
    });
    loop.exec();
    app.watchedViewport = nullptr;
    app.onFramePresented = nullptr;
    figures.requests = clientEngine->server.requests() - requestsBefore;
    // The pane and what it holds go outside the clock; answers still coming are let in first.
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return figures;
}

OpenFigures openTimeline(ProviderContainer& container, const std::vector<ChatMessage>& messages) {
    return openThroughLoop([&](QWidget& pane, QVBoxLayout& layout) -> QWidget* {
        auto* timeline = new MessageTimeline(container, std::make_shared<NoActions>(), Clock::system(), &pane);
        layout.addWidget(timeline);
        MessageTimelineInputs in;
        in.conversation = group();
        in.messages = messages;
        timeline->setInputs(std::move(in));
        timeline->show();
        return timeline->listView()->viewport();
    });
}

OpenFigures openBareList(const QStringList& rows) {
    return openThroughLoop([&](QWidget& pane, QVBoxLayout& layout) -> QWidget* {
        auto* model = new QStringListModel(rows, &pane);
        auto* view = new QListView(&pane);
        view->setWordWrap(true);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setModel(model);
        layout.addWidget(view);
        view->show();
        view->scrollToBottom();
        return view->viewport();
    });
}

void printOpenings() {
    constexpr int kRounds = 9;
    std::vector<OpenFigures> first, again, bare;
    auto warm = makeContainer();
    {
        const auto messages = mixedMessages(100);
        openTimeline(*warm, messages);  // the chat seen once before the rounds
        auto warmUp = makeContainer();
        openTimeline(*warmUp, messages);
        openBareList(plainRows(messages));
    }
    for (int round = 0; round < kRounds; ++round) {
        // Fresh records each round, made outside the clock, as a conversation opens on records
        // just read; the order of the sides turns every round.
        const auto messages = mixedMessages(100);
        const QStringList rows = plainRows(messages);
        auto fresh = makeContainer();
        std::vector<std::function<void()>> sides = {
            [&] { first.push_back(openTimeline(*fresh, messages)); },
            [&] { again.push_back(openTimeline(*warm, messages)); },
            [&] { bare.push_back(openBareList(rows)); },
        };
        std::rotate(sides.begin(), sides.begin() + round % 3, sides.end());
        for (auto& side : sides) side();
    }
    const auto print = [](const char* name, const std::vector<OpenFigures>& runs) {
        std::vector<double> painted, blocks, requests;
        for (const OpenFigures& f : runs) {
            painted.push_back(f.paintedMs);
            blocks.push_back(f.longestBlockMs);
            requests.push_back(f.requests);
        }
        const auto range = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return std::array<double, 3>{v.front(), bench_support::medianOf(v), v.back()};
        };
        const auto p = range(painted), b = range(blocks), r = range(requests);
        std::printf("%-42s painted %5.1f / %5.1f / %5.1f ms; longest block %5.1f / %5.1f / %5.1f ms; "
                    "reaction requests %.0f / %.0f / %.0f\n",
                    name, p[0], p[1], p[2], b[0], b[1], b[2], r[0], r[1], r[2]);
    };
    std::printf("opening 100 messages through the event loop (min / median / max of %d, wall time):\n", kRounds);
    print("  a chat opened the first time", first);
    print("  the same chat opened again", again);
    print("  bare list page", bare);
}

// Heap the view keeps per message once shown, the messages themselves not counted.
void BM_TimelineHeapPerMessage(benchmark::State& state) {
    auto container = makeContainer();
    const auto messages = mixedMessages(1000);
    for (auto _ : state) {
        const size_t before = heapInUse();
        ShownTimeline shown(*container, messages);
        shown.window.grab();
        state.counters["bytes_per_message"] = double(heapInUse() - before) / double(messages.size());
    }
}
BENCHMARK(BM_TimelineHeapPerMessage)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareListHeapPerMessage(benchmark::State& state) {
    const auto messages = mixedMessages(1000);
    for (auto _ : state) {
        const size_t before = heapInUse();
        // The strings are the bare list's own copy of the messages' text.
        ShownBareList shown(plainRows(messages));
        shown.view.grab();
        state.counters["bytes_per_message"] = double(heapInUse() - before) / double(messages.size());
    }
}
BENCHMARK(BM_BareListHeapPerMessage)->Iterations(1)->Unit(benchmark::kMillisecond);

// From the newest row to the oldest, one viewport page per step, each step painted.
template <typename View>
int scrollThrough(View& view) {
    QScrollBar* bar = view.verticalScrollBar();
    int pages = 0;
    for (int value = bar->maximum(); value > 0; value -= view.viewport()->height()) {
        bar->setValue(value);
        view.viewport()->repaint();
        ++pages;
    }
    bar->setValue(0);
    view.viewport()->repaint();
    return pages + 1;
}

void BM_TimelineScroll1000Rows(benchmark::State& state) {
    auto container = makeContainer();
    ShownTimeline shown(*container, mixedMessages(1000));
    int pages = 0;
    for (auto _ : state) pages = scrollThrough(*shown.timeline->listView());
    state.counters["pages"] = pages;
}
BENCHMARK(BM_TimelineScroll1000Rows)->Unit(benchmark::kMillisecond);

void BM_BareListScroll1000Rows(benchmark::State& state) {
    ShownBareList shown(plainRows(mixedMessages(1000)));
    int pages = 0;
    for (auto _ : state) pages = scrollThrough(shown.view);
    state.counters["pages"] = pages;
}
BENCHMARK(BM_BareListScroll1000Rows)->Unit(benchmark::kMillisecond);

// ---- the interleaved ratios ----

template <typename Work>
double timed(Work work) {
    const double start = bench_support::threadCpuMicros();
    work();
    return bench_support::threadCpuMicros() - start;
}

void printRatios() {
    auto container = makeContainer();
    // The two lists hold rows of different heights, so the figure is the time per page.
    ShownTimeline timeline(*container, mixedMessages(1000));
    ShownBareList bare(plainRows(mixedMessages(1000)));
    int timelinePages = 0, barePages = 0;
    bench_support::printRatio(
        "1000 messages, one scrolled page / bare list",
        bench_support::interleavedTimedRatio(
            11,
            [&] {
                const double spent =
                    timed([&] { timelinePages = scrollThrough(*timeline.timeline->listView()); });
                return spent / timelinePages;
            },
            [&] {
                const double spent = timed([&] { barePages = scrollThrough(bare.view); });
                return spent / barePages;
            }));
    std::printf("pages scrolled: timeline %d, bare list %d\n", timelinePages, barePages);

    const auto messages = mixedMessages(1000);
    size_t before = heapInUse();
    {
        ShownTimeline shown(*container, messages);
        shown.window.grab();
        std::printf("heap kept per message, 1000 messages: timeline %.0f bytes",
                    (double(heapInUse()) - double(before)) / 1000);
    }
    before = heapInUse();
    {
        ShownBareList shown(plainRows(messages));
        shown.view.grab();
        std::printf(", bare list %.0f bytes\n", (double(heapInUse()) - double(before)) / 1000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    AppTheme::ensureResources();
    AppTheme::light().applyTo(app);
    ClientEngine client;
    clientEngine = &client;
    // With ORVANE_BENCH_OPEN_ONLY set, only the openings run.
    const bool openOnly = qEnvironmentVariableIsSet("ORVANE_BENCH_OPEN_ONLY");
    if (!openOnly) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    printOpenings();
    std::printf("goal: painted at most 50 ms, no block over 16 ms\n");
    if (!openOnly) {
        printRatios();
        std::printf("goal: each ratio at most 2; the heap per message: none (watched for growth)\n");
    }
    clientEngine = nullptr;
    return 0;
}
