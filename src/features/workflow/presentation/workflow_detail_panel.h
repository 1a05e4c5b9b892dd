#pragma once

// One approval instance in a panel that slides in over the right edge of the window, with
// every action the instance allows the signed-in user: approve, reject, withdraw, edit and
// resubmit, and an administrator's forced hand-over. Action buttons stay disabled while a
// request runs; a result that arrives after the panel closed is dropped (the repository's
// cache still takes it).

#include "domain/workflow/workflow_models.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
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
class WorkflowRepository;

// Sends a comment or remark as typed (the sender trims it); throws when the request fails.
using WorkflowTextSend = std::function<QCoro::Task<void>(QString text)>;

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

    // Dialog seams, replaceable in tests: the approve/reject comment and the transfer remark
    // (each sends through `send` from inside its dialog; true once sent, false when cancelled),
    // the withdraw confirmation and the member picked to take over. `draft` is what was typed
    // for a request the server refused, shown again.
    std::function<QCoro::Task<bool>(QWidget*, bool approve, QString draft, WorkflowTextSend send)> askComment;
    std::function<QCoro::Task<bool>(QWidget*)> confirmWithdraw;
    std::function<QCoro::Task<std::optional<QString>>(QWidget*, QString companyId)> pickSuccessor;
    std::function<QCoro::Task<bool>(QWidget*, QString draft, WorkflowTextSend send)> askTransferRemark;

    void reload();
    // Loads the instance again in place (a realtime update dropped its cached detail): what is
    // shown stays until the answer comes, and a failed load keeps it.
    void follow();

Q_SIGNALS:
    void closeRequested();

private:
    void showState();
    void fillDetail();
    void act(QString action);
    void resubmit();
    void forceTransfer();
    bool managesScope() const;
    static QCoro::Task<void> runLoad(QPointer<WorkflowDetailSidePanel> self, bool fresh, bool quiet = false);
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

// The window-wide layer under the panel: transparent, and a click on it closes the panel. It
// follows the window's size, and keeps the panel at the window's right edge, full height.
class WorkflowPanelBarrier : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowPanelBarrier(QWidget* window);

    // Where the panel stands when shown: at most kPanelWidth wide, the window's full height.
    QRect panelGeometry() const;
    void setPanel(QWidget* panel) { panel_ = panel; }
    // Set while the panel slides out: it no longer follows the window.
    void setLeaving() { leaving_ = true; }
    bool leaving() const { return leaving_; }

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> panel_;
    QElapsedTimer shown_;
    bool leaving_ = false;
};

// The approve or reject comment dialog and the transfer remark dialog, their field filled with
// `draft`. The confirming button runs `send` with the typed text from inside the dialog: busy
// while it runs, a failure shown in the dialog with the text kept, closed only once sent.
// True once sent; false when cancelled.
QCoro::Task<bool> askWorkflowComment(QWidget* context, bool approve, WorkflowTextSend send, QString draft = {});
QCoro::Task<bool> askWorkflowTransferRemark(QWidget* context, WorkflowTextSend send, QString draft = {});

// What the requests sent from a comment or remark dialog came to: the answered instance once one
// went through, else the trimmed text of the last one refused (offered again next time).
struct WorkflowTextOutcome {
    std::optional<WorkflowInstance> answer;
    QString refused;
};
// Senders for those dialogs: an approval or rejection with its comment, and the forced hand-over
// to `successor` with its remark. Each records into `outcome`, which outlives the dialog.
WorkflowTextSend workflowActSender(std::shared_ptr<WorkflowRepository> repository, QString action,
                                   QString instanceId, std::shared_ptr<WorkflowTextOutcome> outcome);
WorkflowTextSend workflowTransferSender(std::shared_ptr<WorkflowRepository> repository, QString instanceId,
                                        QString successor, std::shared_ptr<WorkflowTextOutcome> outcome);
// "确定撤回该申请？" with a red "确认撤回".
QCoro::Task<bool> confirmWorkflowWithdraw(QWidget* context);
// One member of the company to take over a task ("选择转交对象"); none when nothing was chosen.
QCoro::Task<std::optional<QString>> pickWorkflowSuccessor(QWidget* context, ProviderContainer& container,
                                                          QString companyId);

// Opens the panel over the window of `host` and completes when it has closed; an empty id
// shows nothing, and neither does a request while a panel is open over that window. A click
// beside the panel closes it.
QCoro::Task<void> showWorkflowDetailSidePanel(QWidget* host, ProviderContainer& container, QString instanceId);

}  // namespace orvane
