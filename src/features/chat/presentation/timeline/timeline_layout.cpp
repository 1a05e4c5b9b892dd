/*
 * Works out, from the message list alone, how the timeline is arranged: where time dividers stand,
 * which messages run together as one sender's group, and what identifies a row. The layout pass
 * compares each message with the one before it and lets a divider end a group. The remaining
 * functions format divider times, gather workflow ids and supply the assistant's fixed prompts.
 */
#include "features/chat/presentation/timeline/timeline_layout.h"

#include "domain/workflow/workflow_models.h"

#include "core/serialization/json_readers.h"
#include "core/utils/local_time.h"

#include <QSet>

namespace orvane {

namespace {
constexpr qint64 kDividerMinutes = 5;
constexpr qint64 kLayoutRecalledStatus = 3;
}  // namespace

bool needsTimeDivider(const ChatMessage* previous, const ChatMessage& message) {
    // The oldest message has nothing to be compared with, and layoutTimeline relies on this answer
    // for its first entry.
    if (!previous) return true;
    // Whole minutes truncated toward zero: 4 min 59 s is still 4.
    const qint64 minutes = previous->sentAt().msecsTo(message.sentAt()) / 60'000;
    // The negative side covers a message sent earlier than the one above it: 5 min 30 s earlier
    // gives -5 and a divider, 4 min 59 s earlier gives -4 and none.
    return minutes >= kDividerMinutes || minutes <= -kDividerMinutes;
}

bool sameMessageGroup(const ChatMessage& previous, const ChatMessage& message) {
    if (previous.isSystem() || message.isSystem()) return false;
    // Checking both sides makes a recalled message split a run: neither it nor the message after
    // it counts as a continuation.
    if (previous.status() == kLayoutRecalledStatus || message.status() == kLayoutRecalledStatus) return false;
    return previous.senderId() == message.senderId() && previous.isMine() == message.isMine();
}

std::vector<TimelineEntry> layoutTimeline(const std::vector<ChatMessage>& display) {
    std::vector<TimelineEntry> entries;
    entries.reserve(display.size());
    for (size_t i = 0; i < display.size(); ++i) {
        const ChatMessage* previous = i ? &display[i - 1] : nullptr;
        TimelineEntry entry;
        entry.divider = needsTimeDivider(previous, display[i]);
        // The order of the test protects the dereference: the first message has no previous one,
        // but its divider is true, so sameMessageGroup is not called. For one sender at 10:00,
        // 10:02 and 10:08 the gaps are 2 and 6 minutes, giving divider, grouped, divider.
        entry.grouped = !entry.divider && sameMessageGroup(*previous, display[i]);
        entries.push_back(entry);
    }
    return entries;
}

QString timeDividerText(const QDateTime& time) {
    // Case matters in the format: MM is the month, mm the minutes. The year is not shown.
    return localTimeOf(time).toString(QStringLiteral("MM-dd HH:mm"));
}

QString timelineRowKey(const ChatMessage& message) {
    // Without a server id the last part is empty but its colon stays, so the key changes once the
    // server id arrives.
    return message.localId() + QLatin1Char(':') + messageSyncStateName(message.syncState()) +
           QLatin1Char(':') + message.serverId().value_or(QString());
}

QStringList workflowInstanceIds(const std::vector<ChatMessage>& messages) {
    QStringList ids;
    QSet<QString> seen;
    for (const ChatMessage& message : messages) {
        if (message.msgType() != QLatin1String("workflow_card")) continue;
        const QString id = workflowPayloadInstanceId(message.payload());
        // Cards without an id are skipped. The set only answers whether an id was seen; the list
        // keeps the order, so 7, 9, 7 gives 7, 9.
        if (id.isEmpty() || seen.contains(id)) continue;
        seen.insert(id);
        ids << id;
    }
    return ids;
}

const std::vector<BuiltInAiPromptChip>& builtInAiPromptChips() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<BuiltInAiPromptChip> chips{
        {QStringLiteral("announcements"), QStringLiteral("公司公告"), QStringLiteral("查询公司公告")},
        {QStringLiteral("members"), QStringLiteral("成员列表"), QStringLiteral("查看成员列表")},
        {QStringLiteral("departments"), QStringLiteral("部门结构"), QStringLiteral("查看部门结构")},
        {QStringLiteral("statistics"), QStringLiteral("公司统计"), QStringLiteral("查看公司统计")},
        {QStringLiteral("companies"), QStringLiteral("其他公司"), QStringLiteral("我加入了哪些公司")},
        {QStringLiteral("groups"), QStringLiteral("我的群"), QStringLiteral("我加入了哪些群")},
        {QStringLiteral("summary"), QStringLiteral("总结消息"), QStringLiteral("总结最近消息")},
        {QStringLiteral("personal"), QStringLiteral("个人统计"), QStringLiteral("查看我的沟通统计")},
        {QStringLiteral("help"), QStringLiteral("怎么加好友"), QStringLiteral("怎么加好友")},
    };
    return chips;
}

}  // namespace orvane
