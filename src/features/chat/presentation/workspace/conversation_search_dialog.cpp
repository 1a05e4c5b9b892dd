/*
 * Searches the history of one conversation in a modal dialog and hands back the chosen hit. Typing
 * reaches runQuery() after a delay, filter changes reach it directly, and each run takes a new
 * serial number so that a late answer to an older search is dropped. Results go into the model,
 * and setState() picks the page that shows them. Sender names are resolved separately and redrawn
 * whenever the profile, friend or member sources deliver. The entry points at the end await the
 * dialog and read the hit stored before it was accepted.
 */
#include "features/chat/presentation/workspace/conversation_search_dialog.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_search_field.h"
#include "features/chat/presentation/workspace/chat_workspace_services.h"
#include "features/chat/presentation/workspace/conversation_search_results.h"
#include "features/chat/presentation/workspace/search_member_picker_dialog.h"
#include "features/providers/state_providers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kChipHeight = 30;
constexpr int kChipPadding = 12;
constexpr int kChipIconSize = 14;
constexpr int kChipGap = 6;
// Half of kChipHeight, which makes the chip's ends semicircles; change the two together.
constexpr int kChipRadius = 15;
constexpr int kClearMarkSize = 14;
constexpr int kChipSpacing = 8;
constexpr int kMargin = 20;
constexpr int kEmptyIconSize = 40;
// The earliest day handed to the day-range picker; the latest is today.
const QDate kFirstPickableDay(2020, 1, 1);

// With no default branch, compilers that warn about unhandled enumerators will point here when a
// filter type is added. The none case leaves the switch and gets the search icon.
char32_t iconOf(MessageTypeFilter type) {
    switch (type) {
        case MessageTypeFilter::images:
            return AppIcons::kImage;
        case MessageTypeFilter::files:
            return AppIcons::kFile;
        case MessageTypeFilter::links:
            return AppIcons::kLink;
        case MessageTypeFilter::audio:
            return AppIcons::kMic;
        case MessageTypeFilter::none:
            break;
    }
    return AppIcons::kSearch;
}

// Lays its items out left to right and wraps to a new line where the width ends.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing) {
        // place() does not take margins into account, so they have to stay at zero for its
        // measurements to hold.
        setContentsMargins(0, 0, 0, 0);
    }
    // A layout owns its items but not the widgets in them; those belong to their parent widget.
    // takeAt(0) returns null once the list is empty, which ends the loop.
    ~FlowLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    // Qt walks a layout until itemAt() returns null; QList::value() gives that null for an index
    // out of range.
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    // Ownership of the item passes to the caller. QList::takeAt() requires a valid index, hence
    // the check first.
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same walk as setGeometry() without moving anything, so the height asked for matches
    // the lines later laid out.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    // The size of the largest single item, not of a whole row, so the layout can shrink until each
    // line holds one chip. The height really needed comes from heightForWidth().
    QSize minimumSize() const override {
        QSize size;
        for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
        return size;
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

private:
    // Walks the items once and returns the height used. With width 200, gap 8 and three items of
    // 80x30, the first two start at x 0 and 88; the third would reach 176 + 80 = 256, so it moves
    // to x 0, y 38, and the result is 38 + 30 = 68.
    int place(const QRect& rect, bool apply) const {
        int x = rect.x();
        int y = rect.y();
        int lineHeight = 0;
        for (QLayoutItem* item : items_) {
            // Items of hidden widgets count as empty and take neither space nor a gap.
            if (item->isEmpty()) continue;
            const QSize hint = item->sizeHint();
            // The first item of a line is placed even when it is wider than the line; wrapping it
            // would only leave an empty line above. QRect::right() is one less than x + width, so
            // the + 1 restores the true edge.
            if (x > rect.x() && x + hint.width() > rect.right() + 1) {
                x = rect.x();
                y += lineHeight + gap_;
                lineHeight = 0;
            }
            if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + gap_;
            lineHeight = qMax(lineHeight, hint.height());
        }
        // The last line adds no gap below it, and an empty layout yields 0.
        return y + lineHeight - rect.y();
    }

    QList<QLayoutItem*> items_;
    int gap_;
};

