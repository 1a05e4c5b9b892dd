/*
 * Turns the demo accounts, groups and chats into one JSON object and back. Saving walks down from
 * the lists to the threads and their messages, with a writer and a reader for each level that must
 * agree on the key names. Restoring has two phases: readSnapshot parses everything into local
 * lists, and the function it returns then swaps them in together with the id counters. Login
 * sources are not part of the saved state.
 */
#include "devserver/demo_data.h"
#include "devserver/snapshot_json.h"

namespace devserver {

using namespace snapshot;

namespace {

// Fields go out as they are, with the defaults unresolved: an empty clientId stays empty and a
// null content stays null, so a restored message behaves like the one saved. A new DemoMessage
// field needs a line here and one in readMessage.
Json savedMessage(const DemoMessage& m) {
    return Json{{"id", text(m.id)},
                {"senderId", text(m.senderId)},
                {"text", text(m.text)},
                {"sendTimeMs", m.sendTimeMs},
                {"clientId", text(m.clientId)},
                {"msgType", text(m.msgType)},
                {"content", m.content},
                {"recallTimeMs", m.recallTimeMs},
                {"consumedActionKey", text(m.consumedActionKey)},
                {"deletedFor", textSet(m.deletedFor)},
                {"surfaceSessionId", text(m.surfaceSessionId)},
                {"surfaceType", text(m.surfaceType)},
                {"atUserIds", texts(m.atUserIds)},
                {"atAll", m.atAll},
                {"replyToMessageId", text(m.replyToMessageId)}};
}

// The at() calls throw when a key is missing, so a state saved before such a key was introduced is
// refused as a whole, not filled in with defaults.
DemoMessage readMessage(const Json& j) {
    DemoMessage m;
    m.id = text(j, "id");
    m.senderId = text(j, "senderId");
    m.text = text(j, "text");
    m.sendTimeMs = j.at("sendTimeMs").get<qint64>();
    m.clientId = text(j, "clientId");
    m.msgType = text(j, "msgType");
    m.content = j.at("content");
    m.recallTimeMs = j.at("recallTimeMs").get<qint64>();
    m.consumedActionKey = text(j, "consumedActionKey");
    m.deletedFor = textSet(j.at("deletedFor"));
    m.surfaceSessionId = text(j, "surfaceSessionId");
    m.surfaceType = text(j, "surfaceType");
    m.atUserIds = texts(j.at("atUserIds"));
    m.atAll = j.at("atAll").get<bool>();
    m.replyToMessageId = text(j, "replyToMessageId");
    return m;
}

Json savedThread(const DemoThread& t) {
    // Starts as an array so that a thread without messages is saved as [] and not as null.
    Json messages = Json::array();
    for (const DemoMessage& m : t.messages) messages.push_back(savedMessage(m));
    return Json{{"conversationId", text(t.conversationId)},
                {"conversationType", t.conversationType},
                {"userIds", texts(t.userIds)},
                {"groupId", text(t.groupId)},
                {"messages", messages},
                {"readCount", numberMap(t.readCount)},
                {"topFor", numberMap(t.topFor)},
                {"muteFor", numberMap(t.muteFor)},
                {"hiddenFor", textSet(t.hiddenFor)}};
}

// Messages keep their saved order. That matters because readCount holds a number of messages, not
// an id: 3 of 5 means something only against the same sequence.
DemoThread readThread(const Json& j) {
    DemoThread t;
    t.conversationId = text(j, "conversationId");
    t.conversationType = j.at("conversationType").get<int>();
    t.userIds = texts(j.at("userIds"));
    t.groupId = text(j, "groupId");
    for (const Json& m : j.at("messages")) t.messages.append(readMessage(m));
    t.readCount = numberMap<qsizetype>(j.at("readCount"));
    t.topFor = numberMap<int>(j.at("topFor"));
    t.muteFor = numberMap<int>(j.at("muteFor"));
    t.hiddenFor = textSet(j.at("hiddenFor"));
    return t;
}

}  // namespace

Json DemoData::snapshot() const {
    Json users = Json::array();
    for (const DemoUser& u : users_) {
        users.push_back(Json{{"id", text(u.id)},
                             {"username", text(u.username)},
                             {"password", text(u.password)},
                             {"nickname", text(u.nickname)},
                             {"sourceAppId", text(u.sourceAppId)},
                             {"avatar", text(u.avatar)}});
    }
    Json groups = Json::array();
    for (const DemoGroup& g : groups_) {
        groups.push_back(Json{
            {"id", text(g.id)}, {"name", text(g.name)}, {"ownerId", text(g.ownerId)}, {"memberIds", texts(g.memberIds)}});
    }
    Json threads = Json::array();
    for (const DemoThread& t : threads_) threads.push_back(savedThread(t));
    // The counters are saved with the lists because a new DemoData starts them at fixed values:
    // messages restored without theirs could meet new ones numbered from 50001 again.
    return Json{{"users", users},
                {"groups", groups},
                {"threads", threads},
                {"nextUserId", nextUserId_.next()},
                {"nextMessageId", nextMessageId_.next()},
                {"nextThreadId", nextThreadId_.next()}};
}

std::function<void()> DemoData::readSnapshot(const Json& saved) {
    QList<DemoUser> users;
    for (const Json& u : saved.at("users")) {
        // Filled by position, in the order DemoUser declares its fields. All six are strings, so a
        // changed order there would still compile and mix them up.
        users.append({text(u, "id"), text(u, "username"), text(u, "password"), text(u, "nickname"),
                      text(u, "sourceAppId"), text(u, "avatar")});
    }
    QList<DemoGroup> groups;
    for (const Json& g : saved.at("groups"))
        groups.append({text(g, "id"), text(g, "name"), text(g, "ownerId"), texts(g.at("memberIds"))});
    QList<DemoThread> threads;
    for (const Json& t : saved.at("threads")) threads.append(readThread(t));
    const qint64 nextUser = saved.at("nextUserId").get<qint64>();
    const qint64 nextMessage = saved.at("nextMessageId").get<qint64>();
    const qint64 nextThread = saved.at("nextThreadId").get<qint64>();
    // Captures copies of the parsed lists, so it can run after `saved` is gone, but the DemoData
    // itself must still exist. Running it replaces the lists, so pointers to users, groups or
    // threads obtained earlier must not be used afterwards.
    return [=, this] {
        users_ = users;
        groups_ = groups;
        threads_ = threads;
        nextUserId_.restore(nextUser);
        nextMessageId_.restore(nextMessage);
        nextThreadId_.restore(nextThread);
    };
}

}  // namespace devserver
