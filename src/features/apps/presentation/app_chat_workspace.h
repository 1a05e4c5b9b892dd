#pragma once

// The private chat with an app's bot, shown as an app chat: a header and either the app's
// workbench (the host panel) or the conversation (the chat workspace in assistant mode, fed
// with this session's messages). It owns the surface session: makes local ids, adopts the
// server's, loads and merges the history with the stored messages, sends typed text routed
// to the app with the selected context, reports callbacks and runs the account binding.

#include "core/state/provider_container.h"
#include "domain/apps/connector_view.h"
#include "domain/chat/assistant_route.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "features/apps/presentation/app_chat_host_panel.h"
#include "features/chat/presentation/workspace/chat_workspace.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace orvane {

class ChatWorkspace;

// The requests of an app chat; the default goes to the company and chat repositories.
class AppChatServices {
public:
    virtual ~AppChatServices() = default;
    virtual QCoro::Task<ConnectorView> bootstrap(QString installationId, QString surfaceSessionId,
                                                 std::optional<QString> sessionInitToken) = 0;
    virtual QCoro::Task<ConnectorView> resolveView(QString installationId, QString surfaceSessionId,
                                                   std::optional<QString> viewKey,
                                                   std::optional<QString> viewToken) = 0;
    virtual QCoro::Task<void> reportInteraction(QString installationId, std::optional<QString> actionId,
                                                QString callbackToken, QString displayText,
                                                QString surfaceSessionId, std::optional<Json> values) = 0;
    virtual QCoro::Task<void> redeemBinding(QString code, QString installationId) = 0;
    virtual QCoro::Task<std::vector<ChatMessage>> fetchHistory(Conversation conversation, QString surfaceSessionId,
                                                               bool allowWithoutSession) = 0;
    virtual QCoro::Task<void> sendText(Conversation conversation, QString text, AssistantMessageRoute route) = 0;
};

extern const ServiceProvider<AppChatServices> appChatServicesProvider;

struct AppChatWorkspaceHooks {
    // The binding dialog: runs `redeem(code)` from inside and stays open until it succeeded;
    // true then, false when cancelled or gone.
    std::function<QCoro::Task<bool>(QWidget* parent, std::function<QCoro::Task<void>(QString code)> redeem)>
        promptCode;
    // The clock of local session ids, in microseconds since the epoch.
    std::function<qint64()> nowMicros;
    // Leaves out the embedded chat workspace (tests of the session logic).
    bool withoutChat = false;
};

class AppChatWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 52;

    AppChatWorkspace(ProviderContainer& container, Conversation conversation, QString installationId,
                     QString botUserId, AppChatWorkspaceHooks hooks = {}, QWidget* parent = nullptr);
    ~AppChatWorkspace() override;

    // Another installation or conversation starts everything over.
    void setTarget(const Conversation& conversation, const QString& installationId, const QString& botUserId);

    // ---- actions ----
    QCoro::Task<void> startNewSession();
    QCoro::Task<void> openSessionHistory();
    QCoro::Task<void> handleMenuAction(ConnectorAction action);
    QCoro::Task<void> sendAppChatText(QString text);
    QCoro::Task<bool> redeemBinding();
    void expandConversation();
    void collapseConversation();

    // ---- what a user sees ----
    const QString& surfaceSessionId() const { return surfaceSessionId_; }
    bool isExpanded() const { return expanded_; }
    bool isSessionConfirmed() const { return sessionConfirmed_; }
    bool isUnscopedHistory() const { return unscopedHistory_; }
    const QList<ChatMessage>& historyMessages() const { return historyMessages_; }
    const QList<ChatMessage>& liveMessages() const { return liveMessages_; }
    QList<ChatMessage> sessionMessages() const;
    const QList<ConnectorAction>& menuItems() const { return menuItems_; }
    const QList<ConnectorAction>& chips() const { return chips_; }
    const std::optional<ConnectorAction>& historyAction() const { return historyAction_; }
    const std::optional<QString>& selectedContextToken() const { return selectedContextToken_; }
    const std::optional<QString>& selectedContextKey() const { return selectedContextKey_; }
    const QStringList& notices() const { return notices_; }
    // Why the history could not be loaded while nothing of it shows ("重试" loads it again).
    const std::optional<QString>& historyError() const { return historyError_; }
    QCoro::Task<void> retryHistory();
    AppChatHostPanel* panel() const { return panel_; }
    ChatWorkspace* chat() const { return chat_; }
    AppChatContextChipsBar* composerChips() const { return composerChips_; }
    QToolButton* capabilityButton() const { return capabilityButton_; }
    QToolButton* newSessionButton() const { return newSessionButton_; }
    QToolButton* historyButton() const { return historyButton_; }
    QToolButton* menuButton() const { return menuButton_; }
    QLabel* titleLabel() const { return title_; }

private:
    QString nextLocalSessionId();
    void buildScreen();
    void makePanel();
    void makeChat();
    void watchStoredMessages();
    void subscribeStoredMessages();
    void onStoredMessages(const QList<ChatMessage>& stored);
    void refresh();
    void pushMessages();
    void notify(const QString& text, bool error = false);
    void prepareNewSession();
    void setAssistantFlags(bool thinking, bool clearInterrupted);
    std::shared_ptr<AppChatServices> services() const;

    QCoro::Task<ConnectorView> loadView(std::optional<QString> sessionInitToken,
                                        std::optional<QString> surfaceSessionId);
    QCoro::Task<ConnectorView> resolveView(ConnectorAction action);
    QCoro::Task<std::optional<ConnectorView>> submitCallback(ConnectorAction action);
    QCoro::Task<void> onSessionChanged(ConnectorView view, QString sessionInitToken);
    // The app chat messages of every session; `failure` is set when the request failed.
    QCoro::Task<QList<ChatMessage>> loadUnscopedImHistory(std::exception_ptr* failure = nullptr);
    void setHistoryError(std::optional<QString> error);
    QCoro::Task<void> ensureReadableHistory();

    ProviderContainer& container_;
    Conversation conversation_;
    QString installationId_;
    QString botUserId_;
    AppChatWorkspaceHooks hooks_;

    QString surfaceSessionId_;
    int sessionCounter_ = 0;
    bool expanded_ = false;
    QList<ChatMessage> historyMessages_;
    QList<ChatMessage> liveMessages_;
    QString liveSignature_;
    QList<ConnectorAction> menuItems_;
    QList<ConnectorAction> chips_;
    std::optional<ConnectorAction> historyAction_;
    bool sessionConfirmed_ = true;
    bool unscopedHistory_ = false;
    std::optional<QString> selectedContextToken_;
    std::optional<QString> selectedContextKey_;
    AppChatActionHandler panelActionHandler_;
    std::optional<QList<ChatMessage>> storedMessages_;
    QStringList notices_;
    std::optional<QString> historyError_;
    // The view whose history loads again on "重试".
    std::optional<ConnectorView> historyView_;
    QString historyToken_;
    Subscription storedSubscription_;

    QLabel* title_ = nullptr;
    QToolButton* capabilityButton_ = nullptr;
    QToolButton* newSessionButton_ = nullptr;
    QToolButton* historyButton_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QStackedWidget* faces_ = nullptr;
    QPointer<AppChatHostPanel> panel_;
    QPointer<ChatWorkspace> chat_;
    QPointer<AppChatContextChipsBar> composerChips_;
};

}  // namespace orvane
