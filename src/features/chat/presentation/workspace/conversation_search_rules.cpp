/*
 * Makes the decisions of the history search that need no widget: chip labels and wire values, day
 * bounds, summary texts, where the query is highlighted and whose name and avatar a hit shows.
 * Apart from the fixed list of chips nothing is kept between calls; results depend on the
 * arguments and the local time zone. An empty result means there is nothing to show, and callers
 * test for it.
 */
#include "features/chat/presentation/workspace/conversation_search_rules.h"

#include "core/errors/app_errors.h"
#include "core/utils/local_time.h"

#include <QTime>

namespace orvane {

// Built on the first call and shared from then on, so the reference stays valid. The order is that
// of the list, and `none` is left out because it stands for no filter.
const QList<MessageTypeFilter>& messageTypeChips() {
    static const QList<MessageTypeFilter> chips = {MessageTypeFilter::images, MessageTypeFilter::files,
                                                   MessageTypeFilter::links, MessageTypeFilter::audio};
    return chips;
}

QString messageTypeChipLabel(MessageTypeFilter filter) {
    switch (filter) {
        case MessageTypeFilter::images:
            return QStringLiteral("图片与视频");
        case MessageTypeFilter::files:
            return QStringLiteral("文件");
        case MessageTypeFilter::links:
            return QStringLiteral("链接");
        case MessageTypeFilter::audio:
            return QStringLiteral("语音");
        case MessageTypeFilter::none:
            break;
    }
    return {};
}

// No value for `none`, which keeps "no type filter" distinct from any string that could be sent.
std::optional<QString> messageTypeWireValue(MessageTypeFilter filter) {
    switch (filter) {
        case MessageTypeFilter::images:
            return QStringLiteral("media");
        case MessageTypeFilter::files:
            return QStringLiteral("file");
        case MessageTypeFilter::links:
            return QStringLiteral("link");
        case MessageTypeFilter::audio:
            return QStringLiteral("audio");
        case MessageTypeFilter::none:
            break;
    }
    return std::nullopt;
}

qint64 localDayStartMs(QDate day) {
    return QDateTime(day, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
}

// The last millisecond of the day, so the bound is inclusive: on an ordinary day it lies
// 86,399,999 ms after localDayStartMs, and the next day starts 1 ms later.
qint64 localDayEndMs(QDate day) {
    return QDateTime(day, QTime(23, 59, 59, 999), Qt::LocalTime).toMSecsSinceEpoch();
}

QString dateChipLabel(const SearchFilters& filters) {
    if (!filters.hasRange()) return QStringLiteral("日期");
    // Only the first day carries its year, so a range running past New Year shows the year it
    // starts in.
    return filters.rangeStart->toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" ~ ") +
           filters.rangeEnd->toString(QStringLiteral("MM-dd"));
}

QString filterSummaryText(const SearchFilters& filters) {
    if (!filters.isActive()) return {};
    QStringList parts;
    if (filters.hasRange()) {
        parts << filters.rangeStart->toString(QStringLiteral("MM-dd")) + QLatin1Char('~') +
                     filters.rangeEnd->toString(QStringLiteral("MM-dd"));
    }
    if (!filters.senderName.isEmpty()) parts << filters.senderName;
    if (filters.type != MessageTypeFilter::none) parts << messageTypeChipLabel(filters.type);
    return QStringLiteral("已筛选：") + parts.join(QStringLiteral(" · "));
}

// The segments joined together give the text back unchanged, which lets the painter count
// positions by adding lengths. "Foo foobar" with the query "foo" gives "Foo" highlighted, " "
// plain, "foo" highlighted and "bar" plain. Matches do not overlap: "aa" in "aaa" marks the first
// two letters and leaves the third plain.
QList<HighlightSegment> highlightSegments(const QString& text, const QString& query) {
    QList<HighlightSegment> out;
    if (text.isEmpty()) return out;
    if (query.isEmpty()) return {{text, false}};
    const QString lowerText = text.toLower();
    const QString lowerQuery = query.toLower();
    // Positions in the lowered text are positions in the text only while lowering keeps
    // every length; otherwise the text itself is searched without regard to case.
    const bool samePositions = lowerText.size() == text.size();
    const QString& haystack = samePositions ? lowerText : text;
    const QString& needle = samePositions ? lowerQuery : query;
    const Qt::CaseSensitivity sensitivity = samePositions ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype at = haystack.indexOf(needle, from, sensitivity);
        if (at < 0) break;
        if (at > from) out.append({text.mid(from, at - from), false});
        out.append({text.mid(at, needle.size()), true});
        from = at + needle.size();
    }
    if (from < text.size()) out.append({text.mid(from), false});
    return out;
}

