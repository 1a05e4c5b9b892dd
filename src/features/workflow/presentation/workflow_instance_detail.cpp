/*
 * Shows one workflow instance, from its title and status through the form values to the approval
 * steps, and runs the actions its viewer may take. The widgets are built once from instance_; a
 * newer instance is not patched into them but handed to the owner through onChanged_ after an
 * action or onReloaded after a reload, and either call may delete this detail. Each action is a
 * plain method that checks and marks the detail busy, then a static coroutine that holds a
 * QPointer and tests it after every co_await. While running_ is set no second action starts, and a
 * reload that lands drops its answer. Text the server refused waits in unsent_ under its action
 * code for the next try.
 */
#include "features/workflow/presentation/workflow_instance_detail.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_avatar_theme.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_transient_bar.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/providers/state_providers.h"
#include "features/workflow/data/workflow_repository.h"
#include "features/workflow/presentation/workflow_detail_panel.h"
#include "features/workflow/presentation/workflow_rules.h"
#include "features/workflow/presentation/workflow_start_draft.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// These three colours are the same in the light and the dark theme, unlike the tints that are read
// from a theme role.
const QColor kDetailPaleBlue(0xFFD0E2FF);
const QColor kDetailPaleRed(0xFFFFD7D9);
const QColor kDetailBlue(0xFF0F62FE);
// What a form value and an approver's comment show before they scroll inside.
constexpr int kDetailValueLines = 12;
constexpr int kDetailCommentLines = 8;

QLabel* detailLabel(const QString& text, QWidget* parent, AppTextRole role = AppTextRole::BodyMedium) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // names, titles, values and comments are never markup
    label->setText(shownBlock(text));     // and never more than a block can show
    label->setFont(AppTheme::of(parent).font(role));
    return label;
}

// A value or a comment someone wrote: whole, scrolling inside past `lines` lines.
AppFullText* detailFullText(const QString& text, QWidget* parent, AppTextRole role, int lines) {
    auto* view = new AppFullText(text, parent, lines);
    view->setFont(AppTheme::of(parent).font(role));
    return view;
}

// Wraps a constant as a ThemeTint, so the chip and label helpers can take fixed and themed colours
// through one parameter.
ThemeTint fixedTint(const QColor& colour) {
    return [colour](const AppTheme&) { return colour; };
}

// Keeps which role to read, not its colour: the role is looked up in the theme passed at each
// call, so one tint serves every theme.
ThemeTint roleTint(QColor AppColors::*role) {
    return [role](const AppTheme& theme) { return theme.colors().*role; };
}

void detailTint(QLabel* label, ThemeTint colour) {
    setThemedPaletteColor(label, QPalette::WindowText, std::move(colour));
}

// A small rounded tag with its own fill.
QLabel* detailChip(const QString& text, ThemeTint fill, ThemeTint ink, QWidget* parent) {
    auto* label = detailLabel(text, parent, AppTextRole::BodySmall);
    // The tints are stored in the closure and asked again whenever the sheet is built for a theme.
    // HexArgb writes the alpha as well, so the pale blue becomes "#ffd0e2ff" and a translucent
    // fill would keep its transparency.
    setThemedStyleSheet(label, [fill = std::move(fill), ink = std::move(ink)](const AppTheme& theme) {
        return QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 2px 8px; }")
            .arg(fill(theme).name(QColor::HexArgb), ink(theme).name(QColor::HexArgb));
    });
    return label;
}

// Blue for a finished state, red for a refusal, grey for the rest.
QLabel* detailToneChip(const QString& text, bool done, bool rejected, QWidget* parent) {
    if (done) return detailChip(text, fixedTint(kDetailPaleBlue), fixedTint(kDetailBlue), parent);
    if (rejected) return detailChip(text, fixedTint(kDetailPaleRed), roleTint(&AppColors::error), parent);
    return detailChip(text, roleTint(&AppColors::surfaceContainerHighest), roleTint(&AppColors::onSurface), parent);
}

