#pragma once

// The open conversation: header, relation banner, group strips, the message list and at the
// bottom the composer or the strip that says why nothing can be sent; over it the mention
// list, the drop zone, the recording indicator and the new-messages button. The workspace
// owns everything that lives as long as the conversation is open (composer text, reply
// target, group visibility, busy flag, recording, new-message count, highlight) and talks to
// the chat engine and the machine's media through the two interfaces of
// chat_workspace_services.h. The shell makes one per conversation.

#include "core/state/provider_container.h"
#include "core/utils/clock.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "domain/chat/group_message_visibility.h"
#include "features/chat/presentation/workspace/chat_workspace_rules.h"
#include "domain/profile/user_profile.h"

#include <QBasicTimer>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QTimer;

namespace orvane {

class ChatHeader;
class ChatWorkspaceEngine;
class EmojiTextEditingController;
class MentionPicker;
class MentionSuggestions;
class MessageComposer;
class MessageTimeline;
class NewMessagesButton;
class PeerRelationBanner;
class RecordingIndicator;
class ScheduledCall;
class TemporaryImageFiles;
class WorkspaceAssistant;
class WorkspaceMedia;
struct WorkspaceRecording;

// Dialogs of other screens the workspace opens; the shell fills them, tests put their own.
struct ChatWorkspaceHooks {
    std::function<void(QWidget* context, Conversation conversation)> showConversationSettings;
    // The history search; the id of the message to locate, or none.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context, Conversation conversation)> showHistorySearch;
    // A yes/no question; `danger` for what cannot be undone (red confirm, Enter cancels).
    std::function<QCoro::Task<bool>(QWidget* context, QString title, QString text, QString confirmText,
                                    bool danger)>
        confirm;
    std::function<QCoro::Task<void>(QWidget* context, QString userId)> showUserProfile;
    // The group visibility dialog; the choice, or none when closed without one.
    std::function<QCoro::Task<std::optional<GroupMessageVisibility>>(QWidget* context, QString groupId,
                                                                     GroupMessageVisibility current)>
        chooseVisibility;
};

struct WorkspaceNotice {
    QString text;
    int durationMs = 0;
    bool error = false;
    bool operator==(const WorkspaceNotice&) const = default;
};

struct ChatWorkspaceOptions {
    bool showHeader = true;
    bool assistantMode = false;
    // Messages of the embedding screen; none means the conversation's stored messages.
    std::optional<QList<ChatMessage>> externalMessages;
    // Replaces sending through the chat engine (text only).
    std::function<QCoro::Task<void>(QString text)> onSendText;
    // Shown directly above the composer; the workspace takes it over.
    QWidget* composerAccessory = nullptr;
    // Builds the screen over several turns of the event loop, each a part of a frame, and
    // emits `built` on a turn of its own at the end; the constructor makes none of it. Until
    // then the workspace is hidden work in progress: it binds to nothing and its parts may be
    // missing.
    bool buildInSteps = false;
    // Runs before each step of a build in steps with the step's number; a throw fails the build
    // there (tests).
    std::function<void(int step)> beforeBuildStep;
};

class ChatWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNearNewestEnd = 120;
    static constexpr qint64 kHighlightMs = 2000;
    static constexpr qint64 kProfileReuseMs = 3000;
    static constexpr int kDefaultNoticeMs = 4000;
    static constexpr int kStripHeight = 56;
    static constexpr int kNewMessagesTop = 12;

    using Options = ChatWorkspaceOptions;

    ChatWorkspace(ProviderContainer& container, Conversation conversation, Options options = {},
                  ChatWorkspaceHooks hooks = {}, QWidget* parent = nullptr);
    ~ChatWorkspace() override;

    // Whether every part is made and bound (at once unless built in steps).
    bool isBuilt() const { return built_ && !failed_; }
    // A step of its build in steps threw: it stopped there, retired, and is never built.
    bool hasFailed() const { return failed_; }
    // Replaced by another chat and on its way out: build steps not yet run never run, nor does
    // work waiting for the next turn, so it binds nothing, starts nothing and locates nothing.
    void retire();

    const Conversation& conversation() const { return conversation_; }
    // Another conversation for this workspace: its per-conversation state starts again.
    // While still building, the conversation is only taken for the binding at the end.
    void setConversation(const Conversation& conversation);
    // The embedding screen's new message list (only for a workspace made with one).
    void setExternalMessages(const QList<ChatMessage>& messages);
    // The embedding screen's list could not be loaded: `error` with "重试" (which calls
    // `retry`) stands where the messages go; "" shows the messages again.
    void setExternalLoadError(const QString& error, std::function<void()> retry);

