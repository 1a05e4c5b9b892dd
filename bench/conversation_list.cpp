// The conversation list at the sizes sign-in meets, each figure beside a bare equivalent (a
// plain QAbstractListModel, a QListView and a delegate painting the title and the preview with
// the same fonts, given the same rows), the two sides alternating:
// - the first frame of 10,000 and 100,000 conversations, each measured in a process of its own
//   through the real event loop, as sign-in delivers it: from the list handed over (the store's
//   watch handing it to the whole signed-in shell, shown and waiting with its loading state) to
//   the end of the window's update during which the list painted, i.e. the frame presented
//   (goal: at most 50 ms in the whole shell at 100,000; from 10,000 to 100,000 at most linear).
//   Beside it the list model and view alone and the bare list, each in its own window. Then the
//   loop runs on for a second with a 1 ms watchdog timer: the longest gap between its ticks is the
//   longest block of UI-thread work after the frame (goal: at most 16 ms), and the times the
//   lookup tables were complete and the first conversation's chat was built and shown are printed;
// - a key typed into the search field 50 ms after that first frame in the whole shell (while the
//   tables may still be building and the first conversation opening), five fresh processes at
//   10,000 and 100,000: from the key posted to the frame that shows the filtered list (goal: at
//   most 50 ms at 100,000) and the longest gap of the 1 ms watchdog in the second after the first
//   frame, the key's handling included (goal: at most 16 ms);
// - a click on another conversation 50 ms after that first frame at 100,000, in the whole shell
//   and in the bare list selecting its row: from the click posted to its handling and to the
//   frame that shows the selection (goal: both within 50 ms), and the longest gap of the second
//   after the first frame (goal: at most 16 ms); beside the whole shell's figures of these
//   actions, the CPU time of the first and of the longest slice of the list's table build (its
//   budget: 3 ms, the set-up of its tables counted in the first); and the time from the click to
//   its chat built and shown, beside the same click once the tables are built and the first chat
//   shown (goal: about as soon: the clicked chat's steps go before the table's slices);
// - a new list 50 ms after that first frame at 100,000 (one message moving its conversation to
//   the top; the records shared with the list before as the store's watch hands it on, or all
//   new), beside the bare list moving the row: the longest gap of the second after the first
//   frame (goal: at most 16 ms) and the time to the frame that shows the message;
// - one filter keystroke at 10,000 and 100,000 (to its last slice where the filter goes on in
//   slices), the bare list filtering the same rows in one go by the
//   same kept lower-cased texts (goal: at most 2x the bare list; at most linear);
// - one conversation changed among 5,000 in the signed-in shell (it moves to the top with a new
//   preview): the client's own work outside painting (goal: under 500 us) and the layout and
//   repaint that follow, beside the bare list moving the same row (goal: at most 1.5x);
// - the resident memory of a signed-in shell holding 5,000 conversations, in a process of its
//   own (no goal; watched for growth).
// Times are the thread's CPU time unless called wall time. Runs offscreen. Arguments name the
// parts to run ("first", "typing", "click", "newlist", "keystroke", "change", "memory"; all when none), and with
// ORVANE_BENCH_TRACE set a child prints every event over 4 ms of the second after its frame,
// with ORVANE_BENCH_GAPS every gap of its watchdog over 8 ms.

#include "app/composition/app_container.h"
#include "core/theme/app_theme.h"
#include "features/chat/presentation/workspace/chat_workspace.h"
#include "features/providers/state_providers.h"
#include "shell/conversation_list_model.h"
#include "shell/conversation_row_painter.h"
#include "shell/conversation_pane.h"
#include "shell/desktop_shell.h"

#include "bench_store.h"
#include "interleaved_ratio.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

using namespace orvane;

