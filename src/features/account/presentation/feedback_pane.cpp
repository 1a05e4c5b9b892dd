/*
 * Shows the user's feedback tickets beside the thread of one of them, and lets the user create,
 * answer and close tickets. showList() turns the list value into an empty state or a two-column
 * body; listBody() then watches the detail of the shown ticket, and showThread() swaps just the
 * thread area when that detail changes. The selection, the thread id and the unsent follow-up text
 * are kept in the pane, because the widgets are rebuilt around them. Actions await the repository
 * and then invalidate the providers, which brings the new state back through the watches.
 */
#include "features/account/presentation/feedback_pane.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/utils/local_time.h"
#include "core/widgets/app_form_submit.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_select.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/account/presentation/settings_kit.h"
#include "features/providers/state_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kSubmitDialogWidth = 420;
constexpr int kContentLines = 5;
// Bounds of the follow-up field's height, in text lines.
constexpr int kFollowUpMinLines = 2;
constexpr int kFollowUpMaxLines = 4;
// The type selected at first, and the one submit() falls back to when the select holds no valid
// value.
constexpr int kDefaultType = 2;
// Pixels added to the measured text: the bubble's sheet pads 12 on the left and 12 on the right,
// and 2 are spare.
constexpr int kBubblePadding = 26;
constexpr double kFallbackWidthFactor = 1.2;  // the bubble's inner padding on both sides and a pixel of slack
constexpr int kBubbleInset = 16;     // a bubble row's margin on either side
// Lower bound of the room assumed for a bubble in a very narrow view. It does not widen a short
// text: a natural width of 46 stays 46.
constexpr int kBubbleMinWidth = 80;
constexpr int kPreviewLines = 2;
// The dynamic property in which bubble() leaves a text's own width for BubbleWidths::apply().
const char* const kNaturalWidth = "naturalWidth";
const QString kTimeFormat = QStringLiteral("MM-dd HH:mm");

// An absent time gives an empty text, so callers can pass an optional straight on.
QString localTime(const std::optional<QDateTime>& time) {
    return time ? localTimeOf(*time).toString(kTimeFormat) : QString();
}

// Sheets follow the theme in force, so a switch while the pane is open recolours it.
QString textSheet(int pixelSize, bool bold) {
    return QStringLiteral("font-size: %1px; %2 background: transparent;")
        .arg(pixelSize)
        .arg(bold ? QStringLiteral("font-weight: 600;") : QString());
}

// The ink and the fill are pointers to members of AppColors and not colours, so the sheet can look
// up the same role again in another theme.
QLabel* tinted(const QString& text, QWidget* parent, QColor AppColors::*ink, int pixelSize = 13, bool bold = false,
               QColor AppColors::*fill = nullptr) {
    QLabel* label = plainLabel(text, parent);
    const QString sheet = textSheet(pixelSize, bold);
    setThemedStyleSheet(label, [ink, fill, sheet](const AppTheme& theme) {
        QString built = QStringLiteral("color: %1; ").arg((theme.colors().*ink).name()) + sheet;
        // Comes after the transparent background that textSheet() wrote; of two equal declarations
        // in a sheet the later one wins.
        if (fill) built += QStringLiteral(" background: %1;").arg((theme.colors().*fill).name());
        return built;
    });
    return label;
}

// Cut with an ellipsis to the width it gets, on `lines` lines at most: a long title never
// widens its column, and a long text never reaches the label whole.
QLabel* elided(const QString& text, QWidget* parent, QColor AppColors::*ink, int pixelSize, bool bold, int lines = 1) {
    // Created empty: the text goes in last, after the sheet has set the size and weight that
    // decide how much of it fits.
    auto* label = new AppElidedLabel({}, parent, lines);
    setThemedTextColor(label, ink, textSheet(pixelSize, bold));
    label->setFullText(text);
    return label;
}

