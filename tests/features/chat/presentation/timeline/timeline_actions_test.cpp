/*
 * Checks that the action object built from a chat repository hands four calls on to that
 * repository with their arguments intact. A recording subclass overrides the matching repository
 * coroutines and notes one string per call. The test awaits the actions one after another and
 * compares the whole list at the end, so a missing, extra or reordered call fails it as surely as
 * a wrong argument.
 */
#include "features/chat/presentation/timeline/timeline_actions.h"
#include "features/chat/data/chat_repository.h"
#include "support/test_support.h"
#include "timeline_test_messages.h"

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;

namespace {

class RecordingChat : public ChatRepository {
public:
    // Null collaborators are enough here because the overrides below use just their arguments and
    // `calls`.
    RecordingChat() : ChatRepository(nullptr, nullptr, nullptr, nullptr, {}) {}
    QStringList calls;
    static QString idsOf(const std::vector<ChatMessage>& list) {
        QStringList ids;
        for (const auto& m : list) ids << m.localId();
        return ids.join(QLatin1Char(','));
    }
    QCoro::Task<void> resendMessage(Conversation conversation, ChatMessage message) override {
        calls << QStringLiteral("resend ") + conversation.localKey() + QLatin1Char('/') + message.localId();
        co_return;
    }
    QCoro::Task<void> deleteMessage(Conversation conversation, ChatMessage message) override {
        calls << QStringLiteral("delete ") + conversation.localKey() + QLatin1Char('/') + message.localId();
        co_return;
    }
    QCoro::Task<void> deleteMessages(Conversation conversation, std::vector<ChatMessage> messages) override {
        calls << QStringLiteral("deleteMany ") + conversation.localKey() + QLatin1Char('/') + idsOf(messages);
        co_return;
    }
    QCoro::Task<void> forwardMessages(std::vector<ChatMessage> messages, Conversation target) override {
        calls << QStringLiteral("forward ") + idsOf(messages) + QStringLiteral("->") + target.localKey();
        co_return;
    }
};

}  // namespace

TEST(TimelineActionsAdapter, EveryActionGoesToTheEngine) {
    auto chat = std::make_shared<RecordingChat>();
    auto actions = chatRepositoryTimelineActions(chat);
    ConversationFields fields;
    fields.targetId = QStringLiteral("g1");
    fields.type = ConversationType::Group;
    const Conversation conversation(fields);
    // Two messages with different ids make the order inside a list visible: {a, b} must come out
    // as "local:1,9".
    const ChatMessage a = timeline_test::message("local:1", 0, "me", true);
    const ChatMessage b = timeline_test::message("9", 1);
    await(actions->resendMessage(conversation, a));
    await(actions->deleteMessage(conversation, a));
    await(actions->deleteMessages(conversation, {a, b}));
    await(actions->forwardMessages({a, b}, conversation));
    // Forwarding takes no source conversation, so its "1:g1" after the arrow is the target.
    EXPECT_EQ(chat->calls, (QStringList{"resend 1:g1/local:1", "delete 1:g1/local:1",
                                        "deleteMany 1:g1/local:1,9", "forward local:1,9->1:g1"}));
}
