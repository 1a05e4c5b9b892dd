/*
 * Shows one approval instance in a panel that slides in over the window, and sends the decisions
 * made there. Loads are coroutines numbered by loadSerial_, so an overtaken one cannot write its
 * result; showState() then picks the spinner, error or detail page, and fillDetail() rebuilds the
 * detail with its buttons. An action sets running_, asks through a dialog function and takes the
 * server's answer as the new instance. The panel may be deleted during a wait, so coroutines hold
 * it by QPointer and test it afterwards. A barrier over the window owns the panel and reports its
 * dismissal.
 */
#include "features/workflow/presentation/workflow_detail_panel.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/utils/local_time.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_form_submit.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_transient_bar.h"
#include "features/company/presentation/company_member_picker.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/providers/state_providers.h"
#include "features/workflow/data/workflow_repository.h"
#include "features/workflow/presentation/workflow_approval_timeline.h"
#include "features/workflow/presentation/workflow_card_text.h"
#include "features/workflow/presentation/workflow_start_draft.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QEasingCurve>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyleHints>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kWfPanelSlideMs = 220;
constexpr int kWfHeaderHeight = 56;
constexpr int kWfFormLabelColumn = 110;
constexpr int kWfFormValueLines = 12;  // a form value shown before it scrolls inside
// A title, the line under it and the node name wrap to a few lines; more is never laid out.
constexpr int kWfTitleLines = 3;

const QColor kWfPanelGreen(0x24, 0xA1, 0x48);
const QColor kWfPanelGrey(0x8D, 0x8D, 0x8D);
const QColor kWfNodeBox(0xD0, 0xE2, 0xFF);
const QColor kWfNodeBlue(0x0F, 0x62, 0xFE);

QString statusChipText(const QString& status) { return workflowCardStatusLabel(status); }

// An unlisted status takes the primary colour, in line with its label "进行中".
QColor statusChipColour(const QString& status, const AppColors& c) {
    if (status == u"APPROVED") return kWfPanelGreen;
    if (status == u"REJECTED") return c.error;
    if (status == u"WITHDRAWN") return kWfPanelGrey;
    return c.primary;
}

}  // namespace

namespace {

// A comment of up to three lines, "取消" and the confirm button, which sends from inside the
// dialog: a refusal shows in the dialog with the comment kept.
QCoro::Task<bool> askWorkflowText(QWidget* context, QString title, QString hint, QString confirm, bool destructive,
                                  QString draft, WorkflowTextSend send) {
    // Guarded, because the dialog is a child of the context and is deleted with it if that happens
    // during the wait.
    QPointer<QDialog> dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("workflowTextDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(companyDialogTitle(title, dialog));
    auto* field = new QPlainTextEdit(dialog);
    field->setObjectName(QStringLiteral("workflowCommentField"));
    field->setPlaceholderText(hint);
    field->setPlainText(draft);
    // Puts the cursor behind a draft that was kept, so typing continues it.
    field->moveCursor(QTextCursor::End);
    // Three lines of text plus 16 for the frame and margins: a line spacing of 17 gives 67.
    field->setFixedHeight(QFontMetrics(field->font()).lineSpacing() * 3 + 16);
    layout->addWidget(field);
    auto* error = plainLabel({}, dialog);
    error->setObjectName(QStringLiteral("workflowTextError"));
    error->setStyleSheet(QStringLiteral("color: %1;").arg(companyRed().name()));
    // Caps the width so that a long error text does not stretch the dialog sideways.
    error->setMaximumWidth(qMax(field->sizeHint().width(), 360));
    layout->addWidget(error);
    addCompanyConfirmButtons(dialog, layout, confirm, destructive);
    // The buttons are found by the object names that addCompanyConfirmButtons() gives them; both
    // are used unchecked below, so the names must match.
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("companyConfirmOk"));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("companyConfirmCancel"));
    // A click must send first. With this connection left in place it would accept the dialog at
    // once, before the server has answered.
    QObject::disconnect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    auto* form = new AppFormSubmit(dialog, error, {ok, cancel, field}, QStringLiteral("操作失败"));
    form->bind(ok, [field, send] {
        // The text is read when the request is made and travels by value, so the sending does not
        // go back to the field.
        return AppFormSubmit::Request([send, text = field->toPlainText()] { return send(text); });
    });
    const int result = co_await awaitDialog(dialog);
    // The dialog may already be gone with its context; the result was taken before, so it can
    // still be returned.
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

// Sends the trimmed text through `send` and records the answer, or the text the server refused.
QCoro::Task<void> sendRecorded(std::function<QCoro::Task<WorkflowInstance>(QString)> send, QString text,
                               std::shared_ptr<WorkflowTextOutcome> outcome) {
    const QString sent = text.trimmed();
    try {
        auto request = send(sent);
        outcome->answer = co_await std::move(request);
        // A retry from the same dialog may succeed after a refusal. Without this, the caller would
        // find an answer and a refused text together and offer the old text again.
        outcome->refused.clear();
    } catch (...) {
        outcome->refused = sent;
        // Rethrown so that the form in the dialog learns of the failure and can show it.
        throw;
    }
}

}  // namespace

