/*
 * Turns a send request into a packet, and rebuilds a packet from a stored message. The builders
 * for new messages combine the conversation, the visibility and, for text, the assistant route
 * into one target and hand it to the matching OutgoingMessagePacket function. Resending is a round
 * trip: sendContextJson writes visibility and route as JSON, and storedSendContext reads the same
 * keys back from a record's structured content for retry. A key added or renamed on one side
 * therefore has to change on the other.
 */
#include "domain/chat/chat_packet_factory.h"

#include "core/serialization/json_readers.h"

namespace {

using Json = OutgoingMessagePacket::Json;

// Starts from an explicit array because a default Json is null: an empty list is then stored as []
// and not as null. toStdString gives UTF-8, which the JSON library expects of its strings.
Json idList(const QStringList& ids) {
    Json list = Json::array();
    for (const QString& id : ids) list.push_back(id.toStdString());
    return list;
}

// Leaves the key out when there is no value, so a missing key means "not set"; an engaged but
// empty text is still written. optionalText is the reading half.
void putText(Json& object, const char* key, const std::optional<QString>& value) {
    if (value) object[key] = value->toStdString();
}

// A missing key and an explicit null both give nullopt, which keeps "not set" apart from a text
// that is present.
std::optional<QString> optionalText(const Json& object, const char* key) {
    const Json* value = orvane::json::find(object, key);
    if (!value || value->is_null()) return std::nullopt;
    return orvane::json::textOf(*value);
}

// A route stands or falls with its surface type: without an object or a recognised surfaceType the
// result is nullopt, and ids stored beside it are dropped. The remaining keys are optional one by
// one.
std::optional<AssistantMessageRoute> routeFrom(const Json* object) {
    if (!object || !object->is_object()) return std::nullopt;
    const auto surface = assistantSurfaceTypeFromWire(orvane::json::readString(*object, "surfaceType"));
    if (!surface) return std::nullopt;
    AssistantMessageRoute route;
    route.surfaceType = *surface;
    route.surfaceSessionId = optionalText(*object, "surfaceSessionId");
    route.installationId = optionalText(*object, "installationId");
    route.contextToken = optionalText(*object, "contextToken");
    route.overrideReceiverId = optionalText(*object, "overrideReceiverId");
    route.conversationId = optionalText(*object, "conversationId");
    if (const auto type = optionalText(*object, "conversationType"))
        route.conversationType = assistantConversationTypeFromWire(*type);
    return route;
}

}  // namespace

// The route defaults to nullopt in the declaration, so the attachment builders, which pass none,
// make targets without an assistant route; text passes its own.
OutgoingMessageTarget ChatPacketFactory::target(const Conversation& conversation,
                                                const GroupMessageVisibility& visibility,
                                                const std::optional<AssistantMessageRoute>& route) {
    return {conversation.type(), conversation.targetId(), visibility, route};
}

OutgoingMessagePacket ChatPacketFactory::text(const std::optional<AssistantMessageRoute>& route,
                                              const QString& clientId, const Conversation& conversation,
                                              const MentionLabels& mentionLabels,
                                              const std::optional<QString>& replyToMessageId, const QString& text,
                                              const GroupMessageVisibility& visibility) const {
    return OutgoingMessagePacket::text(target(conversation, visibility, route), clientId, text, mentionLabels,
                                       replyToMessageId.value_or(QString()));
}

OutgoingMessagePacket ChatPacketFactory::image(const QString& clientId, const Conversation& conversation,
                                               const UploadedFile& upload,
                                               const GroupMessageVisibility& visibility) const {
    return OutgoingMessagePacket::image(target(conversation, visibility), clientId, upload);
}

OutgoingMessagePacket ChatPacketFactory::file(const QString& clientId, const Conversation& conversation,
                                              const UploadedFile& upload,
                                              const GroupMessageVisibility& visibility) const {
    return OutgoingMessagePacket::file(target(conversation, visibility), clientId, upload);
}

OutgoingMessagePacket ChatPacketFactory::video(const QString& clientId, const Conversation& conversation,
                                               const UploadedFile& upload,
                                               const GroupMessageVisibility& visibility) const {
    return OutgoingMessagePacket::video(target(conversation, visibility), clientId, upload);
}

OutgoingMessagePacket ChatPacketFactory::audio(const QString& clientId, const Conversation& conversation,
                                               qint64 durationSeconds, const UploadedFile& upload,
                                               const GroupMessageVisibility& visibility) const {
    // The packet function takes the upload before the duration, the reverse of this method's
    // parameters.
    return OutgoingMessagePacket::audio(target(conversation, visibility), clientId, upload, durationSeconds);
}

// Nothing is read from the conversation: the packet is made from the stored record, the given
// client id and the context that storedSendContext recovers.
OutgoingMessagePacket ChatPacketFactory::retry(const QString& clientId, const Conversation&,
                                               const ChatMessage& stored) const {
    return OutgoingMessagePacket::resend(stored, clientId, storedSendContext(stored));
}

std::optional<Json> ChatPacketFactory::sendContextJson(const GroupMessageVisibility& visibility,
                                                       const std::optional<AssistantMessageRoute>& route) {
    Json context = Json::object();
    // The type test and both id lists use this one narrowed value, so the type and ids stored
    // together come from the same state.
    const GroupMessageVisibility narrowed = visibility.narrowed();
    if (narrowed.type() != GroupVisibilityType::all) {
        context["visibilityType"] = groupVisibilityTypeWire(narrowed.type()).toStdString();
        context["companyIds"] = idList(narrowed.companyIds());
        context["userIds"] = idList(narrowed.userIds());
    }
    if (route) {
        Json r = Json::object();
        r["surfaceType"] = assistantSurfaceTypeWire(route->surfaceType).toStdString();
        putText(r, "surfaceSessionId", route->surfaceSessionId);
        putText(r, "installationId", route->installationId);
        putText(r, "contextToken", route->contextToken);
        putText(r, "overrideReceiverId", route->overrideReceiverId);
        putText(r, "conversationId", route->conversationId);
        if (route->conversationType)
            r["conversationType"] = assistantConversationTypeWire(*route->conversationType).toStdString();
        context["route"] = std::move(r);
    }
    // Visibility for all and no route leave {} here, which becomes nullopt; a route alone gives an
    // object holding just "route".
    if (context.empty()) return std::nullopt;
    return context;
}

std::optional<ResendContext> ChatPacketFactory::storedSendContext(const ChatMessage& stored) {
    const Json& map = stored.structuredContent();
    const Json* context = orvane::json::find(map, kSendContextKey);
    const bool kept = context && context->is_object();
    if (!kept && stored.msgType() != u"text") return std::nullopt;
    ResendContext resend;
    // The reply target sits at the top level of the content, beside the send context and not
    // inside it. It is read before the early return so that a text without a kept context still
    // gets it.
    resend.replyToMessageId = orvane::json::readString(map, "replyToMessageId");
    if (!kept) return resend;
    if (const auto type = groupVisibilityTypeFromWire(orvane::json::readString(*context, "visibilityType")))
        resend.visibility = GroupMessageVisibility(*type, orvane::json::readStringList(*context, "companyIds"),
                                                   orvane::json::readStringList(*context, "userIds"));
    resend.route = routeFrom(orvane::json::find(*context, "route"));
    return resend;
}