QLabel* detailStatusChip(const QString& status, QWidget* parent) {
    return detailToneChip(workflowDetailStatusLabel(status), status == u"APPROVED", status == u"REJECTED", parent);
}

// A finished step is DONE where a finished instance is APPROVED, so the two chips test different
// codes for blue and the same code for red.
QLabel* detailStepTag(const QString& status, QWidget* parent) {
    return detailToneChip(workflowDetailStepTag(status), status == u"DONE", status == u"REJECTED", parent);
}

// An avatar in the primary colour of the variant in force.
AppAvatar* primaryAvatar(const QString& name, const QString& url, qreal size, QWidget* parent) {
    auto* avatar = new AppAvatar(name, url, size, AppTheme::of(parent).colors().primary, true, {}, parent);
    followThemeColor(avatar, &AppColors::primary);
    return avatar;
}

// A status not named here gets the plain circle, and detailStepColour gives it the outline colour
// to match.
char32_t detailStepGlyph(const QString& status) {
    if (status == u"DONE") return AppIcons::kCircleCheck;
    if (status == u"REJECTED") return AppIcons::kX;
    if (status == u"CURRENT") return AppIcons::kClock;
    return AppIcons::kCircle;
}

// Done and current steps share the blue and are told apart by their glyph, a check or a clock.
QColor detailStepColour(const QString& status, const AppColors& c) {
    if (status == u"REJECTED") return c.error;
    if (status == u"DONE" || status == u"CURRENT") return kDetailBlue;
    return c.outline;
}

// The marker column of a step: its glyph, and the connector down to the next step.
class DetailStepMarker : public QWidget {
public:
    DetailStepMarker(char32_t glyph, QString status, bool last, QWidget* parent)
        : QWidget(parent), glyph_(glyph), status_(std::move(status)), last_(last) {
        // The 22 pixel glyph starts at 5 in a column of 32, so its centre is at 16, where the
        // connector is drawn. A change to one of these numbers needs the others changed with it.
        setFixedWidth(32);
        setMinimumHeight(24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The theme in force now, so a switch of theme repaints the marker in its colours.
        AppIcon::paint(painter, QRectF(5, 0, 22, 22), glyph_, 22, detailStepColour(status_, AppTheme::of(this).colors()));
        if (last_) return;
        painter.setPen(QPen(AppTheme::of(this).colors().divider, 1.5));
        // Starts 4 pixels under the glyph, which ends at 22, and runs to the bottom of the widget,
        // so it grows with the height of the step's text.
        painter.drawLine(QPointF(16, 26), QPointF(16, height()));
    }

private:
    char32_t glyph_;
    QString status_;
    bool last_;
};

// Lays out one step as the marker beside a column with the name, the status tag and a line for
// each approver. The item belongs to parent, and the inner layouts to the item once they are
// added.
QWidget* detailStepItem(const WorkflowStep& step, bool last, QWidget* parent) {
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new DetailStepMarker(detailStepGlyph(step.status), step.status, last, item));
    auto* column = new QVBoxLayout;
    // The gap to the next step is a margin of this column, not of the row or the outer layout.
    // That way the marker is as tall as the text plus the gap, and its connector reaches the next
    // glyph without a break. The last step has no connector and needs no gap.
    column->setContentsMargins(0, 0, 0, last ? 0 : 16);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    auto* name = detailLabel(step.name, item);
    // Starting from the label's own font keeps the family and size of its text role and changes
    // the weight alone.
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    head->addWidget(name, 1);
    head->addWidget(detailStepTag(step.status, item));
    column->addLayout(head);
    for (const WorkflowApprover& approver : step.approvers) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(primaryAvatar(approver.nickname, approver.avatar, 24, item), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(detailLabel(approver.nickname, item, AppTextRole::BodySmall));
        if (!approver.comment.isEmpty()) {
            auto* comment = detailFullText(approver.comment, item, AppTextRole::BodySmall, kDetailCommentLines);
            comment->setObjectName(QStringLiteral("workflowApproverComment"));
            setThemedTextColor(comment, &AppColors::onSurfaceVariant);
            texts->addWidget(comment);
        }
        if (!approver.time.isEmpty()) {
            auto* time = detailLabel(approver.time, item, AppTextRole::BodySmall);
            QFont small = time->font();
            small.setPixelSize(11);
            time->setFont(small);
            detailTint(time, roleTint(&AppColors::onSurfaceVariant));
            texts->addWidget(time);
        }
        // The stretch gives the texts all the free width, which pushes the action label to the
        // right edge.
        line->addLayout(texts, 1);
        const QString action = workflowDetailApproverAction(approver.action);
        // An empty label means the approver's action has nothing to show, so the line ends with
        // the texts.
        if (!action.isEmpty()) {
            auto* label = detailLabel(action, item, AppTextRole::BodySmall);
            // REJECTED is the one red action; any other action that has a label is green.
            detailTint(label, approver.action == u"REJECTED" ? roleTint(&AppColors::error) : fixedTint(kCompanyGreen));
            label->setObjectName(QStringLiteral("workflowApproverAction"));
            line->addWidget(label, 0, Qt::AlignTop);
        }
        column->addLayout(line);
    }
    row->addLayout(column, 1);
    return item;
}

