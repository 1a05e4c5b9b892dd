// Actions on messages and conversations: deleting for oneself, forwarding, reactions, the
// pinned group message, reports, open actions of cards, voice transcription, the
// conversation flags and deleting a conversation. Everything is kept in memory; a change
// others should see is pushed to them as a sync packet.
#include "devserver/company_route_helpers.h"
#include "devserver/dev_request_helpers.h"
#include "devserver/dev_server.h"
#include "devserver/snapshot_json.h"

namespace devserver {

namespace {


using company_routes::refused;

// An id the body carries as text or number.
QString bodyId(const Json& body, const char* key) {
    // A body that is no object, a missing key and a value of another type all give an empty id, so
    // callers have one case to handle.
    if (!body.is_object()) return {};
    auto it = body.find(key);
    if (it == body.end()) return {};
    // Clients may send the same id as 42 or as "42"; both come out as the text "42". A fraction, a
    // boolean or null matches neither branch and gives an empty id.
    if (it->is_number_integer()) return QString::number(it->get<qint64>());
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Empty when the key is missing or holds no integer, so a JSON true is turned down as well. Of the
// integers 1 alone counts as set: 0, 2 and -1 all give 0.
std::optional<int> bodyFlag(const Json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_number_integer()) return std::nullopt;
    return body[key].get<int>() == 1 ? 1 : 0;
}

// The payload stays empty: the packet says that some setting changed, not which one or in which
// conversation.
Json settingChange() { return Json{{"messageType", "sync"}, {"subType", "setting_change"}, {"payload", Json::object()}}; }

}  // namespace

// What the chat routes keep beside the messages themselves. Reactions and pins refer to messages
// by id, so each reader has to look the message up again and cope with one it can't find.
struct DevServer::ChatActions {
    // One emoji of one user. A user may have several entries on a message as long as the emojis
    // differ; react() keeps a pair from appearing twice.
    struct Reaction {
        QString userId;
        QString emoji;
    };
    // Each list is in the order the reactions were added. A message whose last reaction was
    // removed keeps an empty list here.
    QHash<QString, QList<Reaction>> reactions;  // by message id
    // One pin for a group: inserting a second one replaces the first.
    QHash<QString, QString> pinned;             // group id -> message id
};

// Creates the shared state, then the small checks the handlers have in common, then the routes. It
// has to run before a snapshot is taken or applied, because both dereference chatActions_.
void DevServer::registerChatActionRoutes() {
    chatActions_ = std::make_shared<ChatActions>();
    // Several handlers capture this reference and not the shared pointer, so the object behind it
    // must stay the same one for as long as the routes are in use.
    ChatActions& state = *chatActions_;

    // A message the user may see: a member of its chat who has not deleted it.
    auto visible = [this](const QString& userId, const QString& messageId) -> std::pair<DemoThread*, DemoMessage*> {
        // The thread is tested before the message is dereferenced. On a refusal both halves of the
        // pair are null, so callers may test whichever they need.
        const auto [thread, message] = data_->findMessage(messageId);
        if (!thread || !data_->members(*thread).contains(userId) || message->deletedFor.contains(userId)) return {};
        return {thread, message};
    };
    // An unknown group counts as "not a member", so the routes answer it with the same 403.
    auto memberOfGroup = [this](const QString& userId, const QString& groupId) {
        const DemoGroup* group = data_->groupById(groupId);
        return group && group->memberIds.contains(userId);
    };
    // Deletes for the user the listed messages of `thread` (any private thread when null).
    auto deleteFor = [visible](const QString& userId, const QStringList& ids, const DemoThread* only) {
        // Ids that can't be deleted are skipped without an error, so the count may be lower than
        // the number of ids sent.
        int count = 0;
        for (const QString& id : ids) {
            const auto [thread, message] = visible(userId, id);
            // With a thread given, a message from another chat is skipped even if the user can see
            // it. Without one, the conversation type keeps group messages out of the private
            // route.
            if (!message || (only ? thread != only : thread->conversationType != 0)) continue;
            // The message stays in the thread for the others. From here on visible() refuses it to
            // this user, so for the ids 7, 7 the second round finds nothing and the count is 1.
            message->deletedFor.insert(userId);
            ++count;
        }
        return count;
    };

    // ---- deleting messages for oneself ----
    addRoute("DELETE", "/im/message/private/batch", true, [deleteFor](const Context& c) {
        // Here the body itself is the list of ids, while forwarding expects it under "messageIds".
        const auto ids = idList(bodyJson(c.request));
        if (!ids) return refused(QStringLiteral("参数错误"));
        return okEnvelope(Json{{"deletedCount", deleteFor(c.userId, *ids, nullptr)}});
    });
    // Before "/message/{}", which would take "batch" for an id.
    addRoute("DELETE", "/im/group/{}/message/batch", true, [this, deleteFor, memberOfGroup](const Context& c) {
        if (!memberOfGroup(c.userId, c.params[0])) return refused(QStringLiteral("你不是该群成员"), 403);
        const auto ids = idList(bodyJson(c.request));
        if (!ids) return refused(QStringLiteral("参数错误"));
        return okEnvelope(Json{{"deletedCount", deleteFor(c.userId, *ids, data_->groupThread(c.params[0]))}});
    });
    addRoute("DELETE", "/im/group/{}/message/{}", true, [this, deleteFor, memberOfGroup](const Context& c) {
        if (!memberOfGroup(c.userId, c.params[0])) return refused(QStringLiteral("你不是该群成员"), 403);
        // The batch path with a list of one. A count of 0 covers an unknown id, a message of
        // another chat and one already deleted, so repeating the call gives 404.
        if (deleteFor(c.userId, {c.params[1]}, data_->groupThread(c.params[0])) == 0)
            return refused(QStringLiteral("消息不存在"), 404);
        return okEnvelope();
    });

    // ---- forwarding: copies sent by the forwarder, delivered like new messages ----
    addRoute("POST", "/im/message/private/batch-forward", true, [this, visible, memberOfGroup](const Context& c) {
        const Json body = bodyJson(c.request);
        // A missing list is handed on as JSON null, which leaves the decision on its form to
        // idList.
        const auto ids = idList(body.is_object() && body.contains("messageIds") ? body["messageIds"] : Json());
        if (!ids || ids->isEmpty()) return refused(QStringLiteral("参数错误"));
        const QString targetId = bodyId(body, "targetId");
        // 2 stands for a group and 1 for a user. Anything else, a type sent as text included,
        // leaves the target null and ends in the 404 below.
        const int targetType = body.is_object() && body.value("targetType", Json()).is_number_integer()
                                   ? body["targetType"].get<int>()
                                   : 0;
        DemoThread* target = nullptr;
        if (targetType == 2) {
            if (!memberOfGroup(c.userId, targetId)) return refused(QStringLiteral("你不是该群成员"), 403);
            target = data_->mutableGroupThread(targetId);
        } else if (targetType == 1) {
            target = data_->ensurePrivateThread(c.userId, targetId);
        }
        if (!target) return refused(QStringLiteral("转发目标不存在"), 404);
        // Copies are gathered before the first delivery, so all lookups see the threads as they
        // were, and a request with nothing to forward ends before a message goes out.
        QList<DemoMessage> copies;
        for (const QString& id : *ids) {
            const auto [thread, message] = visible(c.userId, id);
            // Messages the user can't see and recalled ones are left out silently: of three ids
            // with one recalled, two are forwarded.
            if (!message || message->recallTimeMs) continue;
            // Built as a new message, not copied whole, so that the original's deletedFor and
            // consumedActionKey don't travel along.
            DemoMessage copy;
            copy.senderId = c.userId;
            copy.text = message->text;
            copy.msgType = message->msgType;
            copy.content = message->content;
            copy.sendTimeMs = now();
            copies.append(std::move(copy));
        }
        if (copies.isEmpty()) return refused(QStringLiteral("没有可转发的消息"));
        for (DemoMessage& copy : copies) deliverChatMessage(*target, std::move(copy), true);
        return okEnvelope();
    });

    // ---- reactions ----
    auto react = [visible, &state](const Context& c, bool add) {
        // Adding and removing share all checks and differ only in the final append.
        const Json body = bodyJson(c.request);
        const QString messageId = bodyId(body, "messageId");
        const QString emoji = bodyText(body, "emoji").trimmed();
        if (emoji.isEmpty()) return refused(QStringLiteral("参数错误"));
        if (!visible(c.userId, messageId).second) return refused(QStringLiteral("消息不存在"), 404);
        // This lookup creates the entry when there is none, so it comes after the visibility
        // check; refused ids leave nothing behind.
        QList<ChatActions::Reaction>& list = state.reactions[messageId];
        const auto same = [&](const ChatActions::Reaction& r) { return r.userId == c.userId && r.emoji == emoji; };
        // Removing first makes adding repeatable: the same emoji sent twice still counts once,
        // though it moves to the end of the list. Removing a reaction that isn't there succeeds
        // too.
        list.removeIf(same);
        if (add) list.append({c.userId, emoji});
        return okEnvelope();
    };
    addRoute("POST", "/im/reaction/add", true, [react](const Context& c) { return react(c, true); });
    addRoute("DELETE", "/im/reaction/remove", true, [react](const Context& c) { return react(c, false); });
    addRoute("GET", "/im/reaction/list", true, [visible, &state](const Context& c) {
        const QString messageId = queryText(c.request, "messageId");
        if (!visible(c.userId, messageId).second) return refused(QStringLiteral("消息不存在"), 404);
        Json list = Json::array();
        // QHash has no dependable order, so the emojis are listed apart by first appearance.
        // Entries x by user 1, y by user 2 and x by user 3 give x with count 2, then y with count
        // 1.
        QStringList order;
        QHash<QString, QStringList> users;
        for (const ChatActions::Reaction& r : state.reactions.value(messageId)) {
            if (!users.contains(r.emoji)) order.append(r.emoji);
            users[r.emoji].append(r.userId);
        }
        for (const QString& emoji : order) {
            Json ids = Json::array();
            for (const QString& id : users[emoji]) ids.push_back(std8(id));
            list.push_back(Json{{"emoji", std8(emoji)}, {"count", users[emoji].size()}, {"userIds", ids},
                                {"mine", users[emoji].contains(c.userId)}});
        }
        return okEnvelope(list);
    });

    // ---- the pinned group message ----
    auto pinnedJson = [this](const QString& messageId) -> Json {
        // Looked up on each call, so a recall after pinning shows in the preview. It goes past
        // visible(), so a member who deleted the message for themselves still gets the pin.
        const auto [thread, message] = data_->findMessage(messageId);
        if (!message) return nullptr;
        const DemoUser* sender = data_->userById(message->senderId);
        return Json{{"messageId", std8(messageId)},
                    {"preview", std8(message->recallTimeMs ? QStringLiteral("消息已撤回") : message->text)},
                    {"senderNickname", sender ? std8(sender->nickname) : ""}};
    };
    addRoute("POST", "/im/group/{}/pinned-message", true,
             [this, visible, memberOfGroup, pinnedJson, &state](const Context& c) {
                 if (!memberOfGroup(c.userId, c.params[0])) return refused(QStringLiteral("你不是该群成员"), 403);
                 const QString messageId = bodyId(bodyJson(c.request), "messageId");
                 const auto [thread, message] = visible(c.userId, messageId);
                 // Seeing the message isn't enough: it must belong to this group's thread, or text
                 // from a private chat could be shown to the whole group.
                 if (!message || thread != data_->groupThread(c.params[0]))
                     return refused(QStringLiteral("消息不存在"), 404);
                 state.pinned.insert(c.params[0], messageId);
                 return okEnvelope(pinnedJson(messageId));
             });
    addRoute("GET", "/im/group/{}/pinned-message", true, [memberOfGroup, pinnedJson, &state](const Context& c) {
        if (!memberOfGroup(c.userId, c.params[0])) return refused(QStringLiteral("你不是该群成员"), 403);
        const QString messageId = state.pinned.value(c.params[0]);
        // No pin is a normal answer with null data, not an error.
        return okEnvelope(messageId.isEmpty() ? Json() : pinnedJson(messageId));
    });
    addRoute("DELETE", "/im/group/{}/pinned-message/{}", true, [memberOfGroup, &state](const Context& c) {
        if (!memberOfGroup(c.userId, c.params[0])) return refused(QStringLiteral("你不是该群成员"), 403);
        // Removes the pin only if it is still the one named. If 5 has since been replaced by 8, a
        // late request for 5 leaves 8 in place and still succeeds.
        if (state.pinned.value(c.params[0]) == c.params[1]) state.pinned.remove(c.params[0]);
        return okEnvelope();
    });

    // ---- reports, open actions, transcription ----
    addRoute("POST", "/im/audit/report", true, [visible](const Context& c) {
        const Json body = bodyJson(c.request);
        if (!visible(c.userId, bodyId(body, "messageId")).second) return refused(QStringLiteral("消息不存在"), 404);
        return okEnvelope();
    });
    addRoute("POST", "/im/client/open-action", true, [this, visible](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString messageId = bodyId(body, "messageId");
        const QString actionKey = bodyText(body, "actionKey");
        if (actionKey.isEmpty()) return refused(QStringLiteral("参数错误"));
        DemoMessage* message = visible(c.userId, messageId).second;
        if (!message) return refused(QStringLiteral("消息不存在"), 404);
        // Kept with the message, so history read after a restart shows the card as used.
        message->consumedActionKey = actionKey;
        // The user's other devices mark the card's action as taken too.
        push(c.userId, Json{{"messageType", "sync"},
                            {"subType", "open_action_consumed"},
                            {"payload", {{"messageId", std8(messageId)}, {"actionKey", std8(actionKey)}}}});
        return okEnvelope();
    });
    addRoute("POST", "/im/message/audio/transcribe", true, [visible](const Context& c) {
        const auto [thread, message] = visible(c.userId, bodyId(bodyJson(c.request), "messageId"));
        if (!message) return refused(QStringLiteral("消息不存在"), 404);
        if (message->msgType != u"audio") return refused(QStringLiteral("仅支持语音消息"));
        // No audio is processed: the message's own text serves as the transcript, with a fixed
        // sentence when it has none.
        const QString text = message->text.isEmpty() ? QStringLiteral("（演示转写）这是一段语音。") : message->text;
        return okEnvelope(Json{{"text", std8(text)}});
    });

    // ---- conversation flags and deleting a conversation (for the user only) ----
    auto ownThread = [this](const Context& c, const QString& conversationId) -> DemoThread* {
        DemoThread* thread = data_->threadByConversationId(conversationId);
        // An unknown conversation and one the user isn't in both give null, and so the same 404.
        return thread && data_->members(*thread).contains(c.userId) ? thread : nullptr;
    };
    // The member pointer picks which of the thread's per-user maps is written, so muting and
    // pinning to the top share one body. The thread is shared by its members, but only the
    // caller's entry changes.
    auto setFlag = [this, ownThread](const Context& c, const char* key, QHash<QString, int> DemoThread::*flags) {
        const Json body = bodyJson(c.request);
        const auto flag = bodyFlag(body, key);
        if (!flag) return refused(QStringLiteral("参数错误"));
        DemoThread* thread = ownThread(c, bodyId(body, "conversationId"));
        if (!thread) return refused(QStringLiteral("会话不存在"), 404);
        (thread->*flags).insert(c.userId, *flag);
        push(c.userId, settingChange());
        return okEnvelope();
    };
    addRoute("POST", "/im/conversation/set-mute", true,
             [setFlag](const Context& c) { return setFlag(c, "isMute", &DemoThread::muteFor); });
    addRoute("POST", "/im/conversation/set-top", true,
             [setFlag](const Context& c) { return setFlag(c, "isTop", &DemoThread::topFor); });
    addRoute("DELETE", "/im/conversation/{}", true, [ownThread](const Context& c) {
        DemoThread* thread = ownThread(c, c.params[0]);
        if (!thread) return refused(QStringLiteral("会话不存在"), 404);
        // Only marks the thread as hidden for this user; the messages and the other members' view
        // stay untouched.
        thread->hiddenFor.insert(c.userId);
        return okEnvelope();
    });
}

}  // namespace devserver