// An icon and, below it, an optional message.
QWidget* makeEmptyState(QWidget* parent, QLabel** message) {
    // Passing null for message gives the icon alone. Otherwise the new label is written through
    // the pointer for the caller to fill with text. The stretches above and below keep the content
    // vertically centred.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->addStretch();
    auto* icon = plainLabel({}, box);
    icon->setPixmap(AppIcon::pixmap(AppIcons::kMessagesSquare, kEmptyIconSize,
                                    AppTheme::of(parent).colors().outline, parent->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    if (message) {
        *message = plainLabel({}, box);
        (*message)->setAlignment(Qt::AlignCenter);
        (*message)->setStyleSheet(
            QStringLiteral("color: %1;").arg(AppTheme::of(parent).colors().onSurfaceVariant.name()));
        layout->addWidget(*message);
    }
    layout->addStretch();
    return box;
}

}  // namespace

// ---- chip ----

FilterChip::FilterChip(char32_t icon, QString label, QWidget* parent) : QAbstractButton(parent), icon_(icon) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // Clicking a chip leaves the focus in the search field, from which the arrow and Enter keys
    // reach the dialog.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kChipHeight);
}

void FilterChip::setLabel(const QString& label) {
    // refreshFilters() calls these setters on every chip after each filter change; returning early
    // spares unchanged chips a new layout and repaint.
    if (label == text()) return;
    setText(label);
    updateGeometry();
    update();
}

void FilterChip::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    // Selection changes the width too, because the label turns bold, so the surrounding layout has
    // to measure the chip again.
    updateGeometry();
    update();
}

void FilterChip::setClearable(bool clearable) {
    if (clearable_ == clearable) return;
    clearable_ = clearable;
    updateGeometry();
    update();
}

// Must add up the same parts paintEvent() draws, in the same font weight. A label 28 wide gives 12
// + 14 + 6 + 28 + 12 = 72; a clear mark adds 6 + 14, making 92.
QSize FilterChip::sizeHint() const {
    QFont font = this->font();
    font.setBold(selected_);
    int width =
        kChipPadding + kChipIconSize + kChipGap + QFontMetrics(font).horizontalAdvance(text()) + kChipPadding;
    if (clearable_) width += kChipGap + kClearMarkSize;
    return {width, kChipHeight};
}

// Shared by painting and hit testing, so the mark is clickable exactly where it is drawn. In a
// chip 92 wide it starts at 92 - 12 - 14 = 66. The empty rectangle of a chip that cannot be
// cleared contains no point.
QRect FilterChip::clearMarkRect() const {
    if (!clearable_) return {};
    return {width() - kChipPadding - kClearMarkSize, (height() - kClearMarkSize) / 2, kClearMarkSize,
            kClearMarkSize};
}