// The row has no parent yet: the caller must add it to a layout, which then owns it.
QHBoxLayout* detailRightAligned(QWidget* button) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button);
    return row;
}

}  // namespace

// Sets up the dialogs, then builds the sections from top to bottom, then subscribes to dropped
// details. The dialogs sit in members that are read when an action runs, so replacing one takes
// effect from the next action on.
WorkflowInstanceDetail::WorkflowInstanceDetail(ProviderContainer& container, WorkflowInstance instance,
                                               std::function<void(WorkflowInstance)> onChanged, QWidget* parent)
    : QWidget(parent), container_(container), instance_(std::move(instance)), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("workflowInstanceDetail"));
    // The member takes the draft before the sender and the dialog function takes them the other
    // way round; the lambda swaps them.
    askComment = [](QWidget* context, bool approve, QString draft, WorkflowTextSend send) {
        return askWorkflowComment(context, approve, std::move(send), std::move(draft));
    };
    confirmWithdraw = [](QWidget* context) { return confirmWorkflowWithdraw(context); };
    // The lambda captures the container's address and not this, so a call to it does not reach
    // into the detail. The container must outlive both.
    ProviderContainer* owner = &container_;
    pickSuccessor = [owner](QWidget* context, QString companyId) {
        return pickWorkflowSuccessor(context, *owner, std::move(companyId));
    };
    askTransferRemark = [](QWidget* context, QString draft, WorkflowTextSend send) {
        return askWorkflowTransferRemark(context, std::move(send), std::move(draft));
    };

    // Read from the member, because the parameter was moved from in the initialiser list.
    const WorkflowInstance& d = instance_;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the viewport, so with the horizontal bar off long text has to
    // wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(24, 20, 24, 24);
    // The layout adds no spacing of its own. Each section puts its gap in front of itself, so a
    // section that is left out leaves no empty space behind.
    col->setSpacing(0);

    auto* top = new QHBoxLayout;
    // An instance without a title shows the name of its template.
    auto* title = detailLabel(d.title.isEmpty() ? d.templateName : d.title, body, AppTextRole::TitleLarge);
    title->setObjectName(QStringLiteral("workflowDetailTitle"));
    title->setWordWrap(true);
    top->addWidget(title, 1);
    auto* status = detailStatusChip(d.status, body);
    status->setObjectName(QStringLiteral("workflowDetailStatus"));
    top->addWidget(status, 0, Qt::AlignTop);
    col->addLayout(top);
    col->addSpacing(12);

    auto* who = new QHBoxLayout;
    who->setSpacing(10);
    who->addWidget(primaryAvatar(d.initiatorName, d.initiatorAvatar, 32, body));
    auto* whoText = new QVBoxLayout;
    whoText->setSpacing(2);
    whoText->addWidget(detailLabel(d.initiatorName, body));
    auto* meta = detailLabel(workflowDetailMetaLine(d), body, AppTextRole::BodySmall);
    meta->setObjectName(QStringLiteral("workflowDetailMeta"));
    meta->setWordWrap(true);
    detailTint(meta, roleTint(&AppColors::onSurfaceVariant));
    whoText->addWidget(meta);
    who->addLayout(whoText, 1);
    col->addLayout(who);

    if (!d.currentNodeName.isEmpty()) {
        col->addSpacing(16);
        auto* box = new QFrame(body);
        box->setObjectName(QStringLiteral("workflowCurrentNode"));
        // The selector names the box, so the labels inside it do not take on the background; it
        // must stay equal to the object name set above. The blue is laid on at 25 percent in a
        // dark theme and 10 percent in a light one.
        setThemedStyleSheet(box, [](const AppTheme& t) {
            return QStringLiteral("#workflowCurrentNode { background: %1; border-radius: 8px; }")
                .arg(withAlpha(kDetailBlue, t.isDark() ? 0.25 : 0.10).name(QColor::HexArgb));
        });
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(12, 10, 12, 10);
        auto* glyph = new QLabel(box);
        // Drawn for the screen's pixel ratio so that it stays sharp on a dense display. The blue
        // is fixed, so a theme switch needs no new pixmap.
        glyph->setPixmap(AppIcon::pixmap(AppIcons::kClipboardCheck, 16, kDetailBlue, devicePixelRatioF()));
        boxRow->addWidget(glyph);
        auto* node = detailLabel(QStringLiteral("当前节点：") + d.currentNodeName, box);
        node->setWordWrap(true);
        boxRow->addWidget(node, 1);
        col->addWidget(box);
    }

    if (!d.formData.isEmpty()) {
        col->addSpacing(24);
        auto* heading = detailLabel(QStringLiteral("申请内容"), body, AppTextRole::TitleMedium);
        col->addWidget(heading);
        col->addSpacing(8);
        for (const WorkflowFormValue& value : d.formData) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 6, 0, 6);
            auto* label = detailLabel(value.label, body, AppTextRole::BodySmall);
            label->setWordWrap(true);
            // A first width, since the detail has not been laid out yet. The label is kept in
            // formLabels_ so that resizeEvent can set the real one.
            label->setFixedWidth(formLabelWidth());
            formLabels_.append(label);
            detailTint(label, roleTint(&AppColors::onSurfaceVariant));
            row->addWidget(label, 0, Qt::AlignTop);
            auto* text = detailFullText(value.value, body, AppTextRole::BodyMedium, kDetailValueLines);
            text->setObjectName(QStringLiteral("workflowFormValue"));
            row->addWidget(text, 1);
            col->addLayout(row);
        }
    }

    if (!d.steps.isEmpty()) {
        col->addSpacing(24);
        col->addWidget(detailLabel(QStringLiteral("审批进度"), body, AppTextRole::TitleMedium));
        col->addSpacing(16);
        for (int i = 0; i < d.steps.size(); ++i) col->addWidget(detailStepItem(d.steps[i], i == d.steps.size() - 1, body));
    }

    // Every action button has to pass through here: setRunning disables what is in actions_, and
    // actionButton searches it. Auto-default is switched off because Qt would otherwise let Enter
    // press such a button when the detail sits in a dialog.
    const auto addAction = [this](QPushButton* button) {
        button->setAutoDefault(false);
        actions_.append(button);
        return button;
    };
    // A viewer who has handed the task on gets no decision buttons, even if canApprove is still
    // set.
    if (d.canApprove && !d.viewerTransferred()) {
        col->addSpacing(20);
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* reject = addAction(companyOutlinedButton(QStringLiteral("驳回"), body));
        setThemedStyleSheet(reject, [](const AppTheme& t) {
            return QStringLiteral("QPushButton { color: %1; border-color: %1; }").arg(t.colors().error.name());
        });
        connect(reject, &QPushButton::clicked, this, [this] { act(QStringLiteral("REJECTED")); });
        auto* approve = addAction(companyFilledButton(QStringLiteral("通过"), body));
        connect(approve, &QPushButton::clicked, this, [this] { act(QStringLiteral("APPROVED")); });
        row->setSpacing(8);
        row->addWidget(reject);
        row->addWidget(approve);
        col->addLayout(row);
    }
    if (d.canWithdraw) {
        col->addSpacing(12);
        auto* withdraw = addAction(companyOutlinedButton(QStringLiteral("撤回"), body));
        AppIcon::setThemedIcon(withdraw, AppIcons::kRefreshCw, 14, roleTint(&AppColors::onSurface));
        connect(withdraw, &QPushButton::clicked, this, [this] { act(QStringLiteral("WITHDRAWN")); });
        col->addLayout(detailRightAligned(withdraw));
    }
    if (d.canResubmit) {
        col->addSpacing(12);
        auto* again = addAction(companyFilledButton(QStringLiteral("修改并重新提交"), body));
        connect(again, &QPushButton::clicked, this, [this] { resubmit(); });
        col->addLayout(detailRightAligned(again));
    }
    // Asked when the button is built and again in forceTransfer, because the access held by the
    // container can change in between.
    if (transferAllowed()) {
        col->addSpacing(12);
        auto* transfer = addAction(companyOutlinedButton(QStringLiteral("转交"), body));
        AppIcon::setThemedIcon(transfer, AppIcons::kForward, 14, roleTint(&AppColors::onSurface));
        connect(transfer, &QPushButton::clicked, this, [this] { forceTransfer(); });
        col->addLayout(detailRightAligned(transfer));
    }
    col->addStretch();
    scroll->setWidget(body);

    const auto repository = container_.read(workflowRepositoryProvider);
    // With this as the context the connection ends when the detail is deleted, so a late signal
    // does not reach it.
    connect(repository->detailSignals(), &WorkflowDetailSignals::detailsDropped, this, [this](const QStringList& ids) {
        // An empty list concerns this instance too, whatever its id; otherwise the id has to be in
        // the list.
        if (ids.isEmpty() || ids.contains(instance_.id)) refresh();
    });
}

