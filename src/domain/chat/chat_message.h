#pragma once

#include "domain/chat/conversation.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

// Local send state of a message; stored by name ("pending", "sent", "failed").
enum class MessageSyncState { Pending, Sent, Failed };

QString messageSyncStateName(MessageSyncState state);
std::optional<MessageSyncState> messageSyncStateFromName(const QString& name);

class ChatMessage;
struct ChatMessageChanges;

// The fields of a message. The required ones have no meaningful default: builders set
// localId, conversationKey, targetId, conversationType, senderId, msgType, content,
// contentText, sentAt, isMine, status and syncState.
struct ChatMessageFields {
    QString localId{};  // "local:<clientId>" for own sends, the server id for server messages
    std::optional<QString> serverId{};
    std::optional<QString> clientId{};
    QString surfaceSessionId{};
    QString surfaceType{};
    QString installationId{};
    QString replyToMsgId{};
    bool actionConsumed = false;
    QString consumedActionKey{};
    QString failReason{};
    std::optional<QDateTime> recallTime{};
    QString conversationKey{};
    QString targetId{};
    ConversationType conversationType = ConversationType::Private;
    QString senderId{};  // "__system__" for client-made notices
    QString senderNickname{};
    QString senderAvatar{};
    QString msgType{};
    QString content{};  // JSON text (nodes or payload object) or plain text
    QString contentText{};
    QDateTime sentAt{};
    bool isMine = false;
    qint64 status = 0;  // 0 pending, 1 sent, 3 recalled, 4 failed
    MessageSyncState syncState = MessageSyncState::Pending;
    std::vector<ChatMessage> attachedSearchHits;  // no initializer: ChatMessage is incomplete here
    qint64 seq = 0;
};

// One chat message. Its fields never change; copies share them (and the views computed
// from them). Views of the content are worked out on first use and kept; a record may be
// read from several threads at once.
class ChatMessage {
public:
    using Json = nlohmann::ordered_json;

    explicit ChatMessage(ChatMessageFields fields);

    // A record from a server message object belonging to `conversation`. Throws
    // JsonMappingError when a core key holds a value of the wrong kind; malformed JSON in
    // "messageContent", the content or "extraData" never fails. `now` stands in for an
    // absent send time (the current local time when not given).
    static ChatMessage fromApi(const Conversation& conversation, const QString& currentUserId, const Json& json,
                               std::optional<QDateTime> now = std::nullopt);

    // A new record with the named fields replaced; its views are computed afresh.
    ChatMessage copyWith(const ChatMessageChanges& changes) const;
    // The same record shown at another send time (an ordering repair moves many at once): it
    // shares the fields and the views, which never depend on the time, so it costs no copy.
    ChatMessage withSentAt(const QDateTime& sentAt) const;

    // The fields the record was made with; its send time is sentAt(), which a record from
    // withSentAt() holds apart from them.
    const ChatMessageFields& fields() const { return *fields_; }
    const QString& localId() const { return fields_->localId; }
    const std::optional<QString>& serverId() const { return fields_->serverId; }
    const std::optional<QString>& clientId() const { return fields_->clientId; }
    const QString& surfaceSessionId() const { return fields_->surfaceSessionId; }
    const QString& surfaceType() const { return fields_->surfaceType; }
    const QString& installationId() const { return fields_->installationId; }
    const QString& replyToMsgId() const { return fields_->replyToMsgId; }
    bool actionConsumed() const { return fields_->actionConsumed; }
    const QString& consumedActionKey() const { return fields_->consumedActionKey; }
    const QString& failReason() const { return fields_->failReason; }
    const std::optional<QDateTime>& recallTime() const { return fields_->recallTime; }
    const QString& conversationKey() const { return fields_->conversationKey; }
    const QString& targetId() const { return fields_->targetId; }
    ConversationType conversationType() const { return fields_->conversationType; }
    const QString& senderId() const { return fields_->senderId; }
    const QString& senderNickname() const { return fields_->senderNickname; }
    const QString& senderAvatar() const { return fields_->senderAvatar; }
    const QString& msgType() const { return fields_->msgType; }
    const QString& content() const { return fields_->content; }
    const QString& contentText() const { return fields_->contentText; }
    const QDateTime& sentAt() const { return shiftedAt_ ? *shiftedAt_ : fields_->sentAt; }
    bool isMine() const { return fields_->isMine; }
    qint64 status() const { return fields_->status; }
    MessageSyncState syncState() const { return fields_->syncState; }
    const std::vector<ChatMessage>& attachedSearchHits() const { return fields_->attachedSearchHits; }
    qint64 seq() const { return fields_->seq; }

