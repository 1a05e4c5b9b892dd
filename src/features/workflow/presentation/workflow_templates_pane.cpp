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

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kCreateWidth = 128;
constexpr int kTileGap = 12;
constexpr int kTilePitch = 272;
constexpr int kMinColumns = 2;
constexpr int kMaxColumns = 4;
constexpr int kGlyphSide = 36;
constexpr char32_t kApprovalGlyph = 0xE086;  // clipboard-list
const QString kWorkflowManage = QStringLiteral("WORKFLOW_MANAGE");

QString categoryText(const QString& code) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("leave"), QStringLiteral("请假")},     {QStringLiteral("expense"), QStringLiteral("报销")},
        {QStringLiteral("businesstrip"), QStringLiteral("出差")}, {QStringLiteral("overtime"), QStringLiteral("加班")},
        {QStringLiteral("approval"), QStringLiteral("通用审批")}, {QStringLiteral("hr"), QStringLiteral("人事")},
        {QStringLiteral("finance"), QStringLiteral("财务")},   {QStringLiteral("admin"), QStringLiteral("行政")},
        {QStringLiteral("legal"), QStringLiteral("法务")},     {QStringLiteral("resign"), QStringLiteral("离职")},
        {QStringLiteral("business"), QStringLiteral("业务")},  {QStringLiteral("other"), QStringLiteral("其他")},
        {QStringLiteral("_other"), QStringLiteral("其他")},    {QString(), QStringLiteral("其他")}};
    return labels.value(code, code);
}

// Sends a saved draft: a new template when the id is empty.
QCoro::Task<void> saveWorkflowDraft(std::shared_ptr<WorkflowRepository> repository, QString companyId,
                                    QString templateId, WorkflowTemplateDraft draft) {
    co_await repository->saveCompanyTemplate(draft.category, companyId, draft.description, draft.fields, templateId,
                                             draft.name, draft.nodes);
}

// One template: a clickable card with its glyph, name, category and description, and its
// edit and delete buttons.
class TemplateTile : public QWidget {
public:
    TemplateTile(const WorkflowTemplate& t, std::function<void()> onEdit, std::function<void()> onDelete, QWidget* parent)
        : QWidget(parent), onEdit_(std::move(onEdit)) {
        setObjectName(QStringLiteral("workflowTemplateTile"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(68);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 8, 10);
        row->setSpacing(10);
        auto* glyph = new QWidget(this);
        glyph->setFixedSize(kGlyphSide, kGlyphSide);
        glyph->setObjectName(QStringLiteral("workflowTileGlyph"));
        const bool dark = AppTheme::isDarkFor(parent);
        glyph->setStyleSheet(QStringLiteral("QWidget#workflowTileGlyph { background: %1; border-radius: 8px; }")
                                 .arg(dark ? QStringLiteral("#353535") : QStringLiteral("#EDF5FF")));
        auto* glyphLayout = new QHBoxLayout(glyph);
        glyphLayout->setContentsMargins(0, 0, 0, 0);
        glyphLayout->addWidget(new AppIcon(AppIconSpec{kApprovalGlyph, 18, QColor(0xFF0F62FE)}, glyph), 0, Qt::AlignCenter);
        row->addWidget(glyph);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new AppElidedLabel(t.name, this);
        QFont nameFont = name->font();
        nameFont.setPixelSize(13);
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        texts->addWidget(name);
        QString line = categoryText(t.category);
        if (!t.description.trimmed().isEmpty()) line += QStringLiteral(" · ") + t.description.trimmed();
        auto* detail = new AppElidedLabel(line, this);
        detail->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        auto* edit = makeAppIconButton(AppIcons::kPenLine, QStringLiteral("编辑"), this, 16, 28);
        edit->setObjectName(QStringLiteral("workflowTemplateEdit"));
        auto* remove = makeAppIconButton(AppIcons::kTrash, QStringLiteral("删除"), this, 16, 28);
        remove->setObjectName(QStringLiteral("workflowTemplateDelete"));
        QObject::connect(edit, &QToolButton::clicked, this, [this] { onEdit_(); });
        QObject::connect(remove, &QToolButton::clicked, this, std::move(onDelete));
        row->addWidget(edit);
        row->addWidget(remove);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppTheme& theme = AppTheme::of(this);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(card, underMouse() ? theme.colors().surfaceContainerHighest : theme.colors().surface);
        painter.setPen(theme.colors().outlineVariant);
        painter.drawPath(card);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onEdit_();
    }

private:
    std::function<void()> onEdit_;
};

}  // namespace

// The company's templates in wrapping rows of 2 to 4 tiles that fill the width.
class WorkflowTemplateTiles : public QWidget {
public:
    using Act = std::function<void(const WorkflowTemplate&)>;
    WorkflowTemplateTiles(Act onEdit, Act onDelete, QWidget* parent)
        : QWidget(parent), onEdit_(std::move(onEdit)), onDelete_(std::move(onDelete)) {
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(20, 16, 20, 16);
        grid_->setSpacing(kTileGap);
    }
    void setTemplates(const QList<WorkflowTemplate>& templates) {
        templates_ = templates;
        relayout(true);
    }
    static int columnsFor(int width) {
        return std::clamp((width + kTileGap) / kTilePitch, kMinColumns, kMaxColumns);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        relayout(false);
    }

private:
    void relayout(bool force) {
        const int columns = columnsFor(width() - 40);
        if (!force && columns == columns_) return;
        columns_ = columns;
        clearCompanyLayout(grid_);
        for (int i = 0; i < templates_.size(); ++i) {
            const WorkflowTemplate t = templates_[i];
            grid_->addWidget(new TemplateTile(t, [this, t] { onEdit_(t); }, [this, t] { onDelete_(t); }, this),
                             i / columns, i % columns);
        }
        for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
        grid_->setRowStretch(static_cast<int>((templates_.size() + columns - 1) / columns), 1);
    }

