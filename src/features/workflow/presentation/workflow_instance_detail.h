#pragma once

// The detail of the instance shown beside the approval list: title and status, initiator,
// number and time, the current node, the form values, the progress step by step and the
// actions the viewer may take. The list pane hands it the instance and takes back every updated
// one; it loads the instance again only when a realtime update dropped its cached detail or the
// list lost it. Its buttons stay disabled while a request runs.

#include "core/state/provider_container.h"
#include "domain/workflow/workflow_models.h"
#include "features/workflow/presentation/workflow_detail_panel.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace orvane {

class WorkflowInstanceDetail : public QWidget {
    Q_OBJECT
public:
    WorkflowInstanceDetail(ProviderContainer& container, WorkflowInstance instance,
                           std::function<void(WorkflowInstance)> onChanged, QWidget* parent = nullptr);

    const WorkflowInstance& instance() const { return instance_; }
    // The action buttons shown, by label, and one of them.
    QStringList actionLabels() const;
    QPushButton* actionButton(const QString& label) const;
    bool running() const { return running_; }
    // The administrator's transfer right, worked out anew on every build.
    bool transferAllowed() const;

    // Dialog seams, replaceable in tests (as in the side panel, `draft` included).
    std::function<QCoro::Task<bool>(QWidget*, bool approve, QString draft, WorkflowTextSend send)> askComment;
    std::function<QCoro::Task<bool>(QWidget*)> confirmWithdraw;
    std::function<QCoro::Task<std::optional<QString>>(QWidget*, QString companyId)> pickSuccessor;
    std::function<QCoro::Task<bool>(QWidget*, QString draft, WorkflowTextSend send)> askTransferRemark;

    void act(QString action);
    void resubmit();
    void forceTransfer();
    // Asks the server for the instance again (another approver may have decided it); a changed
    // answer goes to `onReloaded`, which replaces this detail. One such request at a time.
    void refresh();
    std::function<void(WorkflowInstance)> onReloaded;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The column of the form's labels: 130, narrower in a narrow detail.
    int formLabelWidth() const;
    void setRunning(bool running);
    static QCoro::Task<void> runAct(QPointer<WorkflowInstanceDetail> self, QString action);
    static QCoro::Task<void> runResubmit(QPointer<WorkflowInstanceDetail> self);
    static QCoro::Task<void> runTransfer(QPointer<WorkflowInstanceDetail> self);
    static QCoro::Task<void> runRefresh(QPointer<WorkflowInstanceDetail> self);

    ProviderContainer& container_;
    WorkflowInstance instance_;
    std::function<void(WorkflowInstance)> onChanged_;
    bool running_ = false;
    bool refreshing_ = false;
    // Per action, what was typed for a request that failed.
    QHash<QString, QString> unsent_;
    QList<QPushButton*> actions_;
    QList<QLabel*> formLabels_;
};

}  // namespace orvane
