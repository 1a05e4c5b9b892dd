#include "app/composition/conversation_unread_tally.h"

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

// More changed records than this are counted by going through the whole list.
constexpr size_t kMaxTalliedChanges = 64;

}  // namespace

qint64 ConversationUnreadTally::countOf(const Conversation& conversation) {
    const QString& serverId = conversation.serverId();
    if (serverId.startsWith(QLatin1String("system:")) || serverId.startsWith(QLatin1String("welcome:")))
        return 0;
    const qint64 count = conversation.isMuted() && !conversation.isStrongNotify()
                             ? conversation.mentionUnreadCount()
                             : conversation.unreadCount();
    return std::max<qint64>(count, 0);
}

qint64 ConversationUnreadTally::update(const QList<Conversation>& list) {
    if (!last_.isEmpty() && updateByChanges(list)) return total_;
    total_ = 0;
    records_.clear();
    records_.reserve(list.size());
    for (const Conversation& conversation : list) {
        total_ += countOf(conversation);
        records_.insert(&conversation.fields());
    }
    rowsCounted_ += list.size();
    last_ = list;
    return total_;
}

bool ConversationUnreadTally::updateByChanges(const QList<Conversation>& list) {
    // Unchanged records keep their order: one walk over both lists, comparing addresses only,
    // finds the records that came and those that went. Each record of either list is matched
    // or counted once, so the total stays exact.
    std::vector<const Conversation*> arrived;
    std::vector<const Conversation*> gone;
    qsizetype i = 0, j = 0;
    while (i < list.size() || j < last_.size()) {
        const Conversation* fresh = i < list.size() ? &list.at(i) : nullptr;
        const Conversation* old = j < last_.size() ? &last_.at(j) : nullptr;
        if (fresh && old && fresh->isSameRecord(*old)) {
            ++i;
            ++j;
            continue;
        }
        if (fresh && !records_.contains(&fresh->fields())) {
            arrived.push_back(fresh);
            ++i;
        } else if (old) {
            gone.push_back(old);
            ++j;
        } else {
            return false;  // a record of the last list out of its order
        }
        if (arrived.size() + gone.size() > kMaxTalliedChanges) return false;
    }
    qint64 total = total_;
    for (const Conversation* g : gone) {
        total -= countOf(*g);
        records_.remove(&g->fields());
    }
    for (const Conversation* a : arrived) {
        total += countOf(*a);
        records_.insert(&a->fields());
    }
    rowsCounted_ += qint64(arrived.size() + gone.size());
    total_ = total;
    last_ = list;
    return true;
}

}  // namespace orvane
