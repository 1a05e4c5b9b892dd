// The notice centre and the favourites. Notices: the user's friend requests (read from the
// contacts, so a request someone sends shows up at once) and stored notices of every other
// kind (group invitations and join requests, company invitations, join requests,
// announcements and broadcasts, approvals, system notices), read and unread; accepting or
// rejecting takes effect (a friendship, a group or company membership) and is refused
// without the right or when the notice was answered already. Favourites: demo's seeded
// favourites of every kind over three pages, adding a message the user may read, removing.
#include "devserver/company_route_helpers.h"
#include "devserver/dev_server.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace devserver {

using company_routes::pageJson;
using company_routes::refused;

namespace {

constexpr qint64 kMinuteMs = 60LL * 1000;
// Against pages of 100 this gives two full pages and a last one of 36, so a client meets a partly
// filled final page.
constexpr int kSeededFavorites = 236;
// Marks notices derived from friend requests: request 7 becomes notice "fr-7". Stored notices have
// plain numbers, so the read and handle routes tell the two kinds apart by this prefix alone.
const char* const kFriendNoticePrefix = "fr-";
const char* const kDemoId = "10001";
// Used both for the group created in seedNotices and for the invitation seeded there; the two must
// name the same group or accepting would find none.
const char* const kInviteGroupId = "30009";

// Reads a field as text whatever its type: a missing or null one gives an empty string, the number
// 42 gives "42". Ids can therefore be compared without knowing how they were stored.
QString text(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// The kinds that can be accepted or rejected. A type listed here starts as PENDING when seeded or
// pushed, and the handle route refuses types that aren't. The comparison ignores case, as workflow
// types also occur in lower case.
bool isActionableType(const QString& bizType) {
    static const QStringList kinds{"FRIEND_REQUEST", "GROUP_INVITE", "GROUP_JOIN_REQUEST", "COMPANY_INVITE"};
    return kinds.contains(bizType.toUpper());
}

}  // namespace

// Keeps everything in one JSON value, so saving the state is a copy of it and restoring is one
// assignment.
struct DevServer::NoticeBook {
    // {"notices": [...], "favorites": [...], "readFriendNotices": {user: [ids]}, "nextId": n}
    Json state = Json::object();

