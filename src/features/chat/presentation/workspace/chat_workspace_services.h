#pragma once

// What the chat workspace needs of the chat engine and of the machine's media, as two small
// interfaces, each behind a provider: the workspace reads them from the container and tests
// put fakes there. The providers' own forms are adapters over the chat engine and the
// desktop media service; an operation a build does not have fails with NotAvailableError,
// which the workspace shows like any failed send.

#include "core/network/http_client.h"
#include "core/state/provider_container.h"
#include "core/utils/clock.h"
#include "domain/chat/assistant_route.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "domain/chat/emoji_catalog.h"
#include "domain/chat/group_message_visibility.h"
#include "domain/chat/peer_relation.h"
#include "features/chat/presentation/timeline/timeline_actions.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class DesktopMediaService;

namespace orvane {

class ChatRepository;

// The named arguments of a text send.
struct WorkspaceTextOptions {
    MentionLabels mentionLabels;
    GroupMessageVisibility visibility;
    std::optional<QString> replyToMessageId;
    QString replyToSenderName;
    QString replyToContent;
};

class ChatWorkspaceEngine : public QObject {
    Q_OBJECT
public:
    ~ChatWorkspaceEngine() override = default;

    virtual QCoro::Task<void> sendText(Conversation conversation, QString text,
                                       std::optional<AssistantMessageRoute> route, WorkspaceTextOptions options) = 0;
    // Without `asImage` the uploaded file's kind decides between an image and a file message.
    virtual QCoro::Task<void> sendFile(Conversation conversation, QString path, GroupMessageVisibility visibility,
                                       std::optional<bool> asImage) = 0;
    virtual QCoro::Task<void> sendVideo(Conversation conversation, QString path,
                                        GroupMessageVisibility visibility) = 0;
    virtual QCoro::Task<void> sendAudio(Conversation conversation, QString path, qint64 durationSeconds,
                                        GroupMessageVisibility visibility) = 0;
    virtual QCoro::Task<void> resendMessage(Conversation conversation, ChatMessage message) = 0;
    virtual QCoro::Task<void> removePinnedMessage(QString groupId, QString messageId) = 0;

Q_SIGNALS:
    // Failure texts of sends.
    void sendFailed(const QString& reason);
    // A friend relation changed.
    void peerRelationChanged(const ChatPeerRelationSync& change);
    // Bytes of the running upload so far and in all (total 0 when unknown).
    void transferProgress(qint64 done, qint64 total);
};

// The workspace's engine over the chat engine of the composition root.
class RepositoryWorkspaceEngine : public ChatWorkspaceEngine {
    Q_OBJECT
public:
    explicit RepositoryWorkspaceEngine(std::shared_ptr<ChatRepository> chat);

    QCoro::Task<void> sendText(Conversation conversation, QString text, std::optional<AssistantMessageRoute> route,
                               WorkspaceTextOptions options) override;
    QCoro::Task<void> sendFile(Conversation conversation, QString path, GroupMessageVisibility visibility,
                               std::optional<bool> asImage) override;
    QCoro::Task<void> sendVideo(Conversation conversation, QString path, GroupMessageVisibility visibility) override;
    QCoro::Task<void> sendAudio(Conversation conversation, QString path, qint64 durationSeconds,
                                GroupMessageVisibility visibility) override;
    QCoro::Task<void> resendMessage(Conversation conversation, ChatMessage message) override;
    QCoro::Task<void> removePinnedMessage(QString groupId, QString messageId) override;

private:
    TransferProgress progressReporter();

    std::shared_ptr<ChatRepository> chat_;
};

struct WorkspaceRecording {
    qint64 durationSeconds = 0;
    QString path;
};

// Clipboard images, voice recording, region capture and file picking.
class WorkspaceMedia {
public:
    virtual ~WorkspaceMedia() = default;
    // A clipboard image stored as a temporary PNG file, or none.
    virtual QCoro::Task<std::optional<QString>> readClipboardImage() = 0;
    virtual QCoro::Task<void> startRecording() = 0;
    virtual QCoro::Task<std::optional<WorkspaceRecording>> stopRecording() = 0;
    virtual QCoro::Task<void> cancelRecording() = 0;
    // A marked screen region as a temporary PNG file, or none.
    virtual QCoro::Task<std::optional<QString>> captureRegion() = 0;
    virtual QCoro::Task<QStringList> pickFiles() = 0;
    // A temporary file made here has served (a recording sent or refused): it may go.
    virtual void release(const QString& path) { Q_UNUSED(path); }
};

// The workspace's media over the desktop media service of the composition root.
class DesktopWorkspaceMedia : public WorkspaceMedia {
public:
    explicit DesktopWorkspaceMedia(std::shared_ptr<DesktopMediaService> media) : media_(std::move(media)) {}
    QCoro::Task<std::optional<QString>> readClipboardImage() override;
    QCoro::Task<void> startRecording() override;
    QCoro::Task<std::optional<WorkspaceRecording>> stopRecording() override;
    QCoro::Task<void> cancelRecording() override;
    QCoro::Task<std::optional<QString>> captureRegion() override;
    QCoro::Task<QStringList> pickFiles() override;
    void release(const QString& path) override;

private:
    std::shared_ptr<DesktopMediaService> media_;
};

namespace composition {
std::shared_ptr<ChatWorkspaceEngine> makeChatWorkspaceEngine(ProviderRef& ref);
std::shared_ptr<WorkspaceMedia> makeWorkspaceMedia(ProviderRef& ref);
std::shared_ptr<TimelineActions> makeWorkspaceTimelineActions(ProviderRef& ref);
}

extern const ServiceProvider<ChatWorkspaceEngine> chatWorkspaceEngineProvider;
extern const ServiceProvider<WorkspaceMedia> workspaceMediaProvider;
// What the message list deletes, forwards and resends through.
extern const ServiceProvider<TimelineActions> workspaceTimelineActionsProvider;
// The time of the workspace's timers (the highlight of a located message, the profile reuse).
extern const ServiceProvider<Clock> workspaceClockProvider;

}  // namespace orvane
