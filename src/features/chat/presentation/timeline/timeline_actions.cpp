#include "features/chat/presentation/timeline/timeline_actions.h"

#include "core/errors/not_available.h"
#include "features/chat/data/chat_repository.h"

namespace orvane {

namespace {

// Resending is the engine's; deleting and forwarding answer "not available yet" until the
// engine has them.
class RepositoryActions : public TimelineActions {
public:
    explicit RepositoryActions(std::shared_ptr<ChatRepository> repository)
        : repository_(std::move(repository)) {}

    QCoro::Task<void> deleteMessage(Conversation, ChatMessage) override {
        return notAvailable<void>(QStringLiteral("deleteMessage"));
    }
    QCoro::Task<void> deleteMessages(Conversation, std::vector<ChatMessage>) override {
        return notAvailable<void>(QStringLiteral("deleteMessages"));
    }
    QCoro::Task<void> forwardMessages(std::vector<ChatMessage>, Conversation) override {
        return notAvailable<void>(QStringLiteral("forwardMessages"));
    }
    QCoro::Task<void> resendMessage(Conversation conversation, ChatMessage message) override {
        return repository_->resendMessage(std::move(conversation), std::move(message));
    }

private:
    std::shared_ptr<ChatRepository> repository_;
};

}  // namespace

std::shared_ptr<TimelineActions> chatRepositoryTimelineActions(std::shared_ptr<ChatRepository> repository) {
    return std::make_shared<RepositoryActions>(std::move(repository));
}

}  // namespace orvane
