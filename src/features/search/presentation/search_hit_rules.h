#pragma once

// What the global search shows for a message hit and which conversation a hit opens. Pure
// functions over the hit and the lists the client already holds, so they are tested alone.

#include "domain/chat/conversation.h"
#include "domain/contacts/contact_models.h"
#include "domain/profile/user_profile.h"
#include "domain/search/global_search_result.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// The title and picture of a message row.
struct MessageHitIdentity {
    QString title;
    QString avatarUrl;
    bool operator==(const MessageHitIdentity&) const = default;
};

// What the rows know about the signed-in user and his contacts; missing lists are empty.
struct SearchIdentityContext {
    QString ownUserId;  // empty without a session
    std::optional<UserProfile> profile;
    QList<GroupContact> groups;
    QList<FriendContact> friends;
};

MessageHitIdentity resolveMessageHitIdentity(const SearchMessageHit& hit, const SearchIdentityContext& context);

// The first conversation of `list` with this target and type.
std::optional<Conversation> findConversation(const QList<Conversation>& list, const QString& targetId,
                                             ConversationType type);

// The conversation a message hit opens when the list has none for it: a "local:" stand-in
// named after the group or friend the client knows, else after the hit.
Conversation messageHitStandIn(const SearchMessageHit& hit, const QList<GroupContact>& groups,
                               const QList<FriendContact>& friends);
// The "local:" stand-ins of a user and a group hit.
Conversation userHitStandIn(const SearchUserHit& hit);
Conversation groupHitStandIn(const SearchGroupHit& hit);

}  // namespace orvane
