// The message timeline: opening a conversation of 100 messages of mixed kinds up to the first
// painted frame, and the heap it keeps per message, beside a bare QListView over plain strings
// doing the same in the same run; then scrolling through 1,000 rows page by page. The first
// paint and the time per scrolled page are printed as ratios of interleaved rounds (goal: at
// most 2×); the heap per message is watched for growth. Runs offscreen.

#include "features/chat/presentation/timeline/message_timeline.h"
#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"
#include "core/theme/app_theme.h"

#include "interleaved_ratio.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>

using namespace orvane;

namespace {

// Both lists are shown at this size, so a grab paints the same area for each.
const QSize kPaneSize(560, 720);

// The timeline's constructor takes a shared set of actions, and this one fills that place. Each
// override finishes at once without touching its arguments; the `co_return` is what makes the
// empty body a coroutine that yields the task its caller may await.
class NoActions : public TimelineActions {
public:
    QCoro::Task<void> deleteMessage(Conversation, ChatMessage) override { co_return; }
    QCoro::Task<void> deleteMessages(Conversation, std::vector<ChatMessage>) override { co_return; }
    QCoro::Task<void> forwardMessages(std::vector<ChatMessage>, Conversation) override { co_return; }
    QCoro::Task<void> resendMessage(Conversation, ChatMessage) override { co_return; }
};

// The target id and the type agree with those mixedMessages puts on its records, so the messages
// shown belong to the conversation that is open.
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
    // A fixed start keeps the times the same in every run. At 47 seconds apart, 100 messages span
    // 4,653 seconds (about 78 minutes) and 1,000 span about 13 hours.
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
        // Eight kinds in turn: of 100 messages, remainders 0 to 3 come up 13 times and 4 to 7 come
        // up 12 times. Remainders 0 and 7 fall to the default, which gives 25 plain texts.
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
                // With a text of its own the card gets its title as the bare row; without it
                // plainRows would fall back to the kind in brackets.
                f.contentText = QStringLiteral("客户资料");
                break;
            case 4:
                f.msgType = QStringLiteral("system");
                f.contentText = QStringLiteral("张三 邀请 李四 加入了群聊");
                break;
            case 5:
                f.msgType = QStringLiteral("text");
                f.contentText = QStringLiteral("这条消息已撤回");
                // plainRows tests for this same value, so the two must change together.
                f.status = 3;
                break;
            case 6:
                f.msgType = QStringLiteral("text");
                f.contentText = QStringLiteral("没有发出去的消息");
                // Overrides the `i % 5` rule set above: message 6 has sender u1 and would
                // otherwise count as someone else's. The server id given to each record above is
                // taken away again too.
                f.isMine = true;
                f.serverId.reset();
                f.syncState = MessageSyncState::Failed;
                f.status = 4;
                f.failReason = QStringLiteral("发送超时，请稍后重试");
                break;
            default:
                f.msgType = QStringLiteral("text");
                // Only remainders 0 and 7 of 8 get here, so `i % 4` is 0 or 3 and the sentence
                // appears either once (message 8) or four times (message 7), giving short and long
                // rows.
                f.contentText =
                    QStringLiteral("下午三点的评审会改到四点，请大家准时参加。").repeated(1 + i % 4);
        }
        // Fills the raw content of the kinds that set only a text; pictures, files and cards keep
        // their JSON. It has to come before the move below, which empties `f`.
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
        // The recall is tested first because a recalled record still carries a text, which would
        // win otherwise. A picture has none, so its row reads "[image]" after the sender.
        const QString text = m.status() == 3             ? QStringLiteral("消息已撤回")
                             : m.contentText().isEmpty() ? QLatin1Char('[') + m.msgType() + QLatin1Char(']')
                                                         : m.contentText();
        rows << m.senderNickname() + QStringLiteral("：") + text;
    }
    return rows;
}

// Four providers get fixed answers: the friends and the current user are there as data from the
// start, while the two lookups by id are coroutines that return an empty result without waiting. A
// timeline is built on a reference to the container, so callers declare the container first and it
// is destroyed last.
std::unique_ptr<ProviderContainer> makeContainer() {
    std::vector<Override> overrides;
    overrides.push_back(friendsProvider.overrideWithValue(AsyncValue<QList<FriendContact>>::data({})));
    overrides.push_back(currentUserProfileProvider.overrideWithValue(
        AsyncValue<std::optional<UserProfile>>::data(std::nullopt)));
    overrides.push_back(groupMembersProvider.overrideWith(
        [](ProviderRef&, const QString&) -> QCoro::Task<QList<GroupMemberContact>> { co_return {}; }));
    overrides.push_back(userProfileProvider.overrideWith(
        [](ProviderRef&, const QString&) -> QCoro::Task<UserProfile> { co_return UserProfile{}; }));
    return std::make_unique<ProviderContainer>(std::move(overrides));
}

void settle() {
    // Handling one event can post another, such as a layout that leads to a paint, so one pass may
    // not be enough. The count is fixed, so a widget that keeps posting events cannot hold the run
    // here.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

size_t heapInUse() {
    // Counts bytes in blocks now handed out by glibc's malloc. Memory that was freed but kept by
    // the allocator is left out, which a resident size would include.
    return mallinfo2().uordblks;
}

// A shown timeline holding `messages`, painted once.
struct ShownTimeline {
    QWidget window;
    // Owned by `window` as its child and deleted with it, so nothing here deletes it.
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
        // The messages go in before the window is shown, so the first paint already has them to
        // lay out.
        timeline->setInputs(std::move(in));
        window.show();
        settle();
    }
};

