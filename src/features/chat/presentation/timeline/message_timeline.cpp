/*
 * Shows a conversation as a scrolling list that keeps to its newest message, and handles its
 * clicks, multi-selection, deleting and forwarding. New inputs arrive through setInputs, which
 * compares them with the old ones, rebuilds the model's rows and picks the list, empty or blank
 * page. Scrolling rests on shared state: stickToBottom_ says whether the view follows the end, and
 * pinning_ marks scrolls made by the code itself. Layout has to be forced before rows or the
 * scroll range are read, and follow-up scrolls are put off to the next turn of the event loop.
 * Coroutines for prefetching, deleting and forwarding check that the timeline still exists after
 * each wait before they touch it.
 */
#include "features/chat/presentation/timeline/message_timeline.h"

#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"
#include "core/errors/app_errors.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar_preview.h"
#include "core/widgets/app_icon.h"
#include "features/chat/presentation/timeline/assistant_timeline.h"
#include "features/chat/presentation/timeline/card_payload_helpers.h"
#include "features/chat/presentation/timeline/message_kind_environment.h"
#include "features/chat/presentation/timeline/timeline_selection.h"
#include "core/widgets/app_dialog_await.h"
#include "core/errors/api_error_text.h"
#include "features/contacts/presentation/user_profile_dialog.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace orvane {

namespace {

// An offset from the end below this many pixels does not trigger a new pin when the range changes.
constexpr int kPinSlack = 2;
constexpr int kLocateScrollMs = 300;
// Slightly longer than kLocateScrollMs, so the rough scroll has ended before the exact position is
// worked out.
constexpr int kLocateSettleMs = 320;
constexpr int kRevealMs = 200;
constexpr qreal kRevealAlignment = 0.3;
constexpr int kSingleRowEstimate = 72;
// Retries after the first attempt, so a row is looked up at most four times.
constexpr int kLocateRetries = 3;
constexpr int kHighlightMs = 220;
constexpr int kThinkingPeriodMs = 1200;
constexpr int kThinkingTickMs = 60;
constexpr int kEmptySide = 24;
constexpr int kEmptyIconSize = 36;
constexpr int kChipSpacing = 8;

// The prompt chips, centred and wrapped, 8 px apart both ways.
class ChipWrap : public QWidget {
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return QSize(360, heightForWidth(360)); }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Breaks the chips into lines and returns the total height, moving them only when `move` is
    // set, so measuring and placing share the same arithmetic. With widths 100, 120 and 90 in 240
    // px, the first two need 228 and share a line starting at x = 6; the third would need 326, so
    // it wraps and starts at x = 75.
    int place(int width, bool move) const {
        // Starts with one empty line so that back() is valid from the first chip on. With no chips
        // that line is skipped below and the height comes out as 0.
        QList<QList<QWidget*>> lines{{}};
        int lineWidth = 0;
        int lineHeight = 0;
        for (QObject* child : children()) {
            auto* chip = qobject_cast<QWidget*>(child);
            if (!chip) continue;
            const QSize size = chip->sizeHint();
            // The last chip's height is used for every line, which relies on the chips being
            // equally tall.
            lineHeight = size.height();
            const int needed =
                lines.back().isEmpty() ? size.width() : lineWidth + kChipSpacing + size.width();
            // The first chip of a line stays there even if it is wider than the widget; its x is
            // then held at 0.
            if (!lines.back().isEmpty() && needed > width) {
                lines.append(QList<QWidget*>());
                lineWidth = size.width();
            } else {
                lineWidth = needed;
            }
            lines.back().append(chip);
        }
        int y = 0;
        for (const auto& line : lines) {
            if (line.isEmpty()) continue;
            // Starting at minus one gap cancels the gap added after the last chip.
            int total = -kChipSpacing;
            for (QWidget* chip : line) total += chip->sizeHint().width() + kChipSpacing;
            int x = qMax(0, (width - total) / 2);
            for (QWidget* chip : line) {
                const QSize size = chip->sizeHint();
                if (move) chip->setGeometry(x, y, size.width(), size.height());
                x += size.width() + kChipSpacing;
            }
            y += lineHeight + kChipSpacing;
        }
        return qMax(0, y - kChipSpacing);
    }
};

}  // namespace

// ---- state ----

MessageTimelineState::MessageTimelineState(MessageTimeline* timeline)
    : QObject(timeline), timeline_(timeline) {}

void MessageTimelineState::ensureVisibleMessage(const QString& id) {
    timeline_->ensureVisible(id);
}

void MessageTimelineState::onWorkflowContentResized() {
    // Content that grows moves the end of the list down. It is followed only while the view sticks
    // to the end, so a reader further up is not pulled away.
    if (stickToBottom_) timeline_->pinToBottom();
}

// ---- list view ----

