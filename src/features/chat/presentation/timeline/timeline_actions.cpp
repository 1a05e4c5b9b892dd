/*
 * Carries out the timeline's message actions by handing them to repositories. The base class
 * answers the four menu actions with a refusal, and the class below overrides them all to call the
 * chat repository or, for favourites, a second repository that may be absent. Nearly all calls
 * return the repository's own task, so its outcome, failure included, goes straight to whoever
 * awaits it.
 */
#include "features/chat/presentation/timeline/timeline_actions.h"

#include "features/favorites/data/favorites_repository.h"
#include "core/errors/not_available.h"
#include "features/chat/data/chat_repository.h"

namespace orvane {

// Reached when a subclass has no override of its own; the string names the refused action.
QCoro::Task<void> TimelineActions::recallMessage(Conversation, ChatMessage) {
    return notAvailable<void>(QStringLiteral("recallMessage"));
}
QCoro::Task<void> TimelineActions::pinMessage(QString, ChatMessage) {
    return notAvailable<void>(QStringLiteral("pinMessage"));
}
QCoro::Task<void> TimelineActions::reportMessage(ChatMessage, QString) {
    return notAvailable<void>(QStringLiteral("reportMessage"));
}
QCoro::Task<void> TimelineActions::addFavorite(ChatMessage) {
    return notAvailable<void>(QStringLiteral("addFavorite"));
}

namespace {

class RepositoryActions : public TimelineActions {
public:
    // The chat repository is used without a check in all calls, so it must not be null; the
    // favourites may be.
    RepositoryActions(std::shared_ptr<ChatRepository> repository, std::shared_ptr<FavoritesRepository> favorites)
        : repository_(std::move(repository)), favorites_(std::move(favorites)) {}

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
    QCoro::Task<void> recallMessage(Conversation conversation, ChatMessage message) override {
        return repository_->recallMessage(std::move(conversation), std::move(message));
    }
    // A coroutine, unlike its neighbours: the local copy of the pointer lives in its frame and
    // keeps the repository alive until pinning ends, even if this object is gone by then.
    QCoro::Task<void> pinMessage(QString groupId, ChatMessage message) override {
        auto repository = repository_;
        auto pinning = repository->pinMessage(std::move(groupId), std::move(message));
        co_await std::move(pinning);
    }
    QCoro::Task<void> reportMessage(ChatMessage message, QString reason) override {
        return repository_->reportMessage(std::move(message), std::move(reason));
    }
    QCoro::Task<void> addFavorite(ChatMessage message) override {
        // Without favourites the base refusal answers. The qualified name matters: a plain call
        // would come back here and recurse endlessly.
        if (!favorites_) return TimelineActions::addFavorite(std::move(message));
        return favorites_->add(std::move(message));
    }

private:
    std::shared_ptr<ChatRepository> repository_;
    std::shared_ptr<FavoritesRepository> favorites_;
};

}  // namespace

// Leaving out the favourites gives a null pointer, so addFavorite is then refused while the other
// actions work.
std::shared_ptr<TimelineActions> chatRepositoryTimelineActions(std::shared_ptr<ChatRepository> repository,
                                                               std::shared_ptr<FavoritesRepository> favorites) {
    return std::make_shared<RepositoryActions>(std::move(repository), std::move(favorites));
}

}  // namespace orvane
