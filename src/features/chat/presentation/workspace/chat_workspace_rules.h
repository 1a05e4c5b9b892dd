#pragma once

// The chat workspace's rules that need no screen: the peer relation and whether the composer
// may send, the new-message count, the kind of a dropped or picked file, the reply sender
// label, the private-chat subtitle and the text a copied composer selection puts on the
// clipboard.

#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "domain/chat/peer_relation.h"
#include "domain/contacts/contact_models.h"
#include "domain/profile/user_profile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// What the relation rules look at.
struct PeerRelationInput {
    ConversationType type = ConversationType::Private;
    QString targetId;
    bool builtInAiPeer = false;
    // The peer's loaded profile, else none.
    std::optional<UserProfile> profile;
    QString currentUserId;
    // The messages considered, else none.
    std::optional<QList<ChatMessage>> messages;
    std::optional<ChatPeerRelationBanner> relationOverride;
    bool strangerRefusal = false;
    // Local ids of failed messages that a later relation change (unblocked, befriended)
    // settled: their reasons no longer count.
    QSet<QString> settledFailures;
};

struct PeerRelationOutcome {
    bool pushOnly = false;
    ChatPeerRelationBanner kind = ChatPeerRelationBanner::none;
    // The stranger flag of this evaluation (the banner's wording).
    bool stranger = false;
    bool blocked = false;
    QString blockedText;
    bool composerAvailable = true;
    bool operator==(const PeerRelationOutcome&) const = default;
};

PeerRelationOutcome resolvePeerRelation(const PeerRelationInput& input);

// The text that refuses a resend, or none: judged on the (fresh) profile, the override and
// the stranger flag only; a missing profile counts as a stranger's.
std::optional<QString> resendRefusalText(const std::optional<UserProfile>& profile, const QString& currentUserId,
                                         const QString& targetId,
                                         std::optional<ChatPeerRelationBanner> relationOverride,
                                         bool strangerRefusal);

// The text that refuses a send, or none: as for a resend, except that without a profile, self
// or override only the stranger flag refuses.
std::optional<QString> sendRefusalText(const std::optional<UserProfile>& profile, const QString& currentUserId,
                                       const QString& targetId,
                                       std::optional<ChatPeerRelationBanner> relationOverride, bool strangerRefusal);

// The blocked text of a kind alone (the stranger text when `stranger`).
QString relationRefusalText(ChatPeerRelationBanner kind, bool stranger);

// Messages of `next` that are not own and whose local id `previous` does not hold; 0
// without a previous list.
int countNewIncomingMessages(const std::optional<QList<ChatMessage>>& previous, const QList<ChatMessage>& next);

enum class WorkspaceFileKind { image, video, file };
// By the ending of the lower-cased path.
WorkspaceFileKind workspaceFileKind(const QString& path);

// "" without a message; "自己" for an own message; the title in a private conversation; in a
// group the author's nickname from the message, else from `members` (their own nickname, else
// their group nickname), "群成员" when neither names them.
QString replySenderLabel(const std::optional<ChatMessage>& message, const Conversation& conversation,
                         const QList<GroupMemberContact>* members = nullptr);

// Whether `next` holds a "system" tip that `previous` did not (a member joined or left, the
// group changed).
bool hasNewSystemTip(const QList<ChatMessage>& previous, const QList<ChatMessage>& next);

// Department and job title of the friend with that id, joined by " · "; none when the user
// is no friend or both are blank.
std::optional<QString> privateSubtitle(const QList<FriendContact>& friends, const QString& userId);

// The count, or "99+" above 99, followed by " 条新消息".
QString newMessagesText(int count);

// What copying [start, end) of a composer text puts on the clipboard: the text without
// markers, mentions spelled out with their labels and everyone as "@所有人"; and the image
// paths of the markers inside the range.
struct ComposerClipboard {
    QString text;
    QStringList images;
};
ComposerClipboard composerSelectionForClipboard(const QString& text, const QStringList& images,
                                                const QHash<QString, QString>& mentionLabels, int start, int end);

}  // namespace orvane