namespace devserver {

// The key names written here must match those readChatActionsSnapshot reads.
Json DevServer::chatActionsSnapshot() const {
    using snapshot::text;
    return Json{{"reactions", snapshot::keyed(chatActions_->reactions,
                                              [](const QList<ChatActions::Reaction>& list) {
                                                  Json array = Json::array();
                                                  for (const auto& r : list)
                                                      array.push_back(Json{{"userId", text(r.userId)}, {"emoji", text(r.emoji)}});
                                                  return array;
                                              })},
                {"pinned", snapshot::textMap(chatActions_->pinned)}};
}

// Restores in two steps: the saved data is parsed now, and the returned function puts it in place
// when called. A missing key makes at() throw during the first step, while the live state is still
// whole.
std::function<void()> DevServer::readChatActionsSnapshot(const Json& saved) {
    using snapshot::text;
    ChatActions restored;
    restored.reactions = snapshot::keyed<QList<ChatActions::Reaction>>(saved.at("reactions"), [](const Json& array) {
        QList<ChatActions::Reaction> list;
        for (const Json& r : array) list.append({text(r, "userId"), text(r, "emoji")});
        return list;
    });
    restored.pinned = snapshot::textMap(saved.at("pinned"));
    // The routes hold on to the state: it is replaced in place.
    return [this, restored] { *chatActions_ = restored; };
}

}  // namespace devserver
