/*
 * Copies the caller's meta and lays the message's surface and conversation fields over it, so the
 * message wins where both set a key.
 */
#include "features/chat/data/open_action_context.h"

namespace orvane {

Json buildOpenActionContextMeta(const ChatMessage& message, const Json& meta) {
    // Meta of another JSON type is replaced by an empty object, since setting a named key on an
    // array or a string throws.
    Json context = meta.is_object() ? meta : Json::object();
    const std::pair<const char*, const QString*> surface[] = {{"surfaceType", &message.surfaceType()},
                                                              {"surfaceSessionId", &message.surfaceSessionId()},
                                                              {"installationId", &message.installationId()}};
    for (const auto& [key, value] : surface) {
        if (!value->isEmpty()) context[key] = value->toStdString();
    }
    if (message.surfaceType() == u"conversation_sidecar") {
        context["conversationId"] = message.targetId().toStdString();
        context["conversationType"] = message.conversationType() == ConversationType::Group ? "group" : "private";
    }
    return context;
}

}  // namespace orvane
