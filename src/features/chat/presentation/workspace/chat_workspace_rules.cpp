/*
 * Turns profiles, message lists and composer text into the verdicts and strings the chat workspace
 * works with, keeping no state between calls. The relation functions share profileKind,
 * mergePeerRelationBanners and relationRefusalText: resolvePeerRelation also weighs the reasons of
 * failed messages, while the send and resend checks look at the profile, the override and the
 * stranger flag. sendRefusalText settles the case where nothing is known about the peer and hands
 * the rest to resendRefusalText. Message lists are compared by local id, and composer text is
 * walked marker by marker in step with its image list.
 */
#include "features/chat/presentation/workspace/chat_workspace_rules.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace orvane {

namespace {

using Kind = ChatPeerRelationBanner;

// Searched for inside a failure reason, so a longer sentence that contains the word counts too.
const QString kStrangerWord = QStringLiteral("陌生人");
const QString kStrangerText = QStringLiteral("对方不允许陌生人消息，请先添加好友");
const QString kLocalNoticePeerId = QStringLiteral("0");

// The blocking kinds are listed by name, so a kind added to the enum does not block until it is
// added here.
bool isBlockingKind(Kind kind) {
    return kind == Kind::blockedByPeer || kind == Kind::blockedByMe || kind == Kind::notFriend || kind == Kind::self;
}

// The relation a profile states; a missing profile counts as every flag 0.
Kind profileKind(const UserProfile& profile, bool self) {
    // The order decides when several flags are set. A system account has no relation whatever its
    // other flags say, and a block outranks friendship: isBlacked 1 with friendStatus 1 gives
    // blockedByPeer.
    if (profile.systemAccount == 1) return Kind::none;
    if (self) return Kind::self;
    if (profile.isBlacked == 1) return Kind::blockedByPeer;
    if (profile.isBlacklist == 1) return Kind::blockedByMe;
    if (profile.friendStatus == 1) return Kind::none;
    return Kind::notFriend;
}

// An empty current id means the user is not known; without that test an empty target id would
// count as self.
bool isSelf(const QString& currentUserId, const QString& targetId) {
    return !currentUserId.isEmpty() && currentUserId == targetId;
}

}  // namespace

QString relationRefusalText(ChatPeerRelationBanner kind, bool stranger) {
    if (stranger) return kStrangerText;
    switch (kind) {
    case Kind::blockedByPeer: return QStringLiteral("你已被对方拉黑，无法发送消息");
    case Kind::blockedByMe: return QStringLiteral("你已将对方拉黑，无法发送消息");
    case Kind::notFriend: return QStringLiteral("你们还不是好友，添加后可继续聊天");
    case Kind::self: return QStringLiteral("不能给自己发消息");
    case Kind::none: break;
    }
    return {};
}

