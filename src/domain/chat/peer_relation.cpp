/*
 * Reduces what is known about a private chat's peer to one banner value. There are two sources: a
 * sync payload, which tryParse turns into a record whose banner() ranks the flags, and the text of
 * a refused send, which is searched for known Chinese phrases. mergePeerRelationBanners settles
 * the case where two banners are at hand. The functions share no state.
 */
#include "domain/chat/peer_relation.h"

#include "core/serialization/json_readers.h"

#include <cmath>
#include <limits>

namespace {
using Json = nlohmann::ordered_json;

// Integers unchanged, other numbers truncated, anything else as the integer its text spells.
qint64 lenientNumber(const Json& payload, const char* key) {
    const Json* value = orvane::json::find(payload, key);
    if (!value) return 0;
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // NaN, infinities and values near the qint64 limit of about 9.22e18 read as 0, because
        // casting a double outside the integer range is undefined behaviour. In range, 1.9 becomes
        // 1.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return 0;
        return static_cast<qint64>(std::trunc(number));
    }
    return orvane::json::toInt(*value);
}

bool isStrong(ChatPeerRelationBanner banner) {
    return banner == ChatPeerRelationBanner::self || banner == ChatPeerRelationBanner::blockedByPeer
           || banner == ChatPeerRelationBanner::blockedByMe;
}
}  // namespace

std::optional<ChatPeerRelationSync> ChatPeerRelationSync::tryParse(const Json& payload) {
    const QString friendId = orvane::json::readString(payload, "friendId").trimmed();
    if (friendId.isEmpty()) return std::nullopt;
    return ChatPeerRelationSync{friendId, lenientNumber(payload, "friendStatus"), lenientNumber(payload, "isBlacked"),
                                lenientNumber(payload, "isBlacklist")};
}

ChatPeerRelationBanner ChatPeerRelationSync::banner() const {
    // The order decides when several flags are set: with isBlacked and isBlacklist both 1 the
    // result is blockedByPeer. Only the exact value 1 counts, so a friendStatus of 2 gives
    // notFriend.
    if (isBlacked == 1) return ChatPeerRelationBanner::blockedByPeer;
    if (isBlacklist == 1) return ChatPeerRelationBanner::blockedByMe;
    if (friendStatus == 1) return ChatPeerRelationBanner::none;
    return ChatPeerRelationBanner::notFriend;
}

std::optional<ChatPeerRelationBanner> relationBannerFromSendFailure(const QString& failure) {
    const QString text = failure.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (text.contains(QStringLiteral("自己"))) return ChatPeerRelationBanner::self;
    // Must stay ahead of the shorter "拉黑" test, which also matches this phrase and would report
    // the user's own block as the peer's.
    if (text.contains(QStringLiteral("你已将对方拉黑"))) return ChatPeerRelationBanner::blockedByMe;
    if (text.contains(QStringLiteral("拉黑"))) return ChatPeerRelationBanner::blockedByPeer;
    if (text.contains(QStringLiteral("好友")) || text.contains(QStringLiteral("陌生人")))
        return ChatPeerRelationBanner::notFriend;
    return std::nullopt;
}

bool isRelationSendFailure(const QString& failure) { return relationBannerFromSendFailure(failure).has_value(); }

ChatPeerRelationBanner mergePeerRelationBanners(ChatPeerRelationBanner first, ChatPeerRelationBanner second) {
    // Between two strong banners the first argument wins, so argument order matters: self with
    // blockedByMe gives self, and swapped gives blockedByMe.
    if (isStrong(first)) return first;
    if (isStrong(second)) return second;
    if (first == ChatPeerRelationBanner::notFriend || second == ChatPeerRelationBanner::notFriend)
        return ChatPeerRelationBanner::notFriend;
    return first;
}
