#pragma once

#include "domain/chat/chat_message.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace orvane {

// Where one message of the timeline sits relative to the one drawn above it.
struct TimelineEntry {
    bool divider = false;  // a time divider above the row
    bool grouped = false;  // continues the previous row's sender group
};

// Whether `message` gets a time divider: always for the oldest (no previous message), else
// when the send times lie 5 or more whole minutes apart in either direction.
bool needsTimeDivider(const ChatMessage* previous, const ChatMessage& message);
// Whether `message` continues the group of `previous`: neither is a system or recalled
// message, and both have the same sender and the same own-message flag.
bool sameMessageGroup(const ChatMessage& previous, const ChatMessage& message);
// The entries of a display list (oldest first), one per message, same order.
std::vector<TimelineEntry> layoutTimeline(const std::vector<ChatMessage>& display);
// "MM-dd HH:mm" in local time.
QString timeDividerText(const QDateTime& time);

// The identity of a row: local id, sync state name and server id, so that a row is built
// anew when its send state or server id changes.
QString timelineRowKey(const ChatMessage& message);
// The workflow instance ids of the "workflow_card" messages, each once, in first-seen order.
QStringList workflowInstanceIds(const std::vector<ChatMessage>& messages);

// One prompt chip of the built-in assistant's empty timeline.
struct BuiltInAiPromptChip {
    QString key;
    QString label;
    QString prompt;
};
const std::vector<BuiltInAiPromptChip>& builtInAiPromptChips();

}  // namespace orvane
