#pragma once

#include "domain/chat/chat_message.h"

#include <QDateTime>
#include <QString>

#include <vector>

// True for an empty text and for the recall placeholders "消息已撤回" and "[消息已撤回]".
bool isRecallPlaceholderText(const QString& text);
// The text a recalled message had before its recall, rebuilt from its text and emoji nodes
// when only a placeholder is left; empty when nothing is left.
QString captureRecallOriginalText(const ChatMessage& message);
// Whether a recalled own text message may be put back into the composer at `now`: within
// 120 s (inclusive) of its recall time, or of its send time when it has none.
bool canShowRecallReedit(const ChatMessage& message, const QDateTime& now, bool composerAvailable = true);
QString recallNoticeText(const ChatMessage& message, const QString& senderName);

// A "system" message telling that the group announcement changed.
bool isGroupAnnouncementTip(const ChatMessage& message);
// The list with only the last announcement tip kept, at its own place.
std::vector<ChatMessage> keepLatestGroupAnnouncementTips(const std::vector<ChatMessage>& messages);