void FilterChip::paintEvent(QPaintEvent*) {
    const AppColors& c = AppTheme::of(this).colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = selected_ ? c.primaryContainer : c.surfaceContainerHighest;
    const QColor ink = selected_ ? c.onPrimaryContainer : c.onSurfaceVariant;
    painter.setPen(selected_ ? QPen(c.primary, 1) : QPen(c.outlineVariant, 1));
    painter.setBrush(fill);
    // A one-pixel pen is centred on its path; moving the path in by half a pixel keeps the whole
    // outline inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
    const QRectF icon(kChipPadding, (height() - kChipIconSize) / 2.0, kChipIconSize, kChipIconSize);
    AppIcon::paint(painter, icon, icon_, kChipIconSize, selected_ ? c.primary : ink);
    QFont font = this->font();
    font.setBold(selected_);
    painter.setFont(font);
    painter.setPen(ink);
    // QRectF::right() is the exact x + width, here 26, so the text starts at 32. In the 92-wide
    // clearable chip it ends at 66 - 6 = 60, leaving the 28 that sizeHint() measured.
    const int textLeft = int(icon.right()) + kChipGap;
    const int textRight = clearable_ ? clearMarkRect().left() - kChipGap : width() - kChipPadding;
    painter.drawText(QRect(textLeft, 0, textRight - textLeft, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    if (clearable_) AppIcon::paint(painter, clearMarkRect(), AppIcons::kX, kClearMarkSize, ink);
}

// A release on the clear mark must not also count as a click, which would open the picker, so the
// base handler is skipped. That handler would normally lift the button, so setDown(false) does it
// here. isDown() requires that the press began on this chip.
void FilterChip::mouseReleaseEvent(QMouseEvent* event) {
    if (clearable_ && event->button() == Qt::LeftButton && isDown() &&
        clearMarkRect().contains(event->position().toPoint())) {
        setDown(false);
        Q_EMIT clearRequested();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

// ---- dialog ----

ConversationSearchDialog::ConversationSearchDialog(ProviderContainer& container, Conversation conversation,
                                                   ConversationSearchPickers pickers, QWidget* parent)
    : QDialog(parent),
      container_(container),
      conversation_(std::move(conversation)),
      pickers_(std::move(pickers)) {
    clock_ = container_.read(workspaceClockProvider);
    // A caller may supply its own pickers; those left empty get the standard ones, as when
    // showConversationSearchDialog() passes an empty set.
    if (!pickers_.pickDayRange) pickers_.pickDayRange = pickDayRange;
    if (!pickers_.pickMember) {
        pickers_.pickMember = [this](QWidget* context, const Conversation& c,
                                     std::function<void(const QString&, const QString&)> onChosen) {
            // The picker opens without blocking, answers through onChosen and deletes itself on
            // closing, so no pointer to it is kept.
            auto* picker = new SearchMemberPickerDialog(container_, c, std::move(onChosen), context);
            picker->setAttribute(Qt::WA_DeleteOnClose);
            picker->open();
        };
    }
    setModal(true);
    setWindowTitle(QStringLiteral("聊天记录"));
    setFixedSize(kWidth, kHeight);
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& colors = theme.colors();

    header_ = new AppElidedLabel(conversation_.title() + QStringLiteral("的聊天记录"), this);
    header_->setFont(theme.font(AppTextRole::TitleLarge));
    header_->setMinimumWidth(0);
    // The title's own width is ignored: it takes what the close button leaves and is elided there.
    header_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    close_ = new QToolButton(this);
    close_->setIcon(AppIcon::icon(AppIcons::kX, 18, theme.iconColor()));
    close_->setToolTip(QStringLiteral("关闭"));
    close_->setAutoRaise(true);
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    auto* headerRow = new QHBoxLayout;
    headerRow->addWidget(header_, 1);
    headerRow->addWidget(close_);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("搜索"));
    search_->addAction(AppIcon::icon(AppIcons::kSearch, 16, theme.iconColor()), QLineEdit::LeadingPosition);
    search_->setFixedHeight(36);
    makeCompactField(search_);
    connect(search_, &QLineEdit::textChanged, this, &ConversationSearchDialog::setQueryText);

    auto* chips = new QWidget(this);
    auto* flow = new FlowLayout(chips, kChipSpacing);
    dateChip_ = new FilterChip(AppIcons::kCalendar, QStringLiteral("日期"), chips);
    // showDatePicker() is a coroutine and a slot cannot await it, so it is started detached.
    connect(dateChip_, &FilterChip::clicked, this, [this] {
        fireAndForget(showDatePicker(), QStringLiteral("ConversationSearchDialog.datePicker"));
    });
    connect(dateChip_, &FilterChip::clearRequested, this, &ConversationSearchDialog::clearDate);
    flow->addWidget(dateChip_);
    for (MessageTypeFilter type : messageTypeChips()) {
        auto* chip = new FilterChip(iconOf(type), messageTypeChipLabel(type), chips);
        // The type is captured by value because the loop variable is gone by the time the chip is
        // clicked.
        connect(chip, &FilterChip::clicked, this, [this, type] { toggleType(type); });
        typeChips_.insert(type, chip);
        flow->addWidget(chip);
    }
    // Only a group has senders to choose between. Elsewhere no sender chip is made, which is why
    // refreshFilters() tests the pointer.
    if (conversation_.type() == ConversationType::Group) {
        senderChip_ = new FilterChip(AppIcons::kUsers, QStringLiteral("群成员"), chips);
        connect(senderChip_, &FilterChip::clicked, this, &ConversationSearchDialog::showMemberPicker);
        connect(senderChip_, &FilterChip::clearRequested, this, &ConversationSearchDialog::clearSender);
        flow->addWidget(senderChip_);
    }

    summary_ = new QWidget(this);
    auto* summaryRow = new QHBoxLayout(summary_);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    auto* summaryIcon = plainLabel({}, summary_);
    summaryIcon->setPixmap(AppIcon::pixmap(AppIcons::kFilter, 14, colors.onSurfaceVariant, devicePixelRatioF()));
    summaryLabel_ = plainLabel({}, summary_);
    setThemedTextColor(summaryLabel_, &AppColors::onSurfaceVariant);
    clearFilters_ = new QPushButton(QStringLiteral("清除筛选"), summary_);
    clearFilters_->setFlat(true);
    clearFilters_->setCursor(Qt::PointingHandCursor);
    // Push buttons in a dialog are auto-default unless told otherwise and could then react to
    // Enter, which is reserved for locating the highlighted row.
    clearFilters_->setAutoDefault(false);
    clearFilters_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0 4px; }")
            .arg(colors.primary.name()));
    connect(clearFilters_, &QPushButton::clicked, this, &ConversationSearchDialog::clearAllFilters);
    summaryRow->addWidget(summaryIcon);
    summaryRow->addWidget(summaryLabel_, 1);
    summaryRow->addWidget(clearFilters_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    setThemedTextColor(divider, &AppColors::outlineVariant);

    // Holds one page per ResultsState; setState() chooses among them.
    area_ = new QStackedWidget(this);
    idle_ = makeEmptyState(area_, nullptr);
    loading_ = new QWidget(area_);
    (new QVBoxLayout(loading_))
        ->addWidget(new AppProgressSpinner(kSpinnerSide, 2, std::nullopt, loading_), 0, Qt::AlignCenter);
    failed_ = plainLabel({}, area_);
    failed_->setAlignment(Qt::AlignCenter);
    failed_->setWordWrap(true);
    setThemedTextColor(failed_, &AppColors::error);
    empty_ = makeEmptyState(area_, &emptyMessage_);
    emptyMessage_->setText(QStringLiteral("没有匹配的聊天记录"));
    model_ = new SearchResultsModel(this);
    results_ = new SearchResultsView(model_, area_);
    // The keys reach the dialog from the search field, which keeps the focus.
    results_->setFocusPolicy(Qt::NoFocus);
    connect(results_, &SearchResultsView::hitChosen, this, &ConversationSearchDialog::locate);
    // The cast gives the braced list a single element type, without which it could not be deduced.
    for (QWidget* page :
         {idle_, loading_, static_cast<QWidget*>(failed_), empty_, static_cast<QWidget*>(results_)})
        area_->addWidget(page);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin / 2);
    layout->setSpacing(12);
    layout->addLayout(headerRow);
    layout->addWidget(search_);
    layout->addWidget(chips);
    layout->addWidget(summary_);
    layout->addWidget(divider);
    layout->addWidget(area_, 1);

    // Must come after the model is created: a watched source may deliver at once, and its callback
    // runs refreshIdentities(), which reads model_.
    watchIdentitySources();
    // Brings the chips in line with the initial filters and hides the summary row while none is
    // active.
    refreshFilters();
    setState(ResultsState::idle);
    search_->setFocus();
}

// Drops the pending delay and the watches while the members their callbacks use still exist; the
// watch callbacks hold a plain this.
ConversationSearchDialog::~ConversationSearchDialog() {
    debounce_.reset();
    subscriptions_.clear();
}

void ConversationSearchDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Settles the geometry now instead of waiting for the next layout event, so the wrapped chip
    // rows have their places when the dialog appears.
    layout()->activate();
    search_->setFocus();
}

