#pragma once

// The card a chat timeline shows for a "workflow_card" message: what the message says of the
// approval at once, then the instance detail from the repository's cache or the server, with
// approve, reject, withdraw and resubmit in place and "查看详情" opening the side panel.
//
// The timeline's views are stateless and shared by every row, so each card's state (its
// detail, its comment text, its busy flag) lives in one store per timeline, keyed by the
// message's local id; the store redraws a row whenever its card changes and loads a card
// anew when a realtime update drops its cached detail.

#include "domain/chat/chat_message.h"
#include "features/workflow/presentation/workflow_card_text.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace orvane {

class ProviderContainer;
class MessageTimeline;
class WorkflowRepository;

class WorkflowCardStore : public QObject {
    Q_OBJECT
public:
    // Notices go to `host`'s timeline bar; `resized` is the timeline's resize callback.
    WorkflowCardStore(ProviderContainer& container, QWidget* host, std::function<void()> resized);
    ~WorkflowCardStore() override;

    // The card's facts; the first call for a message seeds it from the cache or starts loading.
    WorkflowCardFacts facts(const ChatMessage& message);
    bool busy(const QString& localId) const;
    QString comment(const QString& localId) const;
    // The card's loaded detail still offers approve and reject, so it has its comment box.
    bool offersComment(const QString& localId) const;
    void setComment(const QString& localId, const QString& text);

    // "APPROVED", "REJECTED" or "WITHDRAWN" with the comment typed so far.
    void act(const ChatMessage& message, const QString& action);
    void resubmit(const ChatMessage& message);
    void openDetail(const ChatMessage& message);
    // Replaceable in tests: the side panel (completes when it closed).
    using PanelOpener = std::function<QCoro::Task<void>(QWidget* host, QString instanceId)>;
    void setPanelOpener(PanelOpener opener) { panelOpener_ = std::move(opener); }
    // Asked before a withdrawal is sent (the side panel's "确认撤回" dialog by default).
    std::function<QCoro::Task<bool>(QWidget* context)> confirmWithdraw;
    // Where the keyboard focus goes when a card's comment field gives it up for a decision
    // (the conversation's composer); unset, or where it cannot take the focus (hidden), the
    // focus stays with the card's list.
    std::function<void()> focusReturn;

Q_SIGNALS:
    void cardChanged(const QString& localId, bool resized);

private:
    struct Card {
        QString instanceId;  // from the payload
        std::optional<WorkflowInstance> detail;
        bool busy = false;
        bool seeded = false;
        bool asking = false;        // the withdrawal's confirmation is open
        bool detailFailed = false;  // the last load failed and no detail came before
        QString comment;
    };
    std::shared_ptr<WorkflowRepository> repository() const;
    void load(const QString& localId);
    void send(const ChatMessage& message, const QString& action);
    void reloadShowing(const QStringList& instanceIds);
    void takeStored(const QString& instanceId);
    void notifyResize(const QString& localId);
    static QCoro::Task<void> runLoad(QPointer<WorkflowCardStore> self, std::shared_ptr<WorkflowRepository> repo,
                                     QString localId, QString instanceId);
    static QCoro::Task<void> runAct(QPointer<WorkflowCardStore> self, std::shared_ptr<WorkflowRepository> repo,
                                    QString localId, QString action, QString comment, QString instanceId);
    static QCoro::Task<void> runWithdraw(QPointer<WorkflowCardStore> self, ChatMessage message);
    static QCoro::Task<void> runResubmit(QPointer<WorkflowCardStore> self, WorkflowInstance detail);
    static QCoro::Task<void> runOpen(QPointer<WorkflowCardStore> self, QString localId, QString instanceId);

    ProviderContainer& container_;
    QPointer<QWidget> host_;
    std::function<void()> resized_;
    QHash<QString, Card> cards_;
    PanelOpener panelOpener_;
    QMetaObject::Connection dropped_;
    QMetaObject::Connection stored_;
};

// Puts the workflow card into `timeline`: a store of its own and the card view added to the
// registry the timeline draws with. Returns the store (owned by the timeline).
WorkflowCardStore* attachWorkflowCardKind(MessageTimeline& timeline, ProviderContainer& container);

}  // namespace orvane