    Act onEdit_;
    Act onDelete_;
    QGridLayout* grid_;
    QList<WorkflowTemplate> templates_;
    int columns_ = 0;
};

WorkflowTemplatesPane::WorkflowTemplatesPane(ProviderContainer& container, const QString& companyId, QWidget* parent)
    : QWidget(parent), container_(container), companyId_(companyId) {
    setObjectName(QStringLiteral("workflowTemplatesPane"));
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
    tiles_ = new WorkflowTemplateTiles([this](const WorkflowTemplate& t) { edit(t); },
                                       [this](const WorkflowTemplate& t) { remove(t); }, scroll);
    scroll->setWidget(tiles_);
    tiles_->setAutoFillBackground(false);
    area_->setContent(scroll);
    frame_->setBody(area_);
    pages_->addWidget(frame_);

    if (companyId_.isEmpty()) {
        rebuild();
        return;
    }
    subscriptions_.push_back(CompanyPermRefX(container_).watchCompanyAccess(
        companyId_, this, [this](const std::optional<CompanyRoleAccess>& access) {
            const bool allowed = access && access->allows(kWorkflowManage);
            if (allowed == allowed_) return;
            allowed_ = allowed;
            rebuild();
        }));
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
    tiles_->setTemplates(shown_);
    area_->showContent();
}

QString WorkflowTemplatesPane::messageText() const {
    return pages_->currentWidget() == message_ ? message_->text() : QString();
}

QList<QWidget*> WorkflowTemplatesPane::editButtons() const {
    QList<QWidget*> list;
    for (QToolButton* b : tiles_->findChildren<QToolButton*>(QStringLiteral("workflowTemplateEdit")))
        if (tiles_->layout()->indexOf(b->parentWidget()) >= 0) list.append(b);
    return list;
}

QList<QWidget*> WorkflowTemplatesPane::deleteButtons() const {
    QList<QWidget*> list;
    for (QToolButton* b : tiles_->findChildren<QToolButton*>(QStringLiteral("workflowTemplateDelete")))
        if (tiles_->layout()->indexOf(b->parentWidget()) >= 0) list.append(b);
    return list;
}

bool WorkflowTemplatesPane::ensureManage() {
    if (CompanyPermRefX(container_).companyAllows(companyId_, kWorkflowManage)) return true;
    showCompanyNotice(this, QStringLiteral("仅管理员可管理审批表单"));
    return false;
}

void WorkflowTemplatesPane::edit(std::optional<WorkflowTemplate> workflowTemplate) {
    if (acting_ || companyId_.isEmpty() || !ensureManage()) return;
    fireAndForget(runEdit(QPointer<WorkflowTemplatesPane>(this), openEditor, std::move(workflowTemplate)),
                  QStringLiteral("WorkflowTemplatesPane.edit"));
}

void WorkflowTemplatesPane::remove(WorkflowTemplate workflowTemplate) {
    if (acting_ || companyId_.isEmpty() || !ensureManage()) return;
    fireAndForget(runRemove(QPointer<WorkflowTemplatesPane>(this), confirm, std::move(workflowTemplate)),
                  QStringLiteral("WorkflowTemplatesPane.remove"));
}

QCoro::Task<void> WorkflowTemplatesPane::runEdit(QPointer<WorkflowTemplatesPane> self, OpenEditor open,
                                                 std::optional<WorkflowTemplate> workflowTemplate) {
    // One action at a time: the editor or a confirmation is already open otherwise.
    self->acting_ = true;
    const QString companyId = self->companyId_;
    ProviderContainer* container = &self->container_;
    std::shared_ptr<WorkflowRepository> repository = container->read(workflowRepositoryProvider);
    std::optional<CompanyWorkflowTemplateDetail> detail;
    if (workflowTemplate) {
        std::exception_ptr failure;
        try {
            auto fetching = repository->fetchCompanyTemplateDetail(companyId, workflowTemplate->id);
            detail = co_await fetching;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            self->acting_ = false;
            showCompanyError(self, failure);
            co_return;
        }
    }
    const QString templateId = workflowTemplate ? workflowTemplate->id : QString();
    WorkflowTemplateEditor::Save save = [repository, companyId, templateId](WorkflowTemplateDraft draft) {
        return saveWorkflowDraft(repository, companyId, templateId, std::move(draft));
    };
    auto editing = callHeld(open, static_cast<QWidget*>(self.data()), container, detail, save);
    const std::optional<WorkflowTemplateDraft> saved = co_await editing;
    if (!self) co_return;
    self->acting_ = false;
    if (saved) container->invalidate(companyWorkflowTemplatesProvider(companyId));
}

QCoro::Task<void> WorkflowTemplatesPane::runRemove(QPointer<WorkflowTemplatesPane> self, Ask ask,
                                                   WorkflowTemplate workflowTemplate) {
    self->acting_ = true;
    const QString companyId = self->companyId_;
    ProviderContainer* container = &self->container_;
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
    self->acting_ = false;
    if (failure) {
        showCompanyError(self, failure);
        co_return;
    }
    container->invalidate(companyWorkflowTemplatesProvider(companyId));
}

}  // namespace orvane