// The sender holds the repository and the outcome by shared pointer, so a request still under way
// can finish and record its answer after the panel has closed.
WorkflowTextSend workflowActSender(std::shared_ptr<WorkflowRepository> repository, QString action,
                                   QString instanceId, std::shared_ptr<WorkflowTextOutcome> outcome) {
    return [repository, action, instanceId, outcome](QString text) {
        // The inner function is passed by value and so lives in the coroutine for as long as the
        // request runs. act() takes the comment between action and id; all are strings, so the
        // compiler would not notice a swap.
        return sendRecorded([repository, action, instanceId](
                                QString comment) { return repository->act(action, comment, instanceId); },
                            std::move(text), outcome);
    };
}

WorkflowTextSend workflowTransferSender(std::shared_ptr<WorkflowRepository> repository, QString instanceId,
                                        QString successor, std::shared_ptr<WorkflowTextOutcome> outcome) {
    return [repository, instanceId, successor, outcome](QString text) {
        // The remark comes first here, then the instance and the successor, again all strings.
        return sendRecorded([repository, instanceId, successor](
                                QString remark) { return repository->forceTransfer(remark, instanceId, successor); },
                            std::move(text), outcome);
    };
}

// Approving and rejecting differ in the wording and in the destructive flag, which is set for a
// rejection. The comment is optional in both, so an empty one can be sent.
QCoro::Task<bool> askWorkflowComment(QWidget* context, bool approve, WorkflowTextSend send, QString draft) {
    return askWorkflowText(context, approve ? QStringLiteral("审批通过") : QStringLiteral("驳回申请"),
                           approve ? QStringLiteral("审批意见（可选）") : QStringLiteral("驳回理由（可选）"),
                           approve ? QStringLiteral("通过") : QStringLiteral("驳回"), !approve, std::move(draft),
                           std::move(send));
}

QCoro::Task<bool> askWorkflowTransferRemark(QWidget* context, WorkflowTextSend send, QString draft) {
    return askWorkflowText(context, QStringLiteral("强制转交"), QStringLiteral("转交备注（可选）"),
                           QStringLiteral("确认转交"), false, std::move(draft), std::move(send));
}

// Sends nothing: it brings back the answer to the question, and runAct() makes the request
// afterwards.
QCoro::Task<bool> confirmWorkflowWithdraw(QWidget* context) {
    return confirmCompanyAction(context, QStringLiteral("确认撤回"), true, QStringLiteral("确定撤回该申请？"),
                                QStringLiteral("撤回申请"));
}

QCoro::Task<std::optional<QString>> pickWorkflowSuccessor(QWidget* context, ProviderContainer& container,
                                                          QString companyId) {
    CompanyMemberPickerOptions options;
    options.companyId = companyId;
    options.title = QStringLiteral("选择转交对象");
    options.multiple = false;
    auto pick = showCompanyMemberPickerDialog(context, container, options);
    const auto chosen = co_await std::move(pick);
    // A cancelled dialog and an empty choice are the same to the caller: no successor.
    if (!chosen || chosen->isEmpty()) co_return std::nullopt;
    co_return chosen->first().userId;
}

