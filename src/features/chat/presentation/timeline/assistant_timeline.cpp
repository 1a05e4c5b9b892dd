/*
 * Rearranges an assistant conversation's messages for display and compares two lists for events
 * worth reacting to. timelineDisplayList returns ordinary chats unchanged and sends the others
 * through stabilizeAssistantTimeline, which sorts by anchored time, collapses placeholders and
 * then repairs replies dated before the question. The server id map is built from the full input
 * before the collapse, so a reply to a message that was collapsed away still finds its anchor. The
 * placeholder test serves both the collapse and the check for new incoming messages.
 */
#include "features/chat/presentation/timeline/assistant_timeline.h"

#include "core/serialization/json_readers.h"

#include <QSet>

#include <algorithm>

namespace orvane {

namespace {

// A message may replace an open placeholder if it is at most one minute older or ten minutes
// newer, both limits included.
constexpr qint64 kNearBeforeMs = 60'000;
constexpr qint64 kNearAfterMs = 600'000;
// The furthest a reply may lie before an own message and still be moved behind it.
constexpr qint64 kRaceWindowMs = 600'000;
constexpr int kNumericIdMinDigits = 10;
constexpr qint64 kFailedStatus = 4;

bool startsAsPending(const QString& text) {
    static const QStringList prefixes{QStringLiteral("受理中"), QStringLiteral("处理中"),
                                      QStringLiteral("正在处理")};
    const QString trimmed = text.trimmed();
    for (const QString& prefix : prefixes) {
        if (trimmed.startsWith(prefix)) return true;
    }
    return false;
}

// Messages without a server id, or with an empty one, are identified by their local id.
QString idOf(const ChatMessage& message) {
    const QString server = message.serverId().value_or(QString());
    return server.isEmpty() ? message.localId() : server;
}

// Checks for ASCII digits only, because QChar::isDigit would also accept digits of other scripts.
bool isLongNumber(const QString& id) {
    if (id.size() < kNumericIdMinDigits) return false;
    return std::all_of(id.begin(), id.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Negative, zero or positive like a comparison; long numbers of any length compare by value
// and come before every other id.
int compareIds(const QString& a, const QString& b) {
    const bool numberA = isLongNumber(a);
    const bool numberB = isLongNumber(b);
    if (numberA && numberB) {
        auto digits = [](const QString& s) {
            // Stops before the last character, so a text of zeros keeps one "0". The returned view
            // points into the argument, which outlives it here.
            int start = 0;
            while (start < s.size() - 1 && s[start] == QLatin1Char('0')) ++start;
            return QStringView(s).mid(start);
        };
        const QStringView da = digits(a);
        const QStringView db = digits(b);
        // With leading zeros gone, the longer number is the larger, and no conversion can
        // overflow. 9999999999 comes before 10000000000, which a plain text comparison would
        // reverse.
        if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
        return da.compare(db);
    }
    if (numberA != numberB) return numberA ? -1 : 1;
    return a.compare(b);
}

}  // namespace

bool isAssistantPendingMessage(const ChatMessage& message) {
    if (message.isDynamicCard()) {
        static const QSet<QString> working{QStringLiteral("loading"),    QStringLiteral("pending"),
                                           QStringLiteral("processing"), QStringLiteral("running"),
                                           QStringLiteral("accepted"),   QStringLiteral("queued")};
        const Json& payload = message.payload();
        const Json* state = json::find(payload, "state");
        // Any other state does not settle the matter: the title and the display text can still
        // mark the card as pending.
        if (state && working.contains(json::textOf(*state).trimmed().toLower())) return true;
        QString title;
        if (const Json* own = json::find(payload, "title")) {
            // A title found on the payload itself is used even when blank; the header is read only
            // if there is none.
            title = json::textOf(*own);
        } else if (const Json* header = json::find(payload, "header"); header && header->is_object()) {
            title = json::readString(*header, "title");
        }
        if (startsAsPending(title)) return true;
    }
    return startsAsPending(message.displayText());
}

bool isAgentTimeline(const std::vector<ChatMessage>& messages, bool assistantConversation) {
    if (assistantConversation) return true;
    static const QSet<QString> surfaces{QStringLiteral("ai_agent"), QStringLiteral("app_chat"),
                                        QStringLiteral("conversation_sidecar")};
    // One matching message is enough to have the whole list rearranged.
    return std::any_of(messages.begin(), messages.end(),
                       [](const ChatMessage& m) { return surfaces.contains(m.surfaceType().trimmed()); });
}

QHash<QString, ChatMessage> messagesByServerId(const std::vector<ChatMessage>& messages) {
    QHash<QString, ChatMessage> map;
    for (const ChatMessage& message : messages) {
        const QString id = message.serverId().value_or(QString());
        // Messages without a server id are left out, and of several with the same id the last one
        // wins.
        if (!id.isEmpty()) map.insert(id, message);
    }
    return map;
}

QDateTime assistantAnchoredSentAt(const ChatMessage& message, const QHash<QString, ChatMessage>& byServerId) {
    const QString replyTo = message.replyToMsgId().trimmed();
    if (!replyTo.isEmpty()) {
        const auto it = byServerId.constFind(replyTo);
        // Uses the answered message's own send time, not its anchored time, so chains of replies
        // are not followed.
        if (it != byServerId.constEnd()) return it->sentAt().addMSecs(1);
    }
    return message.sentAt();
}

// Expects the list sorted by time. A placeholder at 0 s and an answer from the same sender at 40 s
// become one entry, in the placeholder's position, with the answer's content and time.
std::vector<ChatMessage> collapseResolvedAssistantPlaceholders(const std::vector<ChatMessage>& list) {
    std::vector<ChatMessage> result;
    result.reserve(list.size());
    // Positions stay valid because `result` only grows and its entries are replaced in place. Each
    // sender has at most one open placeholder.
    QHash<QString, size_t> open;  // sender id -> result position of the open placeholder
    for (const ChatMessage& message : list) {
        const QString& sender = message.senderId();
        const auto it = open.find(sender);
        bool near = false;
        if (it != open.end()) {
            // Positive when the current message is later than the placeholder.
            const qint64 delta = result[*it].sentAt().msecsTo(message.sentAt());
            near = delta >= -kNearBeforeMs && delta <= kNearAfterMs;
        }
        auto takeOver = [&](size_t position) {
            const QDateTime& held = result[position].sentAt();
            // Keeps the later of the two times, so an entry never moves back: a placeholder at
            // 12:00:05 answered at 12:00:03 shows the answer at 12:00:05.
            result[position] = held >= message.sentAt() ? message.withSentAt(held) : message;
        };
        if (isAssistantPendingMessage(message)) {
            if (near) {
                // The entry stays open, and the time window is now measured from its new time.
                takeOver(*it);
            } else {
                result.push_back(message);
                // Replaces an older open placeholder of this sender, which stays in the list but
                // can no longer be taken over.
                open.insert(sender, result.size() - 1);
            }
        } else if (near) {
            takeOver(*it);
            // Closing the entry makes the sender's next message a separate one instead of
            // overwriting this answer.
            open.erase(it);
        } else {
            result.push_back(message);
        }
    }
    return result;
}

std::vector<ChatMessage> repairAssistantBeforeMineRace(const std::vector<ChatMessage>& list,
                                                       const QHash<QString, ChatMessage>& byServerId) {
    std::vector<ChatMessage> copy = list;
    long lastOwn = -1;
    for (long i = 0; i < long(copy.size()); ++i) {
        if (!copy[size_t(i)].isMine()) continue;
        const QDateTime mine = copy[size_t(i)].sentAt();
        // Only the replies after the previous own message have no own message between.
        for (long j = lastOwn + 1; j < i; ++j) {
            const ChatMessage& other = copy[size_t(j)];
            // A message that names what it answers is already placed by its anchor.
            if (!other.replyToMsgId().trimmed().isEmpty()) continue;
            const qint64 ahead = other.sentAt().msecsTo(mine);
            // A reply at 12:00:00 before an own message at 12:00:02 is moved to 12:00:03. Equal
            // times and gaps above ten minutes are left alone.
            if (ahead > 0 && ahead <= kRaceWindowMs) copy[size_t(j)] = other.withSentAt(mine.addSecs(1));
        }
        lastOwn = i;
    }
    // The loop changed only times; this sort is what moves the replies to their new places.
    std::stable_sort(copy.begin(), copy.end(), [&](const ChatMessage& a, const ChatMessage& b) {
        const QDateTime ta = assistantAnchoredSentAt(a, byServerId);
        const QDateTime tb = assistantAnchoredSentAt(b, byServerId);
        if (ta != tb) return ta < tb;
        return idOf(a).compare(idOf(b)) < 0;
    });
    return copy;
}

std::vector<ChatMessage> stabilizeAssistantTimeline(const std::vector<ChatMessage>& messages) {
    const QHash<QString, ChatMessage> byServerId = messagesByServerId(messages);
    std::vector<ChatMessage> sorted = messages;
    // The collapse needs this order, because it finds a placeholder only if it comes before its
    // answer, and the race repair treats list position as time order.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const ChatMessage& a, const ChatMessage& b) {
        const QDateTime ta = assistantAnchoredSentAt(a, byServerId);
        const QDateTime tb = assistantAnchoredSentAt(b, byServerId);
        if (ta != tb) return ta < tb;
        return compareIds(idOf(a), idOf(b)) < 0;
    });
    return repairAssistantBeforeMineRace(collapseResolvedAssistantPlaceholders(sorted), byServerId);
}

std::vector<ChatMessage> timelineDisplayList(const std::vector<ChatMessage>& messages,
                                             bool assistantConversation) {
    return isAgentTimeline(messages, assistantConversation) ? stabilizeAssistantTimeline(messages) : messages;
}

// Messages are matched by local id. One that is new to the list and already failed does not count,
// nor does one that had failed before.
bool hasNewlyFailedMessage(const std::vector<ChatMessage>& before, const std::vector<ChatMessage>& after) {
    QHash<QString, qint64> statuses;
    for (const ChatMessage& message : before) statuses.insert(message.localId(), message.status());
    return std::any_of(after.begin(), after.end(), [&](const ChatMessage& m) {
        const auto it = statuses.constFind(m.localId());
        return it != statuses.constEnd() && *it != kFailedStatus && m.status() == kFailedStatus;
    });
}

// An answer that keeps its placeholder's local id is already known and therefore not reported.
bool hasNewResolvedIncomingMessage(const std::vector<ChatMessage>& before,
                                   const std::vector<ChatMessage>& after) {
    QSet<QString> known;
    for (const ChatMessage& message : before) known.insert(message.localId());
    return std::any_of(after.begin(), after.end(), [&](const ChatMessage& m) {
        return !m.isMine() && !known.contains(m.localId()) && !isAssistantPendingMessage(m);
    });
}

}  // namespace orvane
