#include "features/search/presentation/search_hit_rules.h"

namespace orvane {

namespace {

const QString kGroupFallback = QStringLiteral("群聊");
const QString kSelfFallback = QStringLiteral("我");
const QString kLocalPrefix = QStringLiteral("local:");

QString ownName(const SearchIdentityContext& context) {
    const QString name = context.profile ? context.profile->displayName() : QString();
    return name.isEmpty() ? kSelfFallback : name;
}

// The pointer leads into the caller's list, so it holds only while that list lives unchanged; null
// means no such group.
const GroupContact* groupById(const QList<GroupContact>& groups, const QString& id) {
    for (const GroupContact& group : groups)
        if (group.id == id) return &group;
    return nullptr;
}

// Either id may match, and the first contact in list order wins, whichever id it matched. An empty
// `orId` is ignored.
const FriendContact* friendById(const QList<FriendContact>& friends, const QString& id, const QString& orId = {}) {
    for (const FriendContact& contact : friends)
        if (contact.friendId == id || (!orId.isEmpty() && contact.friendId == orId)) return &contact;
    return nullptr;
}

ConversationFields standInFields(const QString& targetId, ConversationType type) {
    ConversationFields fields;
    fields.serverId = kLocalPrefix + targetId;
    fields.targetId = targetId;
    fields.type = type;
    return fields;
}

}  // namespace

MessageHitIdentity resolveMessageHitIdentity(const SearchMessageHit& hit, const SearchIdentityContext& context) {
    const QString sender = hit.senderId.trimmed();
    const QString nick = hit.senderNickname.trimmed();
    // The sender must be non-empty: without a session `ownUserId` is empty too, and the two would
    // otherwise compare equal.
    const bool own = !sender.isEmpty() && sender == context.ownUserId;
    if (hit.isGroup()) {
        const QString trimmedName = hit.groupName.trimmed();
        const QString group = trimmedName.isEmpty() ? kGroupFallback : trimmedName;
        const GroupContact* known = groupById(context.groups, hit.groupId);
        const QString avatar = known ? known->avatar : QString();
        if (nick.isEmpty()) return {group, avatar};
        // Group "Team" and sender "Ann" give "Team · Ann"; for an own message without a profile
        // name it is "Team · 我".
        return {group + QStringLiteral(" · ") + (own ? ownName(context) : nick), avatar};
    }
    const QString peer = hit.friendId.trimmed();
    if (own) {
        const FriendContact* known = friendById(context.friends, peer);
        const QString friendName = known ? known->displayName() : QString();
        // In an own private message the nickname is the sender's, so the friend's name comes first
        // and the nickname is only a fallback.
        QString title = !friendName.isEmpty() ? friendName : nick;
        if (title.isEmpty()) title = ownName(context);
        return {title, known ? known->friendAvatar : QString()};
    }
    const FriendContact* known = friendById(context.friends, peer, sender);
    if (!known) {
        if (!nick.isEmpty()) return {nick, {}};
        // Nothing known but the id: peer "42" becomes "用户42", and without a peer the title is just
        // "私聊".
        return {peer.isEmpty() ? QStringLiteral("私聊") : QStringLiteral("用户") + peer, {}};
    }
    // Here the sender's nickname wins over the contact's name, the reverse of the own-message case
    // above.
    return {nick.isEmpty() ? known->displayName() : nick, known->friendAvatar};
}

// Type and id must both match, so a group and a private chat that share an id are kept apart.
std::optional<Conversation> findConversation(const QList<Conversation>& list, const QString& targetId,
                                             ConversationType type) {
    for (const Conversation& conversation : list)
        if (conversation.type() == type && conversation.targetId() == targetId) return conversation;
    return std::nullopt;
}

Conversation messageHitStandIn(const SearchMessageHit& hit, const QList<GroupContact>& groups,
                               const QList<FriendContact>& friends) {
    const QString target = hit.conversationTargetId().trimmed();
    ConversationFields fields =
        standInFields(target, hit.isGroup() ? ConversationType::Group : ConversationType::Private);
    if (hit.isGroup()) {
        const QString named = hit.groupName.isEmpty() ? kGroupFallback : hit.groupName;
        // A known group supplies name, picture and member faces; otherwise only a name can be
        // filled in from the hit.
        if (const GroupContact* group = groupById(groups, target)) {
            fields.title = group->name.isEmpty() ? named : group->name;
            fields.avatarUrl = group->avatar;
            fields.memberAvatars = group->memberAvatars;
        } else {
            fields.title = named;
        }
    } else if (const FriendContact* contact = friendById(friends, target)) {
        fields.title = contact->displayName();
        fields.avatarUrl = contact->friendAvatar;
    } else {
        fields.title = hit.senderNickname.isEmpty() ? target : hit.senderNickname;
    }
    fields.preview = hit.summary();
    fields.lastMessageAt = hit.sendTime;
    return Conversation(std::move(fields));
}

Conversation userHitStandIn(const SearchUserHit& hit) {
    ConversationFields fields = standInFields(hit.userId, ConversationType::Private);
    fields.title = hit.title();
    fields.avatarUrl = hit.avatarUrl;
    return Conversation(std::move(fields));
}

Conversation groupHitStandIn(const SearchGroupHit& hit) {
    ConversationFields fields = standInFields(hit.groupId, ConversationType::Group);
    fields.title = hit.name;
    fields.avatarUrl = hit.avatarUrl;
    fields.memberAvatars = hit.memberAvatars;
    return Conversation(std::move(fields));
}

}  // namespace orvane