WorkflowDetailSidePanel::WorkflowDetailSidePanel(ProviderContainer& container, QString instanceId, QWidget* parent)
    : QWidget(parent), container_(container), instanceId_(std::move(instanceId)) {
    setObjectName(QStringLiteral("workflowDetailSidePanel"));
    setAutoFillBackground(true);
    // The dialogs are held as replaceable functions. The arguments change places on the way: this
    // one takes the draft before the sender, askWorkflowComment() the sender before the draft.
    askComment = [](QWidget* context, bool approve, QString draft, WorkflowTextSend send) {
        return askWorkflowComment(context, approve, std::move(send), std::move(draft));
    };
    confirmWithdraw = [](QWidget* context) { return confirmWorkflowWithdraw(context); };
    // The function captures the container, not the panel, so it does not depend on the panel being
    // alive; the container must outlive it.
    ProviderContainer* owner = &container_;
    pickSuccessor = [owner](QWidget* context, QString companyId) {
        return pickWorkflowSuccessor(context, *owner, std::move(companyId));
    };
    askTransferRemark = [](QWidget* context, QString draft, WorkflowTextSend send) {
        return askWorkflowTransferRemark(context, std::move(send), std::move(draft));
    };

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* edge = new QWidget(this);
    edge->setFixedWidth(1);
    setThemedStyleSheet(edge, [](const AppTheme& t) { return QStringLiteral("background: %1;").arg(t.colors().divider.name()); });
    outer->addWidget(edge);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->addLayout(column, 1);

    auto* header = new QWidget(this);
    header->setFixedHeight(kWfHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 8, 0);
    auto* title = plainLabel(QStringLiteral("详情"), header);
    title->setFont(AppTheme::of(this).font(AppTextRole::TitleLarge));
    headerRow->addWidget(title, 1);
    refresh_ = makeAppIconButton(AppIcons::kRefreshCw, QStringLiteral("刷新"), header);
    QToolButton* close = makeAppIconButton(AppIcons::kX, QStringLiteral("关闭"), header);
    headerRow->addWidget(refresh_);
    headerRow->addWidget(close);
    column->addWidget(header);
    column->addWidget(companyDivider(this));
    connect(refresh_, &QToolButton::clicked, this, &WorkflowDetailSidePanel::reload);
    connect(close, &QToolButton::clicked, this, &WorkflowDetailSidePanel::closeRequested);

    // showState() selects pages by number, so the order of adding counts: 0 is the spinner, 1 the
    // error, 2 the detail.
    body_ = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(body_);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(new AppProgressSpinner(36, 2, std::nullopt, spinnerPage), 0, Qt::AlignCenter);
    body_->addWidget(spinnerPage);
    auto* errorPage = new QWidget(body_);
    auto* errorLayout = new QVBoxLayout(errorPage);
    errorLayout->addStretch();
    errorLabel_ = plainLabel(QString(), errorPage);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    errorLayout->addWidget(errorLabel_);
    errorLayout->addSpacing(12);
    auto* retry = new QPushButton(QStringLiteral("重试"), errorPage);
    retry->setFlat(true);
    connect(retry, &QPushButton::clicked, this, &WorkflowDetailSidePanel::reload);
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch();
    body_->addWidget(errorPage);
    auto* loadedPage = new QWidget(body_);
    auto* loadedLayout = new QVBoxLayout(loadedPage);
    loadedLayout->setContentsMargins(0, 0, 0, 0);
    loadedLayout->setSpacing(0);
    scroll_ = new QScrollArea(loadedPage);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the detail narrows with the panel
    loadedLayout->addWidget(scroll_, 1);
    // Sits below the scroll area, not in it, so the buttons stay in view while the detail scrolls.
    actionBar_ = new QWidget(loadedPage);
    loadedLayout->addWidget(actionBar_);
    body_->addWidget(loadedPage);
    column->addWidget(body_, 1);
    // Comes after the pages are built, because it runs showState(), which uses refresh_ and body_.
    reload();
    // Another approver's step reaches the panel as a dropped detail: it follows, so a decided
    // instance no longer offers a decision.
    const auto repository = container_.read(workflowRepositoryProvider);
    connect(repository->detailSignals(), &WorkflowDetailSignals::detailsDropped, this, [this](const QStringList& ids) {
        // An empty list is taken to mean every instance. Both ids are compared, since the one the
        // panel was opened with and the one in the loaded detail need not be equal.
        if (ids.isEmpty() || ids.contains(instanceId_) || (instance_ && ids.contains(instance_->id))) follow();
    });
}

void WorkflowDetailSidePanel::follow() {
    // A load under way may have been answered from before the change, so it is started over, and
    // its result is dropped by the serial. With a detail on screen the load runs quietly: no
    // spinner, and a failure leaves the detail as it is.
    if (loading_ || !instance_) {
        reload();
        return;
    }
    fireAndForget(runLoad(QPointer<WorkflowDetailSidePanel>(this), true, true),
                  QStringLiteral("workflow detail follow"));
}

void WorkflowDetailSidePanel::reload() {
    loading_ = true;
    // A successful load does not clear the text itself, and showState() would go on showing the
    // error page.
    error_.clear();
    showState();
    // "刷新" asks the server even for a cached instance; the first load may take the cache.
    const bool fresh = loadedOnce_;
    loadedOnce_ = true;
    fireAndForget(runLoad(QPointer<WorkflowDetailSidePanel>(this), fresh), QStringLiteral("workflow detail load"));
}

