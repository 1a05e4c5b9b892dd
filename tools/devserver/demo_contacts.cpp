/*
 * Keeps friendships, requests, blocks, profiles and group settings in memory, and turns them into
 * JSON joined by user id with the users of DemoData and the companies of DemoCompanies. A
 * friendship is stored twice, once under either user, so that both sides can have their own remark
 * and flags; befriend and removeFriend work on both halves together. Changes that can be refused
 * return an error text, or nothing on success. Friend entries, requests and new groups take their
 * ids from one shared counter. The constructor reads the groups of DemoData, which must therefore
 * be seeded first.
 */
#include "devserver/demo_contacts.h"

#include <algorithm>

namespace devserver {

namespace {




}  // namespace

// The pair is department first, then job title. A company's answer is taken whole: an empty title
// there is not filled in from the profile. A user with neither a company place nor a profile gets
// two empty strings, because profile() falls back to an empty record.
std::pair<QString, QString> DemoContacts::placeOf(const QString& userId) const {
    // The company knows better: an edit there shows in the address book.
    if (auto place = companies_.placeOf(userId)) return *place;
    const Profile& p = profile(userId);
    return {p.departmentName, p.jobTitle};
}

// Both arguments are kept as references, so they must outlive this object. Seeded times are
// offsets from nowMs, which keeps their age the same at each start.
DemoContacts::DemoContacts(DemoData& data, const DemoCompanies& companies, qint64 nowMs)
    : data_(data), companies_(companies) {
    // The values follow the field order of Profile: signature, gender, region, department, job
    // title, system account. Users without a row here, such as 10009, read as a blank profile.
    profiles_ = {
        {"10001", {"把每一件小事做好", 1, "浙江 杭州", "产品研发部", "前端工程师", false}},
        {"10002", {"设计让生活更美好", 2, "浙江 杭州", "产品研发部", "交互设计师", false}},
        {"10003", {"", 1, "浙江 杭州", "总经办", "总经理", false}},
        {"10004", {"财务问题随时找我", 2, "上海", "财务部", "会计", false}},
        {"10005", {"", 1, "江苏 南京", "产品研发部", "测试工程师", false}},
        {"10006", {"", 2, "", "", "", false}},
        {"10007", {"为你推送公司通知与提醒", 0, "", "", "", true}},
    };
    // The last argument becomes the creation time of both halves, so 300 days back here dates the
    // friendship and not the server start.
    befriend("10001", "10002", nowMs - 300 * kDayMs);
    befriend("10001", "10003", nowMs - 200 * kDayMs);
    befriend("10001", "10004", nowMs - 100 * kDayMs);
    befriend("10002", "10004", nowMs - 90 * kDayMs);
    befriend("10001", "10007", nowMs - 400 * kDayMs);
    // Only the entry that 10001 holds is changed; 10002 still sees 10001 without a remark or
    // group. The pointer leads into a list that befriend may grow, so it is used at once and not
    // kept.
    if (Friendship* lina = friendship("10001", "10002")) {
        lina->remark = QStringLiteral("娜娜");
        lina->groupName = QStringLiteral("同事");
        lina->isTop = 1;
    }
    // liuyang asks demo; demo asked oa_sunli.
    requests_.append({QString::number(nextId_.take()), "10005", "10001", "我是测试组的刘洋", 0, nowMs - 2 * kDayMs});
    // Requests are appended oldest first, two days ago and then one day ago. The JSON lists walk
    // backwards and rely on that order to show the newest first.
    requests_.append({QString::number(nextId_.take()), "10001", "10006", "", 0, nowMs - kDayMs});
    // Join times stay unset for the seeded members, so memberJson reports the group's creation
    // time for them.
    for (const DemoGroup& group : data_.groups()) {
        GroupSettings& s = groups_[group.id];
        s.createTimeMs = nowMs - 500 * kDayMs;
        s.announcement = group.id == "30001" ? QStringLiteral("本周五发布 2.3 版本") : QString();
        s.joinType = group.id == "30001" ? 2 : 1;
    }
    // The owner, 10003, needs no entry among the admins: roleOf checks ownership first.
    groups_["30001"].admins.insert("10001");
    // A nickname in the group goes before a friend's remark, so 10005 appears under this name to
    // whoever looks at the group.
    groups_["30001"].nicknames.insert("10005", QStringLiteral("测试-刘洋"));
    // Comes after the last seeded id is taken; further seed entries that need an id belong above
    // it.
    nextId_.followClock();
}

// The two directions are checked separately, so a half that already exists keeps its id, remark,
// flags and creation time, and calling this twice adds nothing.
void DemoContacts::befriend(const QString& a, const QString& b, qint64 nowMs) {
    if (!friendship(a, b)) friends_[a].append({QString::number(nextId_.take()), b, {}, {}, 0, 0, 0, nowMs});
    if (!friendship(b, a)) friends_[b].append({QString::number(nextId_.take()), a, {}, {}, 0, 0, 0, nowMs});
}

// Null means either that the user has no list or that the friend is not in it. The pointer leads
// into the stored list and must not be kept across a change to that user's friends.
const DemoContacts::Friendship* DemoContacts::friendship(const QString& userId, const QString& friendId) const {
    auto it = friends_.constFind(userId);
    if (it == friends_.constEnd()) return nullptr;
    for (const Friendship& f : *it)
        if (f.friendId == friendId) return &f;
    return nullptr;
}

// Uses find() and not operator[], so that asking about an unknown user does not leave an empty
// list behind, which snapshot() would then save. Edits through the pointer reach userId's half of
// the friendship, not the friend's.
DemoContacts::Friendship* DemoContacts::friendship(const QString& userId, const QString& friendId) {
    auto it = friends_.find(userId);
    if (it == friends_.end()) return nullptr;
    for (Friendship& f : *it)
        if (f.friendId == friendId) return &f;
    return nullptr;
}

// The pair has a direction: 10001 blocking 10002 says nothing about 10002 blocking 10001.
bool DemoContacts::blacklisted(const QString& ownerId, const QString& blockedId) const {
    return blacklist_.contains({ownerId, blockedId});
}

// The order of the checks decides which message is shown when several apply. Nothing becomes a
// friendship here; that waits for handle(). The applicant's own id is not looked up, so the caller
// has to pass an existing user.
DemoContacts::Outcome DemoContacts::apply(const QString& fromId, const QString& toId, const QString& remark,
                                          qint64 nowMs) {
    if (!data_.userById(toId)) return QStringLiteral("用户不存在");
    if (fromId == toId) return QStringLiteral("不能添加自己为好友");
    if (friendship(fromId, toId)) return QStringLiteral("对方已经是你的好友");
    // Looks at the target's blacklist. A block set by the applicant himself does not stop his
    // request.
    if (blacklisted(toId, fromId)) return QStringLiteral("对方拒绝接收你的好友申请");
    // Asking again while a request is pending renews its text and time but keeps its id and its
    // place in the list. An answered request does not match, so asking after a rejection appends a
    // new one. A pending request in the opposite direction does not match either.
    for (Request& r : requests_) {
        if (r.fromUserId == fromId && r.toUserId == toId && r.status == 0) {
            r.remark = remark;
            r.createTimeMs = nowMs;
            return std::nullopt;
        }
    }
    requests_.append({QString::number(nextId_.take()), fromId, toId, remark, 0, nowMs});
    return std::nullopt;
}

// Answers a pending request once: 1 agrees, 2 rejects. Status 0 is refused, so an answer cannot be
// turned back into pending. The request stays in the list with its new status, and both users'
// request lists go on showing it.
DemoContacts::Outcome DemoContacts::handle(const QString& userId, const QString& requestId, int status, qint64 nowMs) {
    if (status != 1 && status != 2) return QStringLiteral("处理状态无效");
    for (Request& r : requests_) {
        // A request addressed to someone else is passed over like an unknown id, so it ends in the
        // "does not exist" message.
        if (r.id != requestId || r.toUserId != userId) continue;
        if (r.status != 0) return QStringLiteral("该申请已处理");
        r.status = status;
        if (status == 1) {
            // Agreeing lifts the block the recipient had put on the applicant, since the two could
            // otherwise be friends and blocked at once. A block in the other direction stays.
            blacklist_.remove({userId, r.fromUserId});
            befriend(userId, r.fromUserId, nowMs);
        }
        return std::nullopt;
    }
    return QStringLiteral("好友申请不存在");
}

// Friendship is tested on userId's side, then both halves are removed. Without the second removal
// the other user would still list userId as a friend.
DemoContacts::Outcome DemoContacts::removeFriend(const QString& userId, const QString& friendId) {
    if (!friendship(userId, friendId)) return QStringLiteral("对方不是你的好友");
    friends_[userId].removeIf([&](const Friendship& f) { return f.friendId == friendId; });
    friends_[friendId].removeIf([&](const Friendship& f) { return f.friendId == userId; });
    return std::nullopt;
}

// Blocking also ends the friendship on both sides. The blacklist is a set, so blocking twice
// changes nothing. Requests that are already pending stay as they are and can still be answered.
DemoContacts::Outcome DemoContacts::blacklist(const QString& userId, const QString& otherId) {
    if (!data_.userById(otherId)) return QStringLiteral("用户不存在");
    if (userId == otherId) return QStringLiteral("不能拉黑自己");
    blacklist_.insert({userId, otherId});
    // The outcome is dropped on purpose: "not your friend" is no error for someone who is only
    // being blocked.
    removeFriend(userId, otherId);
    return std::nullopt;
}

// Lifts the block alone. The friendship that blacklist() ended does not return; it takes a new
// request. A pair that was not blocked is ignored.
void DemoContacts::unblacklist(const QString& userId, const QString& otherId) { blacklist_.remove({userId, otherId}); }

// Makes an entry with the default settings, 500 members at most and creation time 0, when the
// group has none. Adding another group can move the entries of the hash, so the reference should
// not be held across that.
DemoContacts::GroupSettings& DemoContacts::settings(const QString& groupId) { return groups_[groupId]; }

// Ownership wins over an admin entry. Membership is not checked, so 0 is also the answer for a
// user outside the group.
int DemoContacts::roleOf(const DemoGroup& group, const QString& userId) const {
    if (group.ownerId == userId) return 2;
    auto it = groups_.constFind(group.id);
    return it != groups_.constEnd() && it->admins.contains(userId) ? 1 : 0;
}

// The owner comes first in the member list, whether or not memberIds names him. The returned
// reference leads into the group list of DemoData and lasts until that list changes.
DemoGroup& DemoContacts::createGroup(const QString& ownerId, const QString& name, const QStringList& memberIds,
                                     qint64 nowMs) {
    QStringList members{ownerId};
    // Repeated and unknown ids are dropped without an error: owner 10001 with 10002, 10002 and an
    // id that no user has gives the members 10001 and 10002.
    for (const QString& id : memberIds)
        if (!members.contains(id) && data_.userById(id)) members.append(id);
    DemoGroup& group = data_.addGroup({QString::number(nextId_.take()), name, ownerId, members});
    GroupSettings& s = groups_[group.id];
    s.createTimeMs = nowMs;
    // The founding members count as invited by the owner, who has no inviter himself. No join
    // times are written, since the creation time already serves for them.
    for (const QString& id : members)
        if (id != ownerId) s.inviters.insert(id, ownerId);
    return group;
}

// The append does not look for an existing entry, so the caller must make sure the user is not yet
// a member. No inviter is recorded here.
void DemoContacts::addMember(DemoGroup& group, const QString& userId, qint64 nowMs) {
    group.memberIds.append(userId);
    groups_[group.id].joinTimesMs.insert(userId, nowMs);
}

// The settings go even when DemoData has no such group; the result tells whether a group was
// removed there. Dropping them keeps old admins and nicknames from reappearing if the id is used
// again.
bool DemoContacts::removeGroup(const QString& groupId) {
    groups_.remove(groupId);
    return data_.removeGroup(groupId);
}

// Falls back to one shared empty record, so callers need no null check. Unlike mutableProfile() it
// adds no entry for an unknown user.
const DemoContacts::Profile& DemoContacts::profile(const QString& userId) const {
    static const Profile empty;
    auto it = profiles_.constFind(userId);
    return it == profiles_.constEnd() ? empty : *it;
}

// Rows keep the order in which the friendships were made; isTop is passed along and does not sort
// them. Department and title come from placeOf(), not from the profile directly, so that company
// edits show.
Json DemoContacts::friendListJson(const QString& userId) const {
    Json list = Json::array();
    for (const Friendship& f : friends_.value(userId)) {
        const DemoUser* user = data_.userById(f.friendId);
        // A friend whose user record is gone has no name to show, so the row is left out.
        if (!user) continue;
        const Profile& p = profile(f.friendId);
        list.push_back(Json{{"id", std8(f.entryId)},
                            {"friendId", std8(f.friendId)},
                            {"remark", std8(f.remark)},
                            {"groupName", std8(f.groupName)},
                            {"isTop", f.isTop},
                            {"isMute", f.isMute},
                            {"isStrongNotify", f.isStrongNotify},
                            {"friendNickname", std8(user->nickname)},
                            {"friendAvatar", std8(user->avatar)},
                            {"friendUsername", std8(user->username)},
                            {"friendSignature", std8(p.signature)},
                            {"departmentName", std8(placeOf(f.friendId).first)},
                            {"jobTitle", std8(placeOf(f.friendId).second)},
                            {"systemAccount", p.systemAccount ? 1 : 0},
                            {"createTime", timeJson(f.createTimeMs)}});
    }
    return list;
}

// Walks backwards to list the latest appended first. Answered requests are included, and status
// tells them apart.
Json DemoContacts::receivedRequestsJson(const QString& userId) const {
    Json list = Json::array();
    for (auto it = requests_.crbegin(); it != requests_.crend(); ++it) {
        if (it->toUserId != userId) continue;
        const DemoUser* from = data_.userById(it->fromUserId);
        // Unlike in the friend list, an unknown sender keeps his row, with empty name and avatar,
        // so the request can still be answered by its id.
        list.push_back(Json{{"id", std8(it->id)},
                            {"fromUserId", std8(it->fromUserId)},
                            {"fromUsername", from ? std8(from->username) : ""},
                            {"fromNickname", from ? std8(from->nickname) : ""},
                            {"fromAvatar", from ? std8(from->avatar) : ""},
                            {"fromSignature", std8(profile(it->fromUserId).signature)},
                            {"remark", std8(it->remark)},
                            {"status", it->status},
                            {"readStatus", 0},
                            {"createTime", timeJson(it->createTimeMs)}});
    }
    return list;
}

Json DemoContacts::sentRequestsJson(const QString& userId) const {
    // Without the target's names: the client completes them from the batch user lookup.
    Json list = Json::array();
    // The status goes along so that the sender sees how his request was answered.
    for (auto it = requests_.crbegin(); it != requests_.crend(); ++it) {
        if (it->fromUserId != userId) continue;
        list.push_back(Json{{"id", std8(it->id)},
                            {"toUserId", std8(it->toUserId)},
                            {"remark", std8(it->remark)},
                            {"status", it->status},
                            {"createTime", timeJson(it->createTimeMs)}});
    }
    return list;
}

// The two block marks are easy to confuse: isBlacked means that the shown user has blocked the
// viewer, isBlacklist that the viewer has blocked him. If 10001 blocks 10002 and then opens his
// profile, isBlacklist is 1 and isBlacked is 0. The region travels under the key "form".
Json DemoContacts::profileJson(const QString& viewerId, const DemoUser& user) const {
    const Profile& p = profile(user.id);
    Json json{{"userId", std8(user.id)},
              {"username", std8(user.username)},
              {"nickname", std8(user.nickname)},
              {"avatar", std8(user.avatar)},
              {"signature", std8(p.signature)},
              {"gender", p.gender},
              {"form", std8(p.region)},
              {"friendStatus", friendship(viewerId, user.id) ? 1 : 0},
              {"isBlacked", blacklisted(user.id, viewerId) ? 1 : 0},
              {"isBlacklist", blacklisted(viewerId, user.id) ? 1 : 0},
              {"systemAccount", p.systemAccount || appBots_.contains(user.id) ? 1 : 0}};
    // These two keys are present for app bots alone; for other users they are missing, not empty
    // or 0.
    if (appBots_.contains(user.id)) {
        json["createSource"] = "open_platform_bot";
        json["acceptsUserMessages"] = 1;
    }
    return json;
}

// The friend and block marks have the same meaning as in profileJson, but the region is left out
// and status is a fixed 1.
Json DemoContacts::searchResultJson(const QString& viewerId, const DemoUser& user) const {
    const Profile& p = profile(user.id);
    return Json{{"userId", std8(user.id)},
                {"username", std8(user.username)},
                {"nickname", std8(user.nickname)},
                {"avatar", std8(user.avatar)},
                {"gender", p.gender},
                {"signature", std8(p.signature)},
                {"status", 1},
                {"friendStatus", friendship(viewerId, user.id) ? 1 : 0},
                {"isBlacked", blacklisted(user.id, viewerId) ? 1 : 0},
                {"isBlacklist", blacklisted(viewerId, user.id) ? 1 : 0},
                {"systemAccount", p.systemAccount ? 1 : 0}};
}

// Works on a copy of the settings, and a group without any gets the defaults and no new entry.
// lastActiveTime repeats the creation time; the messages of the group are not consulted.
Json DemoContacts::groupJson(const DemoGroup& group) const {
    const GroupSettings s = groups_.value(group.id);
    Json avatars = Json::array();
    // The first nine members in list order supply the avatars; a smaller group supplies as many as
    // it has. An unknown member gives an empty string, so that positions still match the member
    // list.
    for (const QString& id : group.memberIds.mid(0, 9)) {
        const DemoUser* user = data_.userById(id);
        avatars.push_back(user ? std8(user->avatar) : "");
    }
    return Json{{"id", std8(group.id)},
                {"name", std8(group.name)},
                {"avatar", std8(s.avatar)},
                {"announcement", std8(s.announcement)},
                {"ownerId", std8(group.ownerId)},
                {"memberCount", group.memberIds.size()},
                {"unreadCount", 0},
                {"maxMemberCount", s.maxMemberCount},
                {"status", 1},
                {"joinType", s.joinType},
                {"searchType", s.searchType},
                {"createTime", timeJson(s.createTimeMs)},
                {"lastActiveTime", timeJson(s.createTimeMs)},
                {"memberAvatars", avatars}};
}

// The row depends on the viewer, because the remark is the one he gave the member. An unknown user
// still gets a row, with empty names.
Json DemoContacts::memberJson(const QString& viewerId, const DemoGroup& group, const QString& userId) const {
    const GroupSettings s = groups_.value(group.id);
    const DemoUser* user = data_.userById(userId);
    const QString nickname = s.nicknames.value(userId);
    const Friendship* f = friendship(viewerId, userId);
    const QString remark = f ? f->remark : QString();
    const QString inviterId = s.inviters.value(userId);
    const DemoUser* inviter = data_.userById(inviterId);
    const QString own = user ? user->nickname : QString();
    // The group nickname goes first, then the viewer's remark, then the user's own nickname. With
    // the seed data, 10002 in group 30001 is 娜娜 to 10001, who set that remark, and 李娜 to 10003,
    // who is not her friend.
    const QString shown = !nickname.isEmpty() ? nickname : !remark.isEmpty() ? remark : own;
    return Json{{"id", std8(group.id + u'-' + userId)},
                {"groupId", std8(group.id)},
                {"userId", std8(userId)},
                {"role", roleOf(group, userId)},
                {"nickname", std8(nickname)},
                {"userNickname", std8(own)},
                {"friendRemark", std8(remark)},
                {"displayName", std8(shown)},
                {"avatar", user ? std8(user->avatar) : ""},
                {"status", 1},
                {"mute", s.muted.contains(userId) ? 1 : 0},
                {"joinTime", timeJson(s.joinTimesMs.value(userId, s.createTimeMs))},
                {"inviterUserId", std8(inviterId)},
                {"inviterNickname", inviter ? std8(inviter->nickname) : ""},
                {"inviterAvatar", inviter ? std8(inviter->avatar) : ""},
                {"createSource", profile(userId).systemAccount ? "system" : "register"},
                {"sourceAppId", user ? std8(user->sourceAppId) : ""}};
}

// Starts from memberJson for each member, adds company, role and place, and counts members per
// company along the way. The company list can be written only after the loop, when the counts are
// final.
Json DemoContacts::permissionJson(const QString& viewerId, const DemoGroup& group) const {
    Json companies = Json::array();
    Json members = Json::array();
    QHash<QString, int> counts;
    QStringList order;
    QHash<QString, QString> names;
    for (const QString& userId : group.memberIds) {
        Json member = memberJson(viewerId, group, userId);
        const Json roles = companies_.roleAccessJson(userId);
        // Only the first company counts for a user who belongs to several, so nobody is counted
        // twice. Without a company the empty object makes the value() calls below return their
        // defaults.
        const Json company = roles.empty() ? Json::object() : roles.front();
        const QString companyId = QString::fromStdString(company.value("companyId", std::string()));
        const QString companyName = QString::fromStdString(company.value("companyName", std::string()));
        member["companyId"] = std8(companyId);
        member["companyName"] = std8(companyName);
        const Json codes = company.value("roleCodes", Json::array());
        member["memberRole"] = codes.empty() ? "" : codes.front().get<std::string>();
        const DemoCompany* home = companies_.company(companyId);
        member["memberRoleName"] = home ? std8(companies_.roleNameOf(*home, userId)) : "";
        member["departmentName"] = std8(placeOf(userId).first);
        member["jobTitle"] = std8(placeOf(userId).second);
        // memberJson fills these five keys, but they are not part of this reply.
        for (const char* drop : {"inviterUserId", "inviterNickname", "inviterAvatar", "createSource", "sourceAppId"})
            member.erase(drop);
        members.push_back(member);
        // Members without a company stay in allMembers but enter no count, so the company counts
        // can add up to less than totalMemberCount.
        if (companyId.isEmpty()) continue;
        // Must come before the increment, which creates the key. For members of companies A, B, A
        // the order becomes A, B with counts 2 and 1. The separate list is needed because QHash
        // has no dependable order.
        if (!counts.contains(companyId)) order.append(companyId);
        ++counts[companyId];
        names.insert(companyId, companyName);
    }
    for (const QString& id : order) {
        companies.push_back(Json{{"companyId", std8(id)},
                                 {"companyCode", std8(u"C" + id)},
                                 {"companyName", std8(names.value(id))},
                                 {"status", "1"},
                                 {"statusName", "正常"},
                                 {"memberCount", counts.value(id)}});
    }
    return Json{{"groupId", std8(group.id)},
                {"groupName", std8(group.name)},
                {"totalMemberCount", group.memberIds.size()},
                {"companies", companies},
                {"allMembers", members}};
}

}  // namespace devserver