namespace {

constexpr int kChangedAmong = 5000;
constexpr int kFirstPaintRounds = 7;
constexpr int kKeystrokeRounds = 21;
constexpr int kChangeRounds = 41;
constexpr int kPaintWaitMs = 60;
const QSize kListSize(312, 700);

// ---- rows ----

Conversation makeConversation(int i) {
    ConversationFields f;
    f.targetId = QString::number(1'880'000'000'000'000'000LL + i);
    f.serverId = QStringLiteral("c") + f.targetId;
    f.type = i % 4 ? ConversationType::Private : ConversationType::Group;
    f.title = QStringLiteral("会话 %1 · 产品讨论组").arg(i);
    f.preview = QStringLiteral("今天下午三点开会，请准时参加 %1").arg(i);
    f.lastMessageAt = QDateTime::fromMSecsSinceEpoch(1'715'000'000'000 - i * 60'000LL);
    f.unreadCount = i % 7;
    f.mentionUnreadCount = i % 11 == 0 ? 1 : 0;
    f.isPinned = i < 3;
    f.isMuted = i % 13 == 0;
    return Conversation(f);
}

std::vector<Conversation> conversations(int count) {
    std::vector<Conversation> list;
    list.reserve(size_t(count));
    for (int i = 0; i < count; ++i) list.push_back(makeConversation(i));
    return list;
}

// One message for the conversation at `row`: it moves to the top with a new preview.
Conversation withMessage(const Conversation& conversation, int round) {
    ConversationChanges changes;
    changes.preview = QStringLiteral("新消息 %1").arg(round);
    changes.unreadCount = 1 + round % 50;
    return conversation.copyWith(changes);
}

// ---- the bare list ----

// What a plain list of these rows needs: the rows, the shown ones, and the lower-cased title and
// preview each row's first search works out and later ones reuse.
class BareListModel : public QAbstractListModel {
public:
    void setRows(std::vector<Conversation> rows) {
        beginResetModel();
        all_ = std::move(rows);
        lowered_.clear();
        shown_.resize(all_.size());
        for (size_t i = 0; i < shown_.size(); ++i) shown_[i] = int(i);
        endResetModel();
    }
    void setFilter(const QString& search) {
        if (!search.isEmpty() && lowered_.empty()) {
            lowered_.reserve(all_.size());
            for (const Conversation& c : all_) lowered_.push_back({c.title().toLower(), c.preview().toLower()});
        }
        std::vector<int> shown;
        shown.reserve(all_.size());
        for (size_t i = 0; i < all_.size(); ++i) {
            if (search.isEmpty() || lowered_[i].first.contains(search) || lowered_[i].second.contains(search))
                shown.push_back(int(i));
        }
        beginResetModel();
        shown_ = std::move(shown);
        endResetModel();
    }
    // The row at `row` gets a new record and moves to the top.
    void moveToTop(int row, const Conversation& changed) {
        beginMoveRows({}, row, row, {}, 0);
        const int at = shown_[size_t(row)];
        shown_.erase(shown_.begin() + row);
        shown_.insert(shown_.begin(), at);
        endMoveRows();
        all_[size_t(at)] = changed;
        Q_EMIT dataChanged(index(0), index(0));
    }
    // A click's selection: the rows that change repaint.
    void select(int row) {
        const int before = std::exchange(selected_, row);
        for (int r : {before, row})
            if (r >= 0) Q_EMIT dataChanged(index(r), index(r));
    }
    int selected() const { return selected_; }
    const Conversation& at(int row) const { return all_[size_t(shown_[size_t(row)])]; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(shown_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return at(index.row()).title();
    }

private:
    std::vector<Conversation> all_;
    std::vector<std::pair<QString, QString>> lowered_;
    std::vector<int> shown_;
    int selected_ = -1;
};

// The title and the preview, elided, in the conversation rows' fonts.
class BareRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), ConversationListModel::kRowHeight);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const BareListModel*>(index.model());
        const Conversation& row = model->at(index.row());
        const AppTheme& theme = AppTheme::of(option.widget);
        if (index.row() == model->selected()) painter->fillRect(option.rect, theme.colors().primaryContainer);
        const QFont titleFont = theme.font(AppTextRole::TitleMedium);
        const QFont smallFont = theme.font(AppTextRole::BodySmall);
        const QRect upper = option.rect.adjusted(62, 10, -12, -option.rect.height() / 2);
        const QRect lower = option.rect.adjusted(62, option.rect.height() / 2, -12, -10);
        painter->setFont(titleFont);
        painter->setPen(theme.colors().onSurface);
        painter->drawText(upper, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(titleFont).elidedText(row.title(), Qt::ElideRight, upper.width()));
        painter->setFont(smallFont);
        painter->setPen(theme.colors().onSurfaceVariant);
        painter->drawText(lower, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(smallFont).elidedText(row.preview(), Qt::ElideRight, lower.width()));
    }
};

// The list view as the conversation pane sets it up, on either model.
void setUpView(QListView& view, QAbstractItemModel& model, QAbstractItemDelegate* delegate) {
    view.setUniformItemSizes(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setFrameShape(QFrame::NoFrame);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    view.resize(kListSize);
}

struct ShellList {
    ConversationListModel model;
    QListView view;
    ShellList() { setUpView(view, model, new ConversationRowDelegate(&view)); }
};

struct BareList : QObject {
    BareListModel model;
    QListView view;
    BareList() {
        setUpView(view, model, new BareRowDelegate(&view));
        view.viewport()->installEventFilter(this);
    }
    // A click selects its row, as the shell's list does.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            const QModelIndex index = view.indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (index.isValid()) model.select(index.row());
            return true;
        }
        return false;
    }
};