QCoro::Task<void> WorkflowDetailSidePanel::runLoad(QPointer<WorkflowDetailSidePanel> self, bool fresh, bool quiet) {
    // Marks this load as the newest. If load 1 is still waiting when a refresh starts load 2, the
    // late answer of 1 finds 2 in the counter and is dropped. A successful action raises the
    // counter too.
    const quint64 serial = ++self->loadSerial_;
    auto repository = self->container_.read(workflowRepositoryProvider);
    const QString id = self->instanceId_;
    std::optional<WorkflowInstance> answer;
    std::exception_ptr failure;
    try {
        auto request = fresh ? repository->reloadDetail(id) : repository->fetchDetail(id);
        answer = co_await std::move(request);
    } catch (...) {
        // Kept instead of handled here, so that success and failure both pass the checks for a
        // closed panel and a newer load first.
        failure = std::current_exception();
    }
    // The panel is tested before its counter is read, as it may have been deleted during the wait.
    if (!self || serial != self->loadSerial_) co_return;
    if (quiet && !answer) co_return;  // what is shown stays
    self->loading_ = false;
    if (answer) {
        self->instance_ = answer;
    } else {
        self->error_ = formatDesktopApiError(failure);
    }
    self->showState();
}

// Loading comes before an error and an error before the detail, so an older instance_ stays hidden
// behind either.
void WorkflowDetailSidePanel::showState() {
    refresh_->setEnabled(!loading_);
    if (loading_) {
        body_->setCurrentIndex(0);
        return;
    }
    if (!error_.isEmpty()) {
        errorLabel_->setText(error_);
        body_->setCurrentIndex(1);
        return;
    }
    // fillDetail() reads instance_ unchecked: with no load running and no error text, it must hold
    // a value. The page is filled before it is turned to.
    fillDetail();
    body_->setCurrentIndex(2);
}

bool WorkflowDetailSidePanel::managesScope() const {
    if (!instance_ || !workflowHasCompanyScope(*instance_)) return false;
    // A reading of the moment, not a watch: a right that changes later shows at the next fill. No
    // access entry counts as no right.
    const auto access = container_.read(companyAccessProvider(instance_->scopeId));
    return access && access->allows(QStringLiteral("WORKFLOW_MANAGE"));
}

