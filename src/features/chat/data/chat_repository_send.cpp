// Sending: the local echo stored before the packet leaves, one receipt timer per send,
// uploads ahead of attachments, and the resend of a failed own message under its row.
#include "features/chat/data/chat_repository.h"

#include "core/errors/app_errors.h"
#include "core/utils/async.h"
#include "data/remote/im_api_client.h"
#include "features/chat/data/chat_log.h"

namespace orvane {

namespace {

// Compact JSON. With the replace handler, invalid UTF-8 becomes the replacement character, where
// the default handler would throw and stop the send.
QString jsonText(const Json& value) {
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The reference points into the packet, or at a shared empty array when there are no nodes, so the
// packet must outlive its use.
const Json& contentNodes(const OutgoingMessagePacket& packet) {
    static const Json kEmpty = Json::array();
    const Json* nodes = json::find(packet.content(), "content");
    return nodes && nodes->is_array() ? *nodes : kEmpty;
}

// The send context matters only where the packet reads it: the visibility of a group, and
// a text's route in any conversation.
std::optional<Json> contextFor(const Conversation& conversation, const GroupMessageVisibility& visibility,
                               const std::optional<AssistantMessageRoute>& route) {
    // Outside a group the visibility is swapped for a default one, so a value passed by mistake
    // does not reach the stored context.
    const GroupMessageVisibility kept = conversation.type() == ConversationType::Group ? visibility
                                                                                        : GroupMessageVisibility();
    return ChatPacketFactory::sendContextJson(kept, route);
}

QString trimmedOrEmpty(const std::optional<QString>& value) { return value.value_or(QString()).trimmed(); }

}  // namespace

const QString ChatRepository::kUploadMissingFileIdText = QStringLiteral("上传响应缺少文件 ID");

// The fields common to each new send; the caller adds type and content. Needs a session. The row
// for client id "c1" gets the local id "local:c1", and status 0 with Pending holds until a receipt
// or the timeout changes it. The time is the local clock's.
ChatMessageFields ChatRepository::echoFields(const Conversation& conversation, const QString& clientId) const {
    ChatMessageFields f;
    f.localId = QStringLiteral("local:") + clientId;
    f.clientId = clientId;
    f.conversationKey = conversation.localKey();
    f.targetId = conversation.targetId();
    f.conversationType = conversation.type();
    f.senderId = session_->userId();
    f.sentAt = QDateTime::fromMSecsSinceEpoch(clock_->nowMs());
    f.isMine = true;
    f.status = 0;
    f.syncState = MessageSyncState::Pending;
    return f;
}

void ChatRepository::dispatchPacket(const OutgoingMessagePacket& packet) { realtime_->send(packet.toJson()); }

// The order matters: the row exists before the packet leaves, so even a quick receipt finds
// something to match by client id. The account is the one the send began with, not whoever is
// signed in later.
QCoro::Task<void> ChatRepository::storeAndSend(QString account, ChatMessage echo, OutgoingMessagePacket packet) {
    std::vector<ChatMessage> batch{std::move(echo)};
    co_await live(database_->upsertMessages(account, std::move(batch)));
    // Stopped or signed over while the row was written: the row stays pending and the next
    // start expires it; nothing goes out under another session.
    if (!session_ || session_->userId() != account) co_return;
    // The timer is set before the packet goes out, so a receipt has a timer to cancel however soon
    // it comes.
    trackPendingReceipt(account, packet.clientId());
    dispatchPacket(packet);
}

// Holds one timer per client id. A resend can reuse its id, and an earlier timer left running
// would fail the new attempt too soon.
void ChatRepository::trackPendingReceipt(QString account, QString clientId) {
    if (auto previous = receiptTimers_.take(clientId)) previous->cancel();
    std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<ScheduledCall> timer =
        clock_->schedule(kPendingTimeoutMs, [this, alive, account, clientId] {
            // The clock may call back after the engine has gone, so the weak flag is checked
            // before any member is used.
            if (auto a = alive.lock(); !a || !*a) return;
            // An expired send leaves the map, so failInFlightPending no longer counts it among
            // those waiting.
            receiptTimers_.remove(clientId);
            // Not awaited: the failure notice does not wait for the store.
            fireAndForget(database_->markMessageFailed(account, clientId, kSendTimeoutText),
                          QStringLiteral("ChatRepository.receiptTimeout"));
            publishSendFailure(kSendTimeoutText);
        });
    receiptTimers_.insert(clientId, std::move(timer));
}

// Builds the packet first and the echo from it, so the row shows what is sent. A text of blanks
// alone returns without a row or a packet, but the session is required even then.
QCoro::Task<void> ChatRepository::sendText(Conversation conversation, QString text,
                                           std::optional<AssistantMessageRoute> route, TextSendOptions options) {
    requireSession();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) co_return;
    const QString account = session_->userId();
    const QString clientId = OutgoingMessagePacket::newClientId();
    const OutgoingMessagePacket packet = packets_.text(route, clientId, conversation, options.mentionLabels,
                                                       options.replyToMessageId, trimmed, options.visibility);

