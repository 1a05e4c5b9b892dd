/*
 * Holds the users, groups and conversations of the demo server in memory and builds the JSON for
 * messages, conversation lists and history. The constructor seeds users and groups before the
 * conversations, which refer to both by id. A private thread stores its two users, while a group
 * thread stores just the group id and looks up the current members when asked. Messages are kept
 * oldest first, and read marks are positions in that list. Lookups hand out pointers into the
 * stored lists, which adding or removing entries can make invalid.
 */
#include "devserver/demo_data.h"

#include <QDateTime>

#include <algorithm>

namespace devserver {

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;


// Starts from an explicit array, so that an empty list becomes [] and not null.
Json stringArray(const QStringList& values) {
    Json array = Json::array();
    for (const QString& value : values) array.push_back(std8(value));
    return array;
}

// Text message content: an array of text nodes, as JSON text.
std::string textContent(const QString& text) {
    // The result is a string that itself contains JSON: the text hi becomes
    // [{"type":"text","value":"hi"}], which the message then carries as a plain string value.
    Json nodes = Json::array();
    nodes.push_back(Json{{"type", "text"}, {"value", std8(text)}});
    return nodes.dump();
}

// The conversation list's preview of its last message: its text, or for a message without
// one (a picture, a file) the kind of message, so the row never turns blank.
QString listPreview(const DemoMessage& message) {
    // Checked before the text, because a recalled message keeps its text and would otherwise still
    // show it in the list.
    if (message.recallTimeMs) return QStringLiteral("[消息已撤回]");
    // A caption is preferred to the kind of message. A message of type text is returned as it is,
    // even when blank, since there is no better word for it.
    if (!message.text.trimmed().isEmpty() || message.msgType == u"text") return message.text;
    static const QHash<QString, QString> kinds{{"image", "[图片]"}, {"video", "[视频]"}, {"audio", "[语音]"},
                                               {"file", "[文件]"}, {"dynamic_card", "[卡片消息]"}};
    return kinds.value(message.msgType, QStringLiteral("[消息]"));
}

}  // namespace

// A mention can come from the atAll and atUserIds fields or from mention nodes inside the content;
// either is enough. Seeded messages have no content array and stop at the check below.
bool DemoMessage::mentions(const QString& userId) const {
    if (atAll || atUserIds.contains(userId)) return true;
    if (!content.is_array()) return false;
    for (const Json& node : content) {
        // The object test has to come first, because value() throws on a node that is not an
        // object.
        if (!node.is_object() || node.value("type", Json()) != "mention") continue;
        const Json target = node.value("targetId", Json());
        // An id sent as a number is turned into its digits, so 10001 and "10001" both match. A
        // missing target becomes the text null, which matches no user id in use here.
        const QString id = target.is_string() ? QString::fromStdString(target.get<std::string>())
                                              : QString::fromStdString(target.dump());
        if (id == userId || id == QLatin1String("all")) return true;
    }
    return false;
}