void WorkflowDetailSidePanel::fillDetail() {
    // Refers into instance_, which the next answer replaces, so nothing that outlives this method
    // may hold on to it.
    const WorkflowInstance& d = *instance_;
    const AppTheme& theme = AppTheme::of(this);
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(20, 16, 20, 20);
    v->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    auto* title = plainLabel(shownLines(d.displayTitle(), kWfTitleLines), content);
    title->setObjectName(QStringLiteral("workflowDetailTitle"));
    title->setWordWrap(true);
    title->setFont(theme.font(AppTextRole::TitleLarge));
    titleRow->addWidget(title, 1);
    auto* chip = plainLabel(statusChipText(d.status), content);
    chip->setObjectName(QStringLiteral("workflowStatusChip"));
    // The status is captured by value, since the style function can be called again after this
    // method has returned.
    setThemedStyleSheet(chip, [status = d.status](const AppTheme& t) {
        const QColor chipColour = statusChipColour(status, t.colors());
        // The fill is the chip's own colour at 12 percent. It needs the form with alpha, as the
        // plain name() would drop it.
        return QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 2px 10px;")
            .arg(chipColour.name(), withAlpha(chipColour, 0.12).name(QColor::HexArgb));
    });
    titleRow->addWidget(chip, 0, Qt::AlignTop);
    v->addLayout(titleRow);

    v->addSpacing(12);
    auto* who = new QHBoxLayout;
    who->setSpacing(10);
    auto* avatar = new AppAvatar(d.initiatorName, d.initiatorAvatar, 32, kWfNodeBlue, true, {}, content);
    avatar->setObjectName(QStringLiteral("workflowInitiatorAvatar"));
    who->addWidget(avatar, 0, Qt::AlignTop);
    auto* whoText = new QVBoxLayout;
    whoText->setSpacing(2);
    auto* initiator = plainLabel(shownLine(d.initiatorName), content);
    initiator->setFont(theme.font(AppTextRole::TitleSmall));
    whoText->addWidget(initiator);
    QString second = d.number;
    if (d.createdAt) {
        const QString time = localTimeOf(*d.createdAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        // The separator is set only between two parts, so a request without a number shows the
        // time alone.
        second = second.isEmpty() ? time : second + QStringLiteral("  ·  ") + time;
    }
    auto* secondLine = plainLabel(shownLines(second, kWfTitleLines), content);
    secondLine->setObjectName(QStringLiteral("workflowInitiatorLine"));
    secondLine->setWordWrap(true);
    setThemedTextColor(secondLine, &AppColors::onSurfaceVariant);
    whoText->addWidget(secondLine);
    who->addLayout(whoText, 1);
    v->addLayout(who);

    if (!d.currentNodeName.isEmpty()) {
        v->addSpacing(16);
        auto* box = new QFrame(content);
        box->setObjectName(QStringLiteral("workflowCurrentNode"));
        setThemedStyleSheet(box, [](const AppTheme& t) {
            // The selector limits the background to the frame; without it the icon and text labels
            // inside would take it over as well.
            return QStringLiteral("#workflowCurrentNode { background: %1; border-radius: 8px; }")
                .arg(t.isDark() ? withAlpha(kWfNodeBox, 0.25).name(QColor::HexArgb) : kWfNodeBox.name());
        });
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(12, 8, 12, 8);
        boxRow->setSpacing(8);
        auto* glyph = new QLabel(box);
        glyph->setObjectName(QStringLiteral("workflowCurrentNodeIcon"));
        // Rendered for the screen's pixel ratio, so the glyph stays sharp on dense displays.
        glyph->setPixmap(AppIcon::pixmap(AppIcons::kClipboardCheck, 16, kWfNodeBlue, devicePixelRatioF()));
        boxRow->addWidget(glyph, 0, Qt::AlignTop);
        auto* node = plainLabel(shownLines(QStringLiteral("当前节点：") + d.currentNodeName, kWfTitleLines), box);
        node->setObjectName(QStringLiteral("workflowCurrentNodeText"));
        node->setWordWrap(true);
        setThemedStyleSheet(node, [](const AppTheme& t) {
            return QStringLiteral("color: %1;").arg(t.isDark() ? QColor(0x78, 0xA9, 0xFF).name() : kWfNodeBlue.name());
        });
        boxRow->addWidget(node, 1);
        v->addWidget(box);
    }
    if (!d.formData.isEmpty()) {
        v->addSpacing(20);
        auto* heading = plainLabel(QStringLiteral("申请内容"), content);
        heading->setFont(theme.font(AppTextRole::TitleSmall));
        v->addWidget(heading);
        v->addSpacing(8);
        for (const WorkflowFormValue& value : d.formData) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 6, 0, 6);
            auto* label = plainLabel(shownLine(value.label), content);
            label->setFixedWidth(kWfFormLabelColumn);
            setThemedTextColor(label, &AppColors::onSurfaceVariant);
            auto* text = new AppFullText(value.value, content, kWfFormValueLines);
            text->setObjectName(QStringLiteral("workflowFormValue"));
            row->addWidget(label, 0, Qt::AlignTop);
            row->addWidget(text, 1);
            v->addLayout(row);
        }
    }
    if (!d.steps.isEmpty()) {
        v->addSpacing(20);
        auto* heading = plainLabel(QStringLiteral("审批进度"), content);
        heading->setFont(theme.font(AppTextRole::TitleSmall));
        v->addWidget(heading);
        v->addSpacing(12);
        // The timeline takes the steps by value and so keeps its own list when instance_ is
        // replaced.
        v->addWidget(new WorkflowApprovalTimeline(d.steps, content));
    }
    v->addStretch();
    // takeWidget() gives up ownership, so the old detail is deleted here; on the first fill it is
    // null, which delete accepts. The new content is complete by now, so the view changes in one
    // go.
    delete scroll_->takeWidget();
    scroll_->setWidget(content);

    // The action bar, rebuilt for the instance shown.
    delete actionBar_->layout();
    // Direct children only: a nested widget goes with its parent, and listing it too would delete
    // it twice.
    qDeleteAll(actionBar_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // The pointers in the list have just become invalid.
    actions_.clear();
    // Possible only because the old layout was deleted above; a widget that has a layout does not
    // accept another.
    auto* bar = new QVBoxLayout(actionBar_);
    bar->setContentsMargins(16, 0, 16, 12);
    // Each button passes through here to enter actions_, where setRunning() and the lookups by
    // label find it, and is returned so that it can be added to a layout in the same call.
    const auto add = [this](QPushButton* button, std::function<void()> onClick) {
        actions_ << button;
        connect(button, &QPushButton::clicked, this, [onClick] { onClick(); });
        return button;
    };
    // Unlike the card's single choice in workflowCardActions(), these conditions are independent,
    // so several groups can stand below each other.
    if (d.canApprove && !d.viewerTransferred()) {
        auto* row = new QHBoxLayout;
        QPushButton* reject = companyOutlinedButton(QStringLiteral("驳回"), actionBar_);
        setThemedTextColor(reject, &AppColors::error);
        row->addWidget(add(reject, [this] { act(QStringLiteral("REJECTED")); }));
        row->addWidget(add(companyFilledButton(QStringLiteral("通过"), actionBar_),
                           [this] { act(QStringLiteral("APPROVED")); }));
        bar->addLayout(row);
    }
    if (d.canWithdraw)
        bar->addWidget(add(companyOutlinedButton(QStringLiteral("撤回"), actionBar_),
                           [this] { act(QStringLiteral("WITHDRAWN")); }));
    if (d.canResubmit)
        bar->addWidget(add(companyFilledButton(QStringLiteral("修改并重新提交"), actionBar_), [this] { resubmit(); }));
    if (d.status == u"PENDING" && managesScope())
        bar->addWidget(add(companyOutlinedButton(QStringLiteral("转交"), actionBar_), [this] { forceTransfer(); }));
    // Inserted at the top afterwards, because only now is it known whether there is any button to
    // divide off.
    if (!actions_.isEmpty()) bar->insertWidget(0, companyDivider(actionBar_));
    actionBar_->setVisible(!actions_.isEmpty());
    // New buttons start enabled. A quiet follow can rebuild them in the middle of an action, so
    // the running state is applied again.
    setRunning(running_);
}