QString ConversationSearchDialog::headerText() const {
    return conversation_.title() + QStringLiteral("的聊天记录");
}

// ---- query ----

void ConversationSearchDialog::setQueryText(const QString& text) {
    // Each edit replaces the pending delay, so typing "a", "ab", "abc" in quick succession starts
    // one search, for "abc". Text of spaces alone trims to empty and counts as no query.
    debounce_.reset();
    query_ = text.trimmed();
    if (query_.isEmpty() && !filters_.isActive()) {
        ++serial_;  // whatever still runs is no longer the current search
        setState(ResultsState::idle);
        return;
    }
    QPointer<ConversationSearchDialog> self(this);
    debounce_ = clock_->schedule(kDebounceMs, [self] {
        // The dialog can be closed but not yet deleted when the delay ends; being hidden then also
        // stops the search.
        if (self && self->isVisible()) self->runQuery();
    });
}

void ConversationSearchDialog::runQuery() {
    // Filter changes arrive here directly, so a delay still pending from typing is dropped;
    // otherwise it would run the same search a second time.
    debounce_.reset();
    // Raised before the empty check, so that removing the last filter also retires a running
    // search. If search 4 is still waiting when 5 starts, 4 finds its serial outdated on return
    // and changes nothing.
    const quint64 serial = ++serial_;
    if (query_.isEmpty() && !filters_.isActive()) {
        setState(ResultsState::idle);
        return;
    }
    setState(ResultsState::loading);
    // Query and filters are passed by value: the search keeps the state it was started with even
    // if the user edits them while it waits.
    fireAndForget(search(serial, query_, filters_), QStringLiteral("ConversationSearchDialog.search"));
}

