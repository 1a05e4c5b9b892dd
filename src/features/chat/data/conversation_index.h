#pragma once

// The engine's conversations of one account by local key (type and target), so that an
// incoming message finds its conversation without reading the list. Read whole once, then kept
// current from the store's conversation journal: only rows written or deleted since are read
// again; counter and preview changes (every stored message makes some) leave it as it is.

#include "data/local/local_database.h"
#include "domain/chat/conversation.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace orvane {

class ConversationIndex {
public:
    explicit ConversationIndex(std::shared_ptr<LocalDatabase> database) : database_(std::move(database)) {}

    // Brings the index up to the store's journal for `accountId` (another account starts over).
    QCoro::Task<void> update(QString accountId);
    // After update(): the conversation of the key, none when the store holds no such row.
    std::optional<Conversation> find(const QString& localKey) const;
    std::optional<Conversation> find(ConversationType type, const QString& targetId) const;
    // Rows read since the index was made, for tests that show a change reads only its rows.
    int rowsRead() const { return rowsRead_; }

private:
    std::shared_ptr<LocalDatabase> database_;
    QString accountId_;
    std::optional<qint64> position_;  // none until the first whole read
    QHash<QString, Conversation> byKey_;
    int rowsRead_ = 0;
};

}  // namespace orvane
