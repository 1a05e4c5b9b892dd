#include "features/chat/presentation/timeline/timeline_actions.h"

#include "features/chat/data/chat_repository.h"

namespace orvane {

namespace {

class RepositoryActions : public TimelineActions {
public:
    explicit RepositoryActions(std::shared_ptr<ChatRepository> repository)
        : repository_(std::move(repository)) {}

    QCoro::Task<void> deleteMessage(Conversation conversation, ChatMessage message) override {
        return repository_->deleteMessage(std::move(conversation), std::move(message));
    }
    QCoro::Task<void> deleteMessages(Conversation conversation, std::vector<ChatMessage> messages) override {
        return repository_->deleteMessages(std::move(conversation), std::move(messages));
    }
    QCoro::Task<void> forwardMessages(std::vector<ChatMessage> messages, Conversation target) override {
        return repository_->forwardMessages(std::move(messages), std::move(target));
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
