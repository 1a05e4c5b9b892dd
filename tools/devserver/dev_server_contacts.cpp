// Friends, friend requests, the blacklist, user search and profiles, and groups with their
// members and permissions, over the demo company; every change is kept in memory.
#include "devserver/company_route_helpers.h"
#include "devserver/demo_contacts.h"
#include "devserver/dev_request_helpers.h"
#include "devserver/dev_server.h"

namespace devserver {

namespace {

// Shared by user search and group discovery. A request without a limit gets 20 entries, and the
// clamp keeps a given one within 1 to 50: 0 becomes 1 and 1000 becomes 50.
constexpr int kDefaultSearchLimit = 20;
constexpr int kMaxSearchLimit = 50;
// Upper bound for the member list only, far above the search limit, so a client can load a large
// group in a few calls.
constexpr int kMaxMemberPageSize = 500;

using company_routes::refused;

// Mind the direction: an Outcome that holds a value holds the refusal text, and an empty one means
// success.
HttpResponse outcome(const DemoContacts::Outcome& error) { return error ? refused(*error) : okEnvelope(); }

}  // namespace

// Returns the refusal text, or nothing on success. Status 1 is acceptance and is the one case in
// which both sides are pushed a new friend relation; any other status ends after the book has
// recorded it.
std::optional<QString> DevServer::handleFriendRequest(const QString& userId, const QString& requestId,
                                                      int status) {
    if (auto error = contacts_->handle(userId, requestId, status, now())) return error;
    if (status != 1) return std::nullopt;
    // Looked up after handle(), so this relies on a handled request staying in requests(). The
    // caller is the one who answers, so the other party has to come from the request itself.
    QString requesterId;
    for (const DemoContacts::Request& r : contacts_->requests())
        if (r.id == requestId) requesterId = r.fromUserId;
    // The payload is written from the receiver's side: friendId is the other person. If 7 applied
    // to 9, then 7 is told of 9 and 9 is told of 7, hence the crossed arguments below.
    const auto relation = [](const QString& friendId) {
        return Json{{"messageType", "sync"},
                    {"subType", "friend_relation"},
                    {"payload",
                     {{"friendId", std8(friendId)},
                      {"friendStatus", 1},
                      {"isBlacked", 0},
                      {"isBlacklist", 0},
                      {"reason", "friend_accepted"}}}};
    };
    push(requesterId, relation(userId));
    push(userId, relation(requesterId));
    return std::nullopt;
}

void DevServer::registerContactRoutes() {
    // The handlers keep this reference after registration ends, so the object behind contacts_
    // must be there already and must not be replaced while the routes are in use.
    DemoContacts& book = *contacts_;

    // ---- friends ----
    addRoute("GET", "/im/friend/my/list", true, [&book](const Context& c) { return okEnvelope(book.friendListJson(c.userId)); });
    addRoute("GET", "/im/friend/request/received/list", true,
             [&book](const Context& c) { return okEnvelope(book.receivedRequestsJson(c.userId)); });
    addRoute("GET", "/im/friend/request/sent/list", true,
             [&book](const Context& c) { return okEnvelope(book.sentRequestsJson(c.userId)); });
    addRoute("POST", "/im/friend/apply", true, [this, &book](const Context& c) {
        const QString target = queryText(c.request, "targetUserId");
        const DemoContacts::Outcome error = book.apply(c.userId, target, queryText(c.request, "remark"), now());
        // The target is notified only when the application was accepted by the book; a refused one
        // stays between the caller and the server.
        if (!error) announceNotice(target, QStringLiteral("FRIEND_REQUEST"), {});
        return outcome(error);
    });
    addRoute("POST", "/im/friend/request/handle", true, [this](const Context& c) {
        // Goes through handleFriendRequest() and not straight to the book, or the pushes to both
        // sides would be lost. A missing status reads as 0, which is not an acceptance.
        return outcome(handleFriendRequest(c.userId, queryText(c.request, "requestId"),
                                           queryInt(c.request, "status", 0)));
    });
    addRoute("POST", "/im/friend/blacklist/remove", true, [&book](const Context& c) {
        // Gives no result to report, so the reply is success even when the user was not on the
        // blacklist.
        book.unblacklist(c.userId, queryText(c.request, "blackUserId"));
        return okEnvelope();
    });
    addRoute("DELETE", "/im/friend/{}", true,
             [&book](const Context& c) { return outcome(book.removeFriend(c.userId, c.params[0])); });
    addRoute("PUT", "/im/friend/{}/remark", true, [&book](const Context& c) {
        // Points to the stored record, so the assignment below is itself the save. The group and
        // strong-notify routes work the same way.
        DemoContacts::Friendship* f = book.friendship(c.userId, c.params[0]);
        if (!f) return refused(QStringLiteral("对方不是你的好友"));
        f->remark = bodyText(bodyJson(c.request), "remark");
        return okEnvelope();
    });
    addRoute("PUT", "/im/friend/{}/group", true, [&book](const Context& c) {
        DemoContacts::Friendship* f = book.friendship(c.userId, c.params[0]);
        if (!f) return refused(QStringLiteral("对方不是你的好友"));
        f->groupName = bodyText(bodyJson(c.request), "groupName");
        return okEnvelope();
    });
    addRoute("PUT", "/im/friend/{}/set-strong-notify", true, [&book](const Context& c) {
        DemoContacts::Friendship* f = book.friendship(c.userId, c.params[0]);
        if (!f) return refused(QStringLiteral("对方不是你的好友"));
        const Json body = bodyJson(c.request);
        // The type is tested before get<int>() is used. A JSON true is not an integer and is
        // refused, so the client has to send 1 or 0.
        if (!body.is_object() || !body.contains("isStrongNotify") || !body["isStrongNotify"].is_number_integer())
            return refused(QStringLiteral("参数错误"));
        // Any integer other than 1 switches it off; a 2 is stored as 0.
        f->isStrongNotify = body["isStrongNotify"].get<int>() == 1 ? 1 : 0;
        return okEnvelope();
    });
    addRoute("POST", "/im/friend/{}/blacklist", true,
             [&book](const Context& c) { return outcome(book.blacklist(c.userId, c.params[0])); });

    // ---- users ----
    addRoute("GET", "/im/user/search", true, [this, &book](const Context& c) {
        const QString keyword = queryText(c.request, "keyword").trimmed();
        const int limit = std::clamp(queryInt(c.request, "limit", kDefaultSearchLimit), 1, kMaxSearchLimit);
        Json list = Json::array();
        // Needed because every string contains the empty one: without this return, a blank search
        // would list the users up to the limit.
        if (keyword.isEmpty()) return okEnvelope(list);
        for (const DemoUser& user : data_->users()) {
            // Skips the caller and, once the list is full, everyone who follows, so the result is
            // the first matches in stored order.
            if (user.id == c.userId || int(list.size()) >= limit) continue;
            // The user name matches in part and in any case, the nickname in part but with exact
            // case, and the id only as a whole. So "ann" finds the user name "Anna" but not the
            // nickname "Anna".
            if (user.username.contains(keyword, Qt::CaseInsensitive) || user.nickname.contains(keyword) ||
                user.id == keyword)
                list.push_back(book.searchResultJson(c.userId, user));
        }
        return okEnvelope(list);
    });
    addRoute("POST", "/im/user/batch-info", true, [this](const Context& c) {
        // The body is the bare id array, not an object with a key.
        const auto ids = idList(bodyJson(c.request));
        if (!ids) return refused(QStringLiteral("参数错误"));
        Json list = Json::array();
        for (const QString& id : *ids) {
            // Unknown ids are dropped without a word, so the answer can be shorter than the
            // question. The client has to match entries by userId, not by position.
            if (const DemoUser* user = data_->userById(id))
                list.push_back(Json{{"userId", user->id.toStdString()},
                                    {"username", user->username.toStdString()},
                                    {"nickname", user->nickname.toStdString()},
                                    {"avatar", user->avatar.toStdString()}});
        }
        return okEnvelope(list);
    });
    addRoute("GET", "/im/user/{}", true, [this, &book](const Context& c) {
        const DemoUser* user = data_->userById(c.params[0]);
        if (!user) return refused(QStringLiteral("用户不存在"), 404);
        Json profile = book.profileJson(c.userId, *user);
        // Presence is set here only on the caller's own profile, with 1 standing in when none is
        // recorded for him.
        if (user->id == c.userId) profile["presenceStatus"] = presenceOf(c.userId).value_or(1);
        return okEnvelope(profile);
    });

    // ---- groups ----
    addRoute("GET", "/im/group/list/with-activity", true, [this, &book](const Context& c) {
        Json list = Json::array();
        for (const DemoGroup& group : data_->groups())
            if (group.memberIds.contains(c.userId)) list.push_back(book.groupJson(group));
        return okEnvelope(list);
    });
    addRoute("GET", "/im/group/discover", true, [this, &book](const Context& c) {
        const QString keyword = queryText(c.request, "keyword").trimmed();
        const int limit = std::clamp(queryInt(c.request, "limit", kDefaultSearchLimit), 1, kMaxSearchLimit);
        Json list = Json::array();
        // A blank keyword passes over every group, so the answer is an empty list and not the
        // whole directory.
        for (const DemoGroup& group : data_->groups()) {
            // Groups the caller is in already are no discovery.
            if (keyword.isEmpty() || !group.name.contains(keyword, Qt::CaseInsensitive) || int(list.size()) >= limit ||
                group.memberIds.contains(c.userId))
                continue;
            const auto& s = book.settings(group.id);
            list.push_back(Json{{"id", group.id.toStdString()},
                                {"name", group.name.toStdString()},
                                {"avatar", s.avatar.toStdString()},
                                {"memberCount", group.memberIds.size()},
                                {"maxMemberCount", s.maxMemberCount},
                                {"joinType", s.joinType}});
        }
        return okEnvelope(list);
    });
    addRoute("POST", "/im/group/create", true, [this, &book](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString name = bodyText(body, "name").trimmed();
        // A missing memberIds leaves this empty and is refused just like a blank name. The object
        // test comes first because the key is read from the body directly.
        const auto members = body.is_object() && body.contains("memberIds") ? idList(body["memberIds"]) : std::nullopt;
        if (name.isEmpty() || !members) return refused(QStringLiteral("请输入群名称并选择成员"));
        return okEnvelope(book.groupJson(book.createGroup(c.userId, name, *members, now())));
    });
    addRoute("POST", "/im/group/update", true, [this, &book](const Context& c) {
        const Json body = bodyJson(c.request);
        DemoGroup* group = data_->mutableGroup(bodyText(body, "id"));
        if (!group) return refused(QStringLiteral("群聊不存在"), 404);
        // Role 0 is an ordinary member. The numbers rise with authority, and the remove route
        // below compares them.
        if (book.roleOf(*group, c.userId) == 0) return refused(QStringLiteral("只有群主或管理员可以修改群资料"), 403);
        const QString name = bodyText(body, "name").trimmed();
        if (name.isEmpty()) return refused(QStringLiteral("请输入群名称"));
        // Writing starts here, after the group, the role and the name have been checked. Name and
        // announcement are set on each update; avatar, search type and size limit change only if
        // the body has them, the two numbers only if they are integers.
        auto& s = book.settings(group->id);
        group->name = name;
        s.announcement = bodyText(body, "announcement");
        if (body.contains("avatar")) s.avatar = bodyText(body, "avatar");
        if (body.contains("searchType") && body["searchType"].is_number_integer()) s.searchType = body["searchType"].get<int>();
        if (body.contains("maxMemberCount") && body["maxMemberCount"].is_number_integer())
            s.maxMemberCount = body["maxMemberCount"].get<int>();
        return okEnvelope(book.groupJson(*group));
    });

    // A group the signed-in user belongs to, or the refusal to answer with.
    auto memberGroup = [this](const Context& c) -> std::variant<DemoGroup*, HttpResponse> {
        DemoGroup* group = data_->mutableGroup(c.params[0]);
        // An unknown group is a 404 and a known one without the caller a 403, in that order, since
        // membership can only be read from a group that exists. The pointer returned leads to the
        // stored group, so handlers change it in place.
        if (!group) return refused(QStringLiteral("群聊不存在"), 404);
        if (!group->memberIds.contains(c.userId)) return refused(QStringLiteral("你不是该群成员"), 403);
        return group;
    };
// A macro because it has to return from the handler that uses it, which a function cannot do. It
// declares found and group in that scope, so it fits once per handler, and the user adds the
// closing semicolon. It is undefined again after the last handler that needs it.
#define ORVANE_MEMBER_GROUP(c)                                                       \
    auto found = memberGroup(c);                                                     \
    if (auto* refusal = std::get_if<HttpResponse>(&found)) return std::move(*refusal); \
    DemoGroup& group = *std::get<DemoGroup*>(found)

    addRoute("GET", "/im/group/{}", true, [memberGroup, &book](const Context& c) {
        ORVANE_MEMBER_GROUP(c);
        return okEnvelope(book.groupJson(group));
    });
    addRoute("GET", "/im/group/{}/members", true, [memberGroup, &book](const Context& c) {
        ORVANE_MEMBER_GROUP(c);
        // The caller is left out unless the parameter is exactly "false"; a missing parameter also
        // leaves him out.
        const bool excludeSelf = queryText(c.request, "excludeSelf") != QLatin1String("false");
        const int page = std::max(1, queryInt(c.request, "page", 1));
        const int pageSize = std::clamp(queryInt(c.request, "pageSize", 20), 1, kMaxMemberPageSize);
        QStringList ids = group.memberIds;
        if (excludeSelf) ids.removeAll(c.userId);
        Json list = Json::array();
        // Page 3 with 20 per page starts at index 40. The product is computed as qsizetype so that
        // a very large page number does not overflow int, and a start past the end gives an empty
        // list.
        for (const QString& id : ids.mid(qsizetype(page - 1) * pageSize, pageSize))
            list.push_back(book.memberJson(c.userId, group, id));
        // The total is counted after the caller has been taken out, so it can be one below the
        // group's size. The page count rounds up: 41 ids at 20 per page give (41 + 19) / 20 = 3,
        // and no ids give 0.
        return okEnvelope(Json{{"list", list},
                               {"total", ids.size()},
                               {"page", page},
                               {"pageSize", pageSize},
                               {"pageTotal", (ids.size() + pageSize - 1) / pageSize}});
    });
    addRoute("POST", "/im/group/{}/members", true, [this, memberGroup, &book](const Context& c) {
        ORVANE_MEMBER_GROUP(c);
        const auto ids = idList(bodyJson(c.request));
        if (!ids) return refused(QStringLiteral("参数错误"));
        QStringList added;
        for (const QString& id : *ids) {
            // Those already in the group and ids without a user are passed over, so one bad entry
            // does not spoil the rest of the invitation.
            if (group.memberIds.contains(id) || !data_->userById(id)) continue;
            book.addMember(group, id, now());
            book.settings(group.id).inviters.insert(id, c.userId);
            added << nicknameOf(id);
        }
        // One tip covers the whole batch, with the names joined. If nobody new came in, the group
        // is not disturbed.
        if (!added.isEmpty())
            postGroupTip(group.id, c.userId,
                         QStringLiteral("%1 邀请 %2 加入了群聊").arg(nicknameOf(c.userId), added.join(QStringLiteral("、"))));
        return okEnvelope();
    });
    addRoute("POST", "/im/group/{}/members/{}/remove", true, [this, memberGroup, &book](const Context& c) {
        ORVANE_MEMBER_GROUP(c);
        // The member entry's id ("<group>-<user>"); a bare user id is taken as well.
        QString target = c.params[1];
        // In group 12 the entry "12-7" becomes "7". The dash is part of the test, so "123-7" is
        // not mistaken for an entry of group 12.
        if (target.startsWith(group.id + u'-')) target = target.mid(group.id.size() + 1);
        // The caller has to rank strictly higher. Equals cannot remove each other, an ordinary
        // member cannot remove anyone of role 0 or above, and nobody can remove himself this way;
        // leaving is the quit route's job.
        if (book.roleOf(group, c.userId) <= book.roleOf(group, target))
            return refused(QStringLiteral("没有权限移除该成员"), 403);
        // Someone who is not in the group counts as removed, so a repeated call succeeds without
        // posting a second tip.
        if (!group.memberIds.contains(target)) return okEnvelope();
        // Told while still a member: the removed member gets the tip too.
        postGroupTip(group.id, c.userId,
                     QStringLiteral("%1 将 %2 移出了群聊").arg(nicknameOf(c.userId), nicknameOf(target)));
        group.memberIds.removeAll(target);
        return okEnvelope();
    });
    addRoute("POST", "/im/group/{}/nickname", true, [memberGroup, &book](const Context& c) {
        ORVANE_MEMBER_GROUP(c);
        // Stored under the caller's own id in this group's settings, so it changes neither his
        // account nickname nor his name in other groups.
        book.settings(group.id).nicknames.insert(c.userId, bodyText(bodyJson(c.request), "nickname").trimmed());
        return okEnvelope(book.memberJson(c.userId, group, c.userId));
    });
    addRoute("GET", "/im/group/{}/permission", true, [memberGroup, &book](const Context& c) {
        ORVANE_MEMBER_GROUP(c);
        return okEnvelope(book.permissionJson(c.userId, group));
    });
    addRoute("POST", "/im/group/{}/quit", true, [this, memberGroup](const Context& c) {
        ORVANE_MEMBER_GROUP(c);
        // Keeps the group from being left without its owner; his way out is the dissolve route.
        if (group.ownerId == c.userId) return refused(QStringLiteral("群主不能退出群聊，请先解散群聊"));
        // The reverse of the order in the remove route: here the person is off the member list
        // before the tip is posted, so it goes out to a group he no longer belongs to.
        group.memberIds.removeAll(c.userId);
        postGroupTip(group.id, c.userId, QStringLiteral("%1 退出了群聊").arg(nicknameOf(c.userId)));
        return okEnvelope();
    });
    addRoute("POST", "/im/group/{}/dissolve", true, [memberGroup, &book](const Context& c) {
        ORVANE_MEMBER_GROUP(c);
        if (group.ownerId != c.userId) return refused(QStringLiteral("只有群主可以解散群聊"), 403);
        // group refers to the stored entry that this call takes away, so it must not be read
        // afterwards.
        book.removeGroup(group.id);
        return okEnvelope();
    });
    addRoute("DELETE", "/im/group/{}/message/clear-history", true, [memberGroup](const Context& c) {
        ORVANE_MEMBER_GROUP(c);
        (void)group;
        return okEnvelope();
    });
#undef ORVANE_MEMBER_GROUP
    addRoute("POST", "/im/group/{}/join", true, [this, &book](const Context& c) {
        // Looks the group up directly, because the member check used by the other group routes
        // would turn away the very people who want to join.
        DemoGroup* group = data_->mutableGroup(c.params[0]);
        if (!group) return refused(QStringLiteral("群聊不存在"), 404);
        // Comes before the join type, so a member of a closed group is told "joined" and not
        // refused, and a repeated call posts no second tip.
        if (group->memberIds.contains(c.userId)) return okEnvelope("joined");
        const auto& s = book.settings(group->id);
        // Type 3 refuses, type 2 answers "pending" and leaves the member list as it is, and any
        // other type lets the caller in at once.
        if (s.joinType == 3) return refused(QStringLiteral("该群不允许加入"), 403);
        if (s.joinType == 2) return okEnvelope("pending");
        // Added before the tip is posted, so the newcomer already belongs to the group when his
        // arrival is announced.
        book.addMember(*group, c.userId, now());
        postGroupTip(group->id, c.userId, QStringLiteral("%1 加入了群聊").arg(nicknameOf(c.userId)));
        return okEnvelope("joined");
    });
}

}  // namespace devserver
