// The global search over users, groups and messages (Chinese substring matching, at most
// "limit" of each, messages newest first), and the search inside one conversation: a keyword (case-insensitive, in the readable text), a
// message kind ("media" is pictures and videos, "link" any text with a web address), a
// sender and a time range, newest first, paged. The two paths answer with the field names
// the real server uses on each: the private path "messageId", "msgType", "senderNickname",
// the group path "id", "messageType", "nickname".
#include "devserver/demo_contacts.h"
#include "devserver/dev_request_helpers.h"
#include "devserver/dev_server.h"

#include <QRegularExpression>

namespace devserver {

namespace {

// Used when the request gives no usable "pageSize"; what it does give is pulled into 1 to
// kMaxPageSize.
constexpr int kDefaultPageSize = 30;
constexpr int kMaxPageSize = 100;
// A longer keyword is cut to this many UTF-16 units, not refused, in both the global and the
// in-conversation search.
constexpr int kMaxKeywordLength = 200;
constexpr int kDefaultGlobalLimit = 30;
constexpr int kMaxGlobalLimit = 100;
// Ids count up from here in the order of the given names, so the 32 names take 13001 to 13032.
// Another seeded user must not use an id in that range, and each added name takes one more.
constexpr int kArchiveFirstUserId = 13001;
constexpr qint64 kArchiveMinuteMs = 60 * 1000;

// Given names of the archive's users, all surnamed 周.
constexpr const char* kArchiveGivenNames[] = {
    "子涵", "雨桐", "浩然", "思远", "梓萱", "俊杰", "佳怡", "宇航", "欣怡", "博文", "诗涵", "嘉懿",
    "明轩", "雅琪", "天佑", "若曦", "皓轩", "静怡", "晨阳", "语嫣", "一鸣", "可馨", "泽宇", "梦琪",
    "逸飞", "书瑶", "振华", "晓彤", "家豪", "婉婷", "文涛", "安琪"};
// Groups of demo's, each with one line of history.
struct ArchiveGroup {
    const char* name;
    const char* line;
};
// Every name and every line here contains 周, and so do the nicknames of the 32 archive users. For
// demo, that single character therefore matches at least 32 users, 32 groups and 32 messages,
// which is more than kDefaultGlobalLimit, so the cut-off at 30 can be seen. Keep the character in
// new entries.
constexpr ArchiveGroup kArchiveGroups[] = {
    {"周报互评小组", "本周的周报请大家周五中午前提交"},
    {"周末徒步群", "这周末去九溪，周六早上八点集合"},
    {"周会纪要同步", "周一的周会改到下午两点"},
    {"客服周值班", "下周值班表已更新，请确认"},
    {"周年庆筹备组", "周年庆的场地周三去看"},
    {"设计周评审", "周四下午设计周评审，记得带稿子"},
    {"数据周报群", "上周活跃用户环比增长 8%"},
    {"周边采购群", "周边礼品周二到货"},
    {"读书会·每周一书", "本周读《人月神话》第三章"},
    {"周五下午茶", "这周五的下午茶是奶茶"},
    {"运维周巡检", "本周巡检发现两台机器磁盘告警"},
    {"周计划对齐", "下周计划请在周日晚上前填好"},
    {"测试周回归", "周三开始回归，周四出报告"},
    {"前端周分享", "本周分享主题：虚拟列表"},
    {"后端周例会", "周例会议题：缓存穿透"},
    {"周末篮球群", "周六下午三点篮球馆见"},
    {"安全周通报", "本周没有高危漏洞"},
    {"招聘周进展", "本周面试了六位候选人"},
    {"周度复盘会", "周度复盘材料已上传"},
    {"市场周简报", "上周投放转化率 3.2%"},
    {"财务周结算", "本周报销周五统一处理"},
    {"行政周通知", "下周一空调检修"},
    {"产品周迭代", "本周迭代需求已冻结"},
    {"周边城市出差群", "下周去苏州出差的同事请登记"},
    {"移动端周构建", "周构建包已上传到内测平台"},
    {"架构周讨论", "本周讨论消息存储分层"},
    {"周日羽毛球", "周日上午十点老地方"},
    {"客户周回访", "本周回访了十二家客户"},
    {"周年纪念册", "周年纪念册的照片周五前发我"},
    {"培训周安排", "新人培训周安排见附件"},
    {"周刊编辑部", "第 42 期周刊下周一发布"},
    {"桌面端周发布", "桌面端本周发布 2.3.1"},
};

// Text that is empty, not a number or too large for 64 bits gives nullopt, which leaves that end
// of the time range open. A "0" parses and is a real bound, not a missing one.
std::optional<qint64> queryMs(const HttpRequest& request, const char* key) {
    bool ok = false;
    const qint64 value = queryText(request, key).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool hasWebAddress(const QString& text) {
    // Static, so the pattern is compiled on the first call and reused for each message tested
    // afterwards.
    static const QRegularExpression address(QStringLiteral("(https?://|www\\.)\\S+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return address.match(text).hasMatch();
}

// "media" and "link" each cover more than one stored type; other kinds must equal msgType exactly,
// case included, so an unknown kind finds nothing. A text message with an address is found under
// both "text" and "link".
bool kindMatches(const DemoMessage& message, const QString& kind) {
    if (kind.isEmpty()) return true;
    if (kind == u"media") return message.msgType == u"image" || message.msgType == u"video";
    if (kind == u"link")
        return message.msgType == u"link" || (message.msgType == u"text" && hasWebAddress(message.text));
    return message.msgType == kind;
}

// The filters of one in-conversation search, joined by "and". An empty string or an unset bound
// switches its filter off, so a request with no filters lists all messages that were not recalled
// or deleted for the caller.
struct SearchQuery {
    QString keyword;
    QString kind;
    QString senderId;
    std::optional<qint64> startMs;
    std::optional<qint64> endMs;
    int page = 1;
    int pageSize = kDefaultPageSize;

    // Bad numbers are corrected, not refused: page 0 becomes 1 and pageSize 500 becomes 100. The
    // paging in registerSearchRoutes relies on this, since it divides by pageSize and subtracts 1
    // from page.
    static SearchQuery from(const HttpRequest& request) {
        SearchQuery q;
        // Trimming comes before the cut, so leading spaces do not use up the length. A keyword of
        // spaces only becomes empty and then filters nothing.
        q.keyword = queryText(request, "keyword").trimmed().left(kMaxKeywordLength);
        q.kind = queryText(request, "msgType").trimmed();
        q.senderId = queryText(request, "senderId").trimmed();
        q.startMs = queryMs(request, "startTimeMs");
        q.endMs = queryMs(request, "endTimeMs");
        q.page = std::max(1, queryInt(request, "page", 1));
        q.pageSize = std::clamp(queryInt(request, "pageSize", kDefaultPageSize), 1, kMaxPageSize);
        return q;
    }

    // Tests only what depends on the message itself. Whether the caller deleted it for themselves
    // is checked by the route, which knows the user. The kind comes last because "link" may run a
    // regular expression.
    bool matches(const DemoMessage& m) const {
        if (m.recallTimeMs) return false;
        if (!keyword.isEmpty() && !m.text.contains(keyword, Qt::CaseInsensitive)) return false;
        if (!senderId.isEmpty() && m.senderId != senderId) return false;
        // Both ends are inclusive: with start and end both 5000, a message sent at 5000 is still
        // found.
        if (startMs && m.sendTimeMs < *startMs) return false;
        if (endMs && m.sendTimeMs > *endMs) return false;
        return kindMatches(m, kind);
    }
};

}  // namespace

// Creates the users first, because each group takes its owner and two of its members from them,
// then the groups with one message each.
void DevServer::seedSearchArchive() {
    const QString password = QString::fromLatin1(DemoData::kDemoPassword);
    int number = kArchiveFirstUserId;
    QStringList archiveUsers;
    for (const char* given : kArchiveGivenNames) {
        const QString id = QString::number(number++);
        data_->addSeededUser({id, QStringLiteral("zhou%1").arg(id), password,
                              QStringLiteral("周") + QString::fromUtf8(given), {}, {}});
        archiveUsers << id;
    }
    // The demo user must already be in data_ when this runs, as the id is read straight from the
    // lookup's result.
    const QString demoId = data_->userByName(QString::fromLatin1(DemoData::kDemoUsername))->id;
    const qint64 nowMs = now();
    // Lowered by 97 before each use, so the first line is 5903 minutes old and the 32nd 6000 - 32
    // * 97 = 2896. Later entries of the table are thus newer and come first among the hits. From a
    // 62nd group on, the value would turn negative and the send time would lie in the future.
    int minutesAgo = 6000;
    for (qsizetype i = 0; i < qsizetype(std::size(kArchiveGroups)); ++i) {
        // The owner is user i and the next two users join, wrapping at the end of the list: group
        // 0 has users 0, 1 and 2, group 31 has users 31, 0 and 1. Demo is in each group, without
        // which the global search would hide these groups and their lines from demo.
        const QString owner = archiveUsers[i % archiveUsers.size()];
        const QStringList members{demoId, archiveUsers[(i + 1) % archiveUsers.size()],
                                  archiveUsers[(i + 2) % archiveUsers.size()]};
        const DemoGroup& group =
            contacts_->createGroup(owner, QString::fromUtf8(kArchiveGroups[i].name), members, nowMs);
        DemoThread* thread = data_->mutableGroupThread(group.id);
        DemoMessage message;
        message.senderId = owner;
        message.text = QString::fromUtf8(kArchiveGroups[i].line);
        message.sendTimeMs = nowMs - (minutesAgo -= 97) * kArchiveMinuteMs;
        data_->appendMessage(*thread, std::move(message));
        // Has to follow the append, so that the seeded line is already there when demo's read
        // state is set.
        data_->markRead(*thread, demoId);
    }
}

void DevServer::registerSearchRoutes() {
    addRoute("GET", "/im/search/all", true, [this](const Context& c) {
        const QString keyword = queryText(c.request, "keyword").trimmed().left(kMaxKeywordLength);
        const int limit = std::clamp(queryInt(c.request, "limit", kDefaultGlobalLimit), 1, kMaxGlobalLimit);
        Json users = Json::array();
        Json groups = Json::array();
        Json messages = Json::array();
        // Every string contains the empty string, so without this return a blank keyword would
        // match everything. The search inside a conversation differs: there a blank keyword only
        // drops that filter.
        if (keyword.isEmpty())
            return okEnvelope(Json{{"keyword", ""}, {"users", users}, {"groups", groups}, {"messages", messages}});
        for (const DemoUser& user : data_->users()) {
            // The caller is left out of their own results. Once the limit is reached the remaining
            // users are passed over, so the first matches in stored order are kept.
            if (user.id == c.userId || int(users.size()) >= limit) continue;
            if (!user.nickname.contains(keyword, Qt::CaseInsensitive) &&
                !user.username.contains(keyword, Qt::CaseInsensitive))
                continue;
            users.push_back(Json{{"userId", std8(user.id)},
                                 {"nickname", std8(user.nickname)},
                                 {"username", std8(user.username)},
                                 {"avatar", std8(user.avatar)}});
        }
        for (const DemoGroup& group : data_->groups()) {
            // Only groups the caller belongs to are shown; a matching name elsewhere is not
            // revealed.
            if (!group.memberIds.contains(c.userId) || int(groups.size()) >= limit) continue;
            if (!group.name.contains(keyword, Qt::CaseInsensitive)) continue;
            // Members without an avatar or without a user record are skipped, so this list can be
            // shorter than memberCount.
            Json faces = Json::array();
            for (const QString& id : group.memberIds)
                if (const DemoUser* member = data_->userById(id); member && !member->avatar.isEmpty())
                    faces.push_back(std8(member->avatar));
            groups.push_back(Json{{"groupId", std8(group.id)},
                                  {"groupName", std8(group.name)},
                                  {"groupAvatar", std8(contacts_->settings(group.id).avatar)},
                                  {"memberCount", group.memberIds.size()},
                                  {"memberAvatars", faces}});
        }
        // Points into the stored threads instead of copying messages, so the data must not change
        // between collecting the hits and building the answer.
        struct Found {
            const DemoThread* thread;
            const DemoMessage* message;
        };
        QList<Found> found;
        for (const DemoThread& thread : data_->threads()) {
            if (!data_->members(thread).contains(c.userId)) continue;
            for (const DemoMessage& m : thread.messages) {
                // Only the readable text is searched, never the structured content. Messages tied
                // to a surface session are kept out along with recalled ones and those the caller
                // deleted.
                if (m.recallTimeMs || m.deletedFor.contains(c.userId) || !m.surfaceSessionId.isEmpty()) continue;
                if (m.text.contains(keyword, Qt::CaseInsensitive)) found.append({&thread, &m});
            }
        }
        // The limit is applied after sorting, not while collecting: threads are walked one after
        // another, and stopping early would lose newer hits in later threads. Hits with equal
        // times keep the order they were found in.
        std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.message->sendTimeMs > b.message->sendTimeMs;
        });
        for (const Found& f : found) {
            if (int(messages.size()) >= limit) break;
            const DemoMessage& m = *f.message;
            const bool group = f.thread->conversationType == 1;
            const DemoUser* sender = data_->userById(m.senderId);
            const DemoGroup* owner = group ? data_->groupById(f.thread->groupId) : nullptr;
            // In a private thread the peer is whichever of the two ids is not at the caller's
            // position: caller at index 0 gives index 1, otherwise index 0. It stays empty for a
            // group.
            const QString peer =
                group ? QString() : f.thread->userIds.value(f.thread->userIds.indexOf(c.userId) == 0 ? 1 : 0);
            // Here "messageType" is the conversation type, 1 for a group and 0 for private,
            // whereas the group path below uses the same name for the message's kind. "content" is
            // a string in either case: the plain text, or the structured content dumped as JSON.
            messages.push_back(Json{{"messageType", group ? 1 : 0},
                                    {"messageId", std8(m.id)},
                                    {"senderId", std8(m.senderId)},
                                    {"senderNickname", sender ? std8(sender->nickname) : ""},
                                    {"friendId", std8(peer)},
                                    {"groupId", std8(f.thread->groupId)},
                                    {"groupName", owner ? std8(owner->name) : ""},
                                    {"content", m.content.is_null() ? std8(m.text) : m.content.dump()},
                                    {"contentText", std8(m.text)},
                                    {"sendTime", std8(isoLocalTime(m.sendTimeMs))}});
        }
        return okEnvelope(
            Json{{"keyword", std8(keyword)}, {"users", users}, {"groups", groups}, {"messages", messages}});
    });

    // The page of hits of one thread, in the private or the group path's names.
    auto answer = [this](const Context& c, const DemoThread* thread, bool groupNames) {
        const SearchQuery query = SearchQuery::from(c.request);
        QList<const DemoMessage*> found;
        // A null thread is not an error: it gives an empty list with a total of 0.
        if (thread) {
            // Walks from the last message back, which gives newest first without sorting as long
            // as messages are appended in order of time.
            for (qsizetype i = thread->messages.size(); i > 0; --i) {
                const DemoMessage& m = thread->messages[i - 1];
                if (!m.deletedFor.contains(c.userId) && query.matches(m)) found.append(&m);
            }
        }
        const qsizetype total = found.size();
        // Widened before multiplying, so a huge page number does not overflow int, and capped at
        // total. With 65 hits and pages of 30, page 3 covers 60 to 65, and page 4 starts at 90, is
        // capped to 65 and comes out empty.
        const qsizetype begin = std::min<qsizetype>(total, qsizetype(query.page - 1) * query.pageSize);
        const qsizetype end = std::min<qsizetype>(total, begin + query.pageSize);
        Json list = Json::array();
        for (qsizetype i = begin; i < end; ++i) {
            const DemoMessage& m = *found[i];
            const DemoUser* sender = data_->userById(m.senderId);
            const QString name = sender ? sender->nickname : QString();
            Json hit{{groupNames ? "id" : "messageId", std8(m.id)},
                     {groupNames ? "messageType" : "msgType", std8(m.msgType)},
                     {"senderId", std8(m.senderId)},
                     {groupNames ? "nickname" : "senderNickname", std8(name)},
                     {"content", m.content.is_null() ? std8(m.text) : m.content.dump()},
                     {"contentText", std8(m.text)},
                     {"sendTime", std8(isoLocalTime(m.sendTimeMs))}};
            list.push_back(std::move(hit));
        }
        // "pageTotal" rounds up: 65 hits at 30 a page give (65 + 29) / 30 = 3, and no hits give 0
        // while "page" is still at least 1.
        return okEnvelope(Json{{"list", list},
                               {"total", total},
                               {"page", query.page},
                               {"pageSize", query.pageSize},
                               {"pageTotal", (total + query.pageSize - 1) / query.pageSize}});
    };
    // The handler holds its own copy of answer, because that local is gone once registration
    // returns.
    addRoute("GET", "/im/message/private/search", true, [this, answer](const Context& c) {
        const QString friendId = queryText(c.request, "friendId");
        if (friendId.isEmpty()) return envelope(200, 400, QStringLiteral("缺少会话对象"));
        return answer(c, data_->privateThread(c.userId, friendId), false);
    });
    addRoute("GET", "/im/group/{}/message/search", true, [this, answer](const Context& c) {
        const DemoGroup* group = data_->groupById(c.params[0]);
        // An unknown group and one the caller is not in get the same refusal, so the answer does
        // not tell whether the id exists.
        if (!group || !group->memberIds.contains(c.userId))
            return envelope(200, 403, QStringLiteral("你不是该群成员"));
        return answer(c, data_->groupThread(c.params[0]), true);
    });
}

}  // namespace devserver