// A call during a reload is ignored, so several signals in a row cause one request. Without an id
// there is nothing to ask for.
void WorkflowInstanceDetail::refresh() {
    if (refreshing_ || instance_.id.isEmpty()) return;
    refreshing_ = true;
    fireAndForget(runRefresh(QPointer<WorkflowInstanceDetail>(this)), QStringLiteral("WorkflowInstanceDetail.refresh"));
}

// Reloads in the background and is silent about failures: an exception leaves answer empty, and
// the run ends without a message.
QCoro::Task<void> WorkflowInstanceDetail::runRefresh(QPointer<WorkflowInstanceDetail> self) {
    auto repository = self->container_.read(workflowRepositoryProvider);
    std::optional<WorkflowInstance> answer;
    try {
        auto request = repository->reloadDetail(self->instance_.id);
        answer = co_await std::move(request);
    } catch (...) {
        // What is shown stays; the next update or list reload asks again.
    }
    if (!self) co_return;
    // Cleared before the tests below, so that each way out leaves the next refresh possible. An
    // answer equal to instance_ is not passed on, which spares the owner a needless replacement.
    self->refreshing_ = false;
    // A running action brings its own answer.
    if (!answer || self->running_ || *answer == self->instance_) co_return;
    if (self->onReloaded) self->onReloaded(*answer);  // may replace this detail
}