double wallMicros(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e3; }

// ---- time spent painting ----

// Sorts the CPU time of the outermost events into layout and painting (paint, update and
// layout requests, the platform's update timer, the item views' delayed layout) and the rest.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;

    double paintMicros = 0;
    double otherMicros = 0;
    QObject* watchedViewport = nullptr;
    bool viewportPainted = false;
    // Called once the outermost event during which the watched viewport painted has returned:
    // the window's update, so the frame is out.
    std::function<void()> onFramePresented;
    // The longest outermost event in CPU time, while `measuringEvents`.
    bool measuringEvents = false;
    double longestEventMicros = 0;
    // With a clock: each outermost event over 4 ms wall is printed, with its start on that clock.
    const QElapsedTimer* traceClock = nullptr;
    // Called once the outermost event delivering a mouse release to `clickTarget` has returned.
    QObject* clickTarget = nullptr;
    std::function<void()> onClickHandled;
    // CPU time of the first and the longest slice of a conversation list model's table build
    // (its timer events), -1 before one.
    double firstSliceMicros = -1;
    double longestSliceMicros = -1;

    bool notify(QObject* receiver, QEvent* event) override {
        if (receiver == watchedViewport && event->type() == QEvent::Paint) viewportPainted = true;
        if (depth_ > 0) return QApplication::notify(receiver, event);
        const bool painting = isPainting(receiver, event);
        const bool paintedBefore = viewportPainted;
        // Looked at before the delivery, which may delete the receiver (a single-shot timer's).
        const bool slice = event->type() == QEvent::Timer && qobject_cast<ConversationListModel*>(receiver);
        ++depth_;
        const double start = bench_support::threadCpuMicros();
        const qint64 wallStart = traceClock ? traceClock->nsecsElapsed() : 0;
        const QByteArray what = traceClock ? describe(receiver, event) : QByteArray();
        const bool result = QApplication::notify(receiver, event);
        const double spent = bench_support::threadCpuMicros() - start;
        if (traceClock && traceClock->nsecsElapsed() - wallStart > 4'000'000)
            std::fprintf(stderr, "  +%.1f ms: %.1f ms wall in %s\n", double(wallStart) / 1e6,
                         double(traceClock->nsecsElapsed() - wallStart) / 1e6, what.constData());
        (painting ? paintMicros : otherMicros) += spent;
        if (measuringEvents) longestEventMicros = std::max(longestEventMicros, spent);
        if (slice) {
            if (firstSliceMicros < 0) firstSliceMicros = spent;
            longestSliceMicros = std::max(longestSliceMicros, spent);
        }
        --depth_;
        if (!paintedBefore && viewportPainted && onFramePresented) std::exchange(onFramePresented, nullptr)();
        if (receiver == clickTarget && event->type() == QEvent::MouseButtonRelease && onClickHandled)
            std::exchange(onClickHandled, nullptr)();
        return result;
    }

private:
    static QByteArray describe(QObject* receiver, QEvent* event) {
        return QByteArray(receiver->metaObject()->className()) + ' ' + receiver->objectName().toUtf8() +
               " event " + QByteArray::number(int(event->type()));
    }
    static bool isPainting(QObject* receiver, QEvent* event) {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::LayoutRequest: return true;
        case QEvent::Timer: return qobject_cast<QWindow*>(receiver) || qobject_cast<QAbstractItemView*>(receiver);
        default: return false;
        }
    }
    int depth_ = 0;
};

BenchApplication& benchApp() { return *static_cast<BenchApplication*>(QCoreApplication::instance()); }

// Lets the loop run until `viewport` has painted (and a little after), or for kPaintWaitMs.
void runUntilPainted(QWidget* viewport) {
    BenchApplication& app = benchApp();
    app.watchedViewport = viewport;
    app.viewportPainted = false;
    QElapsedTimer clock;
    clock.start();
    while (!app.viewportPainted && clock.elapsed() < kPaintWaitMs) {
        QCoreApplication::processEvents();
        if (!app.viewportPainted) QThread::usleep(200);
    }
    QCoreApplication::processEvents();
    app.watchedViewport = nullptr;
}

struct Split {
    double own = 0;      // the client's work outside layout and painting
    double painting = 0;
};