    // Same record (records have no value equality).
    bool isSameRecord(const ChatMessage& other) const {
        return fields_ == other.fields_ && shiftedAt_ == other.shiftedAt_;
    }

    // Computed views.
    const std::optional<Json>& decodedContent() const;  // nullopt: empty or not JSON
    const Json& structuredContent() const;               // object, maybe empty
    const Json& payload() const;                          // first payload object, maybe empty
    const std::vector<Json>& structuredNodes() const;     // text nodes of a text message
    const Json& dynamicCardPayload() const;               // adapted payload of a dynamic card
    // Trimmed contentText, else the trimmed summary of the type and content.
    const QString& displayText() const;

    // Kind tests (exact comparison of msgType).
    bool isImage() const;
    bool isFile() const;
    bool isVideo() const;
    bool isAudio() const;
    bool isHtml() const;
    bool isSystem() const;
    bool isTable() const;
    bool isBusinessCard() const;  // "business_card" or the older "contact_card"
    bool isCustomerCard() const;
    bool isDynamicCard() const;
    bool isStructuredCard() const;
    bool hasAttachment() const;

    // Payload getters; absent (or null) values give empty text or 0.
    QString previewUrl() const;
    QString downloadUrl() const;
    QString fileName() const;
    QString mimeType() const;
    qint64 fileSize() const;
    qint64 audioDuration() const;
    // Reference data of quoted and forwarded messages: the wrapping object first, then the
    // payload.
    QString replyToMessageId() const;
    QString replySenderName() const;
    QString replyContent() const;
    QString forwardedSenderName() const;
    QString forwardedContent() const;

private:
    struct Views;
    struct Record;
    QString referenceText(const char* key) const;
    // Fills the content views from a decode result already at hand (before the record is
    // shared).
    void seedContentViews(std::optional<Json> decoded) const;
    void fillContent() const;

    // The fields and views of a record share one allocation: `fields_` owns it, `views_`
    // points into it.
    std::shared_ptr<const ChatMessageFields> fields_;
    Views* views_ = nullptr;
    std::optional<QDateTime> shiftedAt_;  // set by withSentAt()
};

// Fields a copy may replace. Nullable fields take an inner nullopt to clear them.
struct ChatMessageChanges {
    std::optional<QString> localId{};
    std::optional<std::optional<QString>> serverId{};
    std::optional<std::optional<QString>> clientId{};
    std::optional<QString> surfaceSessionId{};
    std::optional<QString> surfaceType{};
    std::optional<QString> installationId{};
    std::optional<QString> replyToMsgId{};
    std::optional<bool> actionConsumed{};
    std::optional<QString> consumedActionKey{};
    std::optional<QString> failReason{};
    std::optional<std::optional<QDateTime>> recallTime{};
    std::optional<QString> conversationKey{};
    std::optional<QString> targetId{};
    std::optional<ConversationType> conversationType{};
    std::optional<QString> senderId{};
    std::optional<QString> senderNickname{};
    std::optional<QString> senderAvatar{};
    std::optional<QString> msgType{};
    std::optional<QString> content{};
    std::optional<QString> contentText{};
    std::optional<QDateTime> sentAt{};
    std::optional<bool> isMine{};
    std::optional<qint64> status{};
    std::optional<MessageSyncState> syncState{};
    std::optional<std::vector<ChatMessage>> attachedSearchHits{};
    std::optional<qint64> seq{};
};
