/*
 * Shows either one centred message or the framed grid of templates, depending on whether a company
 * is set and whether the current access allows managing. A change of access leads to rebuild,
 * which starts the list watch once; redrawList then turns the held load into an error, a loading
 * state, a message or a new grid. Editing and deleting run as static coroutines that hold the pane
 * by QPointer, since it can be destroyed while they wait. They share acting_, so one runs at a
 * time, and after a success they invalidate the list provider, which the watch follows.
 */
#include "features/workflow/presentation/workflow_templates_pane.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_plain_text.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/company/presentation/company_perm.h"
#include "features/providers/state_providers.h"
#include "features/workflow/data/workflow_repository.h"
#include "features/workflow/presentation/workflow_launch_pane.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kCreateWidth = 128;
const QString kWorkflowManage = QStringLiteral("WORKFLOW_MANAGE");

// Sends a saved draft: a new template when the id is empty.
QCoro::Task<void> saveWorkflowDraft(std::shared_ptr<WorkflowRepository> repository, QString companyId,
                                    QString templateId, WorkflowTemplateDraft draft) {
    // The ids and texts are all QStrings and the order differs from this function's own
    // parameters, so the compiler would not notice two of them swapped.
    co_await repository->saveCompanyTemplate(draft.category, companyId, draft.description, draft.fields, templateId,
                                             draft.name, draft.nodes);
}

}  // namespace