TimelineListView::TimelineListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("messageTimelineList"));
    // The scrolling code adds row positions to scroll bar values, which works only when the bar
    // counts pixels rather than items.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setResizeMode(QListView::Adjust);
    // Lays out all rows in one go, so the scroll range and the rectangle of a distant row are
    // known after layoutNow.
    setLayoutMode(QListView::SinglePass);
    // Reports moves with no button pressed, which rowHovered depends on.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    // The height may shrink but not exceed the size hint, which is the height of the rows. The
    // list is therefore no taller than its content until the page runs out of room and it has to
    // scroll.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    verticalScrollBar()->setSingleStep(24);
    // The rows lie on the pane's own background, also above them while they do not fill it.
    setStyleSheet(QStringLiteral("QListView#messageTimelineList { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
}

QSize TimelineListView::sizeHint() const {
    return QSize(QListView::sizeHint().width(), contentHeight_ + 2 * frameWidth());
}

void TimelineListView::layoutNow() {
    // Runs a layout that Qt has put off until later. Without this, visualRect and the scroll range
    // may still describe the rows before the last model change.
    executeDelayedItemsLayout();
}

void TimelineListView::updateGeometries() {
    QListView::updateGeometries();
    const int height = contentsSize().height();
    // The parent layout is told only about a real change of height; telling it each time could
    // make the two layouts trigger each other endlessly.
    if (height != contentHeight_) {
        contentHeight_ = height;
        updateGeometry();
    }
}

void TimelineListView::mousePressEvent(QMouseEvent* event) {
    // Not handed to QListView, so its own press handling, such as selecting or dragging, does not
    // start. Clicks are reported on release.
    event->accept();
}

void TimelineListView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void TimelineListView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Row -1 tells the timeline that the pointer has left the rows, so that it can react there
    // too.
    Q_EMIT rowHovered(index.isValid() ? index.row() : -1, pos);
}

void TimelineListView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // The row is the one under the pointer on release, which may differ from the row that was
    // pressed.
    if (index.isValid()) Q_EMIT rowClicked(index.row(), event->position().toPoint());
}

void TimelineListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) Q_EMIT rowContextMenu(index.row(), event->globalPos());
    event->accept();
}

// ---- timeline ----