// Keeps every bubble of a thread within the width its scroll area shows: at most the bubble
// limit and its text's own width, and never wider than the view (a narrow window would
// otherwise cut the bubbles at the right above a sideways scroll bar).
class BubbleWidths : public QObject {
public:
    // The scroll area is the parent, so the helper lives as long as the area and the caller need
    // not keep it. The filter sits on the viewport because its width is what the bubbles get; it
    // shrinks when a vertical scroll bar appears, even if the area itself keeps its size.
    explicit BubbleWidths(QScrollArea* scroll) : QObject(scroll), scroll_(scroll) {
        scroll->viewport()->installEventFilter(this);
    }
    // In a viewport of 400 the room is 400 - 2 * 16 = 368, so a text with a natural width of 500
    // gets at most 368, and one of 146 keeps 146 unless the bubble limit is lower. At 100 the room
    // would be 68 and is raised to 80.
    void apply() {
        if (!scroll_->widget()) return;
        const int room = std::max(kBubbleMinWidth, scroll_->viewport()->width() - 2 * kBubbleInset);
        // Finds the labels by the name bubble() gives them, which leaves sender names and times
        // alone. A label of this name without the width property would read as 0 and collapse.
        for (QLabel* text : scroll_->widget()->findChildren<QLabel*>(QStringLiteral("bubbleText"))) {
            const int natural = text->property(kNaturalWidth).toInt();
            text->setFixedWidth(std::min({FeedbackPane::kBubbleMaxWidth, natural, room}));
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == scroll_->viewport() && event->type() == QEvent::Resize) apply();
        // The event is observed and not consumed, so the viewport still handles its own resize.
        return false;
    }

private:
    QScrollArea* scroll_;
};

// Status 1 means replied and gets fixed colours that are the same in each theme; other statuses
// take a muted colour from the theme in force.
QLabel* statusChip(qint64 status, QWidget* parent) {
    const bool replied = status == 1;
    QLabel* chip = plainLabel(feedbackStatusLabel(status), parent);
    chip->setObjectName(QStringLiteral("statusChip"));
    setThemedStyleSheet(chip, [replied](const AppTheme& theme) {
        const AppColors& colors = theme.colors();
        return QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 1px 6px; font-size: 11px;")
            .arg(replied ? QStringLiteral("#16A34A") : colors.onSurfaceVariant.name(),
                 replied ? QStringLiteral("#E6F0FF") : withAlpha(colors.onSurfaceVariant, 0.12).name(QColor::HexArgb));
    });
    return chip;
}

