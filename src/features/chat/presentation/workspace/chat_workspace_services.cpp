/*
 * Adapts the workspace's engine and media interfaces to the chat repository and the desktop media
 * service. Calls go down as coroutine tasks, which are handed back as they come except where a
 * stopped recording has to be converted. News travels the other way as Qt signals: send failures
 * and relation changes are relayed from the repository, and upload progress arrives through a
 * callback made for each upload. The providers at the end build these adapters from services they
 * watch in the container.
 */
#include "features/chat/presentation/workspace/chat_workspace_services.h"

#include "features/providers/app_providers.h"
#include "features/chat/data/chat_repository.h"
#include "features/chat/data/media/desktop_media_service.h"

#include <QPointer>


namespace orvane {

// The parameter has been moved from by the time the body runs, so the connections go through
// chat_. Both link signal to signal, and Qt drops them when either object is destroyed.
RepositoryWorkspaceEngine::RepositoryWorkspaceEngine(std::shared_ptr<ChatRepository> chat) : chat_(std::move(chat)) {
    connect(chat_.get(), &ChatRepository::sendFailed, this, &ChatWorkspaceEngine::sendFailed);
    connect(chat_.get(), &ChatRepository::peerRelationChanged, this, &ChatWorkspaceEngine::peerRelationChanged);
}

QCoro::Task<void> RepositoryWorkspaceEngine::sendText(Conversation conversation, QString text,
                                                      std::optional<AssistantMessageRoute> route,
                                                      WorkspaceTextOptions options) {
    // The options are copied field by field because the header only forward-declares
    // ChatRepository and so cannot name its TextSendOptions. A field added to WorkspaceTextOptions
    // has no effect until it is also copied here.
    ChatRepository::TextSendOptions send;
    send.mentionLabels = std::move(options.mentionLabels);
    send.visibility = std::move(options.visibility);
    send.replyToMessageId = std::move(options.replyToMessageId);
    send.replyToSenderName = std::move(options.replyToSenderName);
    send.replyToContent = std::move(options.replyToContent);
    return chat_->sendText(std::move(conversation), std::move(text), std::move(route), std::move(send));
}

TransferProgress RepositoryWorkspaceEngine::progressReporter() {
    // The upload may report after the workspace let go of this engine.
    QPointer<RepositoryWorkspaceEngine> self = this;
    // The lambda holds the guard pointer by value, so it does not keep the engine alive; once the
    // engine is gone, a late report does nothing.
    return [self](qint64 done, qint64 total) {
        if (self) Q_EMIT self->transferProgress(done, total);
    };
}

QCoro::Task<void> RepositoryWorkspaceEngine::sendFile(Conversation conversation, QString path,
                                                      GroupMessageVisibility visibility, std::optional<bool> asImage) {
    return chat_->sendFile(std::move(conversation), std::move(path), std::move(visibility), asImage,
                           progressReporter());
}

QCoro::Task<void> RepositoryWorkspaceEngine::sendVideo(Conversation conversation, QString path,
                                                       GroupMessageVisibility visibility) {
    return chat_->sendVideo(std::move(conversation), std::move(path), std::move(visibility), progressReporter());
}

QCoro::Task<void> RepositoryWorkspaceEngine::sendAudio(Conversation conversation, QString path, qint64 durationSeconds,
                                                       GroupMessageVisibility visibility) {
    return chat_->sendAudio(std::move(conversation), std::move(path), durationSeconds, std::move(visibility),
                            progressReporter());
}

QCoro::Task<void> RepositoryWorkspaceEngine::resendMessage(Conversation conversation, ChatMessage message) {
    return chat_->resendMessage(std::move(conversation), std::move(message));
}

QCoro::Task<void> RepositoryWorkspaceEngine::removePinnedMessage(QString groupId, QString messageId) {
    return chat_->removePinnedMessage(std::move(groupId), std::move(messageId));
}

QCoro::Task<std::optional<QString>> DesktopWorkspaceMedia::readClipboardImage() { return media_->readClipboardImage(); }
QCoro::Task<void> DesktopWorkspaceMedia::startRecording() { return media_->startRecording(); }
QCoro::Task<std::optional<WorkspaceRecording>> DesktopWorkspaceMedia::stopRecording() {
    // A coroutine of its own, unlike its neighbours, because the service's VoiceRecording must
    // become a WorkspaceRecording. After the wait it touches locals, not members.
    auto stopping = media_->stopRecording();
    const std::optional<VoiceRecording> recording = co_await std::move(stopping);
    // No recording stays an empty optional, so callers needn't test for an empty path.
    if (!recording) co_return std::nullopt;
    // Filled by position: seconds first, then path, in the order WorkspaceRecording declares them.
    co_return WorkspaceRecording{recording->durationSeconds, recording->path};
}
QCoro::Task<void> DesktopWorkspaceMedia::cancelRecording() { return media_->cancelRecording(); }
QCoro::Task<std::optional<QString>> DesktopWorkspaceMedia::captureRegion() { return media_->captureRegion(); }
QCoro::Task<QStringList> DesktopWorkspaceMedia::pickFiles() { return media_->pickFiles(); }
void DesktopWorkspaceMedia::release(const QString& path) { media_->release(path); }

namespace composition {
std::shared_ptr<ChatWorkspaceEngine> makeChatWorkspaceEngine(ProviderRef& ref) {
    return std::make_shared<RepositoryWorkspaceEngine>(ref.watch(chatRepositoryProvider));
}
std::shared_ptr<WorkspaceMedia> makeWorkspaceMedia(ProviderRef& ref) {
    return std::make_shared<DesktopWorkspaceMedia>(ref.watch(desktopMediaServiceProvider));
}
// These actions sit directly on the repositories and bypass the workspace engine, though both take
// the chat repository from the same provider.
std::shared_ptr<TimelineActions> makeWorkspaceTimelineActions(ProviderRef& ref) {
    return chatRepositoryTimelineActions(ref.watch(chatRepositoryProvider), ref.watch(favoritesRepositoryProvider));
}
}  // namespace composition

// A const at namespace scope is private to its source file by default; the extern declaration in
// the included header is what makes these providers visible elsewhere.
const ServiceProvider<ChatWorkspaceEngine> chatWorkspaceEngineProvider{
    "chatWorkspaceEngineProvider",
    [](ProviderRef& ref) { return composition::makeChatWorkspaceEngine(ref); }};
const ServiceProvider<WorkspaceMedia> workspaceMediaProvider{
    "workspaceMediaProvider", [](ProviderRef& ref) { return composition::makeWorkspaceMedia(ref); }};
const ServiceProvider<TimelineActions> workspaceTimelineActionsProvider{
    "workspaceTimelineActionsProvider",
    [](ProviderRef& ref) { return composition::makeWorkspaceTimelineActions(ref); }};
// Depends on no other provider. The search dialog takes both its typing delay and today's date
// from this clock, so replacing it controls the two together.
const ServiceProvider<Clock> workspaceClockProvider{"workspaceClockProvider",
                                                    [](ProviderRef&) { return Clock::system(); }};

}  // namespace orvane

#include "moc_chat_workspace_services.cpp"