// The model is declared before the view, so the view is destroyed first and never outlives the
// model it points to.
struct ShownBareList {
    QStringListModel model;
    QListView view;
    explicit ShownBareList(const QStringList& rows) {
        view.setWordWrap(true);
        // scrollThrough moves the bar by the viewport's height in pixels. If the bar counted rows
        // instead, one step would jump over hundreds of them.
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setModel(&model);
        view.resize(kPaneSize);
        model.setStringList(rows);
        view.show();
        view.scrollToBottom();
        settle();
    }
};

void BM_TimelineOpenFirstPaint(benchmark::State& state) {
    auto container = makeContainer();
    const auto messages = mixedMessages(100);
    for (auto _ : state) {
        // Built and destroyed within each iteration, so taking the widgets down is part of the
        // time. The container and the records are made once, outside the loop.
        ShownTimeline shown(*container, messages);
        benchmark::DoNotOptimize(shown.window.grab());
    }
}
BENCHMARK(BM_TimelineOpenFirstPaint)->Unit(benchmark::kMillisecond);

void BM_BareListOpenFirstPaint(benchmark::State& state) {
    // The rows are ready before the loop, so this times the view alone; printRatios makes them
    // inside its timed part.
    const QStringList rows = plainRows(mixedMessages(100));
    for (auto _ : state) {
        ShownBareList shown(rows);
        benchmark::DoNotOptimize(shown.view.grab());
    }
}
BENCHMARK(BM_BareListOpenFirstPaint)->Unit(benchmark::kMillisecond);

// Heap the view keeps per message once shown, the messages themselves not counted.
void BM_TimelineHeapPerMessage(benchmark::State& state) {
    auto container = makeContainer();
    const auto messages = mixedMessages(1000);
    for (auto _ : state) {
        // Taken once the container and the messages exist, so the difference holds only what
        // opening the view adds.
        const size_t before = heapInUse();
        ShownTimeline shown(*container, messages);
        shown.window.grab();
        // Read while `shown` is still alive, since its destructor would give the memory back.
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
    // With a maximum of 2,000 and a viewport 720 high, the bar stops at 2,000, 1,280 and 560; the
    // next value, -160, ends the loop. The viewport must have a height above zero, or the loop
    // would not end.
    for (int value = bar->maximum(); value > 0; value -= view.viewport()->height()) {
        bar->setValue(value);
        // Paints at once. An update() would only queue the paint, and several steps could then be
        // merged into one.
        view.viewport()->repaint();
        ++pages;
    }
    bar->setValue(0);
    view.viewport()->repaint();
    // Adds the last stop at 0, so the example above gives 4. A list that fits its viewport still
    // gives 1, which lets callers divide by the result.
    return pages + 1;
}

void BM_TimelineScroll1000Rows(benchmark::State& state) {
    auto container = makeContainer();
    // One timeline serves all iterations. Each pass begins by setting the bar back to its maximum,
    // so only the first one meets rows that have not been scrolled through before.
    ShownTimeline shown(*container, mixedMessages(1000));
    int pages = 0;
    for (auto _ : state) pages = scrollThrough(*shown.timeline->listView());
    // An iteration's time covers a whole pass, so it has to be divided by this count before it is
    // set beside the bare list's.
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
    // Whatever `work` creates is destroyed before the clock is read again, so teardown counts for
    // both sides of a ratio.
    work();
    return bench_support::threadCpuMicros() - start;
}

void printRatios() {
    auto container = makeContainer();
    // Fresh records each round, made outside the clock: a record keeps the views worked out on
    // it, and a conversation opens on records just read.
    bench_support::printRatio("100 messages, open to first paint / bare list",
                              bench_support::interleavedTimedRatio(
                                  21,
                                  [&] {
                                      const auto messages = mixedMessages(100);
                                      return timed([&] {
                                          ShownTimeline shown(*container, messages);
                                          shown.window.grab();
                                      });
                                  },
                                  [&] {
                                      const auto messages = mixedMessages(100);
                                      return timed([&] {
                                          // Turning messages into strings is timed here, as the
                                          // bare list's share of getting from records to rows.
                                          ShownBareList shown(plainRows(messages));
                                          shown.view.grab();
                                      });
                                  }));

    // The two lists hold rows of different heights, so the figure is the time per page.
    ShownTimeline timeline(*container, mixedMessages(1000));
    ShownBareList bare(plainRows(mixedMessages(1000)));
    int timelinePages = 0, barePages = 0;
    bench_support::printRatio(
        "1000 messages, one scrolled page / bare list",
        bench_support::interleavedTimedRatio(
            11,
            [&] {
                // The time is stored first because the scroll also sets `timelinePages`. In a
                // single expression the divisor could be read before the scroll has run.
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
    // The two lists scrolled above are still alive, but they are already in this figure and cancel
    // out of the difference.
    size_t before = heapInUse();
    {
        ShownTimeline shown(*container, messages);
        shown.window.grab();
        std::printf("heap kept per message, 1000 messages: timeline %.0f bytes",
                    (double(heapInUse()) - double(before)) / 1000);
    }
    // Read again after the timeline is gone, so anything its opening left behind is not charged to
    // the bare list.
    before = heapInUse();
    {
        ShownBareList shown(plainRows(messages));
        shown.view.grab();
        std::printf(", bare list %.0f bytes\n", (double(heapInUse()) - double(before)) / 1000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform while QApplication is constructed, so this must come first. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::ensureResources();
    AppTheme::light().applyTo(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs whatever benchmark filter was given on the command line, since it calls the work
    // directly and not through registered benchmarks.
    printRatios();
    std::printf("goal: each ratio at most 2; the heap per message: none (watched for growth)\n");
    return 0;
}