    // ---- actions (the composer, the timeline and the strips call these) ----
    QCoro::Task<void> send();
    QCoro::Task<void> handleIncomingPaths(QStringList paths);
    QCoro::Task<void> sendFiles(QStringList paths);
    QCoro::Task<void> pickFiles();
    QCoro::Task<void> pasteFromClipboard();
    QCoro::Task<void> copySelectionToClipboard();
    QCoro::Task<void> cutSelectionToClipboard();
    QCoro::Task<void> toggleRecording();
    QCoro::Task<void> captureScreenshot();
    QCoro::Task<void> showGroupVisibility();
    QCoro::Task<void> resendFailedMessage(ChatMessage message);
    QCoro::Task<void> unblockPeer();
    QCoro::Task<void> showHistorySearch();
    void showConversationSettings();
    void scrollToMessage(const QString& id);
    void startReply(const ChatMessage& message);
    void cancelReply();
    void applyRecallReedit(const ChatMessage& message);
    void goToLatestMessage();

    // ---- what a user sees ----
    MessageComposer* composer() const { return composer_; }
    EmojiTextEditingController* controller() const { return controller_; }
    MessageTimeline* timeline() const { return timeline_; }
    // What stands where the messages go: a progress circle while the stored list loads, the
    // red error text when it failed, else the timeline.
    QWidget* timelinePage() const;
    QLabel* messagesErrorLabel() const { return messagesError_; }
    // The page of setExternalLoadError (none until it was first needed).
    QWidget* externalErrorPage() const { return externalError_; }
    ChatHeader* header() const { return header_; }
    PeerRelationBanner* relationBanner() const { return relationBanner_; }
    QWidget* announcementBanner() const { return announcement_; }
    QWidget* pinnedBanner() const { return pinned_; }
    NewMessagesButton* newMessagesButton() const { return newMessages_; }
    RecordingIndicator* recordingIndicator() const { return recordingIndicator_; }
    QWidget* dropCover() const { return dropCover_; }
    // The text of the strip shown instead of the composer; "" while the composer shows.
    QString bottomStripText() const;
    bool isComposerShown() const;
    const PeerRelationOutcome& relation() const { return relation_; }
    int newMessageCount() const { return newMessageCount_; }
    const std::optional<QString>& highlightedMessageId() const { return highlighted_; }
    bool isBusy() const { return busy_; }
    bool isRecording() const { return recording_; }
    int recordedSeconds() const { return recordedSeconds_; }
    const std::optional<ChatMessage>& replyTarget() const { return replyTarget_; }
    const GroupMessageVisibility& visibility() const { return visibility_; }
    bool strangerRefusal() const { return strangerRefusal_; }
    const std::optional<ChatPeerRelationBanner>& relationOverride() const { return relationOverride_; }
    const QList<WorkspaceNotice>& notices() const { return notices_; }
    // The sidecar assistant and the built-in AI sessions of the conversation shown.
    WorkspaceAssistant* assistant() const { return assistant_; }
    bool effectiveAssistantMode() const;
    std::optional<int> headerMemberCount() const;
    // Who wrote the reply target, as the reply line and the sent quote name them.
    QString replySender() const;

Q_SIGNALS:
    // The last step of a build in steps: the workspace may be shown.
    void built();
    // A step of a build in steps threw (reported as an uncaught error): the workspace stops there,
    // retired, and is never shown.
    void buildFailed();

protected:
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A chat shown only once built (built in steps) serves its locate then.
    void showEvent(QShowEvent* event) override;
    // The overlays follow the composer when it moves or changes height, and the mention
    // list when its height changes.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The parts of the screen in the order they are built: the text controller, the mention
    // picker and the assistant, the column's header and strips, the message list, then the
    // composer and the strips that replace it, then the overlays.
    void buildParts();
    void buildColumn();
    void buildTimeline();
    void buildComposer();
    void buildOverlays();
    void finishBuilding();
    void postBuildStep();
    void bindConversation();
    void afterFrame(std::function<void()> work);
    void afterFirstFrame();
    // Redraws everything that follows the conversation's state, in this order: the peer
    // relation, the background, the header, the relation banner, the bottom area, the
    // composer, the timeline, the overlays.
    void refresh();
    void resolveRelation();
    void refreshBackground();
    void refreshHeader();
    void refreshRelationBanner();
    void refreshBottomArea();
    void layoutOverlays();
    void onMessages(const std::optional<QList<ChatMessage>>& previous, const std::optional<QList<ChatMessage>>& next);
    void consumePendingFocus();
    void showMessagesState(const AsyncValue<QList<ChatMessage>>& value);
    void handleTimelineScroll();
    bool isNearNewestEnd() const;
    bool hasScrollPosition() const;
    void jumpToNewest();
    void pushTimeline();
    std::optional<QList<ChatMessage>> storedMessages() const;
    void onSendFailure(const QString& text);
    void onPeerRelationChanged(const ChatPeerRelationSync& change);
    void settleFailures();
    void invalidatePeerProfile();
    QCoro::Task<std::optional<UserProfile>> freshPeerProfile();
    void bindEngine();
    void readSignedInUser();
    bool isPrivatePeer() const;
    bool isBuiltInAiPeer() const;
    void notify(const QString& text, int durationMs = kDefaultNoticeMs, bool error = false);
    void notifyFailure(std::exception_ptr error, const QString& fallback);
    bool handleComposerKey(QKeyEvent* event);
    void updateComposerInputs();