QCoro::Task<void> ConversationSearchDialog::search(quint64 serial, QString query, SearchFilters filters) {
    QPointer<ConversationSearchDialog> self(this);
    QList<ConversationSearchHit> hits;
    // The exception is held rather than handled in the catch block, so that success and failure
    // pass through the same staleness check below.
    std::exception_ptr failure;
    try {
        // Read inside the try, so a repository that cannot be provided shows up as a failed
        // search.
        const std::shared_ptr<SearchRepository> repository = container_.read(searchRepositoryProvider);
        // An empty sender id means no sender filter and is passed on as an absent value, not as an
        // empty string.
        const std::optional<QString> sender =
            filters.senderId.isEmpty() ? std::nullopt : std::optional<QString>(filters.senderId);
        const std::optional<qint64> start =
            filters.rangeStart ? std::optional<qint64>(localDayStartMs(*filters.rangeStart)) : std::nullopt;
        // The two ends are converted by different helpers, one for the start of a day and one for
        // its end, so choosing the same day twice still gives a span.
        const std::optional<qint64> end =
            filters.rangeEnd ? std::optional<qint64>(localDayEndMs(*filters.rangeEnd)) : std::nullopt;
        auto searching = repository->searchConversation(
            conversation_, query, messageTypeWireValue(filters.type), sender, start, end);
        hits = co_await std::move(searching);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the newest search is shown; the dialog may have gone meanwhile.
    if (!self || serial != self->serial_) co_return;
    if (failure) {
        // Has to be stored before setState(), which copies it into the label.
        self->failure_ = searchFailureText(failure);
        self->setState(ResultsState::failed);
        co_return;
    }
    // The rows go in without identities first, because refreshIdentities() works from the hits the
    // model already holds. The query given is the one searched for, not the field's current text.
    self->model_->setResults(std::move(hits), query, {});
    self->refreshIdentities();
    self->setState(self->model_->rowCount() == 0 ? ResultsState::empty : ResultsState::hits);
}

// Changes the state and the visible page together, so callers should not switch pages on their
// own. The model is left alone: rows of an earlier search remain in it behind the other pages.
void ConversationSearchDialog::setState(ResultsState state) {
    state_ = state;
    switch (state) {
        case ResultsState::idle:
            area_->setCurrentWidget(idle_);
            break;
        case ResultsState::loading:
            area_->setCurrentWidget(loading_);
            break;
        case ResultsState::failed:
            failed_->setText(failure_);
            area_->setCurrentWidget(failed_);
            break;
        case ResultsState::empty:
            area_->setCurrentWidget(empty_);
            break;
        case ResultsState::hits:
            area_->setCurrentWidget(results_);
            break;
    }
}

QString ConversationSearchDialog::failureText() const {
    // failure_ keeps its text after a later search succeeds, so the state decides whether it still
    // applies.
    return state_ == ResultsState::failed ? failure_ : QString();
}

QString ConversationSearchDialog::emptyText() const {
    return state_ == ResultsState::empty ? emptyMessage_->text() : QString();
}

// ---- filters ----

void ConversationSearchDialog::toggleType(MessageTypeFilter type) {
    // One type at most is active. Clicking images while images is set returns to none; clicking
    // files instead replaces it.
    filters_.type = filters_.type == type ? MessageTypeFilter::none : type;
    refreshFilters();
    runQuery();
}

QCoro::Task<void> ConversationSearchDialog::showDatePicker() {
    QPointer<ConversationSearchDialog> self(this);
    // Taken from the injected clock and turned into a local date, so the picker's last day follows
    // the user's calendar.
    const QDate today = QDateTime::fromMSecsSinceEpoch(clock_->nowMs()).date();
    std::optional<DayRange> current;
    // Dereferences both ends, so it relies on hasRange() being true only when both are set.
    if (filters_.hasRange()) current = DayRange{*filters_.rangeStart, *filters_.rangeEnd};
    auto picking = callHeld(pickers_.pickDayRange, this, kFirstPickableDay, today, current);
    const std::optional<DayRange> chosen = co_await std::move(picking);
    // A cancelled picker leaves the earlier range in force. The dialog is tested as well because
    // it may have been closed or destroyed during the wait.
    if (!chosen || !self || !self->isVisible()) co_return;
    self->filters_.rangeStart = chosen->first;
    self->filters_.rangeEnd = chosen->second;
    self->refreshFilters();
    self->runQuery();
}

void ConversationSearchDialog::clearDate() {
    // Both ends go together; a half-open range is not a state the chips represent.
    filters_.rangeStart.reset();
    filters_.rangeEnd.reset();
    refreshFilters();
    runQuery();
}

void ConversationSearchDialog::showMemberPicker() {
    if (conversation_.type() != ConversationType::Group) return;
    QPointer<ConversationSearchDialog> self(this);
    // The answer comes by callback, possibly after the dialog has been destroyed, hence the
    // guarded pointer. The id is what the search uses; the name serves the chip's label.
    pickers_.pickMember(this, conversation_, [self](const QString& userId, const QString& name) {
        if (!self) return;
        self->filters_.senderId = userId;
        self->filters_.senderName = name;
        self->refreshFilters();
        self->runQuery();
    });
}

void ConversationSearchDialog::clearSender() {
    filters_.senderId.clear();
    filters_.senderName.clear();
    refreshFilters();
    runQuery();
}

void ConversationSearchDialog::clearAllFilters() {
    // Resets type, range and sender but not the text, so runQuery() searches again when a query
    // remains and goes idle otherwise.
    filters_ = SearchFilters{};
    refreshFilters();
    runQuery();
}

// Derives every chip and the summary from filters_ alone. Code that changes a filter should update
// filters_ first, then call this, then runQuery().
void ConversationSearchDialog::refreshFilters() {
    dateChip_->setLabel(dateChipLabel(filters_));
    dateChip_->setSelected(filters_.hasRange());
    dateChip_->setClearable(filters_.hasRange());
    for (auto it = typeChips_.cbegin(); it != typeChips_.cend(); ++it)
        it.value()->setSelected(filters_.type == it.key());
    if (senderChip_) {
        const bool chosen = !filters_.senderId.isEmpty();
        senderChip_->setLabel(chosen ? filters_.senderName : QStringLiteral("群成员"));
        senderChip_->setSelected(chosen);
        senderChip_->setClearable(chosen);
    }
    summaryLabel_->setText(filterSummaryText(filters_));
    summary_->setVisible(filters_.isActive());
}

QString ConversationSearchDialog::summaryText() const {
    return filters_.isActive() ? summaryLabel_->text() + clearFilters_->text() : QString();
}

// isVisible() would be false whenever the dialog itself is not on screen; isHidden() reports the
// row's own flag.
bool ConversationSearchDialog::isSummaryShown() const {
    return !summary_->isHidden();
}

// ---- rows ----

void ConversationSearchDialog::moveHighlight(int step) {
    const int rows = model_->rowCount();
    // Rows of the previous search are still in the model while another page shows, so the state is
    // checked as well as the count. The count must be above zero for the bounds below to be valid.
    if (state_ != ResultsState::hits || rows == 0) return;
    const int now = model_->hoveredRow();
    // With five rows and none highlighted, Down picks row 0 and Up picks row 4. From row 4, Down
    // stays at 4: the highlight stops at the ends and does not wrap. It shares the model's hovered
    // row, so the keys continue from there.
    const int next = now < 0 ? (step > 0 ? 0 : rows - 1) : qBound(0, now + step, rows - 1);
    model_->setHoveredRow(next);
    results_->scrollTo(model_->index(next));
}

void ConversationSearchDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Down:
            moveHighlight(1);
            return;
        case Qt::Key_Up:
            moveHighlight(-1);
            return;
        // Enter is consumed even when there is nothing to locate, so it does not reach QDialog's
        // own handling. Without a highlighted row the index is negative and locate() ignores it.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Never a default button: Enter only locates.
            if (state_ == ResultsState::hits) locate(model_->hoveredRow());
            return;
        default:
            // Other keys keep their usual meaning, such as Escape, which rejects the dialog.
            QDialog::keyPressEvent(event);
    }
}

