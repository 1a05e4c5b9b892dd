// The assistants of the development server:
// - the built-in AI assistant's conversations (sessions) under /im/im/ai/client/, and its
//   answers: a message to the AI assistant user is added to the session it names (else the
//   current one) and answered a little later, in the session's history and as a chat message
//   carrying the session id;
// - the business assistant bot (an installed app, dev_server_apps.cpp) that answers sidecar
//   messages (sent privately to the bot with a "sidecar_" session) in the
//   same session.
// Everything is kept in memory.
#include "devserver/company_route_helpers.h"
#include "devserver/dev_request_helpers.h"
#include "devserver/dev_server.h"
#include "devserver/snapshot_json.h"

#include <QPointer>
#include <QTimer>

namespace devserver {

namespace {

constexpr const char* kAiBase = "/im/im/ai/client";
// Counted in UTF-16 units by QString::left, which for common Chinese text means 16 characters.
constexpr int kTitleLength = 16;


using company_routes::refused;

// A reply in Markdown, as the assistant writes them; the client shows it as plain text.
QString aiReplyTo(const QString& prompt) {
    const QString question = prompt.trimmed();
    // "你好" counts anywhere in the prompt, but "hi" has to be the whole trimmed prompt in either
    // case. Otherwise words such as "history" would be answered with the greeting.
    if (question.contains(QStringLiteral("你好")) || question.compare(QStringLiteral("hi"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("你好！我是 AI 助手。我可以帮你**总结聊天**、**起草回复**或者**安排日程**，直接告诉我要做什么就行。");
    return QStringLiteral("关于「%1」，我的建议如下：\n\n"
                          "1. **先明确目标**：写下希望达到的结果和截止时间。\n"
                          "2. **拆分任务**：把工作分成几个可以当天完成的小步骤。\n"
                          "3. **同步进展**：在群里简单说明安排，方便同事配合。\n\n"
                          "需要的话，我可以帮你起草一条发给团队的消息。")
        .arg(question.left(40));
}

// Quotes at most the first 40 characters of the trimmed prompt, the same limit as in aiReplyTo, so
// a long message doesn't come back in full.
QString sidecarReplyTo(const QString& prompt) {
    return QStringLiteral("【奥凡业务助手】收到：「%1」。我可以帮你查询审批进度、整理会议纪要或起草回复，"
                          "这里的对话只有你能看到。")
        .arg(prompt.trimmed().left(40));
}

}  // namespace

// State shared by the routes, the delayed answers and the snapshot. Conversations are kept per
// user, and currentAi refers to one by id and not by pointer, because the lists grow and shrink.
struct DevServer::Assistants {
    struct AiConversation {
        QString id;
        QString title;
        qint64 createMs = 0;
        qint64 updateMs = 0;
        Json messages = Json::array();
        // Number of the next message row in this conversation. It is saved in the snapshot so that
        // rows added after a restore don't reuse an id.
        qint64 nextRow = 1;
    };
    QHash<QString, QList<AiConversation>> ai;  // by user, oldest first
    QHash<QString, QString> currentAi;         // by user
    IdSequence nextAiId{1};
    // Raised by a cancel: answers scheduled before it are dropped.
    QHash<QString, int> replyEpoch;            // by user

    // The pointer leads into the user's list and holds only until a conversation is added or
    // removed, so don't keep it across a delay. An empty or unknown id gives nullptr, which
    // callers use to detect a missing current conversation. Looking up a new user creates an empty
    // list.
    AiConversation* find(const QString& userId, const QString& id) {
        for (AiConversation& a : ai[userId])
            if (a.id == id) return &a;
        return nullptr;
    }
    // Builds a message row but doesn't store it; the caller appends it to messages. Each call uses
    // up a row number, so the first two rows of "ai-5" get the ids "ai-5-1" and "ai-5-2".
    Json row(AiConversation& a, const char* role, const QString& content, qint64 atMs) {
        return Json{{"id", std8(a.id + QStringLiteral("-%1").arg(a.nextRow++))},
                    {"role", role},
                    {"content", std8(content)},
                    {"createTime", std8(isoLocalTime(atMs))}};
    }
};

// Creates the assistants' state and its routes. It has to run before answerAsAssistant and the
// snapshot methods, which dereference assistants_ without a check.
void DevServer::registerAssistantRoutes() {
    assistants_ = std::make_shared<Assistants>();
    assistants_->nextAiId.followClock();
    Assistants& state = *assistants_;

    // ---- the built-in AI assistant's conversations ----
    auto aiJson = [](const Assistants::AiConversation& a) {
        // Describes a conversation without its messages, which have a route of their own.
        return Json{{"id", std8(a.id)},
                    {"title", std8(a.title)},
                    {"createTime", std8(isoLocalTime(a.createMs))},
                    {"updateTime", std8(isoLocalTime(a.updateMs))}};
    };
    // Adds a conversation and makes it the user's current one. The returned reference points into
    // the list, so use it before the list changes again.
    auto createAi = [this, &state](const QString& userId, const QString& title) -> Assistants::AiConversation& {
        Assistants::AiConversation a;
        a.id = QStringLiteral("ai-%1").arg(state.nextAiId.take());
        // A blank title becomes "新会话", which answerAsAssistant recognizes as a placeholder and
        // replaces with the start of the first message.
        a.title = title.trimmed().isEmpty() ? QStringLiteral("新会话") : title.trimmed();
        a.createMs = a.updateMs = now();
        state.ai[userId].append(std::move(a));
        // The id is read back from the list because a has been moved from.
        state.currentAi.insert(userId, state.ai[userId].last().id);
        return state.ai[userId].last();
    };
    const QString ai = QString::fromLatin1(kAiBase);
    addRoute("GET", ai + QStringLiteral("/conversations"), true, [aiJson, &state](const Context& c) {
        Json list = Json::array();
        const auto& mine = state.ai.value(c.userId);
        // Stored oldest first and sent newest first.
        for (auto it = mine.crbegin(); it != mine.crend(); ++it) list.push_back(aiJson(*it));
        return okEnvelope(list);
    });
    addRoute("POST", ai + QStringLiteral("/conversation"), true, [aiJson, createAi](const Context& c) {
        return okEnvelope(aiJson(createAi(c.userId, bodyText(bodyJson(c.request), "title"))));
    });
    addRoute("GET", ai + QStringLiteral("/conversation/current"), true, [aiJson, createAi, &state](const Context& c) {
        // When the user has no current conversation, or it was deleted, this GET creates one, so
        // the client gets a conversation in either case.
        if (auto* current = state.find(c.userId, state.currentAi.value(c.userId))) return okEnvelope(aiJson(*current));
        return okEnvelope(aiJson(createAi(c.userId, {})));
    });
    addRoute("POST", ai + QStringLiteral("/conversation/{}/activate"), true, [aiJson, &state](const Context& c) {
        auto* found = state.find(c.userId, c.params[0]);
        if (!found) return refused(QStringLiteral("会话不存在"), 404);
        state.currentAi.insert(c.userId, found->id);
        return okEnvelope(aiJson(*found));
    });
    addRoute("DELETE", ai + QStringLiteral("/conversation/{}"), true, [&state](const Context& c) {
        // Deleting an unknown id also succeeds. An answer still pending for the deleted
        // conversation is dropped when its timer fires, because the lookup there fails.
        state.ai[c.userId].removeIf([&](const Assistants::AiConversation& a) { return a.id == c.params[0]; });
        // Clears the current conversation only if it is the one deleted. The next request for the
        // current one then starts a new conversation.
        if (state.currentAi.value(c.userId) == c.params[0]) state.currentAi.remove(c.userId);
        return okEnvelope();
    });
    addRoute("GET", ai + QStringLiteral("/conversation/{}/messages"), true, [&state](const Context& c) {
        auto* found = state.find(c.userId, c.params[0]);
        return found ? okEnvelope(found->messages) : refused(QStringLiteral("会话不存在"), 404);
    });
    addRoute("POST", ai + QStringLiteral("/chat/cancel"), true, [&state](const Context& c) {
        // The count is per user and not per conversation, so a cancel drops every answer pending
        // for that user, sidecar answers included. The user's own message stays in the history.
        ++state.replyEpoch[c.userId];
        return okEnvelope();
    });
}

// Records a private message to one of the two assistants and schedules its answer. The text is
// composed now, but it is stored and delivered when the timer fires, after checking that it is
// still wanted.
void DevServer::answerAsAssistant(const DemoThread& thread, const DemoMessage& message) {
    if (thread.conversationType != 0 || message.text.trimmed().isEmpty()) return;
    const QString userId = message.senderId;
    // Picks the other member of the thread: with the sender at index 0 the peer is at index 1,
    // otherwise at index 0. For a message sent by an assistant the peer is the user, so the check
    // below ends the call and assistants don't answer themselves.
    const QString peer = thread.userIds.value(thread.userIds.indexOf(userId) == 0 ? 1 : 0);
    const bool toAi = peer == QLatin1String(DemoData::kAiAssistantId);
    const bool toBot = peer == QLatin1String(DemoData::kSidecarBotId);
    if (!toAi && !toBot) return;
    Assistants& state = *assistants_;

    QString session = message.surfaceSessionId;
    QString reply;
    QString surfaceType;
    if (toAi) {
        Assistants::AiConversation* conversation = state.find(userId, session);
        if (!conversation) conversation = state.find(userId, state.currentAi.value(userId));
        if (!conversation) return;  // no session to answer in
        // The message may have named no session or a deleted one, so the answer carries the id of
        // the conversation actually used.
        session = conversation->id;
        surfaceType = QStringLiteral("ai_agent");
        conversation->messages.push_back(state.row(*conversation, "user", message.text, now()));
        conversation->updateMs = now();
        // Only the two placeholder titles are replaced, so a title the user chose survives. The
        // first message then names the conversation, cut to 16 characters.
        if (conversation->title == u"新会话" || conversation->title == u"AI 助手")
            conversation->title = message.text.trimmed().left(kTitleLength);
        reply = aiReplyTo(message.text);
    } else {
        // Other private messages to the bot get no answer. Sidecar sessions have no stored
        // conversation here; the session id is just passed on to the answer.
        if (!session.startsWith(QLatin1String("sidecar_"))) return;
        surfaceType = QStringLiteral("conversation_sidecar");
        reply = sidecarReplyTo(message.text);
    }

    // The id is copied because the thread reference may no longer be valid when the timer fires.
    // The thread is looked up again then.
    const QString conversationId = thread.conversationId;
    // Remembers the cancel count at the time of asking. If it is 2 now and a cancel raises it to
    // 3, the callback sees 3 != 2 and gives up. A user who has never cancelled has 0.
    const int epoch = state.replyEpoch.value(userId);
    QPointer<DevServer> self(this);
    QTimer::singleShot(assistantReplyDelayMs_, this, [self, userId, peer, session, surfaceType, reply, toAi,
                                                      conversationId, epoch] {
        if (!self) return;
        Assistants& state = *self->assistants_;
        if (state.replyEpoch.value(userId) != epoch) return;  // interrupted
        DemoThread* thread = self->data_->threadByConversationId(conversationId);
        if (!thread) return;
        if (toAi) {
            // Searched again by id, since the pointer from above may be stale after other requests
            // have changed the list.
            Assistants::AiConversation* conversation = state.find(userId, session);
            if (!conversation) return;  // deleted meanwhile
            conversation->messages.push_back(state.row(*conversation, "assistant", reply, self->now()));
            conversation->updateMs = self->now();
        }
        DemoMessage answer;
        answer.senderId = peer;
        answer.text = reply;
        answer.sendTimeMs = self->now();
        answer.surfaceSessionId = session;
        answer.surfaceType = surfaceType;
        self->deliverChatMessage(*thread, std::move(answer), false);
    });
}

}  // namespace devserver

namespace devserver {

// Saves the conversations, the current ids and both kinds of counter. replyEpoch is left out, as
// it matters only to timers of the running process.
Json DevServer::assistantsSnapshot() const {
    using snapshot::text;
    const Assistants& state = *assistants_;
    return Json{{"ai", snapshot::keyed(state.ai,
                                       [](const QList<Assistants::AiConversation>& list) {
                                           Json array = Json::array();
                                           for (const auto& a : list) {
                                               array.push_back(Json{{"id", text(a.id)},
                                                                    {"title", text(a.title)},
                                                                    {"createMs", a.createMs},
                                                                    {"updateMs", a.updateMs},
                                                                    {"messages", a.messages},
                                                                    {"nextRow", a.nextRow}});
                                           }
                                           return array;
                                       })},
                {"currentAi", snapshot::textMap(state.currentAi)},
                {"nextAiId", state.nextAiId.next()}};
}

// Works in two steps. Everything is parsed here, where a missing key or a wrong type throws while
// the live state is still untouched. The returned function then puts the parsed values in place.
std::function<void()> DevServer::readAssistantsSnapshot(const Json& saved) {
    using snapshot::text;
    const auto ai = snapshot::keyed<QList<Assistants::AiConversation>>(saved.at("ai"), [](const Json& array) {
        QList<Assistants::AiConversation> list;
        for (const Json& a : array) {
            // Messages are kept as raw JSON and later extended with push_back, so a value that
            // isn't an array has to be refused here.
            if (!a.at("messages").is_array()) throw std::runtime_error("AI messages must be a list");
            // Positional, in the field order of AiConversation: id, title, creation time, update
            // time, messages, next row.
            list.append({text(a, "id"), text(a, "title"), a.at("createMs").get<qint64>(), a.at("updateMs").get<qint64>(),
                         a.at("messages"), a.at("nextRow").get<qint64>()});
        }
        return list;
    });
    const auto currentAi = snapshot::textMap(saved.at("currentAi"));
    const qint64 nextAiId = saved.at("nextAiId").get<qint64>();
    // The routes hold on to the state: it is changed in place. Pending answers stay valid.
    return [this, ai, currentAi, nextAiId] {
        assistants_->ai = ai;
        assistants_->currentAi = currentAi;
        assistants_->nextAiId.restore(nextAiId);
    };
}

}  // namespace devserver