PeerRelationOutcome resolvePeerRelation(const PeerRelationInput& input) {
    PeerRelationOutcome out;
    const bool isPrivate = input.type == ConversationType::Private;
    // Peer "0" holds the welcome and the system notices, written by the client itself: no user
    // answers there and every send would fail with the server's "用户不存在".
    const bool localNoticePeer = isPrivate && input.targetId == kLocalNoticePeerId;
    // The built-in AI peer keeps its composer even when its id or profile would otherwise hide it.
    out.pushOnly = !input.builtInAiPeer &&
                   (localNoticePeer || (input.profile && input.profile->hidesMessageComposer()));
    const bool self = isSelf(input.currentUserId, input.targetId);

    bool stranger = false;
    Kind failureKind = Kind::none;
    if (input.messages) {
        for (const ChatMessage& m : *input.messages) {
            if (!m.isMine() || m.syncState() != MessageSyncState::Failed || m.failReason().isEmpty()) continue;
            if (input.settledFailures.contains(m.localId())) continue;
            if (m.failReason().contains(kStrangerWord)) stranger = true;
            // One reason can set the stranger flag and also yield a banner, so the two tests do
            // not exclude each other.
            if (const auto kind = relationBannerFromSendFailure(m.failReason()))
                failureKind = mergePeerRelationBanners(failureKind, *kind);
        }
    }
    if (input.strangerRefusal) stranger = true;

    Kind profile = Kind::none;
    // Without a profile only self is judged. Passing the empty profile on for other peers would
    // give notFriend and block the composer before anything is known about them.
    if (isPrivate && !input.builtInAiPeer && (input.profile || self))
        profile = profileKind(input.profile.value_or(UserProfile{}), self);
    // A stranger refusal stands in only where the profile gives no relation, so friendStatus 1
    // together with a refusal ends as notFriend here.
    if (profile == Kind::none && stranger) profile = Kind::notFriend;

    out.kind = mergePeerRelationBanners(profile,
                                        mergePeerRelationBanners(input.relationOverride.value_or(Kind::none), failureKind));
    out.stranger = stranger;
    out.blocked = isBlockingKind(out.kind) || stranger;
    out.blockedText = relationRefusalText(out.kind, stranger);
    out.composerAvailable = !out.pushOnly && !out.blocked;
    return out;
}

std::optional<QString> resendRefusalText(const std::optional<UserProfile>& profile, const QString& currentUserId,
                                         const QString& targetId,
                                         std::optional<ChatPeerRelationBanner> relationOverride,
                                         bool strangerRefusal) {
    // A missing profile becomes an empty one, which yields notFriend unless the target is the
    // user.
    const Kind kind = mergePeerRelationBanners(profileKind(profile.value_or(UserProfile{}), isSelf(currentUserId, targetId)),
                                               relationOverride.value_or(Kind::none));
    if (!isBlockingKind(kind) && !strangerRefusal) return std::nullopt;
    // The kind's own text comes first and the stranger text fills in for none; in
    // resolvePeerRelation the stranger text wins over the kind.
    return kind == Kind::none ? kStrangerText : relationRefusalText(kind, false);
}

std::optional<QString> sendRefusalText(const std::optional<UserProfile>& profile, const QString& currentUserId,
                                       const QString& targetId,
                                       std::optional<ChatPeerRelationBanner> relationOverride, bool strangerRefusal) {
    // Falling through without a profile would end as notFriend and refuse the send, so this case
    // returns early and lets it pass unless the stranger flag is set.
    if (!profile && !isSelf(currentUserId, targetId) && !relationOverride)
        return strangerRefusal ? std::optional(kStrangerText) : std::nullopt;
    return resendRefusalText(profile, currentUserId, targetId, relationOverride, strangerRefusal);
}

int countNewIncomingMessages(const std::optional<QList<ChatMessage>>& previous, const QList<ChatMessage>& next) {
    // A first list has nothing to be compared with, so its messages are not counted as new.
    if (!previous) return 0;
    QSet<QString> known;
    known.reserve(previous->size());
    // With a and b known, a next list of b, an incoming c and an own d gives 1.
    for (const ChatMessage& m : *previous) known.insert(m.localId());
    int count = 0;
    for (const ChatMessage& m : next) {
        if (!m.isMine() && !known.contains(m.localId())) ++count;
    }
    return count;
}

WorkspaceFileKind workspaceFileKind(const QString& path) {
    static const QStringList images{".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"};
    static const QStringList videos{".mp4", ".mov", ".mkv", ".webm", ".avi", ".m4v"};
    // Lower-casing lets "Photo.JPG" match ".jpg"; the path's ending alone decides, the content is
    // not read.
    const QString lower = path.toLower();
    for (const QString& e : images) {
        if (lower.endsWith(e)) return WorkspaceFileKind::image;
    }
    for (const QString& e : videos) {
        if (lower.endsWith(e)) return WorkspaceFileKind::video;
    }
    return WorkspaceFileKind::file;
}