// Runs `change` and the loop until the view has painted, splitting the CPU time.
template <typename Change>
Split timeChange(QWidget* viewport, Change change) {
    BenchApplication& app = benchApp();
    const double paintBefore = app.paintMicros, otherBefore = app.otherMicros;
    const double start = bench_support::threadCpuMicros();
    change();
    const double direct = bench_support::threadCpuMicros() - start;
    const double paintedInChange = app.paintMicros - paintBefore;
    const double otherInChange = app.otherMicros - otherBefore;
    runUntilPainted(viewport);
    Split split;
    split.painting = app.paintMicros - paintBefore;
    split.own = direct - paintedInChange - otherInChange + (app.otherMicros - otherBefore);
    return split;
}

// ---- the signed-in shell ----

// The whole signed-in shell (rail, list, chat area, composition root) in a shown window, its
// conversation list fed by hand as the store's watch feeds it.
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
        shell_ = new DesktopShell(*container_, {}, {}, window_.get());
        shell_->resize(window_->size());
        window_->show();
        settle();
    }
    ~SignedInShell() {
        window_.reset();
        container_->dispose();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        bench_support::await(database_->close());
    }
    void add(QList<Conversation> list) { sink_->add(std::move(list)); }
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        runUntilPainted(viewport());
    }
    QWidget* viewport() const { return window_->findChild<QListView*>(QStringLiteral("conversationList"))->viewport(); }
    QLineEdit* searchField() const { return shell_->pane()->searchField(); }
    const ConversationListModel& model() const { return *shell_->pane()->model(); }
    std::optional<QString> selectedKey() const {
        const auto open = container_->read(selectedConversationProvider);
        return open ? std::optional(open->localKey()) : std::nullopt;
    }
    // The chat of `localKey` is built and shown.
    bool chatShown(const QString& localKey) const {
        const auto* chat = qobject_cast<const ChatWorkspace*>(
            shell_->findChild<QStackedWidget*>(QStringLiteral("chatArea"))->currentWidget());
        return chat && chat->isBuilt() && chat->isVisible() && chat->conversation().localKey() == localKey;
    }
    // The opened conversation's chat is built and shown.
    bool conversationOpen() const {
        const auto* chat = shell_->findChild<ChatWorkspace*>();
        return chat && chat->isBuilt() && chat->isVisible();
    }

private:
    QTemporaryDir dir_;
    std::shared_ptr<LocalDatabase> database_;
    std::optional<StreamSink<QList<Conversation>>> sink_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> window_;
    DesktopShell* shell_ = nullptr;
};

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// ---- child processes ----