MessageTimeline::MessageTimeline(ProviderContainer& container, std::shared_ptr<TimelineActions> actions,
                                 std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), container_(container), actions_(std::move(actions)), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("messageTimeline"));
    state_ = new MessageTimelineState(this);
    senders_ = new TimelineSenders(container_, this);
    model_ = new MessageTimelineModel(senders_, this);
    // The lambda holds its own share of the clock, so the model can ask for the time without
    // reaching back into the timeline.
    model_->setNow([clock = clock_] { return QDateTime::fromMSecsSinceEpoch(clock->nowMs()); });
    delegate_ = new MessageTimelineDelegate(this);
    kinds_ = new MessageKindEnvironment(container_, this);
    model_->setKindEnvironment(kinds_);

    list_ = new TimelineListView;
    list_->setItemDelegate(delegate_);
    list_->setModel(model_);
    listPage_ = new QWidget;
    auto* listLayout = new QVBoxLayout(listPage_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    // The stretch takes the spare height above the list, so a few messages sit at the bottom of
    // the pane rather than the top.
    listLayout->addStretch(1);
    listLayout->addWidget(list_);
    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("timelineEmpty"));
    blank_ = new QWidget;
    blank_->setObjectName(QStringLiteral("timelineBlank"));
    pages_ = new QStackedWidget(this);
    pages_->addWidget(listPage_);
    pages_->addWidget(empty_);
    pages_->addWidget(blank_);
    bar_ = new TimelineSelectionBar(this);
    bar_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pages_, 1);
    layout->addWidget(bar_);

    scrollAnimation_ = new QVariantAnimation(this);
    scrollAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { list_->verticalScrollBar()->setValue(value.toInt()); });
    highlightAnimation_ = new QVariantAnimation(this);
    highlightAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    highlightAnimation_->setDuration(kHighlightMs);
    connect(highlightAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { model_->setHighlight(shownHighlight_, value.toReal()); });
    thinkingTimer_ = new QTimer(this);
    thinkingTimer_->setInterval(kThinkingTickMs);
    connect(thinkingTimer_, &QTimer::timeout, this, [this] {
        const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - thinkingStartedMs_;
        // The phase is the fraction of the current period: 1500 ms after the start, 300 of 1200 ms
        // have passed, which gives 0.25.
        model_->setThinkingPhase(qreal(elapsed % kThinkingPeriodMs) / kThinkingPeriodMs);
    });

    QScrollBar* bar = list_->verticalScrollBar();
    // Fires for scrolls by the user and by code alike; pinning_ is what tells the handler to
    // ignore the latter during a pin.
    connect(bar, &QScrollBar::valueChanged, this, [this] { handleUserScroll(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { handleExtentChange(); });
    connect(model_, &MessageTimelineModel::rowsResized, list_, &TimelineListView::relayout);
    connect(list_, &TimelineListView::rowClicked, this, &MessageTimeline::handleRowClick);
    connect(list_, &TimelineListView::rowContextMenu, this, &MessageTimeline::handleContextMenu);
    connect(list_, &TimelineListView::rowHovered, this, &MessageTimeline::updateCursor);
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    connect(bar_, &TimelineSelectionBar::cancelRequested, this, &MessageTimeline::cancelSelection);
    connect(bar_, &TimelineSelectionBar::forwardRequested, this,
            [this] { fireAndForget(forwardTask(selectedMessages()), QStringLiteral("timeline forward")); });
    connect(bar_, &TimelineSelectionBar::deleteRequested, this,
            [this] { fireAndForget(deleteSelectedTask(), QStringLiteral("timeline delete")); });
    // With no inputs yet the display list is empty, so the empty page is built and shown from the
    // start.
    refreshPage();
}

MessageTimeline::~MessageTimeline() {
    // Child objects are destroyed only after this body has run, so the animations are stopped
    // here, before a further step could write to the list or the model.
    scrollAnimation_->stop();
    highlightAnimation_->stop();
    if (dialog_) dialog_->deleteLater();
}

// Takes the new inputs and does only the work their difference calls for. A first call or another
// conversation resets scrolling, selection and workflow details; the same conversation keeps them
// and rebuilds its rows only when the messages or the surface changed.
void MessageTimeline::setInputs(MessageTimelineInputs next) {
    const bool first = !hasInputs_;
    MessageTimelineInputs old = std::move(inputs_);
    inputs_ = std::move(next);
    hasInputs_ = true;
    const bool keyChanged = first || old.conversation.localKey() != inputs_.conversation.localKey();
    bool listChanged = keyChanged || old.assistantSurface != inputs_.assistantSurface ||
                       old.messages.size() != inputs_.messages.size();
    // Runs only when both lists are equally long, because a differing size has already set
    // listChanged; indexing the old list with i is therefore in range.
    for (size_t i = 0; !listChanged && i < inputs_.messages.size(); ++i) {
        listChanged = !old.messages[i].isSameRecord(inputs_.messages[i]);
    }
    kinds_->setConversation(inputs_.conversation);
    model_->setComposerAvailable(inputs_.composerAvailable);
    model_->setStopAvailable(bool(inputs_.onStopAssistant));
    senders_->setConversation(inputs_.conversation);

    if (keyChanged) {
        state_->stickToBottom_ = true;
        state_->selecting_ = false;
        state_->selectedIds_.clear();
        setTextSelection(std::nullopt);
        applySelectionToModel();
        // Must come before the rebuild, which reads thinking_ to decide on the thinking row;
        // otherwise the previous conversation's value would show.
        watchThinking();
        rebuildDisplay(true);
        prepareWorkflowDetails();
    } else {
        if (listChanged) {
            if (thinking_ && (hasNewlyFailedMessage(old.messages, inputs_.messages) ||
                              hasNewResolvedIncomingMessage(old.messages, inputs_.messages))) {
                // The key is copied because the step runs later, when another conversation may be
                // open; the flag cleared must be the one of the conversation that got its answer.
                const QString key = thinkingKey_;
                afterFrame([this, key] { container_.set(assistantThinkingProvider(key), false); });
            }
            const QStringList before = workflowInstanceIds(old.messages);
            const QStringList after = workflowInstanceIds(inputs_.messages);
            // Only ids that were not there before count, so removing a card starts no prefetch.
            const bool grown = std::any_of(after.begin(), after.end(),
                                           [&](const QString& id) { return !before.contains(id); });
            if (grown) {
                // While the first preparation is still running it is started again with the full
                // set of ids, which makes the older run void. Once the list is shown, new details
                // are fetched without hiding it.
                if (!state_->workflowReady_)
                    prepareWorkflowDetails();
                else
                    prefetchQuietly(after);
            }
        }
        rebuildDisplay(listChanged);
        // The first messages of an open but empty conversation are treated like a fresh opening:
        // details first, then the view goes to the end.
        if (listChanged && !inputs_.messages.empty() && old.messages.empty()) {
            state_->stickToBottom_ = true;
            prepareWorkflowDetails();
        }
    }
    // Comes after the rebuild, so the row to highlight is already in the model when its message
    // has just arrived.
    applyHighlight(inputs_.highlightMessageId);
    refreshPage();
}

void MessageTimeline::rebuildDisplay(bool listChanged) {
    if (listChanged) {
        // The display list is derived again only when the messages or the surface changed; a
        // change of the thinking state alone reuses it.
        display_ = timelineDisplayList(inputs_.messages, inputs_.assistantSurface);
        ++displayComputations_;
        displayHasPlaceholder_ = std::any_of(display_.begin(), display_.end(), isAssistantPendingMessage);
    }
    // A pending assistant message already stands for the answer to come, so the separate thinking
    // row is left out beside it.
    thinkingShown_ = thinking_ && !displayHasPlaceholder_;
    // Must be read before the model changes, since it records where the rows are now.
    const auto onScreen = rowsOnScreen();
    model_->apply(inputs_.conversation, display_, thinkingShown_);
    if (state_->textSelection_ && model_->rowOfId(state_->textSelection_->localId) < 0) setTextSelection(std::nullopt);
    keepRowsInPlace(onScreen);
    // A timer that is already running keeps its start time, so the animation does not jump back
    // when other rows change.
    if (thinkingShown_ && !thinkingTimer_->isActive()) {
        thinkingStartedMs_ = QDateTime::currentMSecsSinceEpoch();
        thinkingTimer_->start();
    } else if (!thinkingShown_) {
        thinkingTimer_->stop();
    }
}

std::vector<std::pair<QString, int>> MessageTimeline::rowsOnScreen() const {
    std::vector<std::pair<QString, int>> rows;
    // An empty result makes keepRowsInPlace do nothing: a view stuck to the end is moved by
    // pinning, and a hidden list has no position worth keeping.
    if (state_->stickToBottom_ || pages_->currentWidget() != listPage_) return rows;
    list_->layoutNow();
    const QRect view = list_->viewport()->rect();
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QRect rect = list_->visualRect(model_->index(row));
        if (rect.bottom() < view.top()) continue;
        // Rows run from top to bottom, so all later ones lie below the view as well.
        if (rect.top() > view.bottom()) break;
        rows.emplace_back(model_->row(row).key, rect.top());
    }
    return rows;
}