// Needs a company scope, a pending instance and the right to manage workflows in that company.
// Access that is not there yet counts as a no.
bool WorkflowInstanceDetail::transferAllowed() const {
    if (!workflowHasCompanyScope(instance_) || instance_.status != u"PENDING") return false;
    const auto access = container_.read(companyAccessProvider(instance_.scopeId));
    return access && access->allows(QStringLiteral("WORKFLOW_MANAGE"));
}

// The labels come in the order the buttons were built: reject, approve, withdraw, resubmit,
// transfer, less those this viewer does not get.
QStringList WorkflowInstanceDetail::actionLabels() const {
    QStringList labels;
    for (QPushButton* b : actions_) labels << b->text();
    return labels;
}

// Compares with the exact text on the button and returns null if this viewer has no such action.
QPushButton* WorkflowInstanceDetail::actionButton(const QString& label) const {
    for (QPushButton* b : actions_)
        if (b->text() == label) return b;
    return nullptr;
}

// The one place that changes running_, so the flag and the buttons cannot disagree. The flag is
// needed besides the buttons because the action methods and runRefresh test it.
void WorkflowInstanceDetail::setRunning(bool running) {
    running_ = running;
    for (QPushButton* b : actions_) b->setEnabled(!running);
}

void WorkflowInstanceDetail::act(QString action) {
    if (running_) return;
    // Marked busy before the coroutine is called, as a QCoro task starts running at once and not
    // when it is awaited.
    setRunning(true);
    fireAndForget(runAct(QPointer<WorkflowInstanceDetail>(this), std::move(action)),
                  QStringLiteral("WorkflowInstanceDetail.act"));
}