WorkflowTemplatesPane::WorkflowTemplatesPane(ProviderContainer& container, const QString& companyId, QWidget* parent)
    : QWidget(parent), container_(container), companyId_(companyId) {
    setObjectName(QStringLiteral("workflowTemplatesPane"));
    // Both defaults can be replaced after construction: edit and remove copy the current function
    // at each call.
    confirm = [](QWidget* context, QString label, bool destructive, QString message, QString title) {
        return confirmCompanyAction(context, std::move(label), destructive, std::move(message), std::move(title));
    };
    openEditor = [](QWidget* context, ProviderContainer* owner, std::optional<CompanyWorkflowTemplateDetail> detail,
                    WorkflowTemplateEditor::Save save) {
        return showWorkflowTemplateEditor(context, *owner, std::move(detail), std::move(save));
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);
    message_ = new QLabel(pages_);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: %1;").arg(kCompanyGrey.name()));
    pages_->addWidget(message_);

    frame_ = new CompanyPaneFrame(QStringLiteral("审批表单"), pages_);
    create_ = companyFilledButton(QStringLiteral("新建表单"), frame_);
    create_->setObjectName(QStringLiteral("workflowTemplateCreate"));
    create_->setIcon(AppIcon::icon(AppIcons::kPlus, 16, Qt::white));
    create_->setFixedWidth(kCreateWidth);
    connect(create_, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
    frame_->setAction(create_);
    area_ = new CompanyStateArea(frame_);
    auto* scroll = new QScrollArea(area_);
    scroll->setFrameShape(QFrame::NoFrame);
    // The dialog's or pane's own surface shows through in either theme.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->setWidgetResizable(true);
    tiles_ = new QWidget(scroll);
    auto* tilesLayout = new QVBoxLayout(tiles_);
    tilesLayout->setContentsMargins(20, 16, 20, 16);
    // The stretch stays last, below the grid that redrawList inserts at index 0, so a short list
    // keeps to the top.
    tilesLayout->addStretch();
    scroll->setWidget(tiles_);
    tiles_->setAutoFillBackground(false);
    area_->setContent(scroll);
    frame_->setBody(area_);
    pages_->addWidget(frame_);

    // Without a company nothing is watched, and companyId_ is not set again later, so the pane
    // stays on this message.
    if (companyId_.isEmpty()) {
        rebuild();
        return;
    }
    // Missing access counts as not allowed. Access changes that leave the flag as it was redraw
    // nothing.
    subscriptions_.push_back(CompanyPermRefX(container_).watchCompanyAccess(
        companyId_, this, [this](const std::optional<CompanyRoleAccess>& access) {
            const bool allowed = access && access->allows(kWorkflowManage);
            if (allowed == allowed_) return;
            allowed_ = allowed;
            rebuild();
        }));
    // The first page can't be left to the callback: allowed_ starts as false, so for a member
    // without the permission the callback returns early and the refusal would not be drawn.
    allowed_ = CompanyPermRefX(container_).companyAllows(companyId_, kWorkflowManage);
    rebuild();
}

void WorkflowTemplatesPane::rebuild() {
    if (companyId_.isEmpty()) {
        message_->setText(QStringLiteral("请先选择公司"));
        pages_->setCurrentWidget(message_);
        return;
    }
    if (!allowed_) {
        message_->setText(QStringLiteral("仅公司老板、管理员或获授权人员可管理审批表单"));
        pages_->setCurrentWidget(message_);
        return;
    }
    pages_->setCurrentWidget(frame_);
    // Access can go from allowed to refused and back. The third rebuild then finds the flag set
    // and only redraws, where a second watch would handle each load twice.
    if (!watchingList_) {
        watchingList_ = true;
        subscriptions_.push_back(container_.watch(companyWorkflowTemplatesProvider(companyId_), this,
                                                  [this](const AsyncValue<QList<WorkflowTemplate>>& v) {
                                                      if (!takeCompanyLoad(templates_, v)) return;
                                                      redrawList();
                                                  }));
    }
    redrawList();
}

// An error is tested before a value, so it wins if both are held. The error and loading branches
// leave shown_ and the grid as they were.
void WorkflowTemplatesPane::redrawList() {
    if (templates_.hasError()) {
        area_->showError(companyErrorText(templates_.error()),
                         [this] { container_.invalidate(companyWorkflowTemplatesProvider(companyId_)); });
        return;
    }
    if (!templates_.hasValue()) {
        area_->showLoading();
        return;
    }
    shown_ = templates_.value();
    if (shown_.isEmpty()) {
        area_->showMessage(QStringLiteral("暂无审批表单，可为公司新建专用流程"));
        return;
    }
    if (grid_) {
        // Goes after the event that led here, which may have come from one of its buttons.
        grid_->hide();
        // Until the deletion runs the old grid is still in the layout, but a hidden widget takes
        // up no room there.
        grid_->deleteLater();
    }
    grid_ = new WorkflowManageGrid(
        shown_, [this](WorkflowTemplate t) { edit(std::move(t)); }, [this](WorkflowTemplate t) { remove(std::move(t)); },
        tiles_);
    // The cast relies on the constructor having given tiles_ a QVBoxLayout.
    static_cast<QVBoxLayout*>(tiles_->layout())->insertWidget(0, grid_);
    area_->showContent();
}

// message_ keeps its last text while the grid is shown, so the current page decides and not the
// label.
QString WorkflowTemplatesPane::messageText() const {
    return pages_->currentWidget() == message_ ? message_->text() : QString();
}

// Empty until a first grid exists. The cast relies on the grid holding only WorkflowManageTile
// widgets.
QList<QWidget*> WorkflowTemplatesPane::editButtons() const {
    QList<QWidget*> list;
    if (grid_)
        for (QWidget* tile : grid_->tiles()) list.append(static_cast<WorkflowManageTile*>(tile)->editButton());
    return list;
}

QList<QWidget*> WorkflowTemplatesPane::deleteButtons() const {
    QList<QWidget*> list;
    if (grid_)
        for (QWidget* tile : grid_->tiles()) list.append(static_cast<WorkflowManageTile*>(tile)->deleteButton());
    return list;
}

// Reads the access afresh instead of trusting allowed_, and tells the user when it refuses.
bool WorkflowTemplatesPane::ensureManage() {
    if (CompanyPermRefX(container_).companyAllows(companyId_, kWorkflowManage)) return true;
    showCompanyNotice(this, QStringLiteral("仅管理员可管理审批表单"));
    return false;
}

void WorkflowTemplatesPane::edit(std::optional<WorkflowTemplate> workflowTemplate) {
    // The permission comes last because its check shows a notice; a click during a running action
    // is dropped silently.
    if (acting_ || companyId_.isEmpty() || !ensureManage()) return;
    fireAndForget(runEdit(QPointer<WorkflowTemplatesPane>(this), openEditor, std::move(workflowTemplate)),
                  QStringLiteral("WorkflowTemplatesPane.edit"));
}

void WorkflowTemplatesPane::remove(WorkflowTemplate workflowTemplate) {
    if (acting_ || companyId_.isEmpty() || !ensureManage()) return;
    fireAndForget(runRemove(QPointer<WorkflowTemplatesPane>(this), confirm, std::move(workflowTemplate)),
                  QStringLiteral("WorkflowTemplatesPane.remove"));
}

// No template means a new one. self is used unchecked up to the first co_await, as the caller has
// just made it from this; after each wait it must be tested again.
QCoro::Task<void> WorkflowTemplatesPane::runEdit(QPointer<WorkflowTemplatesPane> self, OpenEditor open,
                                                 std::optional<WorkflowTemplate> workflowTemplate) {
    // One action at a time: the editor or a confirmation is already open otherwise.
    self->acting_ = true;
    const QString companyId = self->companyId_;
    ProviderContainer* container = &self->container_;
    std::shared_ptr<WorkflowRepository> repository = container->read(workflowRepositoryProvider);
    std::optional<CompanyWorkflowTemplateDetail> detail;
    if (workflowTemplate) {
        // The failure is kept until after the test of self, because showing it needs a living
        // pane.
        std::exception_ptr failure;
        try {
            auto fetching = repository->fetchCompanyTemplateDetail(companyId, workflowTemplate->id);
            detail = co_await fetching;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            // Left set, acting_ would make every later edit and remove return at once.
            self->acting_ = false;
            showCompanyError(self, failure);
            co_return;
        }
    }
    const QString templateId = workflowTemplate ? workflowTemplate->id : QString();
    // Captures copies and not the pane, so the editor can call it again after a failed save. Each
    // call passes its own copies into the coroutine's parameters, which last as long as the
    // request.
    WorkflowTemplateEditor::Save save = [repository, companyId, templateId](WorkflowTemplateDraft draft) {
        return saveWorkflowDraft(repository, companyId, templateId, std::move(draft));
    };
    auto editing = callHeld(open, static_cast<QWidget*>(self.data()), container, detail, save);
    const std::optional<WorkflowTemplateDraft> saved = co_await editing;
    if (!self) co_return;
    self->acting_ = false;
    // A cancelled editor returns none, and the list is not reloaded.
    if (saved) container->invalidate(companyWorkflowTemplatesProvider(companyId));
}

QCoro::Task<void> WorkflowTemplatesPane::runRemove(QPointer<WorkflowTemplatesPane> self, Ask ask,
                                                   WorkflowTemplate workflowTemplate) {
    // Set before the question, so a second click can't open another confirmation.
    self->acting_ = true;
    const QString companyId = self->companyId_;
    ProviderContainer* container = &self->container_;
    // A template named 请假 gives 确定删除「请假」？ and the rest. Joining with + leaves a name that contains
    // %1 as typed.
    const QString message = QStringLiteral("确定删除「") + workflowTemplate.name +
                            QStringLiteral("」？已发起的流程不受影响，其他公司也不受影响。");
    auto asking = callHeld(ask, static_cast<QWidget*>(self.data()), QStringLiteral("删除"), true, message,
                           QStringLiteral("删除审批表单"));
    const bool sure = co_await asking;
    if (!self) co_return;
    if (!sure) {
        self->acting_ = false;
        co_return;
    }
    std::shared_ptr<WorkflowRepository> repository = container->read(workflowRepositoryProvider);
    std::exception_ptr failure;
    try {
        auto deleting = repository->deleteCompanyTemplate(companyId, workflowTemplate.id);
        co_await deleting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Released on success and failure alike. After a failure the list is not invalidated, so the
    // tile stays and the delete can be tried again.
    self->acting_ = false;
    if (failure) {
        showCompanyError(self, failure);
        co_return;
    }
    container->invalidate(companyWorkflowTemplatesProvider(companyId));
}

}  // namespace orvane

#include "moc_workflow_templates_pane.cpp"