// In a child: the first paint of `rows` conversations by `side` ("shell", "list" or "bare"), printed
// as CPU and wall microseconds; ("key") the shell's with a key typed 50 ms after its frame; or
// ("memory") the signed-in shell's resident megabytes.
int runChild(const QString& side, int rows) {
    if (side == QLatin1String("memory")) {
        auto list = conversations(rows);
        SignedInShell shell;
        shell.add(QList<Conversation>(list.begin(), list.end()));
        shell.settle();
        std::printf("%.1f\n", residentMegabytes());
        return 0;
    }
    // Sign-in follows the sign-in window's paint: fonts, icon glyphs and the painting code are
    // loaded by then. Each side paints one row of its own kind first, outside the clock.
    if (side == QLatin1String("bare")) {
        BareList warm;
        warm.model.setRows({makeConversation(0)});
        warm.view.grab();
    } else {
        ShellList warm;
        warm.model.setConversations({makeConversation(0)});
        warm.view.grab();
    }
    std::optional<SignedInShell> shell;
    std::optional<ShellList> list;
    std::optional<BareList> bare;
    QWidget* viewport = nullptr;
    // What happens 50 ms after the first frame: a key typed into the search, a click on the third
    // row, or a new list with one message (its conversation moves to the top with a new preview),
    // its records shared with the list before as the store's watch hands it on or ("fresh") all
    // of them new.
    const bool bareSide = side.startsWith(QLatin1String("bare"));
    const bool settledClick = side == QLatin1String("settled-click");
    const QString action = side == QLatin1String("key")             ? QStringLiteral("key")
                           : side.endsWith(QLatin1String("click"))   ? QStringLiteral("click")
                           : side.endsWith(QLatin1String("message")) ? QStringLiteral("message")
                           : side == QLatin1String("fresh")          ? QStringLiteral("fresh")
                                                                     : QString();
    if (!bareSide && side != QLatin1String("list")) {
        shell.emplace();
        viewport = shell->viewport();
    } else if (side == QLatin1String("list")) {
        list.emplace();
        list->view.show();
        viewport = list->view.viewport();
    } else {
        bare.emplace();
        bare->view.show();
        viewport = bare->view.viewport();
    }
    runUntilPainted(viewport);
    auto rowsToShow = conversations(rows);
    constexpr int kClickedRow = 2;
    constexpr int kMessageRow = 5;
    const QString clickedKey = rowsToShow[kClickedRow].localKey();
    // The store's watch hands the shell a QList.
    QList<Conversation> handed;
    if (!bare)
        handed = QList<Conversation>(std::make_move_iterator(rowsToShow.begin()),
                                     std::make_move_iterator(rowsToShow.end()));
    // The list after the message, made beforehand: the store's work is no part of the figures.
    QList<Conversation> nextList;
    if (shell && (action == QLatin1String("message") || action == QLatin1String("fresh"))) {
        if (action == QLatin1String("fresh")) {
            const auto fresh = conversations(rows);
            nextList = QList<Conversation>(fresh.begin(), fresh.end());
        } else {
            nextList = handed;
        }
        const Conversation changed = withMessage(nextList.at(kMessageRow), 1);
        nextList.removeAt(kMessageRow);
        nextList.prepend(changed);
    }

    BenchApplication& app = benchApp();
    QEventLoop loop;
    double frameWall = -1, frameCpu = -1;
    QElapsedTimer clock;
    app.watchedViewport = viewport;
    app.viewportPainted = false;
    app.onFramePresented = [&] {
        frameWall = wallMicros(clock);
        frameCpu = bench_support::threadCpuMicros();
        loop.quit();
    };
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    clock.start();
    const double start = bench_support::threadCpuMicros();
    if (shell)
        shell->add(handed);
    else if (list)
        list->model.setConversations(std::move(handed));
    else
        bare->model.setRows(std::move(rowsToShow));
    if (frameWall < 0) loop.exec();
    frameCpu -= start;
    app.watchedViewport = nullptr;

    // The second after the frame: a watchdog ticking every millisecond sees every block of work
    // the loop runs as a gap between two ticks.
    double longestGap = 0, tablesAt = -1, openedAt = -1, actionAt = -1, actionToFrame = -1, handled = -1,
           chatShown = -1;
    QElapsedTimer since;
    since.start();
    if (qEnvironmentVariableIsSet("ORVANE_BENCH_TRACE")) app.traceClock = &since;
    double lastTick = 0;
    // The action's frame: the first window update that paints the list once the action shows in
    // the list (the search text changed, the row selected, the message's row on top).
    const QString messagePreview = QStringLiteral("新消息 1");
    bool keyApplied = false;
    const auto actionApplied = [&] {
        if (action == QLatin1String("key")) return keyApplied;
        if (action == QLatin1String("click"))
            return shell ? shell->selectedKey() == clickedKey : bare->model.selected() == kClickedRow;
        if (bare) return bare->model.at(0).preview() == messagePreview;
        return shell->model().rowCount() > 0 && shell->model().at(0).preview() == messagePreview;
    };
    std::function<void()> actionFramePresented = [&] {
        if (!actionApplied()) {
            app.viewportPainted = false;
            app.onFramePresented = actionFramePresented;
            return;
        }
        actionToFrame = wallMicros(since) - actionAt;
        app.watchedViewport = nullptr;
    };
    if (action == QLatin1String("key")) {
        QObject::connect(shell->searchField(), &QLineEdit::textChanged, [&] { keyApplied = true; });
        shell->searchField()->setFocus();
    }
    const bool gapTrace = qEnvironmentVariableIsSet("ORVANE_BENCH_GAPS");
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(1);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const double now = wallMicros(since);
        if (gapTrace && now - lastTick > 8'000)
            std::fprintf(stderr, "  gap of %.1f ms from +%.1f ms\n", (now - lastTick) / 1000, lastTick / 1000);
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        const ConversationListModel* model = shell ? &shell->model() : list ? &list->model : nullptr;
        if (tablesAt < 0 && model && model->isIndexed()) tablesAt = now;
        if (openedAt < 0 && shell && shell->conversationOpen()) openedAt = now;
        if (action == QLatin1String("click") && shell && actionAt >= 0 && chatShown < 0 &&
            shell->chatShown(clickedKey))
            chatShown = now - actionAt;
        // The settled click comes once the tables are built and the first chat is shown: the
        // clicked chat's build with nothing else in its way.
        const bool due = now >= 50'000 && (!settledClick || (openedAt >= 0 && now >= openedAt + 20'000));
        if (!action.isEmpty() && actionAt < 0 && due) {
            actionAt = now;
            app.watchedViewport = viewport;
            app.viewportPainted = false;
            app.onFramePresented = actionFramePresented;
            if (action == QLatin1String("key")) {
                // As the platform delivers a key: posted, handled when the loop comes to it.
                QCoreApplication::postEvent(
                    shell->searchField(),
                    new QKeyEvent(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7")));
                QCoreApplication::postEvent(
                    shell->searchField(),
                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_7, Qt::NoModifier, QStringLiteral("7")));
            } else if (action == QLatin1String("click")) {
                // As the platform delivers a click: posted, handled when the loop comes to it.
                auto* view = qobject_cast<QAbstractItemView*>(viewport->parentWidget());
                const QPoint at = view->visualRect(view->model()->index(kClickedRow, 0)).center();
                const QPoint global = viewport->mapToGlobal(at);
                app.clickTarget = viewport;
                app.onClickHandled = [&] { handled = wallMicros(since) - actionAt; };
                QCoreApplication::postEvent(viewport, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
                QCoreApplication::postEvent(viewport, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            } else if (bare) {
                bare->model.moveToTop(kMessageRow, withMessage(bare->model.at(kMessageRow), 1));
            } else {
                // The store's watch hands on a new list as a timer's work.
                QTimer::singleShot(0, [&] { shell->add(std::move(nextList)); });
            }
        }
        if (now >= 1e6) loop.quit();
    });
    app.longestEventMicros = 0;
    app.measuringEvents = true;
    watchdog.start();
    loop.exec();
    app.measuringEvents = false;
    app.traceClock = nullptr;
    std::printf("%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", frameWall, frameCpu, longestGap,
                app.longestEventMicros, tablesAt, openedAt, actionToFrame, handled, chatShown, app.firstSliceMicros,
                app.longestSliceMicros);
    std::fflush(stdout);
    std::_Exit(0);  // the figures are out; tearing down 100,000 rows is no part of them
}

