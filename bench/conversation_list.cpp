// The conversation list: the first paint of the list (5,000 to 100,000 conversations), the
// first keystroke in the search field after a list arrives and later ones at up to 100,000,
// and applying one changed row at 5,000 (a new message moves a conversation to the top),
// beside a bare QListView over plain strings doing the same; one changed row through the
// signed-in shell's list with 5,000 and 100,000 conversations; then the resident memory of a signed-in shell
// holding 5,000 conversations. Runs offscreen.

#include "app/composition/app_container.h"
#include "features/providers/state_providers.h"
#include "shell/conversation_list_model.h"
#include "shell/desktop_shell.h"

#include "bench_store.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <optional>

using namespace orvane;
using bench_support::await;

namespace {

constexpr int kConversations = 5000;
const QSize kListSize(312, 700);

void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

Conversation makeConversation(int i, qint64 unread = 0, const QString& preview = {}) {
    ConversationFields f;
    f.targetId = QString::number(1'880'000'000'000'000'000LL + i);
    f.serverId = QStringLiteral("c") + f.targetId;
    f.type = i % 4 ? ConversationType::Private : ConversationType::Group;
    f.title = QStringLiteral("会话 %1 · 产品讨论组").arg(i);
    f.preview = preview.isEmpty() ? QStringLiteral("今天下午三点开会，请准时参加 %1").arg(i) : preview;
    f.lastMessageAt = QDateTime::fromMSecsSinceEpoch(1'715'000'000'000 - i * 60'000LL);
    f.unreadCount = unread ? unread : i % 7;
    f.mentionUnreadCount = i % 11 == 0 ? 1 : 0;
    f.isPinned = i < 3;
    f.isMuted = i % 13 == 0;
    return Conversation(f);
}

std::vector<Conversation> conversations(int count = kConversations) {
    std::vector<Conversation> list;
    list.reserve(size_t(count));
    for (int i = 0; i < count; ++i) list.push_back(makeConversation(i));
    return list;
}

QStringList plainRows(const std::vector<Conversation>& list) {
    QStringList rows;
    rows.reserve(int(list.size()));
    for (const auto& c : list) rows << c.title() + QLatin1Char('\n') + c.preview();
    return rows;
}

// One message for the conversation at `row`: it moves to the top with a new preview.
std::vector<Conversation> withMessageFor(std::vector<Conversation> list, int row, int round) {
    ConversationChanges changes;
    changes.preview = QStringLiteral("新消息 %1").arg(round);
    changes.unreadCount = 99;
    Conversation changed = list[size_t(row)].copyWith(changes);
    list.erase(list.begin() + row);
    list.insert(list.begin(), changed);
    return list;
}

// The list view as the conversation pane sets it up.
void setUpShellView(QListView& view, ConversationListModel& model) {
    view.setUniformItemSizes(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setItemDelegate(new ConversationRowDelegate(&view));
    view.setModel(&model);
    view.resize(kListSize);
}

void BM_ShellListFirstPaint(benchmark::State& state) {
    const auto list = conversations(int(state.range(0)));
    for (auto _ : state) {
        ConversationListModel model;
        QListView view;
        setUpShellView(view, model);
        model.setConversations(list);
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_ShellListFirstPaint)
    ->Arg(kConversations)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

// One keystroke each round, typing and erasing: "" -> "7" -> "77" -> "7" -> "". About a third
// of the rows hold a 7, scattered through the list.
void BM_ShellListFilterKeystroke(benchmark::State& state) {
    const QString searches[] = {QStringLiteral("7"), QStringLiteral("77"), QStringLiteral("7"), QString()};
    ConversationListModel model;
    QListView view;
    setUpShellView(view, model);
    model.setConversations(conversations(int(state.range(0))));
    view.grab();
    size_t step = 0;
    for (auto _ : state) {
        model.setFilter(searches[step++ % std::size(searches)], QStringLiteral("all"));
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_ShellListFilterKeystroke)->Arg(10'000)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The first keystroke after a list arrives in a fresh model: no row's text has been searched yet.
void BM_ShellListFirstKeystroke(benchmark::State& state) {
    const auto list = conversations(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<ConversationListModel>();
        auto view = std::make_unique<QListView>();
        setUpShellView(*view, *model);
        model->setConversations(list);
        view->grab();
        state.ResumeTiming();
        model->setFilter(QStringLiteral("7"), QStringLiteral("all"));
        benchmark::DoNotOptimize(view->grab());
        state.PauseTiming();
        view.reset();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShellListFirstKeystroke)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_BareListFirstPaint(benchmark::State& state) {
    const QStringList rows = plainRows(conversations());
    for (auto _ : state) {
        QStringListModel model;
        QListView view;
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(kListSize);
        model.setStringList(rows);
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_BareListFirstPaint)->Unit(benchmark::kMillisecond);

void BM_ShellListApplyOneChangedRow(benchmark::State& state) {
    auto list = conversations();
    ConversationListModel model;
    QListView view;
    setUpShellView(view, model);
    model.setConversations(list);
    view.grab();
    int round = 0;
    for (auto _ : state) {
        list = withMessageFor(std::move(list), 2500, ++round);
        model.setConversations(list);
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_ShellListApplyOneChangedRow)->Unit(benchmark::kMicrosecond);

void BM_BareListApplyOneChangedRow(benchmark::State& state) {
    QStringListModel model(plainRows(conversations()));
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(kListSize);
    view.grab();
    int round = 0;
    for (auto _ : state) {
        model.moveRows({}, 2500, 1, {}, 0);
        model.setData(model.index(0), QStringLiteral("会话\n新消息 %1").arg(++round));
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_BareListApplyOneChangedRow)->Unit(benchmark::kMicrosecond);

// The whole signed-in shell (rail, list, chat area, composition root) in a window, shown,
// its conversation list fed by hand.
class SignedInShell {
public:
    SignedInShell() {
        database_ = bench_support::openStoreWith(dir_, "db.sqlite", QStringLiteral("u1"), {});
        auto preferences = std::make_shared<PreferencesStore>(dir_.filePath(QStringLiteral("prefs.ini")));
        auto toasts = std::make_shared<DesktopNotificationService>(nullptr);
        auto auth = std::make_shared<AuthControllerHolder>(
            AuthState::signedIn(AuthSession("token", "refresh", "u1", "device", "pc", 0, {})));
        container_ = makeAppContainer(
            {database_, preferences, toasts, nullptr},
            {authControllerProvider.overrideWithValue(auth),
             conversationsProvider.overrideWith(
                 [this](ProviderRef&, StreamSink<QList<Conversation>> s) { sink_.emplace(s); })});
        window_ = std::make_unique<QWidget>();
        window_->resize(1180, 760);
        auto* shell = new DesktopShell(*container_, {}, {}, window_.get());
        shell->resize(window_->size());
        window_->show();
        drain();
    }
    ~SignedInShell() {
        window_.reset();
        container_->dispose();
        drain();
        await(database_->close());
    }
    // Hands the list on as the store's watch does and lets the shell apply it.
    void deliver(QList<Conversation> list) {
        sink_->add(std::move(list));
        drain();
    }
    QWidget& window() { return *window_; }

private:
    QTemporaryDir dir_;
    std::shared_ptr<LocalDatabase> database_;
    std::optional<StreamSink<QList<Conversation>>> sink_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> window_;
};

// A new message for a conversation in the middle moves it to the top of the signed-in
// shell's list: the list as the store delivers it (a new list sharing every other row) goes
// through the shell into the model and the view paints.
void BM_ShellOneChangedConversation(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    SignedInShell shell;
    auto list = conversations(count);
    shell.deliver(QList<Conversation>(list.begin(), list.end()));
    shell.window().grab();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list = withMessageFor(std::move(list), count / 2, ++round);
        QList<Conversation> delivered(list.begin(), list.end());
        state.ResumeTiming();
        shell.deliver(std::move(delivered));
        benchmark::DoNotOptimize(shell.window().grab());
    }
}
BENCHMARK(BM_ShellOneChangedConversation)->Arg(5'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The signed-in shell with 5,000 conversations in its list, shown and painted.
void BM_SignedInShellResidentMemory(benchmark::State& state) {
    const auto list = conversations();
    for (auto _ : state) {
        SignedInShell shell;
        shell.deliver(QList<Conversation>(list.begin(), list.end()));
        shell.window().grab();
        drain();
        state.counters["rss_mb"] = residentMegabytes();
    }
}
BENCHMARK(BM_SignedInShellResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
