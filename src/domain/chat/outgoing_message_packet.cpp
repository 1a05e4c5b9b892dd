/*
 * Builds the packets that send a chat message, one factory for each kind plus one for sending a
 * stored message again. A factory derives the route from the target, builds a list of content
 * nodes, and has contentObject join both with the display text and any extras; toJson then wraps
 * that content in the outer envelope. Text messages also derive their mention keys from the
 * finished nodes. The client id stands both in the content and in the envelope, and the two must
 * agree.
 */
#include "domain/chat/outgoing_message_packet.h"

#include "core/serialization/json_readers.h"
#include "domain/chat/dto/dto_support.h"
#include "domain/chat/message_content.h"

#include <QHash>
#include <QSet>
#include <QUuid>

namespace {
using Json = nlohmann::ordered_json;

const QString kDefaultAudioMime = QStringLiteral("audio/wav");

// JSON strings are held as UTF-8, so each QString passes through here on its way into a packet.
std::string s(const QString& text) { return text.toStdString(); }

Json stringArray(const QStringList& list) {
    Json array = Json::array();
    for (const QString& item : list) array.push_back(s(item));
    return array;
}

// The route keys: a private conversation or an override receiver goes to one user, a
// group to its members with the chosen visibility.
struct Route {
    QString messageType;
    Json keys = Json::object();
};

// An override receiver beats the conversation type: a group target with override "u7" becomes
// "single" with receiverId "u7" and carries no group or visibility keys. An empty override counts
// as none, so a private conversation then goes to its own target id.
Route routeFor(const OutgoingMessageTarget& target) {
    const QString receiver = target.route ? target.route->overrideReceiverId.value_or(QString()) : QString();
    Route route;
    if (target.conversationType == ConversationType::Private || !receiver.isEmpty()) {
        route.messageType = QStringLiteral("single");
        route.keys["receiverId"] = s(receiver.isEmpty() ? target.targetId : receiver);
    } else {
        route.messageType = QStringLiteral("group");
        route.keys["groupId"] = s(target.targetId);
        // Ids ticked under another type stay behind: a message for chosen members names no
        // companies, and one for everybody names nobody.
        const GroupMessageVisibility visibility = target.visibility.narrowed();
        route.keys["visibilityType"] = s(groupVisibilityTypeWire(visibility.type()));
        route.keys["companyIds"] = stringArray(visibility.companyIds());
        route.keys["userIds"] = stringArray(visibility.userIds());
    }
    return route;
}

// The order of writing decides who wins. The route keys come first, an extra with the name of an
// earlier key replaces its value, and the client id is set last so that no extra can displace it.
Json contentObject(const Route& route, const Json& nodes, const QString& contentText, const QString& msgType,
                   const Json& extras, const QString& clientId) {
    Json content = route.keys;
    content["content"] = nodes;
    content["contentText"] = s(contentText);
    content["msgType"] = s(msgType);
    for (const auto& [key, value] : extras.items()) content[key] = value;
    content["clientId"] = s(clientId);
    return content;
}

// An empty value leaves the key out altogether, so the receiver sees an absent key and not an
// empty string.
void putIfNotEmpty(Json& extras, const char* key, const std::optional<QString>& value) {
    if (value && !value->isEmpty()) extras[key] = s(*value);
}

// Mentions are read back from the nodes, so the keys cannot disagree with the content sent. Nodes
// mentioning u1, u1 and "all" give atUserIds ["u1"] and atAll true: repeats are dropped in order
// of first appearance, and "all" stays out of the id list.
Json textExtras(const Json& nodes, const QString& replyToMessageId,
                const std::optional<AssistantMessageRoute>& route) {
    Json extras = Json::object();
    QStringList userIds;
    bool mentionsAll = false;
    for (const Json& node : nodes) {
        if (orvane::json::readString(node, "type") != QLatin1String("mention")) continue;
        const QString id = orvane::json::readString(node, "targetId");
        if (id == QLatin1String("all"))
            mentionsAll = true;
        else if (!userIds.contains(id))
            userIds.append(id);
    }
    // Without mentions both keys are left out; there is no empty list and no false.
    if (!userIds.isEmpty()) extras["atUserIds"] = stringArray(userIds);
    if (mentionsAll) extras["atAll"] = true;
    putIfNotEmpty(extras, "replyToMessageId", replyToMessageId);
    if (route) {
        putIfNotEmpty(extras, "contextToken", route->contextToken);
        // With a route the surface type is written in any case, while the neighbouring keys depend
        // on having a value.
        extras["surfaceType"] = s(assistantSurfaceTypeWire(route->surfaceType));
        putIfNotEmpty(extras, "surfaceSessionId", route->surfaceSessionId);
        putIfNotEmpty(extras, "installationId", route->installationId);
        putIfNotEmpty(extras, "conversationId", route->conversationId);
        if (route->conversationType)
            extras["conversationType"] = s(assistantConversationTypeWire(*route->conversationType));
    }
    return extras;
}

// Files and videos share one node shape.
Json fileNode(const char* type, const UploadedFile& upload) {
    // A list holding one object. The original name fills both "value" and "fileName", and the
    // download address fills both "downloadUrl" and "url"; change such a pair together.
    return Json::array({{{"type", type},
                         {"value", s(upload.originalName)},
                         {"fileId", s(upload.fileId)},
                         {"fileName", s(upload.originalName)},
                         {"fileSize", upload.fileSize},
                         {"mimeType", s(upload.mimeType)},
                         {"previewUrl", s(upload.effectivePreviewUrl())},
                         {"downloadUrl", s(upload.effectiveDownloadUrl())},
                         {"url", s(upload.effectiveDownloadUrl())}}});
}

// The nodes of a stored message: the objects of its content list, or of the "content" list
// of its content object (other elements of a mixed list are dropped); anything else is
// sent as one text node of the stored text.
Json storedNodes(const ChatMessage& stored) {
    // Tells an empty list from a useless one. [] stays an empty node list, ["a", {"type":"text"}]
    // keeps just the object, and ["a"] gives nullopt, so that the caller falls back to a text node
    // and the stored words are not lost.
    const auto objectsOf = [](const Json& list) -> std::optional<Json> {
        Json objects = Json::array();
        for (const Json& item : list)
            if (item.is_object()) objects.push_back(item);
        if (objects.empty() && !list.empty()) return std::nullopt;
        return objects;
    };
    if (const std::optional<Json> decoded = message_content::decode(stored.content())) {
        // `list` points into `decoded`, so it may be used only inside this block.
        const Json* list = decoded->is_array() ? &*decoded : orvane::json::find(*decoded, "content");
        if (list && list->is_array())
            if (auto nodes = objectsOf(*list)) return *nodes;
    }
    return Json::array({{{"type", "text"}, {"value", s(stored.content())}}});
}

// The keys are the ones textExtras writes from a route, here taken from what the stored message
// remembers.
void putStoredSurface(Json& extras, const ChatMessage& stored) {
    putIfNotEmpty(extras, "surfaceType", stored.surfaceType());
    putIfNotEmpty(extras, "surfaceSessionId", stored.surfaceSessionId());
    putIfNotEmpty(extras, "installationId", stored.installationId());
}
}  // namespace