QList<double> childFigures(const QString& side, int rows) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), side, QString::number(rows)});
    child.waitForFinished(120'000);
    QList<double> figures;
    for (const QByteArray& part : child.readAllStandardOutput().trimmed().split(' ')) figures << part.toDouble();
    return figures;
}

// ---- the measures ----

struct FirstFrame {
    double shellWall = 0, listWall = 0, bareWall = 0;
};

// Medians over rounds; the three sides take turns, each in a fresh process.
FirstFrame firstFrame(int rows) {
    enum Figure { wall, cpu, gap, longestEvent, tablesAt, openedAt, figureCount };
    const char* const sides[] = {"shell", "list", "bare"};
    std::vector<double> figures[3][figureCount];
    childFigures(QStringLiteral("bare"), rows);  // warms the disk cache, not counted
    for (int round = 0; round < kFirstPaintRounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            const int s = (k + round) % 3;
            const QList<double> f = childFigures(QString::fromLatin1(sides[s]), rows);
            for (int i = 0; i < figureCount; ++i) figures[s][i].push_back(f.value(i) / 1000.0);
        }
    }
    const auto median = [&](int s, Figure f) { return bench_support::medianOf(figures[s][f]); };
    const auto lowest = [&](int s, Figure f) { return *std::min_element(figures[s][f].begin(), figures[s][f].end()); };
    const auto highest = [&](int s, Figure f) { return *std::max_element(figures[s][f].begin(), figures[s][f].end()); };
    std::printf("first frame through the loop, %6d conversations, fresh processes (ms, median of %d; range):\n", rows,
                kFirstPaintRounds);
    const char* const names[] = {"whole signed-in shell", "list model and view", "bare list"};
    for (int s = 0; s < 3; ++s) {
        std::printf("  %-22s list handed over to frame presented %7.1f wall (%.1f-%.1f), %7.1f cpu; "
                    "longest block in the second after %5.1f wall (%.1f-%.1f), longest event %5.1f cpu",
                    names[s], median(s, wall), lowest(s, wall), highest(s, wall), median(s, cpu), median(s, gap),
                    lowest(s, gap), highest(s, gap), median(s, longestEvent));
        if (s < 2) std::printf("; tables complete +%.1f", median(s, tablesAt));
        if (s == 0) std::printf("; first chat shown +%.1f", median(s, openedAt));
        std::printf("\n");
    }
    return {median(0, wall), median(1, wall), median(2, wall)};
}