void ConversationSearchDialog::locate(int row) {
    if (row < 0 || row >= model_->hits().size()) return;
    // Stored before accept(), since accepting ends the wait in showConversationSearchDialog(),
    // which then reads the hit.
    chosen_ = model_->hits()[row];
    accept();
}

void ConversationSearchDialog::watchIdentitySources() {
    try {
        const AuthState auth = container_.read(authControllerProvider);
        sources_.signedInUserId = auth.session ? auth.session->userId() : QString();
    } catch (...) {
    }
    // A profile requested but not yet loaded and one never requested both come back as no value
    // here; refreshIdentities() tells them apart with contains().
    sources_.profileOf = [this](const QString& userId) -> std::optional<UserProfile> {
        return profiles_.value(userId);
    };
    // Each subscription gets its own try block, so one failing source does not keep the others
    // from being watched.
    auto guarded = [this](auto subscribe) {
        try {
            subscriptions_.push_back(subscribe());
        } catch (...) {
            // A source that cannot be read leaves its fallback names.
        }
    };
    guarded([this] {
        return container_.watch(currentUserProfileProvider, this,
                                [this](const AsyncValue<std::optional<UserProfile>>& v) {
                                    // Without a value the source counts as having none, and the
                                    // rows are resolved again; a later delivery then fills in the
                                    // name.
                                    sources_.currentProfile = v.valueOr(std::nullopt);
                                    refreshIdentities();
                                });
    });
    guarded([this] {
        return container_.watch(friendsProvider, this, [this](const AsyncValue<QList<FriendContact>>& v) {
            sources_.friends = v.valueOr({});
            refreshIdentities();
        });
    });
    // Member names exist only for groups, where the conversation's target id is the group's id.
    if (conversation_.type() == ConversationType::Group) {
        guarded([this] {
            return container_.watch(groupMembersProvider(conversation_.targetId()), this,
                                    [this](const AsyncValue<QList<GroupMemberContact>>& v) {
                                        sources_.members = v.valueOr({});
                                        refreshIdentities();
                                    });
        });
    }
}