OutgoingMessagePacket::OutgoingMessagePacket(QString messageType, QString msgType, Json content, QString clientId)
    : messageType_(std::move(messageType)),
      msgType_(std::move(msgType)),
      content_(std::move(content)),
      clientId_(std::move(clientId)) {}

OutgoingMessagePacket OutgoingMessagePacket::text(const OutgoingMessageTarget& target, const QString& clientId,
                                                  const QString& composerText, const MentionLabels& mentionLabels,
                                                  const QString& replyToMessageId) {
    const Route route = routeFor(target);
    // The nodes must be complete before textExtras runs below, because it collects the mentions
    // from them. The display text is made separately from the same composer text and labels.
    Json nodes = Json::array();
    for (ContentNode& node : EmojiCatalog::parseComposerText(composerText, mentionLabels))
        nodes.push_back(std::move(node));
    const QString msgType = QStringLiteral("text");
    return {route.messageType, msgType,
            contentObject(route, nodes, EmojiCatalog::displayComposerText(composerText, mentionLabels),
                          msgType, textExtras(nodes, replyToMessageId, target.route), clientId),
            clientId};
}

OutgoingMessagePacket OutgoingMessagePacket::image(const OutgoingMessageTarget& target, const QString& clientId,
                                                   const UploadedFile& upload) {
    const Route route = routeFor(target);
    const QString preview = upload.effectivePreviewUrl();
    // An upload without a download address offers its preview instead, so "downloadUrl" is empty
    // only when both are.
    const QString download = upload.effectiveDownloadUrl().isEmpty() ? preview : upload.effectiveDownloadUrl();
    // Here "url" holds the preview, unlike in fileNode, where it holds the download address. Width
    // and height go out as 0; no size is taken from the upload.
    const Json nodes = Json::array({{{"type", "image"},
                                     {"fileId", s(upload.fileId)},
                                     {"url", s(preview)},
                                     {"previewUrl", s(preview)},
                                     {"downloadUrl", s(download)},
                                     {"width", 0},
                                     {"height", 0}}});
    const QString msgType = QStringLiteral("image");
    return {route.messageType, msgType,
            contentObject(route, nodes, QStringLiteral("[图片]"), msgType, Json::object(), clientId), clientId};
}

// The display text has the form summaryFor gives a file: "a.pdf" becomes "[文件] a.pdf".
OutgoingMessagePacket OutgoingMessagePacket::file(const OutgoingMessageTarget& target, const QString& clientId,
                                                  const UploadedFile& upload) {
    const Route route = routeFor(target);
    const QString msgType = QStringLiteral("file");
    return {route.messageType, msgType,
            contentObject(route, fileNode("file", upload), QStringLiteral("[文件] ") + upload.originalName, msgType,
                          Json::object(), clientId),
            clientId};
}