// Holds the reader's place by moving the scroll bar as far as the first surviving row has moved.
// If a row at 40 is pushed to 340 by older messages inserted above it, the bar goes up by 300 and
// the row is at 40 again.
void MessageTimeline::keepRowsInPlace(const std::vector<std::pair<QString, int>>& rows) {
    if (rows.empty()) return;
    list_->layoutNow();
    for (const auto& [key, top] : rows) {
        const int row = model_->rowOfId(key);
        // The message may have been deleted; the next row that was on screen then serves as the
        // anchor.
        if (row < 0) continue;
        const int shift = list_->visualRect(model_->index(row)).top() - top;
        QScrollBar* bar = list_->verticalScrollBar();
        if (shift != 0) bar->setValue(bar->value() + shift);
        return;
    }
}

QWidget* MessageTimeline::currentPage() const {
    QWidget* page = pages_->currentWidget();
    // Callers get the list itself rather than the page around it, which also holds the stretch
    // above the rows.
    return page == listPage_ ? static_cast<QWidget*>(list_) : page;
}

void MessageTimeline::refreshPage() {
    // Emptiness is checked before the workflow state, so a conversation without rows does not wait
    // on the blank page.
    if (display_.empty() && !thinkingShown_) {
        const bool chips = bool(inputs_.onPromptChip);
        // The empty page is built again only when the chips appear or go, or when it has no layout
        // yet; other refreshes just switch pages.
        if (chips != emptyHasChips_ || !empty_->layout()) {
            emptyHasChips_ = chips;
            // A widget can hold only one layout, so the old one goes before the new one is made.
            // Deleting a layout leaves its widgets alive, so they are deleted separately.
            delete empty_->layout();
            qDeleteAll(empty_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
            const AppTheme& theme = AppTheme::of(this);
            auto* layout = new QVBoxLayout(empty_);
            layout->setContentsMargins(kEmptySide, 0, kEmptySide, 0);
            layout->setSpacing(0);
            layout->addStretch(1);
            auto* icon = new QLabel(empty_);
            icon->setObjectName(QStringLiteral("timelineEmptyIcon"));
            icon->setAlignment(Qt::AlignCenter);
            // The colour is fixed in the pixmap, so the icon has to be drawn anew from the theme
            // passed to this callback.
            followTheme(icon, QByteArrayLiteral("emptyIcon"), [icon](const AppTheme& now) {
                QColor disabled = now.colors().onSurface;
                disabled.setAlphaF(0.38);
                icon->setPixmap(
                    AppIcon::pixmap(AppIcons::kMessagesSquare, kEmptyIconSize, disabled, icon->devicePixelRatioF()));
            });
            layout->addWidget(icon);
            layout->addSpacing(8);
            auto* text = new QLabel(
                chips ? QStringLiteral("可以直接问我公司公告、成员、部门、群、统计或总结消息，或点下面试试")
                      : QStringLiteral("暂无消息"),
                empty_);
            text->setObjectName(QStringLiteral("timelineEmptyText"));
            text->setAlignment(Qt::AlignCenter);
            text->setWordWrap(true);
            text->setFont(theme.font(AppTextRole::BodySmall));
            setThemedTextColor(text, &AppColors::outline);
            layout->addWidget(text);
            if (chips) {
                layout->addSpacing(16);
                auto* wrap = new ChipWrap(empty_);
                wrap->setObjectName(QStringLiteral("timelinePromptChips"));
                for (const BuiltInAiPromptChip& chip : builtInAiPromptChips()) {
                    auto* button = new QPushButton(chip.label, wrap);
                    button->setObjectName(QStringLiteral("promptChip-") + chip.key);
                    button->setCursor(Qt::PointingHandCursor);
                    setThemedStyleSheet(button, [](const AppTheme& now) {
                        const AppColors& c = now.colors();
                        return QStringLiteral("QPushButton { font-size: 12px; color: %1; background: %2; "
                                              "border: 1px solid %3; border-radius: 4px; padding: 5px 10px; }")
                            .arg(c.onSurface.name(), c.surface.name(), c.outlineVariant.name());
                    });
                    const QString prompt = chip.prompt;
                    connect(button, &QPushButton::clicked, this, [this, prompt] {
                        // Reads the callback at the time of the click, so a button built earlier
                        // uses the latest inputs and does nothing if the callback is gone.
                        if (inputs_.onPromptChip) inputs_.onPromptChip(prompt);
                    });
                }
                layout->addWidget(wrap);
            }
            layout->addStretch(1);
        }
        pages_->setCurrentWidget(empty_);
    } else if (!state_->workflowReady_) {
        // The list stays hidden until the workflow details have been fetched or the fetch has
        // failed.
        pages_->setCurrentWidget(blank_);
    } else {
        pages_->setCurrentWidget(listPage_);
    }
    bar_->setVisible(state_->selecting_);
}

void MessageTimeline::afterFrame(std::function<void()> step) {
    // A zero timer runs the step once control is back in the event loop. With the timeline as its
    // context object, the step is dropped if the timeline is destroyed first.
    QTimer::singleShot(0, this, std::move(step));
}

// ---- assistant thinking ----

void MessageTimeline::watchThinking() {
    thinkingKey_ = inputs_.conversation.localKey();
    // Cleared before subscribing, so a value from the previous conversation does not carry over.
    thinking_ = false;
    thinkingSubscription_ = container_.watch(assistantThinkingProvider(thinkingKey_), this,
                                             [this](bool value) { setThinking(value); });
}

void MessageTimeline::setThinking(bool thinking) {
    if (thinking == thinking_) return;
    thinking_ = thinking;
    rebuildDisplay(false);
    refreshPage();
    if (thinking && state_->stickToBottom_)
        afterFrame([this] {
            // Checked again because the user may have scrolled away, or another pin may have
            // begun, before the step ran.
            if (state_->stickToBottom_ && !state_->pinning_) pinToBottom();
        });
}

// ---- scrolling ----

int MessageTimeline::scrollOffset() const {
    const QScrollBar* bar = list_->verticalScrollBar();
    // The distance from the end: 0 at the newest message, growing as the view goes up. jumpTo
    // takes its offset in the same measure.
    return bar->maximum() - bar->value();
}

void MessageTimeline::jumpTo(int offset) {
    list_->layoutNow();
    QScrollBar* bar = list_->verticalScrollBar();
    bar->setValue(bar->maximum() - offset);
}

void MessageTimeline::animateTo(int value, int durationMs) {
    // A running animation would keep writing its own values, so it is stopped before the new one
    // starts from the current position.
    scrollAnimation_->stop();
    scrollAnimation_->setStartValue(list_->verticalScrollBar()->value());
    scrollAnimation_->setEndValue(value);
    scrollAnimation_->setDuration(durationMs);
    scrollAnimation_->start();
}

void MessageTimeline::handleUserScroll() {
    if (state_->pinning_ || !state_->stickToBottom_) return;
    // Only drops the flag, and only past the threshold, so small movements near the end keep the
    // view following. Scrolling back down does not set it again here.
    if (scrollOffset() > kStickThreshold) state_->stickToBottom_ = false;
}

void MessageTimeline::handleExtentChange() {
    if (!state_->stickToBottom_ || state_->pinning_) return;
    if (scrollOffset() < kPinSlack) return;
    // Put off because the signal may come from the middle of a layout, which pinToBottom would
    // force again.
    afterFrame([this] {
        if (state_->stickToBottom_ && !state_->pinning_) pinToBottom();
    });
}

void MessageTimeline::pinToBottom() {
    list_->layoutNow();
    if (scrollOffset() < 1) return;
    // Set before the jump, so the scroll signals it causes are taken neither for the user's
    // scrolling nor for a reason to pin again.
    state_->pinning_ = true;
    jumpTo(0);
    afterFrame([this] {
        // Settling the layout may have changed the range since the first jump, so the end is
        // checked once more before the guard is lifted.
        if (scrollOffset() >= 1) jumpTo(0);
        state_->pinning_ = false;
    });
}

// ---- workflow details ----

void MessageTimeline::prepareWorkflowDetails() {
    // Each preparation gets a new number, and later steps compare theirs with the current one. A
    // run overtaken by a newer one, for instance after switching conversations, then changes
    // nothing.
    const int generation = ++state_->prepareGeneration_;
    const QStringList ids = workflowInstanceIds(inputs_.messages);
    if (ids.isEmpty()) {
        state_->workflowReady_ = true;
        refreshPage();
        if (!inputs_.messages.empty())
            afterFrame([this, generation] {
                // Does not look at stickToBottom_: the calls in setInputs that can arrive here
                // without ids have just set it.
                if (generation == state_->prepareGeneration_) pinToBottom();
            });
        return;
    }
    state_->workflowReady_ = false;
    refreshPage();
    fireAndForget(runPreparation(ids, generation), QStringLiteral("timeline workflow details"));
}

QCoro::Task<void> MessageTimeline::runPreparation(QStringList ids, int generation) {
    // The coroutine may resume after the timeline is gone, so this guard is checked before a
    // member is used. The ids are taken by value because the caller's list does not outlive the
    // first suspension.
    QPointer<MessageTimeline> self(this);
    try {
        auto repository = container_.read(workflowRepositoryProvider);
        auto prefetch = repository->prefetchDetails(ids);
        co_await std::move(prefetch);
    } catch (...) {
        // The cards show what they have; a failed prefetch never hides the timeline.
    }
    // The existence check has to come first, as the generation is itself read through the
    // timeline. With a newer generation, that run sets the ready flag instead.
    if (!self || generation != state_->prepareGeneration_) co_return;
    state_->workflowReady_ = true;
    refreshPage();
    afterFrame([this, generation] {
        if (generation == state_->prepareGeneration_ && state_->stickToBottom_) pinToBottom();
    });
}

void MessageTimeline::prefetchQuietly(QStringList ids) {
    // Captures nothing on purpose: a coroutine lambda's captures die with the lambda, while its
    // parameters live in the coroutine frame. The container is passed by reference and must
    // outlive the fetch.
    auto run = [](ProviderContainer& container, QStringList ids) -> QCoro::Task<void> {
        try {
            auto repository = container.read(workflowRepositoryProvider);
            auto prefetch = repository->prefetchDetails(ids);
            co_await std::move(prefetch);
        } catch (...) {
        }
    };
    fireAndForget(run(container_, std::move(ids)), QStringLiteral("timeline workflow prefetch"));
}

// ---- locating ----

void MessageTimeline::ensureVisible(const QString& id) {
    // An empty id is refused because it would match the first message that has no server id yet.
    if (!isVisible() || inputs_.messages.empty() || id.isEmpty()) return;
    const auto& messages = inputs_.messages;
    const auto found = std::find_if(messages.begin(), messages.end(), [&](const ChatMessage& m) {
        return m.localId() == id || m.serverId().value_or(QString()) == id;
    });
    if (found == messages.end()) return;
    const int position = int(found - messages.begin());
    // A later request overwrites the target, and attempts still pending from an earlier one then
    // look for the new message.
    state_->locateTarget_ = id;
    state_->locateHandle_ = ++state_->handleCounter_;
    afterFrame([this, position] {
        list_->layoutNow();
        const int n = int(inputs_.messages.size());
        const int extent = list_->verticalScrollBar()->maximum();
        // Assumes rows of equal height. With 100 messages, a range of 6000 and position 24, a row
        // counts as 60 px, 75 rows lie below, and the goal is 4500 from the end, so the bar goes
        // to 1500.
        const double estimate = n >= 2 ? double(extent) / n : kSingleRowEstimate;
        // The position was taken a step earlier and the list may have shrunk since, so the result
        // is held within the scroll range.
        const int target = std::clamp(int((n - position - 1) * estimate), 0, extent);
        animateTo(extent - target, kLocateScrollMs);
        QTimer::singleShot(kLocateSettleMs, this, [this] { tryEnsureVisible(0); });
    });
}

void MessageTimeline::tryEnsureVisible(int attempts) {
    // Nothing is left to do when an earlier attempt has reached the target or given up.
    if (!state_->locateTarget_) return;
    list_->layoutNow();
    const int row = model_->rowOfId(*state_->locateTarget_);
    const QRect rect = row >= 0 ? list_->visualRect(model_->index(row)) : QRect();
    if (rect.isValid()) {
        QScrollBar* bar = list_->verticalScrollBar();
        const int viewport = list_->viewport()->height();
        // Leaves 30% of the spare height above the row. With the bar at 1000, a row top at 250, a
        // viewport of 600 and a row height of 100, the goal is 1100, which puts the row 150 below
        // the top edge.
        const int top = bar->value() + rect.top() - int(kRevealAlignment * (viewport - rect.height()));
        animateTo(std::clamp(top, 0, bar->maximum()), kRevealMs);
        clearLocate();
        return;
    }
    if (attempts < kLocateRetries)
        afterFrame([this, attempts] { tryEnsureVisible(attempts + 1); });
    else
        clearLocate();
}

void MessageTimeline::clearLocate() {
    state_->locateTarget_.reset();
    state_->locateHandle_ = 0;
}

void MessageTimeline::applyHighlight(const QString& id) {
    // setInputs passes the id each time, so an unchanged one must not start the fade again.
    if (id == shownHighlight_) return;
    shownHighlight_ = id;
    highlightAnimation_->stop();
    if (id.isEmpty()) {
        model_->setHighlight(QString(), 0);  // goes at once
        return;
    }
    model_->setHighlight(id, 0);
    highlightAnimation_->setStartValue(0.0);
    highlightAnimation_->setEndValue(1.0);
    highlightAnimation_->start();
}

// Gives a part of a row in viewport coordinates, or a null rectangle when the row is out of range
// or does not have that part.
QRect MessageTimeline::partRect(int row, TimelineHit part) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    list_->layoutNow();
    const QRect rect = list_->visualRect(model_->index(row));
    const TimelineRowGeometry g =
        MessageTimelineDelegate::geometry(*model_, row, rect.width(), AppTheme::of(list_));
    QRect part_;
    switch (part) {
        case TimelineHit::checkbox:
            part_ = g.checkbox;
            break;
        case TimelineHit::avatar:
        case TimelineHit::thinkingAvatar:
            part_ = g.avatar;
            break;
        case TimelineHit::stateMark:
            part_ = g.stateMark;
            break;
        case TimelineHit::reedit:
            part_ = g.reedit;
            break;
        case TimelineHit::announcement:
            part_ = g.systemBox;
            break;
        case TimelineHit::stopPill:
            part_ = g.stopPill;
            break;
        case TimelineHit::row:
            part_ = g.highlight;
            break;
        case TimelineHit::body:
            part_ = g.body;
            break;
        case TimelineHit::none:
            break;
    }
    // The geometry is relative to the row's corner. The null check comes before the shift so that
    // an absent part stays recognisable.
    return part_.isNull() ? QRect() : part_.translated(rect.topLeft());
}

