#include "features/chat/presentation/workspace/chat_workspace_services.h"

#include "app/composition/app_providers.h"
#include "core/errors/not_available.h"
#include "features/chat/data/chat_repository.h"
#include "features/chat/data/media/desktop_media_service.h"


namespace orvane {

RepositoryWorkspaceEngine::RepositoryWorkspaceEngine(std::shared_ptr<ChatRepository> chat) : chat_(std::move(chat)) {
    connect(chat_.get(), &ChatRepository::sendFailed, this, &ChatWorkspaceEngine::sendFailed);
    connect(chat_.get(), &ChatRepository::peerRelationChanged, this, &ChatWorkspaceEngine::peerRelationChanged);
}

QCoro::Task<void> RepositoryWorkspaceEngine::sendText(Conversation, QString, std::optional<AssistantMessageRoute>,
                                                      WorkspaceTextOptions) {
    return notAvailable<void>(QStringLiteral("sendText"));
}

QCoro::Task<void> RepositoryWorkspaceEngine::sendFile(Conversation, QString, GroupMessageVisibility,
                                                      std::optional<bool>) {
    return notAvailable<void>(QStringLiteral("sendFile"));
}

QCoro::Task<void> RepositoryWorkspaceEngine::sendVideo(Conversation, QString, GroupMessageVisibility) {
    return notAvailable<void>(QStringLiteral("sendVideo"));
}

QCoro::Task<void> RepositoryWorkspaceEngine::sendAudio(Conversation, QString, qint64, GroupMessageVisibility) {
    return notAvailable<void>(QStringLiteral("sendAudio"));
}

QCoro::Task<void> RepositoryWorkspaceEngine::resendMessage(Conversation, ChatMessage) {
    return notAvailable<void>(QStringLiteral("resendMessage"));
}

QCoro::Task<void> RepositoryWorkspaceEngine::removePinnedMessage(QString, QString) {
    return notAvailable<void>(QStringLiteral("removePinnedMessage"));
}

QCoro::Task<std::optional<QString>> DesktopWorkspaceMedia::readClipboardImage() { return media_->readClipboardImage(); }
QCoro::Task<void> DesktopWorkspaceMedia::startRecording() { return media_->startRecording(); }
QCoro::Task<std::optional<WorkspaceRecording>> DesktopWorkspaceMedia::stopRecording() {
    auto stopping = media_->stopRecording();
    const std::optional<VoiceRecording> recording = co_await std::move(stopping);
    if (!recording) co_return std::nullopt;
    co_return WorkspaceRecording{recording->durationSeconds, recording->path};
}
QCoro::Task<void> DesktopWorkspaceMedia::cancelRecording() { return media_->cancelRecording(); }
QCoro::Task<std::optional<QString>> DesktopWorkspaceMedia::captureRegion() { return media_->captureRegion(); }
QCoro::Task<QStringList> DesktopWorkspaceMedia::pickFiles() { return media_->pickFiles(); }

namespace composition {
std::shared_ptr<ChatWorkspaceEngine> makeChatWorkspaceEngine(ProviderRef& ref) {
    return std::make_shared<RepositoryWorkspaceEngine>(ref.watch(chatRepositoryProvider));
}
std::shared_ptr<WorkspaceMedia> makeWorkspaceMedia(ProviderRef& ref) {
    return std::make_shared<DesktopWorkspaceMedia>(ref.watch(desktopMediaServiceProvider));
}
}  // namespace composition

}  // namespace orvane
