#pragma once

// The reactions of the messages on screen, one list per message server id. A list is fetched
// the first time a bubble asks for it and again only when the user changes a reaction or
// the owner refreshes that message, never once per bubble per drawing; a message without a
// server id has none.

#include "features/chat/presentation/timeline/kinds/message_kind_services.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class MessageReactionStore : public QObject {
    Q_OBJECT
public:
    explicit MessageReactionStore(std::shared_ptr<MessageKindServices> services, QObject* parent = nullptr);

    // The known list; starts a fetch when none is known or under way. Empty while it loads,
    // after a failure and for messages without a server id.
    std::vector<MessageReaction> reactions(const ChatMessage& message);
    // Fetches the message's list again (the server told of a change).
    void refresh(const ChatMessage& message);
    // Adds or removes the user's reaction, then fetches the list again. A failure reaches
    // the caller and keeps the list as it was.
    QCoro::Task<void> setReaction(ChatMessage message, QString emoji, bool add);
    // A chip's click: removes a reaction the user gave, adds one the user did not.
    QCoro::Task<void> toggle(ChatMessage message, MessageReaction chip);
    // Forgets every list (another conversation opened).
    void clear();

    bool isLoading(const QString& serverId) const { return loading_.contains(serverId); }

Q_SIGNALS:
    void reactionsChanged(const QString& serverId);

private:
    QCoro::Task<void> load(ChatMessage message, quint64 generation);
    void startLoad(const ChatMessage& message);

    std::shared_ptr<MessageKindServices> services_;
    QHash<QString, std::vector<MessageReaction>> lists_;
    QSet<QString> loading_;
    // A load that a later one superseded drops its answer.
    QHash<QString, quint64> generations_;
    quint64 nextGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~MessageReactionStore() override { *alive_ = false; }
};

}  // namespace orvane