// ---- clicks ----

void MessageTimeline::handleRowClick(int row, QPoint viewportPos) {
    // The row number comes from a signal, so it is checked against the model's current rows before
    // use.
    if (row < 0 || row >= model_->rowCount()) return;
    const TimelineRow& r = model_->row(row);
    const QRect rect = list_->visualRect(model_->index(row));
    const TimelineHit hit =
        MessageTimelineDelegate::hitAt(*model_, row, rect, viewportPos, AppTheme::of(list_));
    // Rows without a message, such as the thinking row, offer only the stop pill and the avatar.
    if (!r.message) {
        if (hit == TimelineHit::stopPill && inputs_.onStopAssistant) inputs_.onStopAssistant();
        if (hit == TimelineHit::thinkingAvatar)
            fireAndForget(showAvatarPreview(this, inputs_.conversation.avatarUrl()),
                          QStringLiteral("avatar preview"));
        return;
    }
    // Copied because the callbacks below may change the inputs and rebuild the rows, which would
    // leave the reference r dangling.
    const ChatMessage message = *r.message;
    // While selecting, a click on the row or its checkbox ticks the message, and all other actions
    // are switched off.
    if (state_->selecting_) {
        if (hit == TimelineHit::checkbox || hit == TimelineHit::row) toggle(message);
        return;
    }
    switch (hit) {
        case TimelineHit::avatar: {
            const QString sender = message.senderId().trimmed();
            if (sender.isEmpty()) return;
            // The group id is passed only for a group conversation; for the other types the dialog
            // is opened without one.
            const std::optional<QString> groupId = inputs_.conversation.type() == ConversationType::Group
                                                       ? std::optional(inputs_.conversation.targetId())
                                                       : std::nullopt;
            fireAndForget(showUserProfileDialog(this, container_, sender, groupId),
                          QStringLiteral("profile dialog"));
            return;
        }
        case TimelineHit::stateMark:
            if (message.syncState() == MessageSyncState::Failed && inputs_.onResend)
                inputs_.onResend(message);
            return;
        case TimelineHit::reedit:
            if (inputs_.onRecallReedit) inputs_.onRecallReedit(message);
            return;
        case TimelineHit::announcement:
            if (inputs_.onOpenAnnouncement) inputs_.onOpenAnnouncement();
            return;
        case TimelineHit::body:
            handleBodyClick(row, message, viewportPos);
            return;
        default:
            return;
    }
}