    // The stored content holds the nodes together with the reply details and the send context, as
    // the row is what a later resend starts from.
    Json content = Json::object();
    content["content"] = contentNodes(packet);
    const auto putIfAny = [&content](const char* key, const QString& value) {
        // Empty values are left out, so a message that is no reply carries no reply keys.
        if (!value.isEmpty()) content[key] = value.toStdString();
    };
    putIfAny("replyToMessageId", options.replyToMessageId.value_or(QString()));
    putIfAny("replyToSenderNickname", options.replyToSenderName);
    putIfAny("replyToContent", options.replyToContent);
    if (auto context = contextFor(conversation, options.visibility, route))
        content[ChatPacketFactory::kSendContextKey] = std::move(*context);

    ChatMessageFields f = echoFields(conversation, clientId);
    f.msgType = QStringLiteral("text");
    f.content = jsonText(content);
    const QString display = json::readString(packet.content(), "contentText");
    // The packet's own display text is preferred; the typed text stands in when the packet has
    // none.
    f.contentText = display.isEmpty() ? trimmed : display;
    if (route) {
        f.surfaceSessionId = trimmedOrEmpty(route->surfaceSessionId);
        f.surfaceType = assistantSurfaceTypeWire(route->surfaceType);
        f.installationId = trimmedOrEmpty(route->installationId);
    }
    ChatMessage echo(std::move(f));
    co_await live(storeAndSend(account, std::move(echo), packet));
}

// Callers await this before they create an echo, so an upload that fails or returns no file id
// leaves no pending row behind.
QCoro::Task<UploadedFile> ChatRepository::uploadForSend(QString filePath, QString fileTag,
                                                        TransferProgress onProgress) {
    UploadedFile uploaded = co_await live(api_->uploadFile(filePath, fileTag, std::move(onProgress)));
    if (uploaded.fileId.isEmpty()) throw StateError(kUploadMissingFileIdText);
    co_return uploaded;
}

// The common end of the file, video and audio sends. The upload is done by now and may have taken
// long, so the session is checked here and not at its start.
QCoro::Task<void> ChatRepository::sendAttachment(Conversation conversation, QString messageType,
                                                 PacketBuilder build, GroupMessageVisibility visibility) {
    requireSession();
    const QString account = session_->userId();
    const QString clientId = OutgoingMessagePacket::newClientId();
    // The client id is made here and handed to the builder, so the packet and the echo share it
    // and the receipt can find the row.
    const OutgoingMessagePacket packet = build(clientId);
    ChatMessageFields f = echoFields(conversation, clientId);
    f.msgType = messageType;
    // The nodes as sent; a group message chosen for some readers keeps that choice beside
    // them, so a resend goes to the same readers.
    if (auto context = contextFor(conversation, visibility, std::nullopt)) {
        Json content = Json::object();
        content["content"] = contentNodes(packet);
        content[ChatPacketFactory::kSendContextKey] = std::move(*context);
        f.content = jsonText(content);
    } else {
        // The two shapes differ: without a context the content is the bare array of nodes, with
        // one it is an object holding that array under "content".
        f.content = jsonText(contentNodes(packet));
    }
    f.contentText = json::readString(packet.content(), "contentText");
    ChatMessage echo(std::move(f));
    co_await live(storeAndSend(account, std::move(echo), packet));
}

QCoro::Task<void> ChatRepository::sendFile(Conversation conversation, QString filePath,
                                           GroupMessageVisibility visibility, std::optional<bool> asImage,
                                           TransferProgress onProgress) {
    const UploadedFile uploaded =
        co_await live(uploadForSend(filePath, QStringLiteral("chat-file"), std::move(onProgress)));
    // The caller's choice wins in both directions: false sends a picture as a plain file. Only
    // without a choice does the uploaded file decide.
    const bool image = asImage.value_or(uploaded.isImage());
    const ChatPacketFactory& factory = packets_;
    // Captures by reference, which holds because this coroutine awaits sendAttachment and so keeps
    // its locals until the builder has run.
    PacketBuilder build = [&](const QString& clientId) {
        return image ? factory.image(clientId, conversation, uploaded, visibility)
                     : factory.file(clientId, conversation, uploaded, visibility);
    };
    const QString type = image ? QStringLiteral("image") : QStringLiteral("file");
    co_await live(sendAttachment(conversation, type, std::move(build), visibility));
}

QCoro::Task<void> ChatRepository::sendVideo(Conversation conversation, QString filePath,
                                            GroupMessageVisibility visibility, TransferProgress onProgress) {
    const UploadedFile uploaded =
        co_await live(uploadForSend(filePath, QStringLiteral("chat-video"), std::move(onProgress)));
    const ChatPacketFactory& factory = packets_;
    // The same rule as in sendFile: the captured locals have to last until sendAttachment returns.
    PacketBuilder build = [&](const QString& clientId) {
        return factory.video(clientId, conversation, uploaded, visibility);
    };
    const QString type = QStringLiteral("video");
    co_await live(sendAttachment(conversation, type, std::move(build), visibility));
}

QCoro::Task<void> ChatRepository::sendAudio(Conversation conversation, QString filePath, qint64 durationSeconds,
                                            GroupMessageVisibility visibility, TransferProgress onProgress) {
    const UploadedFile uploaded =
        co_await live(uploadForSend(filePath, QStringLiteral("chat-audio"), std::move(onProgress)));
    const ChatPacketFactory& factory = packets_;
    PacketBuilder build = [&](const QString& clientId) {
        // The duration comes from the caller and goes into the packet; it is not set on the echo
        // separately.
        return factory.audio(clientId, conversation, durationSeconds, uploaded, visibility);
    };
    const QString type = QStringLiteral("audio");
    co_await live(sendAttachment(conversation, type, std::move(build), visibility));
}

// Sends a failed own message again under its old local id and, where it has one, its old client
// id. Other messages return quietly, even without a session, so a second click on a row already
// pending does nothing.
QCoro::Task<void> ChatRepository::resendMessage(Conversation conversation, ChatMessage message) {
    if (!message.isMine() || message.syncState() != MessageSyncState::Failed) co_return;
    requireSession();
    const QString account = session_->userId();
    QString clientId = message.clientId().value_or(QString());
    // A row without a client id gets a new one, since the receipt and its timer are both matched
    // by it.
    if (clientId.isEmpty()) clientId = OutgoingMessagePacket::newClientId();

    ChatMessageFields f;
    f.localId = message.localId();
    f.serverId = message.serverId();
    f.clientId = clientId;
    f.conversationKey = conversation.localKey();
    f.conversationType = conversation.type();
    f.targetId = message.targetId();
    f.senderId = account;
    f.msgType = message.msgType();
    f.content = message.content();
    f.contentText = message.contentText();
    // The time is that of the resend, not of the first attempt.
    f.sentAt = QDateTime::fromMSecsSinceEpoch(clock_->nowMs());
    f.isMine = true;
    f.status = 0;
    f.syncState = MessageSyncState::Pending;
    f.surfaceSessionId = message.surfaceSessionId();
    f.surfaceType = message.surfaceType();
    f.installationId = message.installationId();
    ChatMessage pending(std::move(f));
    // The packet is built from the pending message before the next line moves that message away.
    const OutgoingMessagePacket packet = packets_.retry(clientId, conversation, pending);
    co_await live(storeAndSend(account, std::move(pending), packet));
}

}  // namespace orvane
