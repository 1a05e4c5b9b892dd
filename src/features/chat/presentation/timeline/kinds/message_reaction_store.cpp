#include "features/chat/presentation/timeline/kinds/message_reaction_store.h"

#include "core/utils/async.h"

#include <algorithm>

namespace orvane {

namespace {
QString serverIdOf(const ChatMessage& message) { return message.serverId().value_or(QString()); }
}  // namespace

MessageReactionStore::MessageReactionStore(std::shared_ptr<MessageKindServices> services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

MessageReactionStore::~MessageReactionStore() { *alive_ = false; }

std::vector<MessageReaction> MessageReactionStore::reactions(const ChatMessage& message) const {
    const QString id = serverIdOf(message);
    if (id.isEmpty()) return {};
    const auto it = lists_.constFind(id);
    return it != lists_.constEnd() && it->list ? *it->list : std::vector<MessageReaction>{};
}

void MessageReactionStore::loadShown(const std::vector<ChatMessage>& shown) {
    waiting_.clear();
    const qint64 now = clock_->nowMs();
    QSet<QString> queued;
    for (const ChatMessage& message : shown) {
        const QString id = serverIdOf(message);
        if (id.isEmpty() || loading_.contains(id) || queued.contains(id)) continue;
        const auto it = lists_.constFind(id);
        if (it != lists_.constEnd() && now - it->checkedAtMs < kFreshMs && now >= it->checkedAtMs) continue;
        queued.insert(id);
        waiting_.push_back(message);
    }
    pump();
}

void MessageReactionStore::refresh(const ChatMessage& message) {
    const QString id = serverIdOf(message);
    if (id.isEmpty()) return;
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                  [&](const ChatMessage& m) { return serverIdOf(m) == id; }),
                   waiting_.end());
    start(message);
}

void MessageReactionStore::pump() {
    while (loading_.size() < kMaxLoading && !waiting_.empty()) {
        const ChatMessage next = waiting_.front();
        waiting_.pop_front();
        start(next);
    }
}

void MessageReactionStore::start(const ChatMessage& message) {
    const quint64 generation = ++nextGeneration_;
    loading_.insert(serverIdOf(message), generation);
    fireAndForget(load(message, generation), QStringLiteral("MessageReactionStore.load"));
}

QCoro::Task<void> MessageReactionStore::load(ChatMessage message, quint64 generation) {
    const QString id = serverIdOf(message);
    auto alive = alive_;
    auto services = services_;
    std::optional<std::vector<MessageReaction>> list;
    try {
        // A named task: GCC 12 destroys temporaries of co_await expressions twice.
        auto fetching = services->fetchReactions(message);
        list = co_await std::move(fetching);
    } catch (...) {
        // A failed load draws no reactions and reports nothing; the message is asked for
        // again once its list is stale.
    }
    if (!*alive || loading_.value(id) != generation) co_return;
    loading_.remove(id);
    Entry& entry = lists_[id];
    entry.checkedAtMs = clock_->nowMs();
    if (list) entry.list = std::move(*list);
    keepBounded(id);
    if (list) Q_EMIT reactionsChanged(id);
    if (*alive) pump();
}

void MessageReactionStore::keepBounded(const QString& newest) {
    if (lists_.size() <= kMaxLists) return;
    const qint64 now = clock_->nowMs();
    for (auto it = lists_.begin(); it != lists_.end();) {
        if (it.key() != newest && now - it->checkedAtMs >= kFreshMs)
            it = lists_.erase(it);
        else
            ++it;
    }
    if (lists_.size() <= kMaxLists) return;
    const Entry kept = lists_.value(newest);
    lists_.clear();
    lists_.insert(newest, kept);
}

QCoro::Task<void> MessageReactionStore::setReaction(ChatMessage message, QString emoji, bool add) {
    auto alive = alive_;
    auto services = services_;
    co_await services->setReaction(message, emoji, add);
    if (*alive) refresh(message);
}

QCoro::Task<void> MessageReactionStore::toggle(ChatMessage message, MessageReaction chip) {
    return setReaction(std::move(message), chip.emoji, !chip.mine);
}

void MessageReactionStore::clear() {
    lists_.clear();
    loading_.clear();
    waiting_.clear();
}

MessageReactionCache::MessageReactionCache(std::shared_ptr<MessageKindServices> services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

MessageReactionStore* MessageReactionCache::store(const QString& conversationKey) {
    const auto it = std::find_if(stores_.begin(), stores_.end(),
                                 [&](const auto& entry) { return entry.first == conversationKey; });
    if (it != stores_.end()) {
        std::rotate(stores_.begin(), it, it + 1);
        return stores_.front().second;
    }
    auto* store = new MessageReactionStore(services_, this);
    if (clock_) store->setClock(clock_);
    stores_.insert(stores_.begin(), {conversationKey, store});
    while (int(stores_.size()) > kMaxConversations) {
        delete stores_.back().second;
        stores_.pop_back();
    }
    return store;
}

void MessageReactionCache::setClock(std::shared_ptr<Clock> clock) {
    clock_ = std::move(clock);
    for (const auto& entry : stores_) entry.second->setClock(clock_);
}

}  // namespace orvane

#include "moc_message_reaction_store.cpp"
