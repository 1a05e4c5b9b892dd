#pragma once

// One approval instance in a panel that slides in over the right edge of the window, with
// every action the instance allows the signed-in user: approve, reject, withdraw, edit and
// resubmit, and an administrator's forced hand-over. Action buttons stay disabled while a
// request runs; a result that arrives after the panel closed is dropped (the repository's
// cache still takes it).

#include "domain/workflow/workflow_models.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace orvane {

class ProviderContainer;

class WorkflowDetailSidePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 480;

    WorkflowDetailSidePanel(ProviderContainer& container, QString instanceId, QWidget* parent = nullptr);

    const std::optional<WorkflowInstance>& instance() const { return instance_; }
    bool loading() const { return loading_; }
    const QString& errorText() const { return error_; }
    bool requestRunning() const { return running_; }
    // The action buttons shown, by label.
    QStringList actionLabels() const;
    QPushButton* actionButton(const QString& label) const;
    QToolButton* refreshButton() const { return refresh_; }

    // Dialog seams, replaceable in tests: the approve/reject comment (none when cancelled),
    // the withdraw confirmation, the member picked to take over and its remark. `draft` is what
    // was typed for a request the server refused, shown again.
    std::function<QCoro::Task<std::optional<QString>>(QWidget*, bool approve, QString draft)> askComment;
    std::function<QCoro::Task<bool>(QWidget*)> confirmWithdraw;
    std::function<QCoro::Task<std::optional<QString>>(QWidget*, QString companyId)> pickSuccessor;
    std::function<QCoro::Task<std::optional<QString>>(QWidget*, QString draft)> askTransferRemark;

    void reload();

Q_SIGNALS:
    void closeRequested();

private:
    void showState();
    void fillDetail();
    void act(QString action);
    void resubmit();
    void forceTransfer();
    bool managesScope() const;
    static QCoro::Task<void> runLoad(QPointer<WorkflowDetailSidePanel> self, bool fresh);
    static QCoro::Task<void> runAct(QPointer<WorkflowDetailSidePanel> self, QString action);
    static QCoro::Task<void> runResubmit(QPointer<WorkflowDetailSidePanel> self);
    static QCoro::Task<void> runTransfer(QPointer<WorkflowDetailSidePanel> self);
    void setRunning(bool running);

    ProviderContainer& container_;
    QString instanceId_;
    std::optional<WorkflowInstance> instance_;
    bool loading_ = true;
    bool running_ = false;
    bool loadedOnce_ = false;
    quint64 loadSerial_ = 0;
    QString error_;
    // Per action, what was typed for a request that failed.
    QHash<QString, QString> unsent_;
    QToolButton* refresh_;
    QStackedWidget* body_;
    QLabel* errorLabel_;
    QScrollArea* scroll_;
    QWidget* actionBar_;
    QList<QPushButton*> actions_;
};

// The window-wide layer under the panel: transparent, and a click on it closes the panel.
class WorkflowPanelBarrier : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowPanelBarrier(QWidget* window);
Q_SIGNALS:
    void dismissed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The approve or reject comment dialog and the transfer remark dialog, their field filled with
// `draft`: the typed text, none when cancelled.
QCoro::Task<std::optional<QString>> askWorkflowComment(QWidget* context, bool approve, QString draft = {});
QCoro::Task<std::optional<QString>> askWorkflowTransferRemark(QWidget* context, QString draft = {});
// "确定撤回该申请？" with a red "确认撤回".
QCoro::Task<bool> confirmWorkflowWithdraw(QWidget* context);
// One member of the company to take over a task ("选择转交对象"); none when nothing was chosen.
QCoro::Task<std::optional<QString>> pickWorkflowSuccessor(QWidget* context, ProviderContainer& container,
                                                          QString companyId);

// Opens the panel over the window of `host` and completes when it has closed; an empty id
// shows nothing. A click beside the panel closes it.
QCoro::Task<void> showWorkflowDetailSidePanel(QWidget* host, ProviderContainer& container, QString instanceId);

}  // namespace orvane
