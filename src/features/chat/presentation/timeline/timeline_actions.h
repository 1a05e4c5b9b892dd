#pragma once

#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace orvane {

class ChatRepository;
class FavoritesRepository;

// What the timeline asks of the chat engine. A failure is thrown and reaches the user
// through the timeline's error notice.
class TimelineActions {
public:
    virtual ~TimelineActions() = default;
    // One message: an own failed one is only removed locally.
    virtual QCoro::Task<void> deleteMessage(Conversation conversation, ChatMessage message) = 0;
    // The messages that have a server id, in one batch; the others are left alone.
    virtual QCoro::Task<void> deleteMessages(Conversation conversation,
                                             std::vector<ChatMessage> messages) = 0;
    // The messages that have a server id, in the given order, to `target`.
    virtual QCoro::Task<void> forwardMessages(std::vector<ChatMessage> messages, Conversation target) = 0;
    virtual QCoro::Task<void> resendMessage(Conversation conversation, ChatMessage message) = 0;
    // The actions of a message's menu; an engine without them refuses each.
    virtual QCoro::Task<void> recallMessage(Conversation conversation, ChatMessage message);
    virtual QCoro::Task<void> pinMessage(QString groupId, ChatMessage message);
    virtual QCoro::Task<void> reportMessage(ChatMessage message, QString reason);
    virtual QCoro::Task<void> addFavorite(ChatMessage message);
};

// The timeline's actions taken by the chat engine and the favourites.
std::shared_ptr<TimelineActions> chatRepositoryTimelineActions(std::shared_ptr<ChatRepository> repository,
                                                               std::shared_ptr<FavoritesRepository> favorites = {});

}  // namespace orvane