    Json& notices() { return state["notices"]; }
    Json& favorites() { return state["favorites"]; }
    // The counter is part of the state and is saved with it, so ids handed out after a restore
    // continue where they stopped. Notices and newly added favourites draw from the same sequence.
    QString takeId() {
        const qint64 id = state["nextId"].get<qint64>();
        state["nextId"] = id + 1;
        return QString::number(id);
    }
};

// Replaces the whole notice state with demo's starting data. The users, groups and companies must
// be in place before, since the group is looked up and the company ids are taken from the existing
// companies.
void DevServer::seedNotices() {
    Json& state = notices_->state;
    // The counter starts above the seeded favourites, whose ids run from 50001 to 50236, so a
    // favourite added later can't share an id with them.
    state = Json{{"notices", Json::array()}, {"favorites", Json::array()}, {"readFriendNotices", Json::object()},
                 {"nextId", 80001}};
    const qint64 t = now();
    // Created only when absent. Its members don't include demo, which is what leaves the seeded
    // invitation something to do when it is accepted.
    if (!data_->groupById(kInviteGroupId))
        data_->addGroup(DemoGroup{kInviteGroupId, QStringLiteral("华东区客户交流群"), "10004", {"10004", "10003"}});
    QString foreignCompany;
    QString ownCompany;
    // Picks the first company demo has no access to, for the invitation, and the first one demo
    // belongs to, for the notices from inside a company. Either stays empty if there is no such
    // company.
    for (const DemoCompany& company : companies_->companies()) {
        const bool member = companies_->access(company, kDemoId).has_value();
        if (!member && foreignCompany.isEmpty()) foreignCompany = company.id;
        if (member && ownCompany.isEmpty()) ownCompany = company.id;
    }
    struct Seed {
        const char* bizType;
        const char* sender;
        const char* title;
        const char* content;
        const char* bizId;
        Json extra;
        bool read;
        qint64 ageMinutes;
    };
    // Built after the search above because the join request's extra data already contains
    // ownCompany. The company notices leave bizId empty here and get it in the loop below.
    // extraData occurs as null and as an object; for the lower-case workflow_update, noticesOf
    // turns the object into text, while WORKFLOW_NOTIFY keeps it.
    const QList<Seed> seeds{
        {"GROUP_INVITE", "10004", "赵敏 邀请你加入群聊「华东区客户交流群」", "一起跟进华东区的客户", kInviteGroupId, nullptr,
         false, 25},
        {"GROUP_JOIN_REQUEST", "10009", "许阳 申请加入「产品研发部」", "我是新来的前端工程师", "30001", nullptr, false, 70},
        {"COMPANY_INVITE", "10003", "王强 邀请你加入公司", "欢迎加入我们的团队", "", nullptr, false, 130},
        {"COMPANY_JOIN_REQUEST", "10009", "许阳 申请加入公司", "请审核我的加入申请", "",
         Json{{"routeKey", "company_join_requests"}, {"params", {{"companyId", std8(ownCompany)}}}}, false, 200},
        {"ANNOUNCEMENT", "10003", "关于春节放假安排的通知", "2月9日至2月17日放假调休，共9天。", "", nullptr, true, 60 * 20},
        {"COMPANY_BROADCAST", "10003", "", "请各部门本周五前提交季度总结。", "", nullptr, false, 60 * 26},
        {"WORKFLOW_NOTIFY", "10005", "刘洋 提交了报销申请", "差旅报销 ¥2,380.00，待你审批",
         "", Json{{"routeKey", "workflow_detail"}, {"params", {{"instanceId", "72001"}}}}, false, 45},
        {"workflow_update", "10004", "你的请假申请已通过", "年假 2 天（3月4日—3月5日）", "72002",
         Json{{"routeKey", "workflow_detail"}}, true, 60 * 30},
        {"SYSTEM_NOTIFY", "", "系统维护通知", "本周六 02:00—04:00 系统升级维护，期间消息可能延迟。", "", nullptr, false, 60 * 50},
        {"SYSTEM_NOTIFY", "", "账号安全提醒", "你的账号在新设备上登录，如非本人操作请及时修改密码。", "", nullptr, true,
         60 * 24 * 3},
        {"GROUP_INVITE", "10002", "李娜 邀请你加入群聊「周末羽毛球群」", "", "30002", nullptr, true, 60 * 24 * 5},
        {"ANNOUNCEMENT", "10003", "新版报销制度上线", "自4月1日起，报销统一走线上审批。", "", nullptr, false, 60 * 24 * 6},
    };
    for (const Seed& seed : seeds) {
        QString bizId = QString::fromUtf8(seed.bizId);
        const QString type = QString::fromUtf8(seed.bizType);
        // The company ids are known only at run time, so they replace the empty bizId of the table
        // for the four company types; other types keep theirs.
        if (type == u"COMPANY_INVITE") bizId = foreignCompany;
        if (type == u"ANNOUNCEMENT" || type == u"COMPANY_BROADCAST" || type == u"COMPANY_JOIN_REQUEST")
            bizId = ownCompany;
        // The invitation into 周末羽毛球群 was answered long ago.
        const QString status = type == u"GROUP_INVITE" && bizId == u"30002" ? QStringLiteral("ACCEPTED")
                               : isActionableType(type)                      ? QStringLiteral("PENDING")
                                                                             : QString();
        // The age is subtracted from the one time read at the start, so the order is the same on
        // each run: 25 minutes gives 1,500,000 ms before it. The final false suppresses the push,
        // as this is starting data and not news.
        addNotice(kDemoId, type, seed.sender, seed.title, seed.content, bizId, seed.extra, status, seed.read,
                  t - seed.ageMinutes * kMinuteMs, false);
    }

    // demo's favourites, newest first, of every kind, over three pages of 100.
    struct Kind {
        const char* msgType;
        const char* label;
        const char* summary;
    };
    const QList<Kind> kinds{
        {"text", "文本", "明天上午十点产品评审会，记得带上原型"},
        {"image", "图片", ""},
        {"file", "文件", "2024年度预算表.xlsx"},
        {"link", "链接", "远程办公效率指南 - 团队协作的十个习惯"},
        {"video", "视频", "新品发布会现场回放"},
        {"audio", "语音", ""},
        {"location", "位置", "杭州市西湖区文三路 478 号"},
        {"html", "富文本", "季度复盘：客户满意度提升到 92%"},
        {"workflow_card", "审批", "差旅报销申请 ¥2,380.00"},
        {"call", "通话", "语音通话 12:31"},
        {"business_card", "名片", "王强的名片"},
        {"table", "表格", "华东区客户跟进表"},
        {"sticker", "表情", "[表情]"},
    };
    const QList<std::pair<const char*, const char*>> peers{{"10002", "李娜"}, {"10003", "王强"}, {"10004", "赵敏"}};
    for (int i = 0; i < kSeededFavorites; ++i) {
        const Kind& kind = kinds[i % kinds.size()];
        // The group flag and the peer both follow i modulo 3, so they move together: i = 0, 3, 6
        // are group messages sent by 10002, and the private ones alternate between 10003 and
        // 10004. The 13 kinds cycle independently, so each kind occurs in groups and in private
        // chats.
        const bool group = i % 3 == 0;
        const auto& peer = peers[i % peers.size()];
        // The first 20 lie 3 hours apart, from 3 to 60 hours ago; after that the step is two
        // kDayMs, so i = 20 is already 42 of them back. Times fall steadily as i grows, which
        // keeps the list newest first across the change of step.
        const qint64 created = t - qint64(i + 1) * (i < 20 ? 3 * 3600 * 1000LL : 2 * kDayMs);
        // Ids count down from 50236 while i counts up, so the newest favourite has the highest id.
        // The modulo conditions spread the special cases: an empty summary at i = 0, a remark on
        // each seventh entry, and a deleted original at i = 5, 16, 27 and so on.
        Json favorite{{"id", 50000 + kSeededFavorites - i},
                      {"userId", kDemoId},
                      {"messageType", group ? 2 : 1},
                      {"messageId", std8(QStringLiteral("seed-fav-%1").arg(i))},
                      {"targetUserId", group ? "" : peer.first},
                      {"targetNickname", group ? "" : peer.second},
                      {"targetAvatar", ""},
                      {"groupId", group ? "30001" : ""},
                      {"groupName", group ? "产品研发部" : ""},
                      {"senderId", peer.first},
                      {"senderNickname", peer.second},
                      {"senderAvatar", ""},
                      {"messageSummary", i == 0 ? "" : kind.summary},
                      {"messageTypeLabel", kind.label},
                      {"msgType", kind.msgType},
                      {"sendTime", std8(isoLocalTime(created - 10 * kMinuteMs))},
                      {"createTime", std8(isoLocalTime(created))},
                      {"remark", i % 7 == 0 ? "重要，周会前再看一遍" : ""},
                      {"originalMessageDeleted", i % 11 == 5},
                      {"extraData", ""}};
        // msgType is a plain char pointer, so it is wrapped in a QByteArray to compare the text
        // and not the address. The extra data is stored as JSON text, because the field is a
        // string in the other favourites too.
        if (QByteArray(kind.msgType) == "image" || QByteArray(kind.msgType) == "video")
            favorite["extraData"] = Json{{"thumbnailUrl", ""}, {"coverUrl", "/im/public/demo-cover.png"}}.dump();
        state["favorites"].push_back(favorite);
    }
}

// Stores a notice and returns its new id; with announce set it also pushes a signal to the user.
// Friend requests don't come through here, since noticesOf derives them from the contacts.
QString DevServer::addNotice(const QString& userId, const QString& bizType, const QString& senderId,
                             const QString& title, const QString& content, const QString& bizId, const Json& extra,
                             const QString& processStatus, bool read, qint64 receiveMs, bool announce) {
    const QString id = notices_->takeId();
    // This is the stored form: userId and the time in milliseconds serve for filtering and
    // sorting, and noticesOf removes both before a client sees the notice.
    notices_->notices().push_back(Json{{"noticeId", std8(id)},
                                       {"userId", std8(userId)},
                                       {"bizType", std8(bizType)},
                                       {"bizId", std8(bizId)},
                                       {"processStatus", std8(processStatus)},
                                       {"title", std8(title)},
                                       {"content", std8(content)},
                                       {"senderUserId", std8(senderId)},
                                       {"readStatus", read ? 1 : 0},
                                       {"receiveMs", receiveMs},
                                       {"extraData", extra}});
    markChanged();
    // Announced after storing, so a client that reloads its list on the signal already finds the
    // notice there.
    if (announce) announceNotice(userId, bizType, id);
    return id;
}

// The signal carries the type and id but no title or text, so a client has to fetch the list to
// show the notice. The id may be empty, as it is for pushed friend requests.
void DevServer::announceNotice(const QString& userId, const QString& bizType, const QString& noticeId) {
    push(userId, Json{{"type", "interaction_notice"},
                      {"bizType", std8(bizType)},
                      {"payload", {{"bizType", std8(bizType)}, {"noticeId", std8(noticeId)}}}});
}

// Builds the list a user sees from two sources, friend requests held by the contacts and stored
// notices, brings both into the same shape and sorts them together. The page and unread routes
// both use it, so their numbers agree.
Json DevServer::noticesOf(const QString& userId) const {
    Json list = Json::array();
    // Name and avatar are looked up at each reading and not stored, so a changed nickname shows on
    // old notices too. System notices without a sender, and senders no longer known, get empty
    // strings, so the keys are present either way.
    auto withSender = [this](Json notice, const QString& senderId) {
        const DemoUser* sender = senderId.isEmpty() ? nullptr : data_->userById(senderId);
        notice["senderNickname"] = sender ? std8(sender->nickname) : "";
        notice["senderAvatar"] = sender ? std8(sender->avatar) : "";
        return notice;
    };
    const Json& readFriend = notices_->state["readFriendNotices"];
    // The read marks of friend requests are kept here by notice id, since a request has no such
    // field of its own. Collecting them in a set also makes an id that was marked twice harmless.
    QSet<QString> read;
    if (readFriend.contains(std8(userId)))
        for (const Json& id : readFriend.at(std8(userId))) read.insert(QString::fromStdString(id.get<std::string>()));
    QList<std::pair<qint64, Json>> rows;
    for (const DemoContacts::Request& request : contacts_->requests()) {
        if (request.toUserId != userId) continue;
        const QString id = QLatin1String(kFriendNoticePrefix) + request.id;
        const DemoUser* from = data_->userById(request.fromUserId);
        // Status 0 is pending and 1 accepted; any other value is shown as rejected, which matches
        // the 2 passed by the handle route.
        const QString status = request.status == 0   ? QStringLiteral("PENDING")
                               : request.status == 1 ? QStringLiteral("ACCEPTED")
                                                     : QStringLiteral("REJECTED");
        // A request that has been answered counts as read even if it wasn't marked, so answering
        // it elsewhere also lowers the unread count.
        Json notice{{"noticeId", std8(id)},
                    {"bizType", "FRIEND_REQUEST"},
                    {"bizId", std8(request.id)},
                    {"processStatus", std8(status)},
                    {"title", std8((from ? from->nickname : request.fromUserId) + QStringLiteral(" 请求添加你为好友"))},
                    {"content", std8(request.remark)},
                    {"senderUserId", std8(request.fromUserId)},
                    {"readStatus", read.contains(id) || request.status != 0 ? 1 : 0},
                    {"receiveTime", std8(isoLocalTime(request.createTimeMs))},
                    {"extraData", nullptr}};
        rows.append(std::make_pair(request.createTimeMs, withSender(notice, request.fromUserId)));
    }
    for (const Json& stored : notices_->state["notices"]) {
        if (text(stored, "userId") != userId) continue;
        // Works on a copy, because the fields removed and rewritten below are still needed in the
        // stored notice.
        Json notice = stored;
        const qint64 at = stored.value("receiveMs", qint64(0));
        notice.erase("userId");
        notice.erase("receiveMs");
        notice["receiveTime"] = std8(isoLocalTime(at));
        // Workflow notices carry their extra data as JSON text, as the approval service sends it.
        if (notice["extraData"].is_object() && text(notice, "bizType").startsWith(u"workflow"))
            notice["extraData"] = notice["extraData"].dump();
        rows.append(std::make_pair(at, withSender(notice, text(stored, "senderUserId"))));
    }
    // Newest first. The sort is stable, so at equal times friend requests come before stored
    // notices and stored ones keep the order in which they were added.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& row : rows) list.push_back(row.second);
    return list;
}

void DevServer::registerNoticeRoutes() {
    // The book must exist before seedNotices writes into it, and both come before the routes,
    // whose handlers use it without a null test.
    notices_ = std::make_shared<NoticeBook>();
    seedNotices();

    addRoute("GET", "/im/interaction/notice/my/page", true, [this](const Context& c) {
        const Json all = noticesOf(c.userId);
        const QString status = queryText(c.request, "readStatus");
        Json list = Json::array();
        // Filtered before paging, so the page's totals refer to the matching notices. No
        // readStatus means all; a text that isn't a number is read as 0 and so selects the unread
        // ones.
        for (const Json& notice : all)
            if (status.isEmpty() || notice.value("readStatus", 0) == status.toInt()) list.push_back(notice);
        return okEnvelope(pageJson(list, c.request));
    });
    addRoute("GET", "/im/interaction/notice/unread-count", true, [this](const Context& c) {
        int unread = 0;
        // Counts over the merged list, so open friend requests are included although they aren't
        // stored as notices.
        for (const Json& notice : noticesOf(c.userId)) unread += notice.value("readStatus", 0) == 0 ? 1 : 0;
        return okEnvelope(unread);
    });
    addRoute("POST", "/im/interaction/notice/read", true, [this](const Context& c) {
        const Json body = bodyJson(c.request);
        const std::optional<QStringList> ids = idList(body.is_object() ? body.value("noticeIds", Json()) : Json());
        if (!ids) return refused(QStringLiteral("参数错误"));
        // Indexing creates the user's entry as null at the first call, and the next line turns it
        // into the array that push_back and noticesOf expect.
        Json& readFriend = notices_->state["readFriendNotices"][std8(c.userId)];
        if (!readFriend.is_array()) readFriend = Json::array();
        for (const QString& id : *ids) {
            if (id.startsWith(QLatin1String(kFriendNoticePrefix))) {
                readFriend.push_back(std8(id));
                continue;
            }
            // Both id and owner have to match, so a user can't mark someone else's notice. Ids
            // that match nothing are passed over without an error, and the rest of the list still
            // takes effect.
            for (Json& notice : notices_->notices())
                if (text(notice, "noticeId") == id && text(notice, "userId") == c.userId) notice["readStatus"] = 1;
        }
        markChanged();
        return okEnvelope();
    });
    addRoute("POST", "/im/interaction/notice/handle", true, [this](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString id = bodyText(body, "noticeId");
        const QString action = bodyText(body, "action");
        // Compared exactly, so a lower-case action is refused and isn't taken for a rejection.
        if (action != u"ACCEPT" && action != u"REJECT") return refused(QStringLiteral("参数错误"));
        const bool accept = action == u"ACCEPT";
        if (id.startsWith(QLatin1String(kFriendNoticePrefix))) {
            const QString requestId = id.mid(int(qstrlen(kFriendNoticePrefix)));
            // A friend request is answered in the contacts, which hold its status; noticesOf shows
            // the new one at the next reading, so there is no notice to update here. "fr-7" is
            // passed on as request 7.
            if (auto error = handleFriendRequest(c.userId, requestId, accept ? 1 : 2)) return refused(*error);
            markChanged();
            return okEnvelope();
        }
        // Points into the stored array so that the status can be written at the end. Nothing
        // between here and there may append a notice, because a growing array can move its
        // elements.
        Json* notice = nullptr;
        for (Json& candidate : notices_->notices())
            if (text(candidate, "noticeId") == id && text(candidate, "userId") == c.userId) notice = &candidate;
        if (!notice) return refused(QStringLiteral("通知不存在"), 404);
        const QString type = text(*notice, "bizType").toUpper();
        if (!isActionableType(type)) return refused(QStringLiteral("该通知无需处理"));
        // A notice is answered once: a second attempt, even with the same action, ends here before
        // it can add a member or post a tip again.
        if (text(*notice, "processStatus") != u"PENDING") return refused(QStringLiteral("该通知已处理"));
        const QString bizId = text(*notice, "bizId");
        // The group matters only for accepting. Rejecting skips this block and succeeds even if
        // the group is gone.
        if (accept && type == u"GROUP_INVITE") {
            DemoGroup* group = data_->mutableGroup(bizId);
            if (!group) return refused(QStringLiteral("群聊不存在"), 404);
            // Someone who joined by another way in the meantime isn't added again and no second
            // tip is posted, yet the notice still becomes accepted.
            if (!group->memberIds.contains(c.userId)) {
                contacts_->addMember(*group, c.userId, now());
                const QString inviter = text(*notice, "senderUserId");
                // The two names go into one arg() call, which replaces both markers in a single
                // pass, so a nickname containing "%2" isn't filled in by mistake.
                postGroupTip(group->id, c.userId,
                             inviter.isEmpty() ? QStringLiteral("%1 加入了群聊").arg(nicknameOf(c.userId))
                                               : QStringLiteral("%1 邀请 %2 加入了群聊")
                                                     .arg(nicknameOf(inviter), nicknameOf(c.userId)));
            }
        } else if (type == u"GROUP_JOIN_REQUEST") {
            DemoGroup* group = data_->mutableGroup(bizId);
            if (!group) return refused(QStringLiteral("群聊不存在"), 404);
            // Checked for rejecting as well as accepting, which is why this branch doesn't ask for
            // accept first. A role below 1 may not decide, even if the notice was addressed to
            // that user.
            if (contacts_->roleOf(*group, c.userId) < 1) return refused(QStringLiteral("无权限处理该申请"), 403);
            // The person to be added is the sender of the notice, not the caller, who is merely
            // deciding.
            const QString applicant = text(*notice, "senderUserId");
            if (accept && !group->memberIds.contains(applicant)) {
                contacts_->addMember(*group, applicant, now());
                postGroupTip(group->id, applicant,
                             QStringLiteral("%1 加入了群聊").arg(nicknameOf(applicant)));
            }
        } else if (accept && type == u"COMPANY_INVITE") {
            DemoCompany* company = companies_->company(bizId);
            if (!company) return refused(QStringLiteral("公司不存在"), 404);
            // A user who already has access to the company isn't added a second time; the
            // invitation is still marked as accepted.
            if (!companies_->access(*company, c.userId)) companies_->addMember(*company, c.userId, now());
        }
        (*notice)["processStatus"] = accept ? "ACCEPTED" : "REJECTED";
        (*notice)["readStatus"] = 1;
        // Reached only when the checks above have passed. A refusal returns earlier and leaves the
        // notice pending, so it can be answered again once the cause is gone.
        markChanged();
        return okEnvelope();
    });

    addRoute("GET", "/im/favorite/page", true, [this](const Context& c) {
        QList<std::pair<QString, Json>> mine;
        for (const Json& favorite : notices_->favorites()) {
            if (text(favorite, "userId") != c.userId) continue;
            Json wire = favorite;
            wire.erase("userId");
            mine.append(std::make_pair(text(favorite, "createTime"), wire));
        }
        // The times are compared as text, so the order depends on isoLocalTime giving texts that
        // sort like the times themselves. Entries with equal text keep their stored order.
        std::stable_sort(mine.begin(), mine.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        Json list = Json::array();
        for (const auto& entry : mine) list.push_back(entry.second);
        return okEnvelope(pageJson(list, c.request));
    });
    addRoute("POST", "/im/favorite/add", true, [this](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString messageId = company_routes::bodyId(body, "messageId");
        const int messageType = body.is_object() ? body.value("messageType", 0) : 0;
        // The messageType sent must be 1 or 2, but it isn't used to find the message; the stored
        // value comes from the thread the message is found in.
        if (messageId.isEmpty() || (messageType != 1 && messageType != 2)) return refused(QStringLiteral("参数错误"));
        // Adding the same message again succeeds without a second entry, so a repeated click or a
        // retry is harmless.
        for (const Json& favorite : notices_->favorites())
            if (text(favorite, "userId") == c.userId && text(favorite, "messageId") == messageId) return okEnvelope();
        for (const DemoThread& thread : data_->threads()) {
            // Threads the caller doesn't belong to are skipped before their messages are looked
            // at. A message in such a thread gets the same 404 as one that doesn't exist, which
            // doesn't reveal that it is there.
            if (!data_->members(thread).contains(c.userId)) continue;
            for (const DemoMessage& message : thread.messages) {
                if (message.id != messageId) continue;
                const DemoUser* sender = data_->userById(message.senderId);
                const bool group = thread.conversationType == 1;
                const DemoGroup* groupInfo = group ? data_->groupById(thread.groupId) : nullptr;
                QString peerId;
                // The partner is the other of the two ids: position 1 when the caller is at 0,
                // otherwise position 0. value() gives an empty string when there is no such entry,
                // and the target fields then stay empty.
                if (!group) peerId = thread.userIds.value(thread.userIds.indexOf(c.userId) == 0 ? 1 : 0);
                const DemoUser* peer = peerId.isEmpty() ? nullptr : data_->userById(peerId);
                // Text and names are copied at this moment, so a favourite keeps its summary even
                // if the message or a nickname changes later. The id is stored as a number like
                // the seeded favourites, while notices store theirs as text.
                notices_->favorites().push_back(
                    Json{{"id", notices_->takeId().toLongLong()},
                         {"userId", std8(c.userId)},
                         {"messageType", group ? 2 : 1},
                         {"messageId", std8(message.id)},
                         {"targetUserId", std8(peerId)},
                         {"targetNickname", peer ? std8(peer->nickname) : ""},
                         {"targetAvatar", peer ? std8(peer->avatar) : ""},
                         {"groupId", std8(thread.groupId)},
                         {"groupName", groupInfo ? std8(groupInfo->name) : ""},
                         {"senderId", std8(message.senderId)},
                         {"senderNickname", sender ? std8(sender->nickname) : ""},
                         {"senderAvatar", sender ? std8(sender->avatar) : ""},
                         {"messageSummary", std8(message.text)},
                         {"messageTypeLabel", message.msgType == u"text" ? "文本" : std8(message.msgType)},
                         {"msgType", std8(message.msgType)},
                         {"sendTime", std8(isoLocalTime(message.sendTimeMs))},
                         {"createTime", std8(isoLocalTime(now()))},
                         {"remark", ""},
                         {"originalMessageDeleted", false},
                         {"extraData", ""}});
                markChanged();
                return okEnvelope();
            }
        }
        return refused(QStringLiteral("消息不存在"), 404);
    });
    addRoute("DELETE", "/im/favorite/remove", true, [this](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString messageId = company_routes::bodyId(body, "messageId");
        Json& all = notices_->favorites();
        // Matched by message id and owner, not by the favourite's own id. Erasing invalidates the
        // iterator, so the handler returns right after it; the add route keeps a message from
        // being listed twice for one user.
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (text(*it, "userId") == c.userId && text(*it, "messageId") == messageId) {
                all.erase(it);
                markChanged();
                return okEnvelope();
            }
        }
        return refused(QStringLiteral("收藏不存在"), 404);
    });
}

// Answers one path and returns nullopt for others, so the caller can go on to other handlers.
// Parameters left out fall back to a system notice with a standard title for demo.
std::optional<HttpResponse> DevServer::handleNoticeAdmin(const HttpRequest& request) {
    if (request.path != "/__dev/notice/push") return std::nullopt;
    const DemoUser* to = data_->userByName(queryText(request, "to").isEmpty() ? QStringLiteral("demo")
                                                                              : queryText(request, "to"));
    if (!to) return envelope(200, 404, QStringLiteral("用户不存在"));
    const QString fromName = queryText(request, "from");
    const DemoUser* from = fromName.isEmpty() ? nullptr : data_->userByName(fromName);
    QString type = queryText(request, "type");
    if (type.isEmpty()) type = QStringLiteral("SYSTEM_NOTIFY");
    QString title = queryText(request, "title");
    if (title.isEmpty()) title = QStringLiteral("新的通知");
    // A friend request can't be stored as a notice, because its state lives in the contacts. It is
    // entered there, and noticesOf then shows it as an "fr-" notice; apply may refuse it, and its
    // message is passed on.
    if (type.toUpper() == u"FRIEND_REQUEST") {
        if (!from) return envelope(200, 400, QStringLiteral("好友请求需要 from"));
        if (auto error = contacts_->apply(from->id, to->id, queryText(request, "text"), now()))
            return envelope(200, 400, *error);
        // apply reports only an error, so the new request's id isn't known here and the signal
        // goes out with an empty notice id.
        announceNotice(to->id, QStringLiteral("FRIEND_REQUEST"), {});
        markChanged();
        return okEnvelope(Json{{"done", true}});
    }
    // Types that can be answered start as PENDING, without which the handle route would refuse
    // them as already handled. The bizId has to name an existing group or company if accepting is
    // to work. The final true pushes the signal at once.
    const QString id = addNotice(to->id, type, from ? from->id : QString(), title, queryText(request, "text"),
                                 queryText(request, "bizId"), nullptr,
                                 isActionableType(type) ? QStringLiteral("PENDING") : QString(), false, now(), true);
    return okEnvelope(Json{{"noticeId", std8(id)}});
}

Json DevServer::noticesSnapshot() const { return notices_->state; }

// Works in two steps: the saved value is checked now, and the returned function puts it in place
// when called. A damaged value throws before anything has changed, so a caller can check several
// parts first and apply them together. The test covers the four top-level fields, not the single
// entries.
std::function<void()> DevServer::readNoticesSnapshot(const Json& saved) {
    if (!saved.is_object() || !saved.value("notices", Json()).is_array() || !saved.value("favorites", Json()).is_array() ||
        !saved.value("readFriendNotices", Json()).is_object() || !saved.value("nextId", Json()).is_number_integer())
        throw std::runtime_error("the notices state is damaged");
    // The saved value is captured as a copy, so the function may run after the caller's own is
    // gone. It replaces the whole state, including the id counter and whatever was seeded.
    return [this, saved] { notices_->state = saved; };
}

}  // namespace devserver