QStringList WorkflowDetailSidePanel::actionLabels() const {
    QStringList labels;
    for (const QPushButton* b : actions_) labels << b->text();
    return labels;
}

// Matches the exact text on the button; null when the instance shown does not offer that action.
QPushButton* WorkflowDetailSidePanel::actionButton(const QString& label) const {
    for (QPushButton* b : actions_)
        if (b->text() == label) return b;
    return nullptr;
}

// act(), resubmit() and forceTransfer() all refuse to start while this is set, so one action runs
// at a time; the disabled buttons make that visible.
void WorkflowDetailSidePanel::setRunning(bool running) {
    running_ = running;
    for (QPushButton* b : actions_) b->setEnabled(!running);
}

void WorkflowDetailSidePanel::act(QString action) {
    if (running_ || !instance_) return;
    // Set before the coroutine starts, so a second click finds it already set.
    setRunning(true);
    fireAndForget(runAct(QPointer<WorkflowDetailSidePanel>(this), std::move(action)),
                  QStringLiteral("workflow detail action"));
}

QCoro::Task<void> WorkflowDetailSidePanel::runAct(QPointer<WorkflowDetailSidePanel> self, QString action) {
    auto repository = self->container_.read(workflowRepositoryProvider);
    // Two paths: a decision is sent from its comment dialog, while a withdrawal is confirmed first
    // and then sent from here.
    if (action != u"WITHDRAWN") {
        // The comment dialog sends the request itself and stays open on a refusal.
        auto outcome = std::make_shared<WorkflowTextOutcome>();
        // Drafts are kept per action, so a refused rejection text does not turn up in the approval
        // dialog.
        auto ask = callHeld(self->askComment, static_cast<QWidget*>(self), action == u"APPROVED",
                            self->unsent_.value(action),
                            workflowActSender(repository, action, self->instanceId_, outcome));
        // The dialog's own result is not used; the outcome tells whether the server answered.
        co_await std::move(ask);
        if (!self) co_return;  // closed meanwhile: the cache has any answer
        // The old draft has been used up. If "no budget" was refused and the dialog then
        // cancelled, it is stored again below; after a success nothing is left to offer.
        self->unsent_.remove(action);
        if (!outcome->refused.isEmpty()) self->unsent_.insert(action, outcome->refused);  // offered again
        // Set directly, because with an answer the buttons are rebuilt and take the flag then; the
        // other branch enables the existing ones.
        self->running_ = false;
        if (outcome->answer) {
            ++self->loadSerial_;  // newer than a load still under way
            self->instance_ = outcome->answer;
            self->showState();
        } else {
            self->setRunning(false);
        }
        co_return;
    }
    auto ask = self->confirmWithdraw(self);
    const bool confirmed = co_await std::move(ask);
    if (!self) co_return;
    if (!confirmed) {
        self->setRunning(false);
        co_return;
    }
    std::optional<WorkflowInstance> answer;
    std::exception_ptr failure;
    try {
        // A withdrawal carries no comment.
        auto request = repository->act(action, QString(), self->instanceId_);
        answer = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;  // closed meanwhile: the cache has the answer
    self->running_ = false;
    if (answer) {
        ++self->loadSerial_;  // newer than a load still under way
        self->instance_ = answer;
        self->showState();
    } else {
        self->setRunning(false);
        // The confirmation has closed by now, so the failure is reported in a bar; the comment
        // dialog shows its refusals itself.
        showTransientBar(self, formatDesktopApiError(failure, QStringLiteral("操作失败")), AppTheme::of(self).colors().error);
    }
}

void WorkflowDetailSidePanel::resubmit() {
    if (!instance_ || !instance_->canResubmit || running_) return;
    // The draft is built for a company's request. For any other scope the user is told where to
    // start again, and running_ stays untouched.
    if (!workflowHasCompanyScope(*instance_)) {
        showTransientBar(this, QStringLiteral("当前作用域请在工作流中心重新发起"), AppTheme::of(this).colors().notice, 4000);
        return;
    }
    setRunning(true);
    fireAndForget(runResubmit(QPointer<WorkflowDetailSidePanel>(this)), QStringLiteral("workflow resubmit"));
}

QCoro::Task<void> WorkflowDetailSidePanel::runResubmit(QPointer<WorkflowDetailSidePanel> self) {
    // Taken before the wait, since it is needed at the end, when the panel may be on its way out.
    ProviderContainer& container = self->container_;
    auto build = workflowResubmitDraft(container, *self->instance_);
    WorkflowStartDraft draft = co_await std::move(build);
    if (!self) co_return;
    self->setRunning(false);
    // The panel is not used after this signal; the form opens from the container and the draft
    // alone.
    Q_EMIT self->closeRequested();
    openWorkflowStartForm(container, std::move(draft));
}

void WorkflowDetailSidePanel::forceTransfer() {
    // The right is asked for again, since it may have changed after the button was drawn.
    if (!instance_ || running_ || !managesScope()) return;
    setRunning(true);
    fireAndForget(runTransfer(QPointer<WorkflowDetailSidePanel>(this)), QStringLiteral("workflow force transfer"));
}

QCoro::Task<void> WorkflowDetailSidePanel::runTransfer(QPointer<WorkflowDetailSidePanel> self) {
    auto pick = self->pickSuccessor(self, self->instance_->scopeId);
    const std::optional<QString> successor = co_await std::move(pick);
    if (!self) co_return;
    // No successor was picked: nothing is sent and the buttons come back.
    if (!successor) {
        self->setRunning(false);
        co_return;
    }
    // Here just the key for the kept remark, apart from the decision codes used by runAct(). The
    // successor is not part of it, so a refused remark is offered again even if someone else is
    // picked next.
    const QString transfer = QStringLiteral("TRANSFER");
    auto outcome = std::make_shared<WorkflowTextOutcome>();
    auto repository = self->container_.read(workflowRepositoryProvider);
    auto ask = callHeld(self->askTransferRemark, static_cast<QWidget*>(self), self->unsent_.value(transfer),
                        workflowTransferSender(repository, self->instanceId_, *successor, outcome));
    co_await std::move(ask);
    if (!self) co_return;
    self->unsent_.remove(transfer);
    if (!outcome->refused.isEmpty()) self->unsent_.insert(transfer, outcome->refused);
    self->running_ = false;
    if (outcome->answer) {
        ++self->loadSerial_;  // newer than a load still under way
        self->instance_ = outcome->answer;
        self->showState();
        showTransientBar(self, QStringLiteral("已转交"), AppTheme::of(self).colors().notice, 4000);
    } else {
        // No message here: a refusal was already shown inside the dialog, and a cancel needs none.
        self->setRunning(false);
    }
}

WorkflowPanelBarrier::WorkflowPanelBarrier(QWidget* window) : QWidget(window), window_(window) {
    // Closing the barrier is thus enough to delete it, and the panel as its child goes along.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("workflowPanelBarrier"));
    setGeometry(window->rect());
    // A child does not grow with its window by itself; the filter sees the window's resizes and
    // keeps the barrier over all of it.
    window->installEventFilter(this);
    // Measures how long the barrier has been up, for the double-click test in mousePressEvent().
    shown_.start();
}

QRect WorkflowPanelBarrier::panelGeometry() const {
    const QRect area = window_ ? window_->rect() : rect();
    const int width = qMin(WorkflowDetailSidePanel::kPanelWidth, area.width());
    // QRect::right() is the last pixel inside, 999 for a width of 1000, so 1 is added to set the
    // panel flush with the edge. In a window narrower than the panel it takes the full width from
    // 0.
    return QRect(area.right() + 1 - width, 0, width, area.height());
}

bool WorkflowPanelBarrier::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        setGeometry(window_->rect());
        // A panel that is leaving is left to its slide out; putting it back in place would undo
        // the way it has gone.
        if (panel_ && !leaving_) {
            // A slide still running would end where the old window's edge was.
            for (auto* slide : panel_->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
                slide->stop();
            panel_->setGeometry(panelGeometry());
        }
    }
    // The event is watched, not consumed, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void WorkflowPanelBarrier::mousePressEvent(QMouseEvent* event) {
    // Accepted even when it does not dismiss, so the press goes no further to what lies below.
    event->accept();
    // The second click of a quick double click on what opened the panel lands here: it is not
    // a click beside the panel.
    if (shown_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()) return;
    Q_EMIT dismissed();
}

