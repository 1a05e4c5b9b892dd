#include "app/composition/conversation_unread_tally.h"

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

// More changed records than this are counted by going through the whole list.
constexpr size_t kMaxTalliedChanges = 64;

size_t addressHash(const ConversationFields* record) {
    // Records sit a fixed size apart: the bits are mixed so neighbours spread over the table.
    quint64 v = quint64(quintptr(record));
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return size_t(v);
}

}  // namespace

void ConversationUnreadTally::Addresses::reset(size_t count) {
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, nullptr);
    used_ = 0;
}

size_t ConversationUnreadTally::Addresses::slotOf(const ConversationFields* record) const {
    const size_t mask = slots_.size() - 1;
    size_t slot = addressHash(record) & mask;
    while (slots_[slot] && slots_[slot] != record) slot = (slot + 1) & mask;
    return slot;
}

bool ConversationUnreadTally::Addresses::contains(const ConversationFields* record) const {
    return !slots_.empty() && slots_[slotOf(record)] == record;
}

void ConversationUnreadTally::Addresses::insert(const ConversationFields* record) {
    if (2 * (used_ + 1) > slots_.size()) {
        const std::vector<const ConversationFields*> held = std::move(slots_);
        reset(used_ + 1);
        for (const ConversationFields* kept : held) {
            if (kept) insert(kept);
        }
    }
    const size_t slot = slotOf(record);
    if (slots_[slot]) return;
    slots_[slot] = record;
    ++used_;
}

void ConversationUnreadTally::Addresses::remove(const ConversationFields* record) {
    if (slots_.empty()) return;
    size_t hole = slotOf(record);
    if (slots_[hole] != record) return;
    // Later entries of the run move back into the hole unless their own slot lies after it,
    // so every entry stays reachable from its slot without markers for removed ones.
    const size_t mask = slots_.size() - 1;
    for (size_t next = (hole + 1) & mask; slots_[next]; next = (next + 1) & mask) {
        const size_t home = addressHash(slots_[next]) & mask;
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays) continue;
        slots_[hole] = slots_[next];
        hole = next;
    }
    slots_[hole] = nullptr;
    --used_;
}

qint64 ConversationUnreadTally::countOf(const Conversation& conversation) {
    const qint64 count = conversation.isMuted() && !conversation.isStrongNotify()
                             ? conversation.mentionUnreadCount()
                             : conversation.unreadCount();
    // The key text is read only for rows that count: most of a long list has nothing unread.
    if (count <= 0) return 0;
    const QString& serverId = conversation.serverId();
    if (serverId.startsWith(QLatin1String("system:")) || serverId.startsWith(QLatin1String("welcome:")))
        return 0;
    return count;
}

qint64 ConversationUnreadTally::update(const QList<Conversation>& list) {
    if (!last_.isEmpty() && updateByChanges(list)) return total_;
    total_ = 0;
    records_.reset(size_t(list.size()));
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
