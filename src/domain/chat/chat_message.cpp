/*
 * Keeps a chat message as an unchanging record of fields plus views worked out from them on first
 * use, such as the decoded JSON, the payload and the display text. Accessors fill their view
 * through fillOnce, and views pull in those below them: displayText asks for the payload, which
 * needs the decode. withSentAt shares the record and its filled views, while copyWith builds a new
 * record whose views start empty.
 */
#include "domain/chat/chat_message.h"

#include "core/serialization/json_readers.h"
#include "domain/chat/dynamic_card_adapters.h"
#include "domain/chat/message_content.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

using Json = nlohmann::ordered_json;

// A number's integer part, else the integer its text denotes, else 0.
qint64 lenientCount(const Json* value) {
    if (!value) return 0;
    if (value->is_number_float()) {
        // Truncation goes toward zero: 12.9 gives 12 and -3.7 gives -3.
        const double real = std::trunc(value->get<double>());
        // NaN and the infinities would make the cast below undefined; they count as 0, not as a
        // limit.
        if (!std::isfinite(real)) return 0;
        // As a double this literal rounds up to 2^63, one more than qint64 can hold, so the test
        // must be >= to keep that value from the cast.
        if (real >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
        if (real <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(real);
    }
    return orvane::json::toInt(*value);
}

// An empty change keeps the field. For a field that is itself optional, the change is an optional
// of an optional: an outer value holding an empty inner one clears the field, as the plain-text
// conversion does with recallTime.
template <typename T>
void apply(T& field, const std::optional<T>& change) {
    if (change) field = *change;
}

}  // namespace

QString messageSyncStateName(MessageSyncState state) {
    switch (state) {
    case MessageSyncState::Pending: return QStringLiteral("pending");
    case MessageSyncState::Sent: return QStringLiteral("sent");
    case MessageSyncState::Failed: return QStringLiteral("failed");
    }
    return QStringLiteral("pending");
}

// Names must match exactly; an unknown one gives nullopt, so the caller picks the fallback.
std::optional<MessageSyncState> messageSyncStateFromName(const QString& name) {
    if (name == u"pending") return MessageSyncState::Pending;
    if (name == u"sent") return MessageSyncState::Sent;
    if (name == u"failed") return MessageSyncState::Failed;
    return std::nullopt;
}

// Each view is filled once. A record may be read from the UI thread and from the store's
// worker thread at the same time: a view that is not ready yet is filled under the record's
// lock (recursive, as views build on one another), and a ready one is read without it.
struct ChatMessage::Views {
    std::recursive_mutex mutex;
    std::atomic<bool> contentReady{false};  // decoded, structured and payload
    std::atomic<bool> nodesReady{false};
    std::atomic<bool> dynamicCardReady{false};
    std::atomic<bool> displayTextReady{false};
    std::optional<Json> decoded;
    // Valid only while decoded stays untouched. Replacing decoded on its own would leave this
    // pointer and payload dangling, so setContent sets all three together.
    const Json* structured = nullptr;  // into decoded, or the shared empty object
    const Json* payload = nullptr;     // likewise
    std::vector<Json> nodes;
    std::optional<Json> adaptedCard;  // a dynamic card's adapted payload
    QString displayText;

    template <typename Fill>
    void fillOnce(std::atomic<bool>& ready, Fill&& fill) {
        // The acquire pairs with the release store below: a thread that sees true also sees the
        // finished view.
        if (ready.load(std::memory_order_acquire)) return;
        std::lock_guard lock(mutex);
        // Another thread may have filled the view between the first test and the lock. Relaxed
        // order is enough here, as the mutex already orders the two threads.
        if (ready.load(std::memory_order_relaxed)) return;
        fill();
        // Set last, so a fill that throws leaves the flag false and a later call tries again.
        ready.store(true, std::memory_order_release);
    }

    // The content views of a decode result; called with the lock held or before the record
    // is shared.
    void setContent(std::optional<Json> value) {
        decoded = std::move(value);
        // Must follow the move into decoded, since the pointer may lead into it; payload is in
        // turn looked up from structured.
        structured = &message_content::mapIn(decoded);
        payload = &message_content::payloadIn(*structured);
    }
};

// The fields are const, so a view once filled cannot go stale. Fields and views share one
// allocation and one lifetime.
struct ChatMessage::Record {
    explicit Record(ChatMessageFields f) : fields(std::move(f)) {}
    const ChatMessageFields fields;
    Views views;
};

ChatMessage::ChatMessage(ChatMessageFields fields) {
    auto record = std::make_shared<Record>(std::move(fields));
    views_ = &record->views;
    // Taken before the move below, after which record may no longer be dereferenced.
    const ChatMessageFields* own = &record->fields;
    // The aliasing constructor makes fields_ point at the fields while owning the whole Record.
    // That ownership is what keeps the raw views_ pointer valid.
    fields_ = std::shared_ptr<const ChatMessageFields>(std::move(record), own);
}

// No view depends on the send time, so the copy can go on using the same record and decode nothing
// again.
ChatMessage ChatMessage::withSentAt(const QDateTime& sentAt) const {
    ChatMessage shown(*this);
    shown.shiftedAt_ = sentAt;
    return shown;
}

ChatMessage ChatMessage::copyWith(const ChatMessageChanges& c) const {
    ChatMessageFields f = *fields_;
    // Read through the accessor rather than from the stored fields, because the new message is
    // built from f alone and shiftedAt_ is not passed on. A sentAt among the changes is applied
    // later and wins.
    f.sentAt = sentAt();
    apply(f.localId, c.localId);
    apply(f.serverId, c.serverId);
    apply(f.clientId, c.clientId);
    apply(f.surfaceSessionId, c.surfaceSessionId);
    apply(f.surfaceType, c.surfaceType);
    apply(f.installationId, c.installationId);
    apply(f.replyToMsgId, c.replyToMsgId);
    apply(f.actionConsumed, c.actionConsumed);
    apply(f.consumedActionKey, c.consumedActionKey);
    apply(f.failReason, c.failReason);
    apply(f.recallTime, c.recallTime);
    apply(f.conversationKey, c.conversationKey);
    apply(f.targetId, c.targetId);
    apply(f.conversationType, c.conversationType);
    apply(f.senderId, c.senderId);
    apply(f.senderNickname, c.senderNickname);
    apply(f.senderAvatar, c.senderAvatar);
    apply(f.msgType, c.msgType);
    apply(f.content, c.content);
    apply(f.contentText, c.contentText);
    apply(f.sentAt, c.sentAt);
    apply(f.isMine, c.isMine);
    apply(f.status, c.status);
    apply(f.syncState, c.syncState);
    apply(f.attachedSearchHits, c.attachedSearchHits);
    apply(f.seq, c.seq);
    return ChatMessage(std::move(f));
}

// Spares the decode when the caller already has the result. It takes no lock and overwrites the
// views, so call it before the message is shared or any content view is read. The value must be
// the decode of this very content, as nothing here compares them.
void ChatMessage::seedContentViews(std::optional<Json> decoded) const {
    views_->setContent(std::move(decoded));
    views_->contentReady.store(true, std::memory_order_release);
}

// A content that is not JSON, or whose JSON is a scalar, has no first object: the
// structured view and the payload are then empty, as the text readers expect.
void ChatMessage::fillContent() const {
    views_->fillOnce(views_->contentReady,
                     [this] { views_->setContent(message_content::decode(fields_->content)); });
}

const std::optional<ChatMessage::Json>& ChatMessage::decodedContent() const {
    fillContent();
    return views_->decoded;
}

const ChatMessage::Json& ChatMessage::structuredContent() const {
    fillContent();
    return *views_->structured;
}

const ChatMessage::Json& ChatMessage::payload() const {
    fillContent();
    return *views_->payload;
}

const std::vector<ChatMessage::Json>& ChatMessage::structuredNodes() const {
    views_->fillOnce(views_->nodesReady, [this] {
        std::vector<Json> nodes;
        const bool textMessage = fields_->msgType == u"text" && !fields_->content.isEmpty();
        // Other message types stop at the first test and get an empty list without a decode. The
        // nested decodedContent call may take the record's lock again on this thread.
        const Json* decoded = textMessage && decodedContent() ? &*decodedContent() : nullptr;
        auto objectsOf = [&nodes](const Json& array) {
            for (const Json& element : array)
                if (element.is_object()) nodes.push_back(element);
        };
        // Three shapes give nodes: an array, an object whose "content" is an array, and a lone
        // text node. Elements that are not objects are dropped, so [{"type":"text"}, 5] gives one
        // node.
        if (decoded && decoded->is_array()) {
            objectsOf(*decoded);
        } else if (decoded && decoded->is_object()) {
            const Json* inner = orvane::json::find(*decoded, "content");
            if (inner && inner->is_array())
                objectsOf(*inner);
            else if (message_content::isTextNode(*decoded))
                nodes.push_back(*decoded);
        }
        views_->nodes = std::move(nodes);
    });
    return views_->nodes;
}

const ChatMessage::Json& ChatMessage::dynamicCardPayload() const {
    // Other types return the payload as it is and never fill adaptedCard, so the dereference below
    // is reached only after a fill.
    if (fields_->msgType != u"dynamic_card") return payload();
    views_->fillOnce(views_->dynamicCardReady,
                     [this] { views_->adaptedCard = dynamic_card::adaptDynamicCardPayload(payload()); });
    return *views_->adaptedCard;
}

const QString& ChatMessage::displayText() const {
    // A contentText that is not blank wins after trimming: "  hi " shows as "hi". Otherwise the
    // type and content supply a summary, and only then is the content decoded.
    views_->fillOnce(views_->displayTextReady, [this] {
        const QString text = fields_->contentText.trimmed();
        views_->displayText =
            text.isEmpty()
                ? message_content::summaryFor(fields_->msgType, fields_->content, decodedContent(), payload()).trimmed()
                : text;
    });
    return views_->displayText;
}

bool ChatMessage::isImage() const { return fields_->msgType == u"image"; }
bool ChatMessage::isFile() const { return fields_->msgType == u"file"; }
bool ChatMessage::isVideo() const { return fields_->msgType == u"video"; }
bool ChatMessage::isAudio() const { return fields_->msgType == u"audio"; }
bool ChatMessage::isHtml() const { return fields_->msgType == u"html"; }
bool ChatMessage::isSystem() const { return fields_->msgType == u"system"; }
bool ChatMessage::isTable() const { return fields_->msgType == u"table"; }
// Two type names count as the same kind of card.
bool ChatMessage::isBusinessCard() const {
    return fields_->msgType == u"business_card" || fields_->msgType == u"contact_card";
}
bool ChatMessage::isCustomerCard() const { return fields_->msgType == u"customer_card"; }
bool ChatMessage::isDynamicCard() const { return fields_->msgType == u"dynamic_card"; }
// "workflow_card" is tested by name, having no predicate among those above.
bool ChatMessage::isStructuredCard() const {
    return isTable() || isBusinessCard() || isCustomerCard() || isDynamicCard() || fields_->msgType == u"workflow_card";
}
bool ChatMessage::hasAttachment() const { return isImage() || isFile() || isAudio() || isVideo(); }

// Keys stand in order of preference; "url" comes last here and in downloadUrl, so one plain link
// can serve both.
QString ChatMessage::previewUrl() const { return orvane::json::firstText(payload(), {"thumbnailUrl", "previewUrl", "url"}); }
QString ChatMessage::downloadUrl() const { return orvane::json::firstText(payload(), {"fullDownloadUrl", "downloadUrl", "url"}); }
QString ChatMessage::fileName() const { return orvane::json::firstText(payload(), {"fileName"}); }
QString ChatMessage::mimeType() const { return orvane::json::firstText(payload(), {"mimeType"}); }
qint64 ChatMessage::fileSize() const { return lenientCount(orvane::json::findPresent(payload(), "fileSize")); }
qint64 ChatMessage::audioDuration() const {
    const Json* duration = orvane::json::findPresent(payload(), "duration");
    // "audioDuration" is read only when "duration" is not present; with neither, the null pointer
    // gives 0.
    return lenientCount(duration ? duration : orvane::json::findPresent(payload(), "audioDuration"));
}

// The outer object is asked before the payload nested in it. A value present there ends the
// search, even if its text is empty.
QString ChatMessage::referenceText(const char* key) const {
    if (const Json* value = orvane::json::findPresent(structuredContent(), key)) return orvane::json::textOf(*value);
    return orvane::json::firstText(payload(), {key});
}

QString ChatMessage::replyToMessageId() const { return referenceText("replyToMessageId"); }
QString ChatMessage::replySenderName() const { return referenceText("replyToSenderNickname"); }
QString ChatMessage::replyContent() const { return referenceText("replyToContent"); }
QString ChatMessage::forwardedSenderName() const { return referenceText("forwardedFromSenderNickname"); }
QString ChatMessage::forwardedContent() const { return referenceText("forwardedFromContent"); }