// Qt delivers the second press of a double click as this event instead of a press, so it is put
// through the same rule.
void WorkflowPanelBarrier::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// Completes when the dismissal is reported, not when the panel has slid out; the barrier finishes
// that and deletes itself. An empty id or a null host opens nothing.
QCoro::Task<void> showWorkflowDetailSidePanel(QWidget* host, ProviderContainer& container, QString instanceId) {
    if (instanceId.isEmpty() || !host) co_return;
    QWidget* window = host->window();
    // A barrier still sliding out does not count, so a new panel can open during that time.
    for (auto* open : window->findChildren<WorkflowPanelBarrier*>(QString(), Qt::FindDirectChildrenOnly))
        if (!open->leaving()) co_return;  // one panel at a time
    QPointer<WorkflowPanelBarrier> barrier = new WorkflowPanelBarrier(window);
    // Over the whole window, but gone with the screen that opened it (a sign-out deletes it);
    // the wait below ends first.
    QObject::connect(host, &QObject::destroyed, barrier.data(), [gone = barrier] {
        if (!gone) return;
        // Set before the signal, so that the wait below, once it resumes, sees it and returns
        // without starting a slide.
        gone->setLeaving();
        Q_EMIT gone->dismissed();
        // Tested again, because whoever received the signal may have deleted the barrier.
        if (gone) gone->deleteLater();
    });
    auto* panel = new WorkflowDetailSidePanel(container, instanceId, barrier);
    barrier->setPanel(panel);
    const QRect shown = barrier->panelGeometry();
    // Starts one panel width to the right of its place, outside the window. The animation has no
    // start value and so begins from here.
    panel->setGeometry(shown.translated(shown.width(), 0));
    barrier->show();
    barrier->raise();
    panel->show();
    // Made a child of the panel so that a window resize or a dismissal can find it there and stop
    // it.
    auto* slide = new QPropertyAnimation(panel, "geometry", panel);
    slide->setDuration(kWfPanelSlideMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setEndValue(shown);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    // The close button and a click on the barrier end in the same signal, so one wait covers both.
    QObject::connect(panel, &WorkflowDetailSidePanel::closeRequested, barrier.data(), &WorkflowPanelBarrier::dismissed);
    auto dismissed = qCoro(barrier.data(), &WorkflowPanelBarrier::dismissed);
    co_await std::move(dismissed);
    // The barrier can be deleted while waiting, for instance together with its window.
    if (!barrier) co_return;
    if (barrier->leaving()) co_return;
    // From here on a resize no longer moves the panel, and another panel may be opened.
    barrier->setLeaving();
    // Slides out, then goes.
    for (auto* running : panel->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        running->stop();
    auto* out = new QPropertyAnimation(panel, "geometry", panel);
    out->setDuration(kWfPanelSlideMs);
    out->setEasingCurve(QEasingCurve::InCubic);
    // Counted from where the panel is now, so a dismissal during the slide in turns back without a
    // jump: at 700 with a width of 300 it ends at 1000.
    out->setEndValue(panel->geometry().translated(panel->width(), 0));
    // Closing is what deletes the barrier and the panel, so it waits until the slide has finished.
    QObject::connect(out, &QPropertyAnimation::finished, barrier.data(), &QWidget::close);
    out->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace orvane

#include "moc_workflow_detail_panel.cpp"
