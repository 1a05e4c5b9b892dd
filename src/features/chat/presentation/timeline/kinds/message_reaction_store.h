#pragma once

// The reactions of one conversation's messages, one list per message server id, and the
// stores of the conversations opened lately.
//
// Reading a list never starts a request: rows read it while they are measured. The timeline
// hands over the messages a user can see once a frame is painted; those whose list is unknown
// or older than a minute are fetched a few at a time (the server answers one message per
// request), and a later hand-over replaces the ones still waiting. A list is fetched again
// at once when the user changes a reaction. A message without a server id has none.

#include "core/utils/clock.h"
#include "features/chat/presentation/timeline/kinds/message_kind_services.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class MessageReactionStore : public QObject {
    Q_OBJECT
public:
    // Requests under way at most for lists the timeline asked for.
    static constexpr int kMaxLoading = 4;
    // A list this old is fetched again when its message is seen.
    static constexpr qint64 kFreshMs = 60'000;
    // Lists kept at most; beyond, the stale ones go, then all but the newest.
    static constexpr int kMaxLists = 2000;

    explicit MessageReactionStore(std::shared_ptr<MessageKindServices> services, QObject* parent = nullptr);
    ~MessageReactionStore() override;

    // The known list; empty while none is known, after a failure and for messages without a
    // server id. Starts nothing.
    std::vector<MessageReaction> reactions(const ChatMessage& message) const;
    // The messages on screen: fetches the lists that are unknown or stale, at most
    // kMaxLoading at a time; the ones still waiting from an earlier call are dropped.
    void loadShown(const std::vector<ChatMessage>& shown);
    // Fetches the message's list again at once (the user changed it).
    void refresh(const ChatMessage& message);
    // Adds or removes the user's reaction, then fetches the list again. A failure reaches
    // the caller and keeps the list as it was.
    QCoro::Task<void> setReaction(ChatMessage message, QString emoji, bool add);
    // A chip's click: removes a reaction the user gave, adds one the user did not.
    QCoro::Task<void> toggle(ChatMessage message, MessageReaction chip);
    // Forgets every list and drops every answer still to come.
    void clear();

    bool isLoading(const QString& serverId) const { return loading_.contains(serverId); }
    int loadingCount() const { return int(loading_.size()); }
    int waitingCount() const { return int(waiting_.size()); }
    void setClock(std::shared_ptr<Clock> clock) { clock_ = std::move(clock); }

Q_SIGNALS:
    void reactionsChanged(const QString& serverId);

private:
    struct Entry {
        std::optional<std::vector<MessageReaction>> list;
        qint64 checkedAtMs = 0;
    };
    QCoro::Task<void> load(ChatMessage message, quint64 generation);
    void start(const ChatMessage& message);
    void pump();
    void keepBounded(const QString& newest);

    std::shared_ptr<MessageKindServices> services_;
    std::shared_ptr<Clock> clock_ = Clock::system();
    QHash<QString, Entry> lists_;
    // Server id -> the load under way; an answer whose load was superseded is dropped.
    QHash<QString, quint64> loading_;
    std::deque<ChatMessage> waiting_;
    quint64 nextGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The reaction stores of the conversations opened lately, kept while the same user stays
// signed in: a chat opened again shows its reactions at once and asks only for stale ones.
class MessageReactionCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConversations = 16;

    explicit MessageReactionCache(std::shared_ptr<MessageKindServices> services, QObject* parent = nullptr);

    // The conversation's store, made the first time; the least recently asked for beyond
    // kMaxConversations goes.
    MessageReactionStore* store(const QString& conversationKey);
    void setClock(std::shared_ptr<Clock> clock);

private:
    std::shared_ptr<MessageKindServices> services_;
    std::shared_ptr<Clock> clock_;
    std::vector<std::pair<QString, MessageReactionStore*>> stores_;  // most recent first
};

}  // namespace orvane