void MessageTimeline::handleContextMenu(int row, QPoint globalPos) {
    if (state_->selecting_ || row < 0 || row >= model_->rowCount() || !model_->row(row).message) return;
    const ChatMessage message = *model_->row(row).message;
    // The signal carries a global position for placing the menu, while the hit test needs viewport
    // coordinates.
    const QPoint pos = list_->viewport()->mapFromGlobal(globalPos);
    const QRect rect = list_->visualRect(model_->index(row));
    if (MessageTimelineDelegate::hitAt(*model_, row, rect, pos, AppTheme::of(list_)) != TimelineHit::body) return;
    showMessageMenu(message, globalPos);
}

// ---- selection ----

void MessageTimeline::applySelectionToModel() {
    // Passes the ticked ids to the model and their count to the bar. Each change of the selection
    // has to end here, or the checkboxes and the bar would show the old state.
    model_->setSelection(state_->selecting_,
                         QSet<QString>(state_->selectedIds_.begin(), state_->selectedIds_.end()));
    bar_->setCount(int(state_->selectedIds_.size()));
    bar_->setVisible(state_->selecting_);
}

void MessageTimeline::startSelecting(const ChatMessage& message) {
    setTextSelection(std::nullopt);
    state_->selecting_ = true;
    // A recalled message still opens the selection mode, but with nothing ticked. The second check
    // keeps an id from being listed twice.
    if (message.status() != 3 && !state_->selectedIds_.contains(message.localId()))
        state_->selectedIds_.append(message.localId());
    applySelectionToModel();
}

