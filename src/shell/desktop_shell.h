#pragma once

#include "features/providers/desktop_section.h"
#include "core/state/provider_container.h"
#include "domain/chat/conversation.h"
#include "shell/conversation_list_model.h"
#include "shell/shell_section.h"

#include <QPointer>
#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QLabel;
class QStackedWidget;

namespace orvane {

class ApplicationRail;
class ChatServiceNotices;
class ConversationPane;
class ShellDivider;
struct ChatWorkspaceOptions;

// The dialogs and checks of other features that the shell opens; each empty one is the
// feature's own. Tests put their own in.
struct DesktopShellHooks {
    // The open-share dialog, prefilled with a share code or a scanned text; returns when it
    // closes.
    std::function<QCoro::Task<void>(QWidget* context, QString code)> openShareDialog;
    // The global search dialog; returns when it closes.
    std::function<QCoro::Task<void>(QWidget* context)> globalSearch;
    std::function<QCoro::Task<void>(QWidget* context)> myQrCode;
    // The company discovery dialog unless set.
    std::function<QCoro::Task<void>(QWidget* context)> discoverCompany;
    // The join-group dialog of the contacts feature unless set.
    std::function<QCoro::Task<void>(QWidget* context)> joinGroup;
    // The start-up upgrade check; handles its own failures and is not awaited.
    std::function<void(QWidget* context, ProviderContainer& container)> upgradeCheck;
    // Adjusts the options of each chat the shell makes (tests); none leaves them as they are.
    std::function<void(ChatWorkspaceOptions& options)> chatOptions;

    // Every empty member filled but those the shell fills from its container (global search,
    // join group, open share, my QR code, company discovery).
    static DesktopShellHooks withDefaults(DesktopShellHooks hooks);
};

// The signed-in main screen: the navigation rail, its divider and the body of the current
// section; in the chats section the conversation pane, its divider and the chat area. It
// opens conversations, turns changes of shared state into refreshes and handles the two
// configurable shortcuts.
class DesktopShell : public QWidget {
    Q_OBJECT
public:
    static constexpr double kListWidth = 312;
    static constexpr double kMinListWidth = 260;
    static constexpr double kMaxListWidth = 380;

    // `sections` are the sections besides the chats, as the composition root lists them.
    DesktopShell(ProviderContainer& container, std::vector<ShellSection> sections, DesktopShellHooks hooks = {},
                 QWidget* parent = nullptr);
    ~DesktopShell() override;

    // Makes the conversation the open one; with an app bot of the selected company behind a
    // private conversation, the chat area shows its app chat. Only the newest opening applies.
    QCoro::Task<void> openConversation(Conversation conversation);
    // Pin, mute and delete; nothing for an action the row does not offer.
    QCoro::Task<void> handleConversationAction(Conversation conversation, ConversationAction action);
    void handleConversationResize(double delta);
    // Whether the key went to a shortcut.
    bool handleShortcutKey(const QKeyEvent& event);
    QCoro::Task<void> openPendingShare(QString code);

    double listWidth() const { return listWidth_; }
    const QString& searchText() const { return search_; }
    const QString& activeTab() const { return tab_; }
    bool isShareDialogOpen() const { return shareDialogOpen_; }
    // What the body and the chat area show.
    QWidget* currentBody() const;
    DesktopSection shownSection() const { return shown_; }
    // The chat area's identity: "" (nothing open), the local key, or "appchat_<id>_<key>".
    QString chatAreaKey() const { return chatKey_; }
    ApplicationRail* rail() const { return rail_; }
    // The engine and store notices above the screen.
    ChatServiceNotices* notices() const { return notices_; }
    ConversationPane* pane() const { return pane_; }
    ShellDivider* conversationDivider() const { return conversationDivider_; }
    ShellDivider* railDivider() const { return railDivider_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showSection(DesktopSection section);
    void updateChatArea();
    void dropLeavingChat();
    // The chat being made for the open conversation failed: the empty page stands in the chat
    // area instead of it and of the chat it was to replace.
    void showChatFailure();
    // While a chat is built in steps the conversation list's slices wait: the chat the user
    // opened goes first.
    void holdListWhileChatBuilds();
    void applyConversations(const AsyncValue<QList<Conversation>>& list);
    // A new title or avatar of the open conversation in the list replaces the open one.
    void followOpenConversation();
    void scheduleAutoOpen();
    void afterFrame(std::function<void()> work);
    void openDetached(const Conversation& conversation);
    void reopenInEngine();
    void autoOpenNow();
    void showConversationSearch();
    void bindReactions();
    QCoro::Task<void> scanQrCode();

    ProviderContainer& container_;
    std::vector<ShellSection> sections_;
    DesktopShellHooks hooks_;
    ChatServiceNotices* notices_;
    ApplicationRail* rail_;
    ShellDivider* railDivider_;
    QStackedWidget* body_;
    QWidget* chatsPage_;
    ConversationPane* pane_;
    ShellDivider* conversationDivider_;
    QStackedWidget* chatArea_;
    QWidget* noConversation_;
    QWidget* chatWorkspace_ = nullptr;
    // The chat still on screen while its successor is built in steps.
    QPointer<QWidget> leavingChat_;
    std::vector<std::pair<DesktopSection, QWidget*>> sectionPages_;
    DesktopSection shown_ = DesktopSection::chats;
    QString chatKey_;

    QString search_;
    QString tab_ = QStringLiteral("all");
    double listWidth_ = kListWidth;
    bool upgradeCheckStarted_ = false;
    bool shareDialogOpen_ = false;
    QString queuedShareCode_;  // arrived while the share dialog was open; opened when it closes
    bool autoOpenScheduled_ = false;
    QMetaObject::Connection autoOpenWait_;
    // While the automatic opening runs: its chat is built in steps and shown when built.
    bool openingInSteps_ = false;
    bool focusSearchWhenShown_ = false;
    quint64 openGeneration_ = 0;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