// Approving and rejecting go through the comment dialog, whose sender makes the request;
// withdrawing asks for a yes and makes the request here. Both ways free the buttons and end at the
// same onChanged_ call.
QCoro::Task<void> WorkflowInstanceDetail::runAct(QPointer<WorkflowInstanceDetail> self, QString action) {
    auto repository = self->container_.read(workflowRepositoryProvider);
    std::optional<WorkflowInstance> answer;
    if (action != u"WITHDRAWN") {
        // The comment dialog sends the request itself and stays open on a refusal.
        auto outcome = std::make_shared<WorkflowTextOutcome>();
        // The dialog opens with the text kept from a refused try of the same action, or empty. The
        // outcome is shared with the sender, so it stays valid if the detail is deleted while the
        // dialog is open.
        auto ask = callHeld(self->askComment, static_cast<QWidget*>(self), action == u"APPROVED",
                            self->unsent_.value(action),
                            workflowActSender(repository, action, self->instance_.id, outcome));
        co_await std::move(ask);
        if (!self) co_return;
        // The old draft goes first and comes back only if this try was refused too. A refused
        // rejection comment is thus offered at the next rejection but not at an approval, and it
        // is gone once a later dialog ends without a refusal.
        self->unsent_.remove(action);
        if (!outcome->refused.isEmpty()) self->unsent_.insert(action, outcome->refused);  // offered again
        self->setRunning(false);
        answer = outcome->answer;
    } else {
        auto ask = callHeld(self->confirmWithdraw, static_cast<QWidget*>(self));
        const bool confirmed = co_await std::move(ask);
        if (!self) co_return;
        // Saying no has to free the buttons as well, or the detail would stay busy.
        if (!confirmed) {
            self->setRunning(false);
            co_return;
        }
        // Kept until after the try block, because the message is shown on self and self has to be
        // tested first.
        std::exception_ptr failure;
        try {
            auto request = repository->act(action, QString(), self->instance_.id);
            answer = co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        self->setRunning(false);
        // No dialog is open at this point to show the refusal, so it goes to a bar. The buttons
        // are already enabled for another try.
        if (!answer) {
            showTransientBar(self, formatDesktopApiError(failure, QStringLiteral("操作失败")),
                             AppTheme::of(self).colors().error);
            co_return;
        }
    }
    if (answer && self->onChanged_) self->onChanged_(*answer);  // may replace this detail
}

// A quarter of the width, held between 72 and 130: a width of 400 gives 100, 200 gives 72 instead
// of 50, and 800 gives 130 instead of 200.
int WorkflowInstanceDetail::formLabelWidth() const { return std::clamp(width() / 4, 72, 130); }

void WorkflowInstanceDetail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Fixed widths do not follow the layout, so they are set again at each resize to keep the
    // labels in one column.
    for (QLabel* label : std::as_const(formLabels_)) label->setFixedWidth(formLabelWidth());
}