// The display text is the bare label; the name of the video travels only in its node.
OutgoingMessagePacket OutgoingMessagePacket::video(const OutgoingMessageTarget& target, const QString& clientId,
                                                   const UploadedFile& upload) {
    const Route route = routeFor(target);
    const QString msgType = QStringLiteral("video");
    return {route.messageType, msgType,
            contentObject(route, fileNode("video", upload), QStringLiteral("[视频]"), msgType, Json::object(),
                          clientId),
            clientId};
}

OutgoingMessagePacket OutgoingMessagePacket::audio(const OutgoingMessageTarget& target, const QString& clientId,
                                                   const UploadedFile& upload, qint64 durationSeconds) {
    const Route route = routeFor(target);
    // The duration goes out twice, as a number in the node and inside the display text: 5 gives
    // "duration" 5 and "[语音] 5秒". An upload without a MIME type is declared as audio/wav.
    const Json nodes = Json::array({{{"type", "audio"},
                                     {"value", "语音"},
                                     {"fileId", s(upload.fileId)},
                                     {"duration", durationSeconds},
                                     {"url", s(upload.effectivePreviewUrl())},
                                     {"mimeType", s(upload.mimeType.isEmpty() ? kDefaultAudioMime : upload.mimeType)}}});
    const QString msgType = QStringLiteral("audio");
    return {route.messageType, msgType,
            contentObject(route, nodes, QStringLiteral("[语音] %1秒").arg(durationSeconds), msgType, Json::object(),
                          clientId),
            clientId};
}

// Rebuilds a packet from a stored message. Nodes, display text and type come from the record,
// while visibility, route and reply id come from `original` when it is given. Without it a group
// message goes out with the default visibility, and a text gets no mention or reply keys.
OutgoingMessagePacket OutgoingMessagePacket::resend(const ChatMessage& stored, const QString& freshClientId,
                                                    const std::optional<ResendContext>& original) {
    const QString storedClientId = stored.clientId().value_or(QString());
    // The stored id is reused so that a repeated send carries the same id as the stored message;
    // the fresh one serves only when that is missing or empty.
    const QString clientId = storedClientId.isEmpty() ? freshClientId : storedClientId;
    const Json nodes = storedNodes(stored);
    OutgoingMessageTarget target{stored.conversationType(), stored.targetId(), {}, std::nullopt};
    if (original) {
        target.visibility = original->visibility;
        target.route = original->route;
    }
    // A text takes the extras of a new text; other kinds, and a text without a route, keep
    // the stored surface keys.
    const bool text = stored.msgType() == u"text";
    Json extras =
        original && text ? textExtras(nodes, original->replyToMessageId, original->route) : Json::object();
    // A text with a route already has its surface keys from textExtras, and writing the stored
    // ones here would overwrite them. An image takes the stored keys even when `original` has a
    // route, since that route then settles only the receiver.
    if (!text || !target.route) putStoredSurface(extras, stored);
    // Computed last because it reads the visibility and route that `original` may have put into
    // the target.
    const Route route = routeFor(target);
    return {route.messageType, stored.msgType(),
            contentObject(route, nodes, stored.contentText(), stored.msgType(), extras, clientId), clientId};
}

// A random UUID in its 36-character form with hyphens, such as a new message needs before the
// first send.
QString OutgoingMessagePacket::newClientId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Message type, content type and client id are repeated outside the content; the route keys and
// extras stand only inside it.
OutgoingMessagePacket::Json OutgoingMessagePacket::toJson() const {
    Json json = Json::object();
    json["messageType"] = s(messageType_);
    json["msgType"] = s(msgType_);
    json["version"] = version();
    json["messageStatus"] = s(messageStatus());
    json["content"] = content_;
    json["clientId"] = s(clientId_);
    return json;
}

QString OutgoingMessagePacket::toString() const {
    // The four values are filled in by one arg() call, which does not scan inserted text again;
    // chained calls would replace a "%4" typed by the user. Version and status are fixed words in
    // the pattern, so a change to version() or messageStatus() must be repeated here.
    return QStringLiteral("OutgoingMessagePacket(messageType: %1, msgType: %2, version: 0, messageStatus: , "
                          "content: %3, clientId: %4)")
        .arg(messageType_, msgType_, QString::fromStdString(content_.dump()), clientId_);
}

// Mixes in the four stored members in a fixed order, starting from the type's name. Version and
// status are left out, so they do not tell two packets apart here.
std::size_t OutgoingMessagePacket::hash() const {
    std::size_t seed = std::hash<std::string_view>{}("OutgoingMessagePacket");
    chat_dto::hashCombine(seed, qHash(messageType_));
    chat_dto::hashCombine(seed, qHash(msgType_));
    chat_dto::hashCombine(seed, chat_dto::jsonDeepHash(content_));
    chat_dto::hashCombine(seed, qHash(clientId_));
    return seed;
}
