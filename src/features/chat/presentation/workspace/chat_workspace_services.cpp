#include "features/chat/presentation/workspace/chat_workspace_services.h"

#include "app/composition/app_providers.h"
#include "core/errors/not_available.h"
#include "features/chat/data/chat_repository.h"

#include <QFileDialog>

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

const QString BasicWorkspaceMedia::kPickFilesTitle = QStringLiteral("选择要发送的文件");

QCoro::Task<std::optional<QString>> BasicWorkspaceMedia::readClipboardImage() { co_return std::nullopt; }
QCoro::Task<void> BasicWorkspaceMedia::startRecording() { return notAvailable<void>(QStringLiteral("startRecording")); }
QCoro::Task<std::optional<WorkspaceRecording>> BasicWorkspaceMedia::stopRecording() { co_return std::nullopt; }
QCoro::Task<void> BasicWorkspaceMedia::cancelRecording() { co_return; }
QCoro::Task<std::optional<QString>> BasicWorkspaceMedia::captureRegion() {
    return notAvailable<std::optional<QString>>(QStringLiteral("captureRegion"));
}
QCoro::Task<QStringList> BasicWorkspaceMedia::pickFiles() {
    co_return QFileDialog::getOpenFileNames(nullptr, kPickFilesTitle);
}

namespace composition {
std::shared_ptr<ChatWorkspaceEngine> makeChatWorkspaceEngine(ProviderRef& ref) {
    return std::make_shared<RepositoryWorkspaceEngine>(ref.watch(chatRepositoryProvider));
}
}  // namespace composition

}  // namespace orvane