QString replySenderLabel(const std::optional<ChatMessage>& message, const Conversation& conversation,
                         const QList<GroupMemberContact>* members) {
    if (!message) return {};
    if (message->isMine()) return QStringLiteral("自己");
    if (conversation.type() == ConversationType::Private) return conversation.title();
    // The quote names its author at once, by the name the server's copy gives (the author's
    // own nickname); "群成员" only when neither the message nor the member list names them.
    QString name = message->senderNickname().trimmed();
    if (name.isEmpty() && members) {
        // The first member with the sender's id ends the search, even when both of its names are
        // blank.
        for (const GroupMemberContact& m : *members) {
            if (m.userId != message->senderId()) continue;
            name = m.userNickname.trimmed().isEmpty() ? m.nickname.trimmed() : m.userNickname.trimmed();
            break;
        }
    }
    return name.isEmpty() ? QStringLiteral("群成员") : name;
}

bool hasNewSystemTip(const QList<ChatMessage>& previous, const QList<ChatMessage>& next) {
    QSet<QString> known;
    // Only tips are remembered, and a tip that merely disappeared from `next` does not count as a
    // change.
    for (const ChatMessage& m : previous)
        if (m.isSystem()) known.insert(m.localId());
    return std::any_of(next.cbegin(), next.cend(),
                       [&known](const ChatMessage& m) { return m.isSystem() && !known.contains(m.localId()); });
}

std::optional<QString> privateSubtitle(const QList<FriendContact>& friends, const QString& userId) {
    // The first friend with that id decides; later entries are not looked at.
    for (const FriendContact& f : friends) {
        if (f.friendId != userId) continue;
        QStringList parts;
        for (const QString& part : {f.departmentName.trimmed(), f.jobTitle.trimmed()}) {
            if (!part.isEmpty()) parts << part;
        }
        if (parts.isEmpty()) return std::nullopt;
        return parts.join(QStringLiteral(" · "));
    }
    return std::nullopt;
}

QString newMessagesText(int count) {
    // 99 is still shown as a number, 100 becomes "99+".
    return (count > 99 ? QStringLiteral("99+") : QString::number(count)) + QStringLiteral(" 条新消息");
}

ComposerClipboard composerSelectionForClipboard(const QString& text, const QStringList& images,
                                                const QHash<QString, QString>& mentionLabels, int start, int end) {
    static const QRegularExpression mention(QStringLiteral("@\\[(\\d{1,20})\\]"));
    const QChar marker(0x0001);
    ComposerClipboard out;
    // Clamped and then put in order, so the length given to mid() is not negative: in a text of 10
    // characters, start 12 and end 3 become 3 and 10.
    start = qBound(0, start, int(text.size()));
    end = qBound(0, end, int(text.size()));
    if (start > end) std::swap(start, end);
    // Counts markers from the start of the whole text, not of the selection, because marker k
    // belongs to images[k]. With markers at 2 and 5, a selection from 4 to 6 yields images[1].
    int k = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != marker) continue;
        if (i >= start && i < end && k < images.size()) out.images << images[k];
        ++k;
    }
    QString selected = text.mid(start, end - start);
    selected.remove(marker);
    QString spelled;
    int last = 0;
    for (auto it = mention.globalMatch(selected); it.hasNext();) {
        const auto match = it.next();
        // Copies the plain text between mentions unchanged. With the label "Ops" for 42, "hi
        // @[42]!" becomes "hi @Ops!"; an id without a label is written as the id itself, "@42".
        spelled += selected.mid(last, match.capturedStart() - last);
        const QString id = match.captured(1);
        spelled += QLatin1Char('@') + mentionLabels.value(id, id);
        last = match.capturedEnd();
    }
    spelled += selected.mid(last);
    spelled.replace(QStringLiteral("@all"), QStringLiteral("@所有人"));
    out.text = spelled;
    return out;
}

}  // namespace orvane
