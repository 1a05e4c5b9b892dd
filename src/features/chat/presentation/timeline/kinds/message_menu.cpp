/*
 * Decides what a message's context menu offers by testing a fixed series of conditions and
 * appending an entry for each one that holds. The order of the add calls is therefore the order of
 * the menu. Most conditions rest on isConfirmedMessage, and nothing is kept between calls.
 */
#include "features/chat/presentation/timeline/kinds/message_menu.h"

namespace orvane {

bool isConfirmedMessage(const ChatMessage& message) {
    // The order matters: the optional id is dereferenced only after has_value() held. An empty id
    // counts as none.
    return message.serverId().has_value() && !message.serverId()->isEmpty() &&
           message.syncState() == MessageSyncState::Sent;
}

std::vector<MessageMenuEntry> messageMenuEntries(const ChatMessage& message, const Conversation& conversation,
                                                 qint64 nowMs) {
    const bool confirmed = isConfirmedMessage(message);
    const bool recalled = message.status() == 3;
    const bool attachment = message.hasAttachment();
    // Whole seconds, truncated; a send time in the future counts as young.
    const qint64 ageSeconds = (nowMs - message.sentAt().toMSecsSinceEpoch()) / 1000;
    std::vector<MessageMenuEntry> entries;
    auto add = [&](bool when, MessageAction action, const char* label, bool red = false) {
        if (when) entries.push_back({action, QString::fromUtf8(label), red});
    };
    add(confirmed && !recalled && !message.isSystem(), MessageAction::Reply, "回复");
    add(confirmed, MessageAction::Forward, "转发");
    add(confirmed, MessageAction::React, "回应");
    add(!attachment, MessageAction::Copy, "复制");
    add(message.isImage(), MessageAction::CopyImage, "复制图片");
    add(message.isAudio(), MessageAction::Transcribe, "转文字");
    add(confirmed, MessageAction::Favorite, "收藏");
    add(attachment, MessageAction::Save, "另存为");
    // Because the age is truncated, a message sent 120,999 ms ago counts as 120 and can be
    // recalled, while at 121,000 ms it counts as 121 and cannot.
    add(confirmed && !recalled && message.isMine() && ageSeconds <= kRecallWindowSeconds, MessageAction::Recall,
        "撤回", true);
    add(confirmed && conversation.type() == ConversationType::Group, MessageAction::Pin, "置顶消息");
    add(confirmed && !message.isMine(), MessageAction::Report, "举报", true);
    add(confirmed, MessageAction::Select, "多选");
    // An own message whose send failed can be deleted although it is unconfirmed.
    add(!recalled && (confirmed || (message.isMine() && message.syncState() == MessageSyncState::Failed)),
        MessageAction::Delete, "删除", true);
    return entries;
}

}  // namespace orvane