// Returns one identity per hit in the same order, so positions match the model's rows. Sender ids
// that want a profile and have not been requested are added to missingProfiles once each, trimmed
// to match the keys of profiles_.
QList<SenderIdentity> ConversationSearchDialog::identitiesFor(const QList<ConversationSearchHit>& hits,
                                                              QStringList* missingProfiles) const {
    QList<SenderIdentity> out;
    out.reserve(hits.size());
    for (const ConversationSearchHit& hit : hits) {
        bool wantsProfile = false;
        out.append(resolveSenderIdentity(hit, conversation_, sources_, &wantsProfile));
        const QString senderId = hit.senderId.trimmed();
        if (wantsProfile && !profiles_.contains(senderId) && !missingProfiles->contains(senderId))
            missingProfiles->append(senderId);
    }
    return out;
}

void ConversationSearchDialog::refreshIdentities() {
    if (model_->hits().isEmpty()) return;
    QStringList missing;
    // For hits from u1, u2 and u1 with nothing known yet, missing ends up as u1, u2, and the rows
    // show their fallback identities until the profiles arrive.
    model_->setIdentities(identitiesFor(model_->hits(), &missing));
    // One profile load per distinct sender, kept by the profile provider. A profile already
    // cached arrives at once and redraws the rows again from inside this loop.
    for (const QString& senderId : missing) {
        // A nested call may already have requested this sender. If u1 arrives at once, the call
        // inside its callback requests u2, and the outer loop must then skip u2.
        if (profiles_.contains(senderId)) continue;
        // The empty entry marks the sender as requested and must precede watch(). Otherwise an
        // immediate delivery for another sender could request this one twice. The mark stays after
        // a failure, so later redraws do not ask again.
        profiles_.insert(senderId, std::nullopt);
        try {
            // The subscription is kept until the dialog is destroyed, so further searches reuse
            // the loaded profile and pick up its changes.
            subscriptions_.push_back(container_.watch(userProfileProvider(senderId), this,
                                                      [this, senderId](const AsyncValue<UserProfile>& v) {
                                                          // Null while there is no value to show; the sender
                                                          // then keeps the fallback identity.
                                                          if (const UserProfile* profile = v.valueOrNull()) {
                                                              profiles_.insert(senderId, *profile);
                                                              refreshIdentities();
                                                          }
                                                      }));
        } catch (...) {
        }
    }
}

