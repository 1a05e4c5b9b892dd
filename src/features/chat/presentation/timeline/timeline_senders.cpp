/*
 * Works out which name and picture a row shows for the sender of a message, and keeps the data
 * behind that answer live. A plain lookup function tries the sources in a fixed order; the
 * watching object hands it pointers to the copies its subscriptions last stored. Each delivery
 * replaces one stored copy and emits changed(), so a row that found nothing before can be resolved
 * again. A conversation has to be set first, since until then each lookup gives an empty sender.
 */
#include "features/chat/presentation/timeline/timeline_senders.h"

#include "features/providers/state_providers.h"

namespace orvane {

namespace {

// Either one is enough: a source with a picture but no name still wins, and the name then stays
// empty in the result.
bool known(const QString& name, const QString& avatar) {
    return !name.isEmpty() || !avatar.isEmpty();
}

}  // namespace

QString fallbackSenderName(const ChatMessage& message, const Conversation& conversation) {
    if (message.isMine()) return QStringLiteral("我");
    if (conversation.type() == ConversationType::Private) return conversation.title();
    return QStringLiteral("群成员");
}

TimelineSender resolveTimelineSender(const ChatMessage& message, const Conversation& conversation,
                                     const TimelineSenderSources& sources) {
    if (known(message.senderNickname(), message.senderAvatar()))
        return {message.senderAvatar(), message.senderNickname()};
    // An own message ends here even while the profile is missing, with "我" and no picture, so it
    // never reaches the lists or the private peer's title below.
    if (message.isMine()) {
        const UserProfile* me = sources.currentUser;
        const QString name = me ? me->displayName() : QString();
        return {me ? me->avatarUrl : QString(), name.isEmpty() ? QStringLiteral("我") : name};
    }
    const QString senderId = message.senderId().trimmed();
    if (senderId.isEmpty()) return {};
    if (conversation.type() == ConversationType::Group && sources.members) {
        for (const GroupMemberContact& member : *sources.members) {
            if (member.userId != senderId) continue;
            const QString name = member.effectiveDisplayName();
            if (known(name, member.avatar)) return {member.avatar, name};
            // The first entry with this id settles the list. If it has neither name nor picture,
            // the search goes on with the friends instead of further members.
            break;
        }
    }
    if (sources.friends) {
        for (const FriendContact& friendContact : *sources.friends) {
            if (friendContact.friendId != senderId) continue;
            const QString name = friendContact.displayName();
            if (known(name, friendContact.friendAvatar)) return {friendContact.friendAvatar, name};
            break;
        }
    }
    // Asked after both lists because the lookup may start a new subscription, as
    // TimelineSenders::profileOf does for an id it has not seen.
    if (sources.profileOf) {
        if (const UserProfile* profile = sources.profileOf(senderId)) {
            const QString name = profile->displayName();
            if (known(name, profile->avatarUrl)) return {profile->avatarUrl, name};
        }
    }
    if (conversation.type() == ConversationType::Private)
        return {conversation.avatarUrl(), conversation.title()};
    return {};
}

TimelineSenders::TimelineSenders(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {
    base_.push_back(
        container_.watch(friendsProvider, this, [this](const AsyncValue<QList<FriendContact>>& value) {
            // Loading or failure clears the stored list, even when the value still carries older
            // data next to its error.
            friends_ = value.hasValue() && !value.hasError() ? std::optional(value.value()) : std::nullopt;
            Q_EMIT changed();
        }));
    base_.push_back(container_.watch(
        currentUserProfileProvider, this, [this](const AsyncValue<std::optional<UserProfile>>& value) {
            currentUser_ = value.hasValue() && !value.hasError() ? value.value() : std::nullopt;
            Q_EMIT changed();
        }));
}

void TimelineSenders::setConversation(const Conversation& conversation) {
    // The senders of a conversation that is no longer open are no longer watched.
    if (conversation_ && conversation_->localKey() != conversation.localKey()) {
        // Subscriptions go before the profiles, since their callbacks write into that map. A
        // conversation with the same local key skips this and keeps what was loaded.
        profileSubscriptions_.clear();
        profiles_.clear();
    }
    conversation_ = conversation;
    // The key is empty for anything but a group, so moving from a group to a private conversation
    // also ends the member watch.
    const QString key = conversation.type() == ConversationType::Group ? conversation.targetId() : QString();
    if (key == membersKey_) return;
    membersKey_ = key;
    // The old group's members are dropped before the new watch starts, so they cannot name senders
    // in the new group while its list loads.
    members_.reset();
    membersSubscription_ = Subscription();
    if (key.isEmpty()) return;
    membersSubscription_ = container_.watch(
        groupMembersProvider(key), this, [this](const AsyncValue<QList<GroupMemberContact>>& value) {
            members_ = value.hasValue() && !value.hasError() ? std::optional(value.value()) : std::nullopt;
            Q_EMIT changed();
        });
}

const UserProfile* TimelineSenders::profileOf(const QString& userId) {
    auto it = profiles_.find(userId);
    if (it == profiles_.end()) {
        // The empty slot goes in before the watch starts, so later calls for this id find it and
        // return null while it loads instead of subscribing again. std::map keeps the iterator
        // valid when other ids are added.
        it = profiles_.emplace(userId, std::nullopt).first;
        profileSubscriptions_.push_back(container_.watch(
            userProfileProvider(userId), this, [this, userId](const AsyncValue<UserProfile>& value) {
                auto& slot = profiles_[userId];
                slot = value.hasValue() && !value.hasError() ? std::optional(value.value()) : std::nullopt;
                Q_EMIT changed();
            }));
    }
    // The pointer leads into the map, so it holds only until this profile is updated or the
    // conversation changes.
    return it->second ? &*it->second : nullptr;
}

TimelineSender TimelineSenders::resolve(const ChatMessage& message) {
    if (!conversation_) return {};
    TimelineSenderSources sources;
    // These pointers borrow the stored copies for this one call; the result holds its own strings.
    sources.members = members_ ? &*members_ : nullptr;
    sources.friends = friends_ ? &*friends_ : nullptr;
    sources.currentUser = currentUser_ ? &*currentUser_ : nullptr;
    sources.profileOf = [this](const QString& id) { return profileOf(id); };
    return resolveTimelineSender(message, *conversation_, sources);
}

}  // namespace orvane

#include "moc_timeline_senders.cpp"
