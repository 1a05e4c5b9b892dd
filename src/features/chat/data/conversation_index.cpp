/*
 * Keeps one account's conversations in a hash by local key, so a lookup touches no database.
 * update() asks the journal what changed since position_, rereads those rows or the whole list,
 * then stores the new position. Both find() overloads answer from what the last update left, so
 * callers await update() first.
 */
#include "features/chat/data/conversation_index.h"

namespace orvane {

namespace {

// A change naming more rows than this reads the whole list again.
constexpr qsizetype kMaxKeyedReads = 256;

}  // namespace

QCoro::Task<void> ConversationIndex::update(QString accountId) {
    if (accountId != accountId_) {
        accountId_ = accountId;
        // Without a position the code below takes the whole-read branch.
        position_.reset();
        byKey_.clear();
    }
    // Changes noted from here on are read by the next update.
    const qint64 position = database_->conversationJournalPosition();
    ConversationRowChanges changes;
    if (position_) {
        changes = database_->conversationChangesSince(accountId, *position_, false);
    } else {
        changes.everything = true;
    }
    if (changes.keys.size() > kMaxKeyedReads) changes.everything = true;
    if (changes.isEmpty()) {
        position_ = position;
        co_return;
    }
    if (changes.everything) {
        const std::vector<Conversation> list = co_await database_->listConversations(accountId);
        if (accountId_ != accountId) co_return;  // another account's update came meanwhile
        byKey_.clear();
        byKey_.reserve(qsizetype(list.size()));
        for (const Conversation& row : list) byKey_.insert(row.localKey(), row);
        rowsRead_ += int(list.size());
    } else {
        const QStringList keys(changes.keys.begin(), changes.keys.end());
        const std::vector<Conversation> rows = co_await database_->findConversations(accountId, keys);
        if (accountId_ != accountId) co_return;
        // Removing first drops deleted rows: if A and B changed and B was deleted, the read
        // returns A alone and B stays gone.
        for (const QString& key : keys) byKey_.remove(key);
        for (const Conversation& row : rows) byKey_.insert(row.localKey(), row);
        rowsRead_ += int(keys.size());
    }
    // Stored after the read, so one that throws leaves the old position and its changes are asked
    // for again.
    position_ = position;
}

std::optional<Conversation> ConversationIndex::find(const QString& localKey) const {
    const auto it = byKey_.constFind(localKey);
    if (it == byKey_.constEnd()) return std::nullopt;
    return *it;
}

std::optional<Conversation> ConversationIndex::find(ConversationType type, const QString& targetId) const {
    return find(QString::number(conversationTypeNumber(type)) + u':' + targetId);
}

}  // namespace orvane
