/*
 * Decides what the chat shows after a recall and which announcement tips stay in the list.
 * canShowRecallReedit relies on captureRecallOriginalText, which in turn uses
 * isRecallPlaceholderText to tell real text from the notice left by a recall. Separately,
 * keepLatestGroupAnnouncementTips filters a message list through isGroupAnnouncementTip. Nothing
 * is stored between calls, and the current time is passed in.
 */
#include "domain/chat/recall_reedit.h"

#include "core/serialization/json_readers.h"

namespace {
constexpr qint64 kRecallReeditWindowMs = 120 * 1000;
constexpr qint64 kRecalledStatus = 3;
}  // namespace

bool isRecallPlaceholderText(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() || trimmed == QStringLiteral("消息已撤回") || trimmed == QStringLiteral("[消息已撤回]");
}

QString captureRecallOriginalText(const ChatMessage& message) {
    if (!isRecallPlaceholderText(message.contentText())) return message.contentText().trimmed();
    QString rebuilt;
    for (const auto& node : message.structuredNodes()) {
        const QString type = orvane::json::readString(node, "type");
        if (type == QLatin1String("text")) {
            const auto* value = orvane::json::find(node, "value");
            // A "value" that is present and not null wins, even when its text is empty; "text" is
            // read only otherwise.
            rebuilt += value && !value->is_null() ? orvane::json::textOf(*value) : orvane::json::readString(node, "text");
        } else if (type == QLatin1String("emoji")) {
            // An emoji node goes back to its bracketed text form: the value "x" becomes "[x]".
            // Nodes of other types add nothing.
            rebuilt += QLatin1Char('[') + orvane::json::readString(node, "value") + QLatin1Char(']');
        }
    }
    rebuilt = rebuilt.trimmed();
    // The nodes may themselves hold only the placeholder, so the rebuilt text is tested again;
    // otherwise the notice would be offered as the original.
    return isRecallPlaceholderText(rebuilt) ? QString() : rebuilt;
}

bool canShowRecallReedit(const ChatMessage& message, const QDateTime& now, bool composerAvailable) {
    if (!composerAvailable) return false;
    if (message.status() != kRecalledStatus || !message.isMine()) return false;
    // An empty type is let through like "text"; any other type refuses the re-edit.
    if (!message.msgType().isEmpty() && message.msgType() != QLatin1String("text")) return false;
    if (captureRecallOriginalText(message).isEmpty()) return false;
    const QDateTime since = message.recallTime().value_or(message.sentAt());
    if (!since.isValid() || !now.isValid()) return false;
    // Exactly 120000 ms still passes and 120001 does not. A start later than `now` gives a
    // negative span, which also passes.
    return since.msecsTo(now) <= kRecallReeditWindowMs;
}

QString recallNoticeText(const ChatMessage& message, const QString& senderName) {
    if (message.isMine()) return QStringLiteral("你撤回了一条消息");
    const QString name = senderName.trimmed();
    if (!name.isEmpty()) return name + QStringLiteral(" 撤回了一条消息");
    return QStringLiteral("撤回了一条消息");
}

bool isGroupAnnouncementTip(const ChatMessage& message) {
    if (message.msgType() != QLatin1String("system")) return false;
    // When the payload has a "type", the structured content is not consulted, whatever that type
    // says. The content text can still mark the message as a tip.
    const auto* payloadType = orvane::json::find(message.payload(), "type");
    const QString type = payloadType ? orvane::json::textOf(*payloadType)
                                     : orvane::json::readString(message.structuredContent(), "type");
    return type == QLatin1String("group_announcement") || message.contentText().contains(QStringLiteral("更新了群公告"));
}

std::vector<ChatMessage> keepLatestGroupAnnouncementTips(const std::vector<ChatMessage>& messages) {
    qsizetype last = -1;
    // The index is signed so that the downward loop can end at -1, which also means an empty list
    // is never indexed.
    for (qsizetype i = static_cast<qsizetype>(messages.size()) - 1; i >= 0; --i)
        if (isGroupAnnouncementTip(messages[static_cast<size_t>(i)])) {
            last = i;
            break;
        }
    if (last < 0) return messages;
    std::vector<ChatMessage> kept;
    kept.reserve(messages.size());
    // The second pass keeps the order of the rest: tip, A, tip, B becomes A, tip, B.
    for (qsizetype i = 0; i < static_cast<qsizetype>(messages.size()); ++i)
        if (i == last || !isGroupAnnouncementTip(messages[static_cast<size_t>(i)]))
            kept.push_back(messages[static_cast<size_t>(i)]);
    return kept;
}