// One ticket of the list; a click selects it.
class TicketTile : public QWidget {
public:
    // Whether the tile is highlighted is fixed at construction. A new selection changes it by
    // rebuilding the list, not by updating the tile.
    TicketTile(const UserFeedback& ticket, bool shown, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), onClick_(std::move(onClick)) {
        setObjectName(QStringLiteral("ticketTile"));
        setProperty("ticketId", ticket.id);
        setCursor(Qt::PointingHandCursor);
        // A plain QWidget subclass does not paint a style sheet's background without this
        // attribute, and the highlight would be missing.
        setAttribute(Qt::WA_StyledBackground);
        if (shown)
            setThemedStyleSheet(this, [](const AppTheme& theme) {
                // The id selector keeps the tint on the tile itself; a bare declaration would also
                // reach the labels inside it.
                return QStringLiteral("#ticketTile { background: %1; }")
                    .arg(withAlpha(theme.colors().primary, 0.10).name(QColor::HexArgb));
            });
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(4);
        auto* top = new QHBoxLayout();
        // A ticket without a title goes by the label of its type.
        const QString title = ticket.title.isEmpty() ? feedbackTypeLabel(ticket.feedbackType) : ticket.title;
        QLabel* name = elided(title, this, &AppColors::onSurface, 14, true);
        name->setObjectName(QStringLiteral("ticketTitle"));
        // The stretch gives the title all spare width, so the dot stays at the right edge and the
        // title is cut before it.
        top->addWidget(name, 1);
        if (ticket.hasUnseenReply()) {
            auto* dot = new QLabel(this);
            dot->setObjectName(QStringLiteral("unseenDot"));
            // An 8 by 8 square with a corner radius of 4 comes out as a circle.
            dot->setFixedSize(8, 8);
            setThemedStyleSheet(dot, [](const AppTheme& theme) {
                return QStringLiteral("background: %1; border-radius: 4px;").arg(theme.colors().error.name());
            });
            top->addWidget(dot);
        }
        column->addLayout(top);
        QLabel* preview = elided(ticket.previewText(), this, &AppColors::onSurfaceVariant, 12, false, kPreviewLines);
        preview->setObjectName(QStringLiteral("ticketPreview"));
        column->addWidget(preview);
        auto* bottom = new QHBoxLayout();
        bottom->addWidget(statusChip(ticket.status, this));
        bottom->addStretch(1);
        // Shows the time of the reply when there is one and else that of creation; with neither
        // the label stays empty.
        QLabel* time = tinted(localTime(ticket.replyTime ? ticket.replyTime : ticket.createTime), this,
                              &AppColors::onSurfaceVariant, 11);
        time->setObjectName(QStringLiteral("ticketTime"));
        bottom->addWidget(time);
        column->addLayout(bottom);
    }

protected:
    // The click leads to select(), which rebuilds the list this tile sits in. The call is
    // therefore the last thing done here, and nothing of the tile should be used after it.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

// Builds one message row: sender, text and, when known, the time. Role 1 is the user, on the
// right; any other role is shown as staff, on the left. The width depends on the order of steps
// below: the sheet is set, the label is polished, and then its font is measured.
QWidget* bubble(const UserFeedbackMessage& message, QWidget* parent) {
    const bool mine = message.senderRole == 1;
    auto* row = new QWidget(parent);
    row->setObjectName(mine ? QStringLiteral("myBubble") : QStringLiteral("staffBubble"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(kBubbleInset, 6, kBubbleInset, 6);
    column->setSpacing(2);
    const Qt::Alignment side = mine ? Qt::AlignRight : Qt::AlignLeft;
    column->addWidget(tinted(mine ? QStringLiteral("我") : QStringLiteral("客服"), row, &AppColors::onSurfaceVariant, 11), 0,
                      side);
    // A bubble wraps all it holds: the server's text is cut to a block first.
    const QString content = shownBlock(message.content);
    QLabel* text = plainLabel(content, row);
    text->setObjectName(QStringLiteral("bubbleText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Rounded except the lower corner on the sender's side.
    setThemedStyleSheet(text, [mine](const AppTheme& theme) {
        const AppColors& colors = theme.colors();
        return QStringLiteral("background: %1; color: %2; padding: 8px 12px; border-radius: 12px; %3")
            .arg(mine ? colors.primary.name() : colors.surfaceContainerHighest.name(),
                 mine ? colors.onPrimary.name() : colors.onSurface.name(),
                 mine ? QStringLiteral("border-bottom-right-radius: 3px;") : QStringLiteral("border-bottom-left-radius: 3px;"));
    });
    // Its natural width up to the limit: an aligned label in a layout would keep its
    // unwrapped hint and be cut.
    text->ensurePolished();  // the style sheet's font decides the width
    // CJK glyphs come from fallback fonts wider than the metrics of the label's own font.
    const int natural = int(text->fontMetrics().horizontalAdvance(content) * kFallbackWidthFactor) + kBubblePadding;
    // A measured advance of 100 pixels gives 100 * 1.2 + 26 = 146. The value is stored because
    // BubbleWidths needs the uncapped width again whenever the view is resized.
    text->setProperty(kNaturalWidth, natural);
    // A first width without regard to the view, which is not known here; BubbleWidths::apply()
    // narrows it once the row is in its scroll area.
    text->setFixedWidth(std::min(FeedbackPane::kBubbleMaxWidth, natural));
    column->addWidget(text, 0, side);
    if (message.createTime)
        column->addWidget(tinted(localTime(message.createTime), row, &AppColors::onSurfaceVariant, 11), 0, side);
    return row;
}

}  // namespace

// ---- submit dialog ----

FeedbackSubmitDialog::FeedbackSubmitDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), container_(container) {
    setObjectName(QStringLiteral("feedbackSubmitDialog"));
    setWindowTitle(QStringLiteral("提交反馈"));
    setMinimumWidth(kSubmitDialogWidth);
    auto* column = new QVBoxLayout(this);
    column->addWidget(plainLabel(QStringLiteral("反馈类型"), this));
    QList<AppSelectOption> options;
    // The types are numbered 1 to 4, and the number is the option's value, so submit() can send it
    // unchanged.
    for (int type = 1; type <= 4; ++type) options.append({type, feedbackTypeLabel(type)});
    type_ = new AppSelect(kDefaultType, options, {}, QStringLiteral("请选择"), true, 36, std::nullopt, std::nullopt, this);
    // Hands the pick back to the select, whose value() submit() reads later.
    type_->setOnChanged([this](const QVariant& value) { type_->setValue(value); });
    column->addWidget(type_);
    column->addWidget(plainLabel(QStringLiteral("标题（选填）"), this));
    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("feedbackTitle"));
    title_->setPlaceholderText(QStringLiteral("一句话概括问题"));
    column->addWidget(title_);
    column->addWidget(plainLabel(QStringLiteral("反馈内容"), this));
    content_ = new QPlainTextEdit(this);
    content_->setObjectName(QStringLiteral("feedbackContent"));
    content_->setPlaceholderText(QStringLiteral("请描述现象、复现步骤或期望效果"));
    // Five lines and 16 pixels for the frame and margins: a line spacing of 18 gives 106.
    content_->setFixedHeight(content_->fontMetrics().lineSpacing() * kContentLines + 16);
    column->addWidget(content_);
    column->addWidget(plainLabel(QStringLiteral("联系方式（选填）"), this));
    contact_ = new QLineEdit(this);
    contact_->setObjectName(QStringLiteral("feedbackContact"));
    contact_->setPlaceholderText(QStringLiteral("手机或邮箱，便于客服联系你"));
    column->addWidget(contact_);
    error_ = plainLabel({}, this);
    error_->setObjectName(QStringLiteral("dialogError"));
    error_->setWordWrap(true);
    setThemedTextColor(error_, &AppColors::error);
    error_->hide();
    column->addWidget(error_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    submit_ = new QPushButton(QStringLiteral("提交"), this);
    submit_->setObjectName(QStringLiteral("submitButton"));
    submit_->setDefault(true);
    styleDialogButtons(cancel, submit_);
    buttons->addWidget(cancel);
    buttons->addWidget(submit_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(submit_, &QPushButton::clicked, this, [this] { fireAndForget(submit(), QStringLiteral("feedback submit")); });
    // Nothing of the form can be changed or left while it is sent: a cancelled dialog would
    // lose the new ticket and invite a second one.
    form_ = new AppFormSubmit(this, error_, {submit_, cancel, type_, title_, content_, contact_},
                              QStringLiteral("提交失败"));
    form_->setDescribe([](std::exception_ptr failure) { return paneActionError(failure, QStringLiteral("提交失败")); });
}

// Sends the ticket from copies of the fields taken at the start. The content is the one required
// field: if it is blank the dialog closes like a cancel and nothing is sent, while title and
// contact may be empty.
QCoro::Task<void> FeedbackSubmitDialog::submit() {
    if (form_->isBusy()) co_return;
    const QString content = content_->toPlainText().trimmed();
    if (content.isEmpty()) {
        reject();
        co_return;
    }
    QPointer<FeedbackSubmitDialog> self(this);
    auto repository = container_.read(accountRepositoryProvider);
    // An invalid QVariant would convert to 0, which lies outside the types 1 to 4, so the default
    // type is used for it.
    const int type = type_->value().isValid() ? type_->value().toInt() : kDefaultType;
    auto submitting = form_->submit([self, repository, content, type, contact = contact_->text().trimmed(),
                                     title = title_->text().trimmed()]() -> QCoro::Task<void> {
        auto sending = repository->submitFeedback(contact, content, title, type);
        const QString id = co_await std::move(sending);
        // Kept for the accepted handler in openSubmitDialog(), which selects the new ticket by
        // this id. The dialog may be gone when the answer comes, hence the test.
        if (self) self->createdId_ = id;
    });
    co_await std::move(submitting);
}

// ---- pane ----

FeedbackPane::FeedbackPane(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    frame_ = installPaneFrame(this, QStringLiteral("帮助与反馈"), QStringLiteral("feedbackPane"));
    // This button belongs to the header and stays while the body changes; the empty state adds a
    // second one that opens the same dialog.
    auto* submit = new AppPrimaryButton(QStringLiteral("提交反馈"), [this] { openSubmitDialog(); }, AppIcons::kPlus, 120,
                                        frame_->header());
    submit->setObjectName(QStringLiteral("headerSubmit"));
    frame_->header()->setTrailing(submit);
    // Comes last because showList() draws into the frame set up above.
    listSubscription_ = container_.watch(myFeedbackProvider, this, [this](const auto& value) { showList(value); });
}

// Resolves the selection against the current list. With tickets A and B, a selection of B gives B,
// while a selection of C or none gives A; an empty list gives an empty id. selected_ itself is
// left as it is, so a ticket that is not in the list yet is shown as soon as a list containing it
// arrives.
QString FeedbackPane::shownId() const {
    if (selected_) {
        for (const UserFeedback& t : tickets_)
            if (t.id == *selected_) return t.id;
    }
    return tickets_.isEmpty() ? QString() : tickets_.first().id;
}

// Rebuilds the page from the value the provider holds now, without invalidating it, so a click on
// a ticket does not reload the list.
void FeedbackPane::select(const QString& id) {
    selected_ = id;
    showList(container_.read(myFeedbackProvider));
}

// Looked up by name because the button is rebuilt with the thread. Null when no composer exists,
// as for a closed ticket.
QAbstractButton* FeedbackPane::sendButton() const { return findChild<QAbstractButton*>(QStringLiteral("sendFollowUp")); }

void FeedbackPane::showList(const AsyncValue<QList<UserFeedback>>& value) {
    frame_->showAsync<QList<UserFeedback>>(
        value,
        [this](const QList<UserFeedback>& tickets) -> QWidget* {
            // Has to be stored before listBody() runs, since shownId() searches this member.
            tickets_ = tickets;
            return tickets.isEmpty() ? emptyState() : listBody(tickets);
        },
        [this] { container_.invalidate(myFeedbackProvider); });
}

QWidget* FeedbackPane::emptyState() {
    // No ticket is left to show, so the watch on the last thread's detail is dropped, and clearing
    // the id makes listBody() treat the next ticket as a new thread.
    threadSubscription_ = Subscription();
    threadId_.clear();
    auto* body = new QWidget(frame_);
    body->setObjectName(QStringLiteral("feedbackEmpty"));
    auto* column = new QVBoxLayout(body);
    column->addStretch(1);
    QLabel* title = tinted(QStringLiteral("暂无反馈"), body, &AppColors::onSurface, 16, true);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(tinted(QStringLiteral("遇到问题或有改进建议，欢迎告诉我们"), body, &AppColors::onSurfaceVariant), 0,
                      Qt::AlignHCenter);
    auto* submit = new AppPrimaryButton(QStringLiteral("提交反馈"), [this] { openSubmitDialog(); }, AppIcons::kPlus, 140,
                                        body);
    submit->setObjectName(QStringLiteral("emptySubmit"));
    column->addWidget(submit, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return body;
}

// Builds both columns anew for each list value. The thread column starts empty: it is stored in
// threadArea_, and the watch at the end leads to showThread(), which fills it.
QWidget* FeedbackPane::listBody(const QList<UserFeedback>& tickets) {
    followUp_ = nullptr;  // the shown thread's field goes with the old body
    auto* body = new QWidget(frame_);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("ticketList"));
    scroll->setFixedWidth(kTicketColumnWidth);
    makeTransparentScroll(scroll);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString shown = shownId();
    for (const UserFeedback& ticket : tickets) {
        // Copied for the click handler, because the handler outlives the loop and the list it
        // walks.
        const QString id = ticket.id;
        column->addWidget(new TicketTile(ticket, id == shown, [this, id] { select(id); }, list));
        column->addWidget(paneDivider(list));
    }
    // Takes the spare height, so that a few tickets stay at the top and are not spread over the
    // column.
    column->addStretch(1);
    scroll->setWidget(list);
    row->addWidget(scroll);
    auto* border = paneDivider(body);
    // Turns the divider into a vertical line: one pixel wide, with its height limits lifted so
    // that the row can stretch it.
    border->setFixedWidth(1);
    border->setMinimumHeight(0);
    border->setMaximumHeight(QWIDGETSIZE_MAX);
    row->addWidget(border);
    auto* thread = new QWidget(body);
    thread->setObjectName(QStringLiteral("threadArea"));
    // showThread() takes the old content out of this layout and puts the new content in, so the
    // layout has to exist before the watch below.
    new QVBoxLayout(thread);
    thread->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(thread, 1);
    threadArea_ = thread;
    // When another ticket is shown, the old watch ends before the new one starts. For the same
    // ticket this is skipped, and the assignment below releases the old subscription after the new
    // watch exists, so the detail stays watched without a gap.
    if (shown != threadId_) {
        threadId_ = shown;
        threadSubscription_ = Subscription();
    }
    // The callback ignores the value it is given; showThread() reads the provider itself under
    // threadId_, which is why the id is set first.
    threadSubscription_ = container_.watch(feedbackDetailProvider(shown), thread, [this](const auto&) { showThread(); });
    return body;
}

// Chooses between an error with a retry button, the thread and a spinner, then swaps the result
// into the thread area. A thread already on screen stays there during a reload, and with it the
// focus and cursor of the follow-up field.
void FeedbackPane::showThread() {
    if (!threadArea_) return;
    const QString id = threadId_;
    const AsyncValue<UserFeedbackDetail> value = container_.read(feedbackDetailProvider(id));
    QWidget* content = nullptr;
    // An error that is being retried does not count: after a press on retry with no earlier
    // detail, the code falls through to the spinner.
    if (value.hasError() && !value.isLoading()) {
        auto* holder = new QWidget(threadArea_);
        auto* column = new QVBoxLayout(holder);
        column->addStretch();
        QLabel* error = plainLabel(appFormErrorText(value.error(), QStringLiteral("反馈详情加载失败")), holder);
        error->setObjectName(QStringLiteral("threadError"));
        error->setAlignment(Qt::AlignCenter);
        error->setWordWrap(true);
        column->addWidget(error);
        auto* retry = new QPushButton(QStringLiteral("重试"), holder);
        retry->setObjectName(QStringLiteral("threadRetry"));
        retry->setAutoDefault(false);
        // Captures the id the error belongs to, so a retry reloads that ticket whatever is
        // selected by then.
        connect(retry, &QPushButton::clicked, this, [this, id] { container_.invalidate(feedbackDetailProvider(id)); });
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch();
        content = holder;
    } else if (const UserFeedbackDetail* detail = value.valueOrNull()) {
        // The value here is the old one and its thread is already shown, so rebuilding would gain
        // nothing. In a fresh thread area there is no body yet, and the old detail fills it until
        // the new one arrives.
        if (value.isReloading() && threadArea_->findChild<QWidget*>(QStringLiteral("threadBody"))) return;
        content = threadBody(id, *detail);
    } else {
        if (threadArea_->findChild<QWidget*>(QStringLiteral("threadBody"))) return;
        auto* holder = new QWidget(threadArea_);
        auto* l = new QVBoxLayout(holder);
        l->addWidget(new AppProgressSpinner(28, 2, std::nullopt, holder), 0, Qt::AlignCenter);
        content = holder;
    }
    // The new content is a child of the thread area but not in the layout yet, so the loop removes
    // the old content alone.
    QLayout* layout = threadArea_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Without a parent the old content no longer turns up in the lookups by name for the
            // thread body and the send button. Its deletion is deferred because one of its own
            // buttons may be the one whose signal led here.
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() passes the ownership of the layout item to the caller, and deleting the item
        // does not delete its widget.
        delete item;
    }
    layout->addWidget(content);
}

// Builds the header, the messages and the lower part, which depends on the status: a closed
// ticket, status 2, gets a note, and any other gets the composer. followUp_ is set on both paths,
// so it does not point at the field of a previous thread.
QWidget* FeedbackPane::threadBody(const QString& id, const UserFeedbackDetail& detail) {
    auto* body = new QWidget(threadArea_);
    body->setObjectName(QStringLiteral("threadBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(body);
    header->setFixedHeight(52);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 4, 16, 4);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    const QString title = detail.title.isEmpty() ? feedbackTypeLabel(detail.feedbackType) : detail.title;
    QLabel* titleLabel = elided(title, header, &AppColors::onSurface, 15, true);
    titleLabel->setObjectName(QStringLiteral("threadTitle"));
    texts->addWidget(titleLabel);
    QLabel* sub = elided(feedbackTypeLabel(detail.feedbackType) + QStringLiteral(" · ") + feedbackStatusLabel(detail.status),
                         header, &AppColors::onSurfaceVariant, 11, false);
    sub->setObjectName(QStringLiteral("threadSubtitle"));
    texts->addWidget(sub);
    headerRow->addLayout(texts, 1);
    // A closed ticket offers no button to close it again.
    if (detail.status != 2) {
        auto* close = new QPushButton(QStringLiteral("关闭反馈"), header);
        close->setObjectName(QStringLiteral("closeTicket"));
        close->setFlat(true);
        connect(close, &QPushButton::clicked, this, [this, id] { fireAndForget(closeTicket(id), QStringLiteral("close ticket")); });
        headerRow->addWidget(close);
    }
    column->addWidget(header);
    column->addWidget(paneDivider(body));
    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("threadMessages"));
    makeTransparentScroll(scroll);
    // Without a sideways bar a bubble wider than the view could not be reached, so the widths have
    // to be kept within it by BubbleWidths.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* messages = new QWidget(scroll);
    auto* list = new QVBoxLayout(messages);
    list->setContentsMargins(0, 8, 0, 8);
    for (const UserFeedbackMessage& message : detail.messages) list->addWidget(bubble(message, messages));
    list->addStretch(1);
    scroll->setWidget(messages);
    (new BubbleWidths(scroll))->apply();
    column->addWidget(scroll, 1);
    if (detail.status == 2) {
        followUp_ = nullptr;
        QLabel* note = tinted(QStringLiteral("此反馈已关闭，如需继续沟通请提交新反馈"), body, &AppColors::onSurfaceVariant,
                              13, false, &AppColors::surfaceContainerHighest);
        note->setObjectName(QStringLiteral("closedNote"));
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        note->setMinimumHeight(44);
        column->addWidget(note);
        return body;
    }
    auto* composer = new QWidget(body);
    auto* composerColumn = new QVBoxLayout(composer);
    composerColumn->setContentsMargins(16, 8, 16, 12);
    // One text for every ticket: each thread's field starts from it and writes it back.
    followUp_ = new QPlainTextEdit(followUpText_, composer);
    followUp_->setObjectName(QStringLiteral("followUpField"));
    // A replaced field lives on until its deferred deletion. The comparison lets just the current
    // field write, so an old one cannot overwrite the shared text.
    connect(followUp_, &QPlainTextEdit::textChanged, this, [this, field = followUp_.data()] {
        if (field == followUp_) followUpText_ = field->toPlainText();
    });
    followUp_->setPlaceholderText(detail.status == 1 ? QStringLiteral("客服已回复，可继续提问…") : QStringLiteral("补充说明或追问…"));
    const int line = followUp_->fontMetrics().lineSpacing();
    // With a line spacing of 18 the field may be between 18 * 2 + 16 = 52 and 18 * 4 + 16 = 88
    // pixels high.
    followUp_->setMinimumHeight(line * kFollowUpMinLines + 16);
    followUp_->setMaximumHeight(line * kFollowUpMaxLines + 16);
    composerColumn->addWidget(followUp_);
    // The thread can be rebuilt while a message is under way, so the new button takes its label
    // and enabled state from sending_.
    auto* send = new AppPrimaryButton(sending_ ? QStringLiteral("发送中…") : QStringLiteral("发送"), {}, AppIcons::kSend,
                                      110, composer);
    send->setObjectName(QStringLiteral("sendFollowUp"));
    // The ticket is determined at the moment of the press, not when the button is built.
    send->setOnPressed([this] { fireAndForget(sendFollowUp(shownId()), QStringLiteral("feedback follow-up")); });
    send->setEnabled(!sending_);
    composerColumn->addWidget(send, 0, Qt::AlignRight);
    column->addWidget(composer);
    return body;
}

// Sends the shared text to one ticket and clears it after success; until then it stays in
// followUpText_, so a failure loses nothing that was typed. The id is taken by value because the
// coroutine needs it after the wait.
QCoro::Task<void> FeedbackPane::sendFollowUp(QString id) {
    const QString text = followUpText_.trimmed();
    // sending_ applies to the whole pane and not to one ticket, as all threads share the same
    // text.
    if (text.isEmpty() || sending_ || id.isEmpty()) co_return;
    sending_ = true;
    // Looks the button up on each call, because the one that was pressed may have been replaced
    // during the wait. The lambda uses this, so after the co_await it may run only once self has
    // been tested.
    auto setSending = [this](bool on) {
        sending_ = on;
        if (QAbstractButton* button = sendButton()) {
            button->setEnabled(!on);
            if (auto* primary = qobject_cast<AppPrimaryButton*>(button))
                primary->setLabel(on ? QStringLiteral("发送中…") : QStringLiteral("发送"));
        }
    };
    setSending(true);
    QPointer<FeedbackPane> self(this);
    auto repository = container_.read(accountRepositoryProvider);
    std::optional<QString> failure;
    try {
        auto sending = repository->appendFeedbackMessage(id, text);
        co_await std::move(sending);
    } catch (const std::exception& error) {
        // Always with a reason: a transport failure has no server message.
        failure = formatDesktopApiError(error, QStringLiteral("请稍后重试"));
    } catch (...) {
        // Catches what is not a std::exception as well; if it escaped, sending_ would stay true
        // and block further messages.
        failure = QStringLiteral("请稍后重试");
    }
    if (!self) co_return;
    setSending(false);
    if (failure) {
        showPaneFailure(this, QStringLiteral("发送失败：") + *failure);
        co_return;
    }
    // Cleared directly and not just through the field, since followUp_ is null while no composer
    // is on screen.
    followUpText_.clear();
    if (followUp_) followUp_->clear();
    // The thread gets the new message from the detail, and the ticket's tile gets its data from
    // the list, so both are reloaded.
    container_.invalidate(feedbackDetailProvider(id));
    container_.invalidate(myFeedbackProvider);
}

// Asks first, then closes the ticket and reloads its detail and the list. There are two waits, and
// the pane can go during either, so self is tested after the question and again after the request.
QCoro::Task<void> FeedbackPane::closeTicket(QString id) {
    QPointer<FeedbackPane> self(this);
    const bool yes = co_await confirmPaneAction(this, QStringLiteral("关闭反馈"),
                                                QStringLiteral("关闭后将无法继续提问，确定关闭吗？"),
                                                QStringLiteral("关闭"), true);
    if (!yes || !self) co_return;
    auto repository = container_.read(accountRepositoryProvider);
    std::optional<QString> failure;
    try {
        auto closing = repository->closeFeedback(id);
        co_await std::move(closing);
    } catch (const std::exception& error) {
        failure = paneActionError(error, QStringLiteral("关闭反馈失败"));
    }
    if (!self) co_return;
    // Covers both outcomes in one call: the failure text, or an empty text after a success.
    frame_->showError(failure.value_or(QString()));
    if (failure) co_return;
    container_.invalidate(feedbackDetailProvider(id));
    container_.invalidate(myFeedbackProvider);
}

void FeedbackPane::openSubmitDialog() {
    // A closed dialog remains a child until it is deleted, so visibility decides whether one is
    // already open.
    for (auto* open : findChildren<FeedbackSubmitDialog*>())
        if (open->isVisible()) return;
    auto* dialog = new FeedbackSubmitDialog(container_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FeedbackPane> self(this);
    connect(dialog, &QDialog::accepted, this, [self, dialog] {
        if (!self) return;
        const QString id = dialog->createdId();
        // Set before the list is invalidated, so the reloaded list opens on the new ticket. An
        // empty id leaves the selection as it was.
        if (!id.isEmpty()) self->selected_ = id;
        self->container_.invalidate(myFeedbackProvider);
    });
    dialog->open();
}

}  // namespace orvane

#include "moc_feedback_pane.cpp"