// Gives local time without a zone and drops the milliseconds, so messages sent within one second
// get the same text.
QString isoLocalTime(qint64 epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// These ids are repeated in the seeded threads below and in the constructor of DemoContacts, so
// changing one here means changing it there too.
DemoData::DemoData(qint64 nowMs) {
    const QString password = QString::fromLatin1(kDemoPassword);
    users_ = {
        {"10001", QString::fromLatin1(kDemoUsername), password, "陈晓明", {}, {}},
        {"10002", "lina", password, "李娜", {}, {}},
        {"10003", "wangqiang", password, "王强", {}, {}},
        {"10004", "zhaomin", password, "赵敏", {}, {}},
        {"10005", "liuyang", password, "刘洋", {}, {}},
        {"10006", "oa_sunli", password, "孙丽", "orvane-oa", {}},
        {"10007", "orvane_assistant", password, "奥凡小助手", {}, {}},
        {kSidecarBotId, "orvane_business_bot", password, "奥凡业务助手", {}, {}},
        {kAiAssistantId, "ai_assistant", password, "AI 助手", {}, {}},
        {"10009", "xuyang", password, "许阳", {}, {}},  // belongs to no company
    };
    groups_ = {
        {"30001", "产品研发部", "10003", {"10001", "10002", "10003", "10004", "10005"}},
        {"30002", "周末羽毛球群", "10002", {"10001", "10002", "10004"}},
    };
    // Not in alphabetical order, so a client that sorts them shows.
    loginSources_ = {{"partner", "合作伙伴账号"}, {"orvane-oa", "奥凡 OA 账号"}};
    // Needs groups_ to be filled, because members() finds the users of a group thread there.
    // Called earlier, it would leave group threads without pins, mutes and read marks.
    seedThreads(nowMs);
    for (IdSequence* ids : {&nextUserId_, &nextMessageId_, &nextThreadId_}) ids->followClock();
}

// The times are given as minutes before nowMs, so the conversations look equally recent whenever
// the server starts.
void DemoData::seedThreads(qint64 nowMs) {
    struct Line {
        const char* sender;
        const char* text;
        int minutesAgo;
    };
    // Builds one thread from its lines, which must be given oldest first, since the last one
    // becomes the preview. Message ids are not set here; the loop at the end does that.
    auto thread = [&](QString id, int type, QStringList users, QString group,
                      std::initializer_list<Line> lines) {
        DemoThread t;
        t.conversationId = std::move(id);
        t.conversationType = type;
        t.userIds = std::move(users);
        t.groupId = std::move(group);
        for (const Line& line : lines) {
            DemoMessage m;
            m.senderId = QString::fromUtf8(line.sender);
            m.text = QString::fromUtf8(line.text);
            // For 180 minutes this is nowMs minus 10,800,000. kMinuteMs is a 64-bit value, so the
            // product is computed in 64 bits.
            m.sendTimeMs = nowMs - line.minutesAgo * kMinuteMs;
            t.messages.append(std::move(m));
        }
        threads_.append(std::move(t));
    };
    thread("40001", 0, {"10001", "10002"}, {},
           {{"10002", "晓明，下午三点的需求评审还开吗？", 180},
            {"10001", "开的，会议室改到 5 楼东侧了", 176},
            {"10002", "好的，我把原型图整理一下发群里", 175},
            {"10002", "另外，客户那边希望下周三前给个排期", 42},
            {"10002", "你看方便的时候回我一下 🙏", 41}});
    thread("40002", 0, {"10001", "10003"}, {},
           {{"10003", "季度总结的材料准备得怎么样了？", 1500},
            {"10001", "初稿已经完成，今晚发您审阅", 1490},
            {"10003", "辛苦了，明早九点我们过一遍", 1485}});
    thread("40003", 0, {"10001", "10004"}, {},
           {{"10001", "敏姐，报销单我已经提交了", 300},
            {"10004", "收到，这周五统一打款", 290}});
    // A group thread passes no users, just the group id; type 1 marks it as a group.
    thread("40101", 1, {}, "30001",
           {{"10003", "大家好，本周五发布 2.3 版本，请各位周四前完成自测", 720},
            {"10005", "收到，登录模块的回归测试今天能跑完", 700},
            {"10002", "设计稿有两处更新，已同步到共享盘", 650},
            {"10001", "我这边消息同步的问题已经修复，等待验证", 120},
            {"10004", "辛苦大家，周五下午茶我请 ☕", 15}});
    thread("40102", 1, {}, "30002",
           {{"10002", "周六上午九点，老地方，谁来？", 2000},
            {"10004", "我来！带两筒球", 1990},
            {"10001", "算我一个", 1980}});
    thread("40004", 0, {"10001", kAiAssistantId}, {},
           {{kAiAssistantId, "你好，我是 AI 助手。可以问我工作上的问题，也可以让我帮你整理内容。", 4000}});

    for (DemoThread& t : threads_) {
        // The seeded members keep 产品研发部 pinned and 周末羽毛球群 muted; whoever joins later
        // starts with neither.
        for (const QString& user : members(t)) {
            if (t.conversationId == u"40101") t.topFor[user] = 1;
            if (t.conversationId == u"40102") t.muteFor[user] = 1;
        }
        // Numbers the messages thread by thread, so ids rise within a thread, as
        // historyAfterJson() needs. Across threads they do not follow time: the older messages of
        // 40102 get higher ids than those of 40101.
        for (DemoMessage& m : t.messages) m.id = QString::number(nextMessageId_.take());
        // Each user has read up to his own last message.
        for (const QString& user : members(t)) {
            // Searches from the end and stores a count, not an index. In 40001 the last line by
            // 10001 is the second of five, so his mark is 2 and three messages are unread; 10002
            // wrote the fifth and has none. A user who wrote nothing gets no mark, which reads as
            // 0: in 40004 the greeting is unread for 10001.
            for (qsizetype i = t.messages.size(); i > 0; --i) {
                if (t.messages[i - 1].senderId == user) {
                    t.readCount[user] = i;
                    break;
                }
            }
        }
    }
}

// Returns null for an unknown id. The pointer leads into users_, so it should not be kept across
// addUser() or addSeededUser().
const DemoUser* DemoData::userById(const QString& id) const {
    auto it = std::find_if(users_.begin(), users_.end(), [&](const DemoUser& u) { return u.id == id; });
    return it == users_.end() ? nullptr : &*it;
}

DemoUser* DemoData::mutableUser(const QString& id) {
    auto it = std::find_if(users_.begin(), users_.end(), [&](const DemoUser& u) { return u.id == id; });
    return it == users_.end() ? nullptr : &*it;
}

// The comparison is exact, including upper and lower case.
const DemoUser* DemoData::userByName(const QString& username) const {
    auto it = std::find_if(users_.begin(), users_.end(),
                           [&](const DemoUser& u) { return u.username == username; });
    return it == users_.end() ? nullptr : &*it;
}

const DemoGroup* DemoData::groupById(const QString& id) const {
    auto it = std::find_if(groups_.begin(), groups_.end(), [&](const DemoGroup& g) { return g.id == id; });
    return it == groups_.end() ? nullptr : &*it;
}

DemoGroup* DemoData::mutableGroup(const QString& id) {
    auto it = std::find_if(groups_.begin(), groups_.end(), [&](const DemoGroup& g) { return g.id == id; });
    return it == groups_.end() ? nullptr : &*it;
}

// The id is taken as given and not compared with existing groups. The reference is good until a
// group is added or removed.
DemoGroup& DemoData::addGroup(DemoGroup group) {
    groups_.append(std::move(group));
    return groups_.last();
}

// Removes the group but not its thread. The thread then drops out of conversation lists and
// history pages, because both look the group up first.
bool DemoData::removeGroup(const QString& id) {
    return groups_.removeIf([&](const DemoGroup& g) { return g.id == id; }) > 0;
}

// Returns null when the name is taken. The username also serves as the first nickname, so the new
// user has something to show.
const DemoUser* DemoData::addUser(const QString& username, const QString& password) {
    if (userByName(username)) return nullptr;
    users_.append({QString::number(nextUserId_.take()), username, password, username, {}, {}});
    return &users_.last();
}

// A user who already has this id is left untouched, so repeating the call neither duplicates him
// nor undoes changes to him.
void DemoData::addSeededUser(const DemoUser& user) {
    if (!userById(user.id)) users_.append(user);
}

// Picks its fields one by one; the password is not among them. The id is sent under two keys.
Json DemoData::userJson(const DemoUser& user) const {
    return Json{{"id", std8(user.id)},
                {"userId", std8(user.id)},
                {"username", std8(user.username)},
                {"nickname", std8(user.nickname)},
                {"avatar", std8(user.avatar)}};
}

// The content is sent as JSON text in both cases: built from the plain text when the message has
// none of its own, otherwise dumped from the stored value. A message without a client id gets one
// made from its own id, so the field is not empty.
Json DemoData::messageJson(const DemoThread& thread, const DemoMessage& message) const {
    const DemoUser* sender = userById(message.senderId);
    Json json{{"id", std8(message.id)},
              {"senderId", std8(message.senderId)},
              {"clientId", std8(message.clientId.isEmpty() ? "seed-" + message.id : message.clientId)},
              {"content", message.content.is_null() ? textContent(message.text) : message.content.dump()},
              {"contentText", std8(message.text)},
              {"msgType", std8(message.msgType)},
              {"messageType", thread.conversationType == 0 ? "single" : "group"},
              {"sendTime", std8(isoLocalTime(message.sendTimeMs))},
              {"status", message.recallTimeMs ? 3 : 1},
              {"senderNickname", sender ? std8(sender->nickname) : ""},
              {"senderAvatar", sender ? std8(sender->avatar) : ""}};
    // This key and the ones below are added only when they apply; otherwise they are absent, not
    // empty.
    if (message.recallTimeMs) json["recallTime"] = std8(isoLocalTime(message.recallTimeMs));
    if (!message.consumedActionKey.isEmpty()) {
        json["actionConsumed"] = true;
        json["consumedActionKey"] = std8(message.consumedActionKey);
    }
    if (!message.surfaceSessionId.isEmpty()) {
        json["surfaceSessionId"] = std8(message.surfaceSessionId);
        json["surfaceType"] = std8(message.surfaceType);
    }
    addReferenceKeys(json, thread, message);
    return json;
}

// The quoted message is looked up when the JSON is built, so a quote changes to the recall notice
// once its original is recalled. If the original is not in this thread, just its id is sent.
void DemoData::addReferenceKeys(Json& target, const DemoThread& thread, const DemoMessage& message) const {
    if (!message.atUserIds.isEmpty()) target["atUserIds"] = stringArray(message.atUserIds);
    if (message.atAll) target["atAll"] = true;
    if (message.replyToMessageId.isEmpty()) return;
    target["replyToMessageId"] = std8(message.replyToMessageId);
    for (const DemoMessage& quoted : thread.messages) {
        if (quoted.id != message.replyToMessageId) continue;
        const DemoUser* sender = userById(quoted.senderId);
        target["replyToSenderNickname"] = sender ? std8(sender->nickname) : "";
        target["replyToContent"] = std8(quoted.recallTimeMs ? QStringLiteral("[消息已撤回]") : quoted.text);
        break;
    }
}

// Rows follow the order of threads_, not the time of the last message. Threads the user does not
// belong to, or has hidden, are left out.
Json DemoData::conversationListJson(const QString& userId) const {
    Json list = Json::array();
    for (const DemoThread& t : threads_) {
        QString targetId;
        QString targetName;
        if (t.conversationType == 0) {
            if (!t.userIds.contains(userId)) continue;
            // Picks the other one of the two: for users 10001 and 10002, viewer 10001 stands at
            // position 0, so position 1 is the peer.
            targetId = t.userIds.value(t.userIds.indexOf(userId) == 0 ? 1 : 0);
            const DemoUser* peer = userById(targetId);
            targetName = peer ? peer->nickname : QString();
        } else {
            const DemoGroup* group = groupById(t.groupId);
            if (!group || !group->memberIds.contains(userId)) continue;
            targetId = group->id;
            targetName = group->name;
        }
        if (t.hiddenFor.contains(userId)) continue;
        // Unread: the messages of others after the user's read mark; in a group, those
        // that mention the user are counted apart as well.
        int unread = 0;
        int mentions = 0;
        // The read mark is a count and so also the index of the first message not yet read. The
        // user's own messages after it are skipped.
        for (qsizetype i = t.readCount.value(userId, 0); i < t.messages.size(); ++i) {
            const DemoMessage& m = t.messages[i];
            if (m.senderId == userId) continue;
            ++unread;
            // The condition adds 0 or 1. A recalled message still counts as unread but no longer
            // as a mention.
            mentions += t.conversationType == 1 && !m.recallTimeMs && m.mentions(userId);
        }
        // A thread without messages still gets a row, with an empty preview and null as its time.
        const DemoMessage* last = t.messages.isEmpty() ? nullptr : &t.messages.last();
        list.push_back(Json{{"id", std8(t.conversationId)},
                            {"targetId", std8(targetId)},
                            {"conversationType", t.conversationType},
                            {"targetRemark", ""},
                            {"targetName", std8(targetName)},
                            {"targetAvatar", ""},
                            {"lastMessageContent", last ? std8(listPreview(*last)) : ""},
                            {"lastMessageTime", last ? Json(std8(isoLocalTime(last->sendTimeMs))) : Json()},
                            {"unreadCount", unread},
                            {"mentionUnreadCount", mentions},
                            {"isTop", t.topFor.value(userId, 0)},
                            {"isMute", t.muteFor.value(userId, 0)},
                            {"isStrongNotify", 0}});
    }
    return list;
}

// No value means that the user has no access to the thread, which differs from an empty page. Page
// 1 holds the newest messages, and within a page they run from old to new.
std::optional<Json> DemoData::historyPageJson(const QString& userId, const DemoThread& thread,
                                              int page, int pageSize, const QString& surfaceSessionId) const {
    if (thread.conversationType == 0 && !thread.userIds.contains(userId)) return std::nullopt;
    if (thread.conversationType == 1) {
        const DemoGroup* group = groupById(thread.groupId);
        if (!group || !group->memberIds.contains(userId)) return std::nullopt;
    }
    page = std::max(page, 1);
    // The lower bound of 1 also keeps the division for pageTotal from dividing by zero.
    pageSize = std::clamp(pageSize, 1, 200);
    // Filtering comes before paging, so pages stay full and total counts what this user can see.
    // An empty surfaceSessionId stands for no filter.
    QList<const DemoMessage*> visible;
    for (const DemoMessage& m : thread.messages)
        if (!m.deletedFor.contains(userId) && (surfaceSessionId.isEmpty() || m.surfaceSessionId == surfaceSessionId))
            visible.append(&m);
    const qsizetype total = visible.size();
    // Counts back from the end. With 45 messages and 20 per page, page 1 covers indexes 25 to 44,
    // page 2 covers 5 to 24 and page 3 covers 0 to 4; page 4 is cut to an empty range. The page
    // total is (45 + 19) / 20 = 3. The cast makes the product 64-bit on 64-bit builds, so a huge
    // page number does not overflow an int.
    const qsizetype end = std::max<qsizetype>(0, total - qsizetype(page - 1) * pageSize);
    const qsizetype begin = std::max<qsizetype>(0, end - pageSize);
    Json list = Json::array();
    for (qsizetype i = begin; i < end; ++i) list.push_back(messageJson(thread, *visible[i]));
    return Json{{"list", list},
                {"total", total},
                {"page", page},
                {"pageSize", pageSize},
                {"pageTotal", (total + pageSize - 1) / pageSize}};
}

// The order of the two ids does not matter. They must differ, since one id given twice would match
// the first private thread of that user.
const DemoThread* DemoData::privateThread(const QString& userId, const QString& peerId) const {
    for (const DemoThread& t : threads_) {
        if (t.conversationType == 0 && t.userIds.contains(userId) && t.userIds.contains(peerId)) return &t;
    }
    return nullptr;
}

// For a group these are the members of the moment, so who joins or leaves needs no change to the
// thread. A removed group gives an empty list.
QStringList DemoData::members(const DemoThread& thread) const {
    if (thread.conversationType == 0) return thread.userIds;
    const DemoGroup* group = groupById(thread.groupId);
    return group ? group->memberIds : QStringList();
}

// Finds or creates the thread between two different existing users, and returns null otherwise.
// The const_cast reuses the const search; it is allowed because threads_ itself is not const. The
// pointer can become invalid when another thread is added.
DemoThread* DemoData::ensurePrivateThread(const QString& userId, const QString& peerId) {
    if (!userById(userId) || !userById(peerId) || userId == peerId) return nullptr;
    if (const DemoThread* found = privateThread(userId, peerId)) return const_cast<DemoThread*>(found);
    DemoThread t;
    t.conversationId = QString::number(nextThreadId_.take());
    t.userIds = {userId, peerId};
    threads_.append(std::move(t));
    return &threads_.last();
}

// A group gets its thread on first use, as creating a group makes none. An existing thread is
// returned before the group is checked, so it is found even after its group was removed.
DemoThread* DemoData::mutableGroupThread(const QString& groupId) {
    if (const DemoThread* found = groupThread(groupId)) return const_cast<DemoThread*>(found);
    if (!groupById(groupId)) return nullptr;
    DemoThread t;
    t.conversationId = QString::number(nextThreadId_.take());
    t.conversationType = 1;
    t.groupId = groupId;
    threads_.append(std::move(t));
    return &threads_.last();
}

// Replaces whatever id the message came with, so ids keep rising in list order. The returned
// reference is good until the next message is added to this thread.
const DemoMessage& DemoData::appendMessage(DemoThread& thread, DemoMessage message) {
    message.id = QString::number(nextMessageId_.take());
    thread.messages.append(std::move(message));
    thread.hiddenFor.clear();  // a new message brings a removed conversation back
    // Has to follow the append, so that the sender's own message is already in the list when it is
    // marked read.
    markRead(thread, thread.messages.last().senderId);
    return thread.messages.last();
}

// Searches the threads one after another, since the id alone does not tell which thread it is in.
// Both pointers are set or both are null, so testing one is enough.
std::pair<DemoThread*, DemoMessage*> DemoData::findMessage(const QString& messageId) {
    for (DemoThread& t : threads_) {
        for (DemoMessage& m : t.messages)
            if (m.id == messageId) return {&t, &m};
    }
    return {nullptr, nullptr};
}

// Returns the messages with an id above the given one, oldest first, for a client catching up. The
// given message need not exist in this thread. No value means that the id is not a number.
std::optional<Json> DemoData::historyAfterJson(const DemoThread& thread, const QString& messageId,
                                               int pageSize) const {
    bool ok = false;
    const qint64 after = messageId.toLongLong(&ok);
    if (!ok) return std::nullopt;
    // Starting at the end of the list covers the case of nothing newer: the result is then empty
    // and hasMore is false.
    qsizetype from = thread.messages.size();
    for (qsizetype i = 0; i < thread.messages.size(); ++i) {
        // Compares numbers, because as text "9" would come after "10". Stopping at the first match
        // relies on ids rising within the thread. For ids 101, 102, 103, after 101 and a page size
        // of 1, the reply holds 102 and hasMore is true.
        if (thread.messages[i].id.toLongLong() > after) {
            from = i;
            break;
        }
    }
    pageSize = std::clamp(pageSize, 1, 200);
    const qsizetype end = std::min(thread.messages.size(), from + pageSize);
    Json list = Json::array();
    for (qsizetype i = from; i < end; ++i) list.push_back(messageJson(thread, thread.messages[i]));
    return Json{{"list", list}, {"hasMore", end < thread.messages.size()}};
}

DemoThread* DemoData::threadByConversationId(const QString& conversationId) {
    for (DemoThread& t : threads_) {
        if (t.conversationId == conversationId) return &t;
    }
    return nullptr;
}

// Null also covers a group that has no thread yet; mutableGroupThread() is the call that creates
// one.
const DemoThread* DemoData::groupThread(const QString& groupId) const {
    for (const DemoThread& t : threads_) {
        if (t.conversationType == 1 && t.groupId == groupId) return &t;
    }
    return nullptr;
}

}  // namespace devserver
