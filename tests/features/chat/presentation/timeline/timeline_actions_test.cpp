#include "features/chat/presentation/timeline/timeline_actions.h"
#include "core/errors/not_available.h"
#include "features/chat/data/chat_repository.h"
#include "support/test_support.h"
#include "timeline_test_messages.h"

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;

namespace {

class RecordingChat : public ChatRepository {
public:
    RecordingChat() : ChatRepository(nullptr, nullptr, nullptr, nullptr, {}) {}
    QStringList resent;
    QCoro::Task<void> resendMessage(Conversation conversation, ChatMessage message) override {
        resent << conversation.localKey() + QLatin1Char('/') + message.localId();
        co_return;
    }
};

}  // namespace

TEST(TimelineActionsAdapter, ResendsThroughTheEngine) {
    auto chat = std::make_shared<RecordingChat>();
    auto actions = chatRepositoryTimelineActions(chat);
    ConversationFields fields;
    fields.targetId = QStringLiteral("g1");
    fields.type = ConversationType::Group;
    const Conversation conversation(fields);
    const ChatMessage message = timeline_test::message("local:1", 0, "me", true);
    await(actions->resendMessage(conversation, message));
    EXPECT_EQ(chat->resent, QStringList{"1:g1/local:1"});
}
