#pragma once

// The rules of the conversation history search that need no screen: the type filter and its
// chips, the filters and their texts, the day range in epoch milliseconds, the highlighted
// stretches of a hit and the name and picture shown for its sender.

#include "domain/chat/conversation.h"
#include "domain/contacts/contact_models.h"
#include "domain/profile/user_profile.h"
#include "domain/search/conversation_search_hit.h"

#include <QDate>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace orvane {

enum class MessageTypeFilter { none, images, files, links, audio };

// The type chips in their order (every value but none).
const QList<MessageTypeFilter>& messageTypeChips();
// "图片与视频", "文件", "链接", "语音"; empty for none.
QString messageTypeChipLabel(MessageTypeFilter filter);
// The kind sent to the server ("media", "file", "link", "audio"); none for none.
std::optional<QString> messageTypeWireValue(MessageTypeFilter filter);

struct SearchFilters {
    std::optional<QDate> rangeStart;
    std::optional<QDate> rangeEnd;
    QString senderId;
    QString senderName;
    MessageTypeFilter type = MessageTypeFilter::none;

    bool isActive() const {
        return rangeStart || rangeEnd || !senderId.isEmpty() || type != MessageTypeFilter::none;
    }
    bool hasRange() const { return rangeStart && rangeEnd; }
    bool operator==(const SearchFilters&) const = default;
};

// The first millisecond of `day` and the last one, in local time, as epoch milliseconds.
qint64 localDayStartMs(QDate day);
qint64 localDayEndMs(QDate day);

// "日期" without a range, else "yyyy-MM-dd ~ MM-dd".
QString dateChipLabel(const SearchFilters& filters);
// "已筛选：" and the active parts joined by " · " (range "MM-dd~MM-dd", sender, type);
// empty while no filter is active.
QString filterSummaryText(const SearchFilters& filters);

// One stretch of a hit's text: drawn plainly or highlighted.
struct HighlightSegment {
    QString text;
    bool highlighted = false;
    bool operator==(const HighlightSegment&) const = default;
};
// The text cut at every case-insensitive occurrence of `query`, left to right, never
// overlapping; each stretch keeps the text's own letters. An empty query gives the text as
// one plain stretch (none for an empty text).
QList<HighlightSegment> highlightSegments(const QString& text, const QString& query);

struct SenderIdentity {
    QString name;
    QString avatarUrl;
    bool operator==(const SenderIdentity&) const = default;
};

// What the identity of a hit's sender is resolved from; lists are empty while not loaded.
struct SenderIdentitySources {
    QString signedInUserId;
    std::optional<UserProfile> currentProfile;
    QList<FriendContact> friends;
    QList<GroupMemberContact> members;
    // The loaded profile of a user, or none (not asked yet, loading or failed).
    std::function<std::optional<UserProfile>(const QString& userId)> profileOf;
};

// The name and picture shown for a hit's sender: own messages by the signed-in profile (else
// "我"); the peer of a private chat by the friend's name, the hit's name or the conversation; a
// group sender by the name the chat shows (the member's, else the friend's), else the hit's
// name or the user's profile, else "用户<id>" or "未知用户". `wantsProfile` is true when the
// answer would change once that sender's profile loads.
SenderIdentity resolveSenderIdentity(const ConversationSearchHit& hit, const Conversation& conversation,
                                     const SenderIdentitySources& sources, bool* wantsProfile = nullptr);

// The text a failed search or member load shows: the REST client's own message for its
// envelope failures (their text form is a fixed text), else the failure's text form.
QString searchFailureText(std::exception_ptr error);

// "MM-dd HH:mm" in local time; empty without a time.
QString searchHitTimeText(const std::optional<QDateTime>& time);

}  // namespace orvane