// An action 50 ms after the first frame (`side`: "key", "click", "message" or "fresh" in the
// whole shell, "bare-click" or "bare-message" in the bare list), in fresh processes.
void actionAfterFirstFrame(const char* side, int rows) {
    constexpr int kRuns = 5;
    enum Figure {
        gap = 2,
        tablesAt = 4,
        openedAt = 5,
        toFrame = 6,
        handled = 7,
        chatShown = 8,
        firstSlice = 9,
        longestSlice = 10,
        figureCount = 11
    };
    std::vector<double> figures[figureCount];
    childFigures(QStringLiteral("bare"), rows);  // warms the disk cache, not counted
    for (int run = 0; run < kRuns; ++run) {
        const QList<double> f = childFigures(QString::fromLatin1(side), rows);
        for (int i = 0; i < figureCount; ++i) figures[i].push_back(f.value(i, -1000) / 1000.0);
    }
    const auto range = [&](Figure f) {
        const std::vector<double>& v = figures[f];
        return std::make_tuple(*std::min_element(v.begin(), v.end()), bench_support::medianOf(v),
                               *std::max_element(v.begin(), v.end()));
    };
    const auto [frameMin, frameMedian, frameMax] = range(toFrame);
    const auto [gapMin, gapMedian, gapMax] = range(gap);
    const bool bareSide = std::strncmp(side, "bare", 4) == 0;
    const char* what = std::strcmp(side, "settled-click") == 0
                           ? "a click on the third row once the tables are built and the first chat shown"
                       : std::strstr(side, "click")   ? "a click on the third row"
                       : std::strstr(side, "message") ? "a new list with one message"
                       : std::strcmp(side, "fresh") == 0 ? "a new list of new records with one message"
                                                         : "a key";
    std::printf("%s%s, %6d conversations, %s, %d fresh processes (ms wall, "
                "min / median / max):\n",
                what, std::strcmp(side, "settled-click") == 0 ? "" : " 50 ms after the first frame", rows,
                bareSide ? "bare list" : "whole shell", kRuns);
    std::printf("  to frame presented %5.1f / %5.1f / %5.1f", frameMin, frameMedian, frameMax);
    if (std::strstr(side, "click")) {
        const auto [handledMin, handledMedian, handledMax] = range(handled);
        std::printf("; handled %5.1f / %5.1f / %5.1f", handledMin, handledMedian, handledMax);
        if (!bareSide) {
            const auto [shownMin, shownMedian, shownMax] = range(chatShown);
            std::printf("; its chat shown %5.1f / %5.1f / %5.1f after the click", shownMin, shownMedian, shownMax);
        }
    }
    std::printf("; longest block in the second after the first frame %5.1f / %5.1f / %5.1f", gapMin, gapMedian,
                gapMax);
    if (!bareSide) {
        std::printf("; tables complete +%.1f; a chat shown +%.1f", bench_support::medianOf(figures[tablesAt]),
                    bench_support::medianOf(figures[openedAt]));
        const auto [firstMin, firstMedian, firstMax] = range(firstSlice);
        const auto [sliceMin, sliceMedian, sliceMax] = range(longestSlice);
        std::printf("; the table build's first slice %.1f / %.1f / %.1f cpu, longest %.1f / %.1f / %.1f cpu "
                    "(budget 3)",
                    firstMin, firstMedian, firstMax, sliceMin, sliceMedian, sliceMax);
    }
    std::printf("\n");
}

bench_support::RatioFigures keystroke(int rows) {
    const QString searches[] = {QStringLiteral("7"), QStringLiteral("77"), QStringLiteral("7"), QString()};
    ShellList shell;
    shell.model.setConversations(conversations(rows));
    shell.view.grab();
    // Keystrokes on a whole list: its tables are built on the loop.
    while (!shell.model.isIndexed()) QCoreApplication::processEvents();
    BareList bare;
    bare.model.setRows(conversations(rows));
    bare.view.grab();
    size_t shellStep = 0, bareStep = 0;
    const auto figures = bench_support::interleavedTimedRatio(
        kKeystrokeRounds,
        [&] {
            const double start = bench_support::threadCpuMicros();
            shell.model.setFilter(searches[shellStep++ % std::size(searches)], QStringLiteral("all"));
            // A long list's filter goes on in slices: the keystroke is done when they are.
            while (!shell.model.isIndexed()) QCoreApplication::processEvents();
            shell.view.grab();
            return bench_support::threadCpuMicros() - start;
        },
        [&] {
            const double start = bench_support::threadCpuMicros();
            bare.model.setFilter(searches[bareStep++ % std::size(searches)]);
            bare.view.grab();
            return bench_support::threadCpuMicros() - start;
        });
    char name[64];
    std::snprintf(name, sizeof name, "one keystroke, %d conversations / bare", rows);
    bench_support::printRatio(name, figures);
    return figures;
}

