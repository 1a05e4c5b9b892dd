#pragma once

#include "domain/chat/conversation.h"

#include <QList>

#include <vector>

namespace orvane {

// The chat badge's count as a running total over the store's lists. The store's watch hands on
// lists that share every unchanged conversation's record with the list before, so a list that
// differs in a few records adds the counts of those that came and takes off those of those
// that went; any other list is counted whole.
class ConversationUnreadTally {
public:
    // What one conversation adds to the badge: none for the client-made system and welcome
    // rows, the mentions of a muted conversation without strong notification, else its unread
    // count; never less than none.
    static qint64 countOf(const Conversation& conversation);

    // The total for `list`, which becomes the list the next one is compared with.
    qint64 update(const QList<Conversation>& list);
    qint64 total() const { return total_; }
    // Conversations whose count has been looked at so far.
    qint64 rowsCounted() const { return rowsCounted_; }

private:
    // Addresses of records: open addressing over a power-of-two table kept at most half full,
    // so a first list of 100,000 fills one array instead of a hash of nodes.
    class Addresses {
    public:
        void reset(size_t count);
        bool contains(const ConversationFields* record) const;
        void insert(const ConversationFields* record);
        void remove(const ConversationFields* record);

    private:
        size_t slotOf(const ConversationFields* record) const;  // its slot, or the free one where it goes
        std::vector<const ConversationFields*> slots_;
        size_t used_ = 0;
    };

    bool updateByChanges(const QList<Conversation>& list);

    QList<Conversation> last_;  // holds the records whose addresses records_ keeps
    Addresses records_;
    qint64 total_ = 0;
    qint64 rowsCounted_ = 0;
};

}  // namespace orvane