void MessageTimeline::toggle(const ChatMessage& message) {
    if (message.status() == 3) return;  // a recalled message cannot be ticked
    // removeOne returns false when the id was not ticked, and only then is it added.
    if (!state_->selectedIds_.removeOne(message.localId())) state_->selectedIds_.append(message.localId());
    applySelectionToModel();
}

void MessageTimeline::cancelSelection() {
    state_->selecting_ = false;
    state_->selectedIds_.clear();
    applySelectionToModel();
}

std::vector<ChatMessage> MessageTimeline::selectedMessages() const {
    std::vector<ChatMessage> selected;
    // Walks the messages rather than the ticked ids, so the result is in timeline order, not in
    // the order of ticking, and ids whose message has gone are left out.
    for (const ChatMessage& message : inputs_.messages) {
        if (state_->selectedIds_.contains(message.localId())) selected.push_back(message);
    }
    return selected;
}

QCoro::Task<void> MessageTimeline::deleteSelected() {
    return deleteSelectedTask();
}

QCoro::Task<void> MessageTimeline::forward(std::vector<ChatMessage> messages) {
    return forwardTask(std::move(messages));
}

QCoro::Task<void> MessageTimeline::deleteSelectedTask() {
    QPointer<MessageTimeline> self(this);
    QPointer<QDialog> dialog = new SelectionDeleteDialog(int(state_->selectedIds_.size()), this);
    dialog_ = dialog;
    const int answer = co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
    if (!self || answer != QDialog::Accepted) co_return;
    // Planned only after the answer, so messages that changed while the dialog was open are judged
    // by their present state.
    const SelectionDeletePlan plan = planSelectionDelete(selectedMessages());
    // Copies of the conversation and the actions let the remaining deletions finish even if the
    // timeline is destroyed during a wait.
    const Conversation conversation = inputs_.conversation;
    const std::shared_ptr<TimelineActions> actions = actions_;
    try {
        // The server batch goes first. If it fails, the local messages are not deleted either, and
        // the selection stays for another try.
        if (!plan.onServer.empty()) {
            auto batch = actions->deleteMessages(conversation, plan.onServer);
            co_await std::move(batch);
        }
        for (const ChatMessage& message : plan.localOnly) {
            auto single = actions->deleteMessage(conversation, message);
            co_await std::move(single);
        }
    } catch (...) {
        // Shown only if the timeline survived the wait, because the notice needs it as its widget.
        if (self) showTimelineNotice(self, actionErrorText(std::current_exception()), true);
        co_return;
    }
    if (!self) co_return;
    cancelSelection();
    // Messages the plan refuses to delete are reported by number after the others are gone.
    if (!plan.kept.empty()) showTimelineNotice(this, keptAfterDeleteNotice(int(plan.kept.size())));
}

