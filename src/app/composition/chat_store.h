#pragma once

// The conversation and message rows of the local store that the composition root writes and
// reads (system notices, the toast coordinator's look-up). The store's own tables arrive with
// the message store; until then LocalDatabaseChatStore fails every call.

#include "app/composition/neighbours.h"
#include "features/chat/domain/chat_message.h"
#include "features/chat/domain/conversation.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class LocalDatabase;

namespace orvane {

class ChatStore {
public:
    virtual ~ChatStore() = default;
    // The stored conversation of that key, or none.
    virtual QCoro::Task<std::optional<Conversation>> findConversation(QString accountId, QString localKey) = 0;
    // Each as a whole row under its local key, replacing any row of that key.
    virtual QCoro::Task<void> upsertConversations(QString accountId, std::vector<Conversation> conversations) = 0;
    virtual QCoro::Task<void> upsertMessages(QString accountId, std::vector<ChatMessage> messages) = 0;
    // Adds 1 to the row's unread count (and its mention count with `mention`); a missing row stays missing.
    virtual QCoro::Task<void> incrementConversationUnread(QString accountId, QString localKey, bool mention = false) = 0;
};

class LocalDatabaseChatStore : public ChatStore {
public:
    explicit LocalDatabaseChatStore(std::shared_ptr<LocalDatabase> database) : database_(std::move(database)) {}
    QCoro::Task<std::optional<Conversation>> findConversation(QString, QString) override {
        return notAvailable<std::optional<Conversation>>(QStringLiteral("findConversation"));
    }
    QCoro::Task<void> upsertConversations(QString, std::vector<Conversation>) override {
        return notAvailable<void>(QStringLiteral("upsertConversations"));
    }
    QCoro::Task<void> upsertMessages(QString, std::vector<ChatMessage>) override {
        return notAvailable<void>(QStringLiteral("upsertMessages"));
    }
    QCoro::Task<void> incrementConversationUnread(QString, QString, bool) override {
        return notAvailable<void>(QStringLiteral("incrementConversationUnread"));
    }
    const std::shared_ptr<LocalDatabase>& database() const { return database_; }

private:
    std::shared_ptr<LocalDatabase> database_;
};

}  // namespace orvane