void WorkflowInstanceDetail::resubmit() {
    if (!instance_.canResubmit || running_) return;
    // Tested before setRunning, so this early return leaves the buttons usable. Outside a company
    // scope the user is told to start again from the workflow centre.
    if (!workflowHasCompanyScope(instance_)) {
        showTransientBar(this, QStringLiteral("当前作用域请在工作流中心重新发起"), AppTheme::of(this).colors().notice);
        return;
    }
    setRunning(true);
    fireAndForget(runResubmit(QPointer<WorkflowInstanceDetail>(this)), QStringLiteral("WorkflowInstanceDetail.resubmit"));
}

// Prepares a draft from the shown instance and passes it to the start form. Nothing is sent here
// and onChanged_ is not called.
QCoro::Task<void> WorkflowInstanceDetail::runResubmit(QPointer<WorkflowInstanceDetail> self) {
    ProviderContainer& container = self->container_;
    auto build = workflowResubmitDraft(container, self->instance_);
    WorkflowStartDraft draft = co_await std::move(build);
    if (!self) co_return;
    // Comes before the form is opened, since self is not tested again after that call.
    self->setRunning(false);
    openWorkflowStartForm(container, std::move(draft));
}

void WorkflowInstanceDetail::forceTransfer() {
    if (running_ || !transferAllowed()) return;
    setRunning(true);
    fireAndForget(runTransfer(QPointer<WorkflowInstanceDetail>(this)),
                  QStringLiteral("WorkflowInstanceDetail.transfer"));
}

// Asks for the successor, then for a remark; the sender given to the second dialog makes the
// request. A cancel in the first dialog ends the run with nothing sent.
QCoro::Task<void> WorkflowInstanceDetail::runTransfer(QPointer<WorkflowInstanceDetail> self) {
    // The scope id serves as the company id, which holds because transferAllowed has required a
    // company scope.
    auto pick = callHeld(self->pickSuccessor, static_cast<QWidget*>(self), self->instance_.scopeId);
    const std::optional<QString> successor = co_await std::move(pick);
    if (!self) co_return;
    if (!successor) {
        self->setRunning(false);
        co_return;
    }
    const QString transfer = QStringLiteral("TRANSFER");
    auto outcome = std::make_shared<WorkflowTextOutcome>();
    auto repository = self->container_.read(workflowRepositoryProvider);
    // Drafts are kept by action and not by person, so a refused remark is offered again even if
    // another successor is picked next time.
    auto ask = callHeld(self->askTransferRemark, static_cast<QWidget*>(self), self->unsent_.value(transfer),
                        workflowTransferSender(repository, self->instance_.id, *successor, outcome));
    co_await std::move(ask);
    if (!self) co_return;
    self->unsent_.remove(transfer);
    if (!outcome->refused.isEmpty()) self->unsent_.insert(transfer, outcome->refused);
    self->setRunning(false);
    // The remark dialog ended without an accepted transfer, so there is neither a change to report
    // nor a notice to show.
    if (!outcome->answer) co_return;
    // Taken before onChanged_, which may delete this detail; the notice afterwards is shown on the
    // window and needs nothing from self.
    QWidget* context = self->window();
    if (self->onChanged_) self->onChanged_(*outcome->answer);
    if (context) showTransientBar(context, QStringLiteral("已转交"), AppTheme::of(context).colors().notice);
}

}  // namespace orvane

#include "moc_workflow_instance_detail.cpp"