void oneChange() {
    const auto rows = conversations(kChangedAmong);
    SignedInShell shell;
    QList<Conversation> list(rows.begin(), rows.end());
    shell.add(list);
    shell.settle();
    BareList bare;
    bare.model.setRows(rows);
    bare.view.show();
    runUntilPainted(bare.view.viewport());
    int shellRound = 0, bareRound = 0;
    std::vector<double> own, bareOwn;
    const auto figures = bench_support::interleavedTimedRatio(
        kChangeRounds,
        [&] {
            const int middle = int(list.size()) / 2;
            QList<Conversation> next = list;
            const Conversation changed = withMessage(next.at(middle), ++shellRound);
            next.removeAt(middle);
            next.prepend(changed);
            list = next;
            const Split split = timeChange(shell.viewport(), [&] { shell.add(std::move(next)); });
            own.push_back(split.own);
            return split.painting;
        },
        [&] {
            const int middle = bare.model.rowCount() / 2;
            const Conversation changed = withMessage(bare.model.at(middle), ++bareRound);
            const Split split = timeChange(bare.view.viewport(), [&] { bare.model.moveToTop(middle, changed); });
            bareOwn.push_back(split.own);
            return split.painting;
        });
    std::printf("one change among %d, signed-in shell: own work outside painting %.0f us (median; range %.0f-%.0f), "
                "bare list model %.0f us\n",
                kChangedAmong, bench_support::medianOf(own), *std::min_element(own.begin(), own.end()),
                *std::max_element(own.begin(), own.end()), bench_support::medianOf(bareOwn));
    bench_support::printRatio("one change among 5000, layout and repaint / bare", figures);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return runChild(QString::fromLatin1(argv[2]), std::atoi(argv[3]));

    QStringList parts;
    for (int i = 1; i < argc; ++i) parts << QString::fromLatin1(argv[i]);
    const auto runs = [&](const char* part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };

    if (runs("first")) {
        const FirstFrame small = firstFrame(10'000);
        const FirstFrame large = firstFrame(100'000);
        std::printf("first frame growth 10,000 -> 100,000: whole shell %.1fx, list %.1fx, bare %.1fx\n",
                    large.shellWall / small.shellWall, large.listWall / small.listWall,
                    large.bareWall / small.bareWall);
        std::printf(
            "goal: whole shell's first frame of 100,000 at most 50 ms; no block over 16 ms in the second "
            "after; growth at most 10x\n\n");
    }

    if (runs("typing")) {
        actionAfterFirstFrame("key", 10'000);
        actionAfterFirstFrame("key", 100'000);
        std::printf(
            "goal: key to frame at most 50 ms at 100,000; no block over 16 ms in the second after the first "
            "frame\n\n");
    }

    if (runs("click")) {
        actionAfterFirstFrame("click", 100'000);
        actionAfterFirstFrame("settled-click", 100'000);
        actionAfterFirstFrame("bare-click", 100'000);
        std::printf(
            "goal: the click handled and painted within 50 ms at 100,000; no block over 16 ms in the second "
            "after the first frame; the clicked chat shown during the table build about as soon as once the "
            "tables are built\n\n");
    }

    if (runs("newlist")) {
        actionAfterFirstFrame("message", 100'000);
        actionAfterFirstFrame("fresh", 100'000);
        actionAfterFirstFrame("bare-message", 100'000);
        std::printf("goal: no block over 16 ms in the second after the first frame at 100,000, with a new "
                    "list 50 ms after it\n\n");
    }

    if (runs("keystroke")) {
        const auto keySmall = keystroke(10'000);
        const auto keyLarge = keystroke(100'000);
        std::printf("keystroke growth 10,000 -> 100,000: %.1fx\n",
                    keyLarge.subjectMicros / keySmall.subjectMicros);
        std::printf("goal: one keystroke at most 2x the bare list; growth at most 10x\n\n");
    }

    if (runs("change")) {
        oneChange();
        std::printf("goal: own work under 500 us; layout and repaint at most 1.5x the bare list\n\n");
    }

    if (runs("memory")) {
        std::vector<double> memory;
        for (int i = 0; i < 3; ++i)
            memory.push_back(childFigures(QStringLiteral("memory"), kChangedAmong).value(0));
        std::printf(
            "signed-in shell with %d conversations, a process of its own: %.1f MB resident (median of 3)\n",
            kChangedAmong, bench_support::medianOf(memory));
        std::printf("goal: none (watched for growth)\n");
    }
    return 0;
}