// ---- entry points ----

QCoro::Task<std::optional<ConversationSearchHit>> showConversationSearchDialog(QWidget* context,
                                                                               ProviderContainer& container,
                                                                               Conversation conversation) {
    // The dialog is a child of context and is destroyed with it, possibly during the wait, so it
    // is held by a guarded pointer. The container is held by reference and must outlive the
    // dialog.
    QPointer<ConversationSearchDialog> dialog =
        new ConversationSearchDialog(container, std::move(conversation), {}, context);
    co_await awaitDialog(dialog);
    std::optional<ConversationSearchHit> chosen;
    if (dialog) {
        // Stays empty when the dialog was closed without locating a row, because only locate()
        // stores a hit.
        chosen = dialog->chosenHit();
        // Deletion is left to the event loop, since this coroutine may have been resumed from
        // within one of the dialog's own signals.
        dialog->deleteLater();
    }
    co_return chosen;
}

QCoro::Task<std::optional<QString>> historySearchMessageId(QWidget* context, ProviderContainer& container,
                                                           Conversation conversation) {
    auto showing = showConversationSearchDialog(context, container, std::move(conversation));
    const std::optional<ConversationSearchHit> hit = co_await std::move(showing);
    // A hit without a usable message id gives the same empty result as a cancelled search, so
    // callers have one case to handle.
    if (!hit || hit->effectiveMessageId().isEmpty()) co_return std::nullopt;
    co_return hit->effectiveMessageId();
}

}  // namespace orvane

#include "moc_conversation_search_dialog.cpp"
