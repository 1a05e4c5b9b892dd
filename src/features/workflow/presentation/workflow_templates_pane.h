#pragma once

// A company's own approval templates, for the members allowed to manage them: a grid of the
// templates with a button to create one, each to be edited in the template editor or deleted
// after a confirmation. The list lives in companyWorkflowTemplatesProvider and is reloaded by
// invalidating it after a change. A failed detail fetch or delete shows its error in the red
// bar; a failed save is shown by the editor, which stays open.

#include "core/state/provider_container.h"
#include "domain/workflow/workflow_models.h"
#include "features/workflow/presentation/workflow_template_editor.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace orvane {

class CompanyPaneFrame;
class CompanyStateArea;
class WorkflowManageGrid;

class WorkflowTemplatesPane : public QWidget {
    Q_OBJECT
public:
    using Ask = std::function<QCoro::Task<bool>(QWidget* context, QString confirmLabel, bool destructive,
                                                QString message, QString title)>;
    using OpenEditor = std::function<QCoro::Task<std::optional<WorkflowTemplateDraft>>(
        QWidget* context, ProviderContainer* container, std::optional<CompanyWorkflowTemplateDetail> detail,
        WorkflowTemplateEditor::Save save)>;

    WorkflowTemplatesPane(ProviderContainer& container, const QString& companyId, QWidget* parent = nullptr);

    // The delete confirmation and the editor, replaceable in tests.
    Ask confirm;
    OpenEditor openEditor;

    // The centred text shown instead of the list ("请先选择公司", the refusal), else "".
    QString messageText() const;
    QPushButton* createButton() const { return create_; }
    CompanyStateArea* area() const { return area_; }
    const QList<WorkflowTemplate>& shownTemplates() const { return shown_; }
    // The tiles' edit and delete buttons, in the order of the templates.
    QList<QWidget*> editButtons() const;
    QList<QWidget*> deleteButtons() const;
    bool acting() const { return acting_; }

    void edit(std::optional<WorkflowTemplate> workflowTemplate);
    void remove(WorkflowTemplate workflowTemplate);

private:
    bool ensureManage();
    void rebuild();
    void redrawList();
    static QCoro::Task<void> runEdit(QPointer<WorkflowTemplatesPane> self, OpenEditor open,
                                     std::optional<WorkflowTemplate> workflowTemplate);
    static QCoro::Task<void> runRemove(QPointer<WorkflowTemplatesPane> self, Ask ask, WorkflowTemplate workflowTemplate);

    ProviderContainer& container_;
    QString companyId_;
    bool allowed_ = false;
    bool acting_ = false;
    bool watchingList_ = false;
    AsyncValue<QList<WorkflowTemplate>> templates_;
    QList<WorkflowTemplate> shown_;
    QStackedWidget* pages_;
    QLabel* message_;
    CompanyPaneFrame* frame_;
    QPushButton* create_;
    CompanyStateArea* area_;
    QWidget* tiles_;
    QPointer<WorkflowManageGrid> grid_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