QCoro::Task<void> MessageTimeline::forwardTask(std::vector<ChatMessage> messages) {
    QPointer<MessageTimeline> self(this);
    std::vector<Conversation> candidates;
    try {
        const auto list = container_.read(conversationsProvider);
        if (list.hasValue()) {
            const QString open = inputs_.conversation.localKey();
            for (const Conversation& conversation : list.value()) {
                // The open conversation is not offered as a target for its own messages.
                if (conversation.localKey() != open) candidates.push_back(conversation);
            }
        }
    } catch (...) {
        // No list yet: the dialog offers none.
    }
    QPointer<ForwardTargetDialog> dialog = new ForwardTargetDialog(std::move(candidates), this);
    dialog_ = dialog.data();
    const int answer = co_await awaitDialog(dialog);
    std::optional<Conversation> target;
    if (dialog) {
        // The choice is read before the dialog is scheduled for deletion; if the dialog is already
        // gone, there is no target and the task ends.
        if (answer == QDialog::Accepted) target = dialog->chosen();
        dialog->deleteLater();
    }
    if (!self || !target) co_return;
    const std::shared_ptr<TimelineActions> actions = actions_;
    try {
        auto sending = actions->forwardMessages(std::move(messages), *target);
        co_await std::move(sending);
    } catch (...) {
        // The selection is left as it was, so the user can forward the same messages again.
        if (self) showTimelineNotice(self, actionErrorText(std::current_exception()), true);
        co_return;
    }
    if (!self) co_return;
    cancelSelection();
    showTimelineNotice(this, QStringLiteral("已转发"));
}

}  // namespace orvane

#include "moc_message_timeline.cpp"
