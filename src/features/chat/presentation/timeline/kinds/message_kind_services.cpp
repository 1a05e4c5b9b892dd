/*
 * Adapts the client's chat repository, media service, clipboard, URL launcher and picture loader
 * to the interface that the message kinds call. Apart from the reaction fetch, each method is a
 * plain forward: it moves its by-value arguments on and returns the callee's task or result, so
 * failures surface as the callee reports them. The object has no state beyond two shared pointers,
 * and no call depends on an earlier one.
 */
#include "features/chat/presentation/timeline/kinds/message_kind_services.h"

#include "core/platform/clipboard/image_clipboard.h"
#include "core/widgets/app_image_loader.h"
#include "data/remote/im_api_client.h"
#include "features/chat/data/chat_repository.h"
#include "features/chat/data/media/desktop_media_service.h"

#include <QDesktopServices>

namespace orvane {

namespace {
class ChatMessageKindServices final : public MessageKindServices {
public:
    // Neither pointer is checked here or in the methods that dereference them, so both must be
    // non-null.
    ChatMessageKindServices(std::shared_ptr<ChatRepository> chat, std::shared_ptr<DesktopMediaService> media)
        : chat_(std::move(chat)), media_(std::move(media)) {}

    QString resolveRemoteUrl(const QString& url) const override { return chat_->resolveRemoteUrl(url); }
    QString attachmentFileName(const ChatMessage& message) const override {
        return ChatRepository::attachmentFileName(message);
    }
    QCoro::Task<QString> cacheAttachment(ChatMessage message) override {
        return chat_->cacheAttachment(std::move(message));
    }
    QCoro::Task<void> saveAttachment(ChatMessage message, QString path) override {
        return chat_->saveAttachment(std::move(message), std::move(path));
    }
    // A coroutine of its own, because the result needs converting after the await. The message is
    // taken by value and so lives in the coroutine frame; once resumed, only locals are used, not
    // chat_.
    QCoro::Task<std::vector<MessageReaction>> fetchReactions(ChatMessage message) override {
        auto api = chat_->apiClient();
        if (!api) co_return std::vector<MessageReaction>{};  // an engine without a server
        const QList<MessageReaction> list = co_await api->fetchReactions(std::move(message));
        // The client delivers a QList while the interface promises a std::vector; the elements are
        // copied in order.
        co_return std::vector<MessageReaction>(list.begin(), list.end());
    }
    QCoro::Task<void> setReaction(ChatMessage message, QString emoji, bool add) override {
        return chat_->setReaction(std::move(message), std::move(emoji), add);
    }
    QCoro::Task<AudioTranscription> transcribeAudio(ChatMessage message) override {
        return chat_->transcribeAudio(std::move(message));
    }
    QCoro::Task<bool> openFile(QString path) override { return media_->openFile(std::move(path)); }
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
    bool writeImage(const QByteArray& encoded) override { return ImageClipboard::writeImage(encoded); }
    QCoro::Task<QImage> loadImage(QString url, int decodeWidth) override {
        return AppImageLoader::instance().load(std::move(url), decodeWidth);
    }

private:
    std::shared_ptr<ChatRepository> chat_;
    std::shared_ptr<DesktopMediaService> media_;
};
}  // namespace

// The concrete class is local to this file, so other code obtains it through this function and
// sees just the interface.
std::shared_ptr<MessageKindServices> makeMessageKindServices(std::shared_ptr<ChatRepository> chat,
                                                             std::shared_ptr<DesktopMediaService> media) {
    return std::make_shared<ChatMessageKindServices>(std::move(chat), std::move(media));
}

}  // namespace orvane