// Tries the signed-in user, then the peer of a chat that is not a group, then group members,
// friends and finally a loaded profile. `wantsProfile` may be null; it is cleared first and set
// only when a known sender id is found in none of these, so the caller knows which profiles to ask
// for.
SenderIdentity resolveSenderIdentity(const ConversationSearchHit& hit, const Conversation& conversation,
                                     const SenderIdentitySources& sources, bool* wantsProfile) {
    if (wantsProfile) *wantsProfile = false;
    const QString senderId = hit.senderId.trimmed();
    const QString hitName = hit.effectiveSenderName().trimmed();
    auto orHitName = [&](const QString& other) { return hitName.isEmpty() ? other : hitName; };

    if (!senderId.isEmpty() && senderId == sources.signedInUserId) {
        const auto& own = sources.currentProfile;
        const QString name = own && !own->displayName().isEmpty() ? own->displayName() : QStringLiteral("我");
        return {name, own ? own->avatarUrl : QString()};
    }
    // Outside groups a hit that is not one's own is taken to be the peer's, so the friend is
    // looked up by the conversation's target and not by the hit's sender id.
    if (conversation.type() != ConversationType::Group) {
        const FriendContact* peer = nullptr;
        for (const FriendContact& f : sources.friends) {
            if (f.friendId == conversation.targetId()) {
                peer = &f;
                break;
            }
        }
        // The name the chat shows first (the friend's remark), the hit's account name after it.
        QString name = peer ? peer->displayName() : QString();
        if (name.isEmpty()) name = hitName;
        if (name.isEmpty()) name = conversation.title();
        const QString avatar =
            peer && !peer->friendAvatar.isEmpty() ? peer->friendAvatar : conversation.avatarUrl();
        return {name, avatar};
    }
    // As in the chat: the group nickname, else the friend's remark, wins over the account name
    // the server gives the hit.
    auto firstOf = [](const QString& name, const QString& other) { return name.isEmpty() ? other : name; };
    for (const GroupMemberContact& m : sources.members) {
        if (m.userId == senderId) return {firstOf(m.effectiveDisplayName(), hitName), m.avatar};
    }
    for (const FriendContact& f : sources.friends) {
        if (f.friendId == senderId) return {firstOf(f.displayName(), hitName), f.friendAvatar};
    }
    if (!senderId.isEmpty()) {
        const std::optional<UserProfile> profile =
            sources.profileOf ? sources.profileOf(senderId) : std::nullopt;
        // Here the order turns round: the hit's own name wins, and the profile's name only fills
        // in when it is empty. Without a profile or a hit name, sender 42 shows as "用户42" until
        // the profile arrives.
        if (profile) return {orHitName(profile->displayName()), profile->avatarUrl};
        if (wantsProfile) *wantsProfile = true;
        return {orHitName(QStringLiteral("用户") + senderId), {}};
    }
    return {orHitName(QStringLiteral("未知用户")), {}};
}

// Rethrowing is how the type behind an exception_ptr is found out. An ImApiException shows its own
// message; other errors, and a null pointer, fall through to errorText.
QString searchFailureText(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ImApiException& e) {
        return e.message();
    } catch (...) {
    }
    return errorText(error);
}

// A missing or invalid time gives an empty string, on which the row's delegate moves the hint up
// into the time's place.
QString searchHitTimeText(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid()) return {};
    return localTimeOf(*time).toString(QStringLiteral("MM-dd HH:mm"));
}

}  // namespace orvane