    // The busy guard: one long action at a time; one started meanwhile is dropped.
    QCoro::Task<void> runBusy(std::function<QCoro::Task<void>()> action);
    // Work that must not be lost to the guard waits for it instead.
    void deferUntilIdle(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> sendBody();
    QCoro::Task<void> sendFilesBody(QStringList paths);
    QCoro::Task<void> stopAndSend();
    QCoro::Task<void> sendRecording(std::shared_ptr<WorkspaceMedia> media, WorkspaceRecording voice);
    void insertInlineImage(const QString& path, bool temporary);

    ProviderContainer& container_;
    Conversation conversation_;
    Options options_;
    ChatWorkspaceHooks hooks_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<ChatWorkspaceEngine> engine_;
    std::shared_ptr<WorkspaceMedia> media_;
    std::shared_ptr<TemporaryImageFiles> temporaryImages_;
    std::vector<Subscription> subscriptions_;
    std::vector<Subscription> conversationSubscriptions_;
    QList<QMetaObject::Connection> engineConnections_;

    // Per-conversation state.
    std::optional<QList<ChatMessage>> messages_;
    std::vector<ChatMessage> timelineMessages_;
    std::optional<UserProfile> profile_;
    std::optional<QList<GroupMemberContact>> members_;
    std::optional<QString> subtitle_;
    std::optional<ChatPeerRelationBanner> relationOverride_;
    bool strangerRefusal_ = false;
    // While bindConversation subscribes: redraws wait for its one at the end.
    bool batchingRedraws_ = false;
    bool built_ = false;
    bool retired_ = false;
    bool failed_ = false;
    int buildStep_ = 0;
    QBasicTimer buildTimer_;
    QSet<QString> settledFailures_;
    std::optional<qint64> profileFetchedAtMs_;
    QString userId_;
    PeerRelationOutcome relation_;
    std::optional<ChatMessage> replyTarget_;
    GroupMessageVisibility visibility_;

    bool busy_ = false;
    QList<std::function<QCoro::Task<void>()>> deferred_;
    bool recording_ = false;
    int recordedSeconds_ = 0;
    QTimer* recordingTicker_ = nullptr;
    int newMessageCount_ = 0;
    std::optional<QString> highlighted_;
    std::unique_ptr<ScheduledCall> highlightTimer_;
    bool dropHover_ = false;
    QList<WorkspaceNotice> notices_;

    EmojiTextEditingController* controller_ = nullptr;
    MentionPicker* mentionPicker_ = nullptr;
    ChatHeader* header_ = nullptr;
    PeerRelationBanner* relationBanner_ = nullptr;
    QWidget* announcement_ = nullptr;
    QWidget* pinned_ = nullptr;
    QWidget* groupStrips_ = nullptr;
    QStackedWidget* timelinePane_ = nullptr;
    QWidget* messagesLoading_ = nullptr;
    QLabel* messagesError_ = nullptr;
    QWidget* externalError_ = nullptr;
    QLabel* externalErrorText_ = nullptr;
    std::function<void()> externalRetry_;
    MessageTimeline* timeline_ = nullptr;
    QWidget* bottomStrip_ = nullptr;
    QLabel* bottomStripLabel_ = nullptr;
    QWidget* composerArea_ = nullptr;
    QWidget* interruptedBar_ = nullptr;
    QWidget* sidecarBar_ = nullptr;
    WorkspaceAssistant* assistant_ = nullptr;
    // Which assistant buttons the header shows (new session, session list).
    std::pair<bool, bool> headerAssistantButtons_{false, false};
    MessageComposer* composer_ = nullptr;
    MentionSuggestions* mentionSuggestions_ = nullptr;
    QWidget* dropCover_ = nullptr;
    RecordingIndicator* recordingIndicator_ = nullptr;
    NewMessagesButton* newMessages_ = nullptr;
};

}  // namespace orvane
