/*
 * Caches reaction lists by server id and loads missing ones in the background. Asking for an
 * unknown list returns an empty one at once and starts a load, whose arrival is announced by
 * reactionsChanged so the caller can ask again. Each load carries a generation number, and only
 * the latest load of an id may store its answer.
 */
#include "features/chat/presentation/timeline/kinds/message_reaction_store.h"

#include "core/utils/async.h"

namespace orvane {

namespace {
QString serverIdOf(const ChatMessage& message) { return message.serverId().value_or(QString()); }
}  // namespace

MessageReactionStore::MessageReactionStore(std::shared_ptr<MessageKindServices> services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

std::vector<MessageReaction> MessageReactionStore::reactions(const ChatMessage& message) {
    const QString id = serverIdOf(message);
    if (id.isEmpty()) return {};
    // A stored empty list is a hit too, so a message without reactions is not fetched again.
    if (auto it = lists_.constFind(id); it != lists_.constEnd()) return *it;
    if (!loading_.contains(id)) startLoad(message);
    return {};
}

void MessageReactionStore::refresh(const ChatMessage& message) {
    if (!serverIdOf(message).isEmpty()) startLoad(message);
}

void MessageReactionStore::startLoad(const ChatMessage& message) {
    const QString id = serverIdOf(message);
    loading_.insert(id);
    const quint64 generation = ++nextGeneration_;
    generations_[id] = generation;
    fireAndForget(load(message, generation), QStringLiteral("MessageReactionStore.load"));
}

QCoro::Task<void> MessageReactionStore::load(ChatMessage message, quint64 generation) {
    const QString id = serverIdOf(message);
    // Held in locals because the store may be destroyed while the fetch is suspended; after that,
    // no member may be touched.
    auto alive = alive_;
    auto services = services_;
    std::optional<std::vector<MessageReaction>> list;
    try {
        // A named task: GCC 12 destroys temporaries of co_await expressions twice.
        auto fetching = services->fetchReactions(message);
        list = co_await std::move(fetching);
    } catch (...) {
        // A failed load draws no reactions and reports nothing.
    }
    // The flag is tested first, since generations_ is gone with the store.
    if (!*alive || generations_.value(id) != generation) co_return;
    loading_.remove(id);
    // The loading mark is already cleared, so after a failed first load the next reactions() call
    // tries again; after a failed refresh the old list stays.
    if (!list) co_return;
    lists_.insert(id, std::move(*list));
    Q_EMIT reactionsChanged(id);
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
    // Loads still running now find generation 0, which no load carries as numbering starts at 1.
    // The counter itself keeps counting, so an old load cannot match a new one.
    generations_.clear();
}

}  // namespace orvane

#include "moc_message_reaction_store.cpp"
