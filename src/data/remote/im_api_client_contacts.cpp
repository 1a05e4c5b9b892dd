// Friend, group and user families.
#include "data/remote/im_api_client.h"
#include "data/remote/request_values.h"

#include <QHash>
#include <QSet>

namespace orvane {

using request::idArray;
using request::utf8;

namespace {

// Fills blank names and avatars of sent requests from the targets' basic information.
QList<SentFriendRequest> enrichedWith(const QList<SentFriendRequest>& requests, const QList<UserBasicInfo>& infos) {
    // Keyed by user id so that each request finds its row without a search through all of them.
    QHash<QString, UserBasicInfo> byId;
    for (const UserBasicInfo& info : infos) byId.insert(info.userId, info);  // a later row wins
    QList<SentFriendRequest> out;
    // The result has one entry for each request, in the same order.
    out.reserve(requests.size());
    for (const SentFriendRequest& request : requests) {
        auto it = byId.constFind(request.toUserId);
        // No row came back for this user, so the request is kept as it was.
        if (it == byId.constEnd()) {
            out.append(request);
            continue;
        }
        // A value of the request's own wins unless it is blank: "Ann" stays "Ann", while "  "
        // gives way to the found name. The own value is returned untrimmed, and if the found one
        // is empty too, the field stays blank.
        auto pick = [](const QString& own, const QString& found) { return own.trimmed().isEmpty() ? found : own; };
        out.append(request.copyWith(pick(request.username, it->username), pick(request.nickname, it->nickname),
                                    pick(request.avatar, it->avatar)));
    }
    return out;
}

}  // namespace

// ---- friends ----

QCoro::Task<QList<FriendContact>> ImApiClient::fetchFriends() {
    co_return co_await requestListOrEmpty(ApiRequest::get(QStringLiteral("/friend/my/list")), &FriendContact::fromJson);
}

QCoro::Task<QList<FriendRequest>> ImApiClient::fetchFriendRequests() {
    co_return co_await requestListOrEmpty(ApiRequest::get(QStringLiteral("/friend/request/received/list")),
                                          &FriendRequest::fromJson);
}

// Works in two steps: the list itself, then one batch lookup through fetchUserBasicInfoBatch for
// the targets whose details are missing. A failure of the first step reaches the caller; a failure
// of the second does not.
QCoro::Task<QList<SentFriendRequest>> ImApiClient::fetchSentFriendRequests() {
    // Must be read before the first co_await. The session can change while the coroutine is
    // suspended, and a value read afterwards would only be compared with itself.
    const quint64 generation = sessionGeneration_;
    const QList<SentFriendRequest> requests = co_await requestListOrEmpty(
        ApiRequest::get(QStringLiteral("/friend/request/sent/list")), &SentFriendRequest::fromJson);
    QStringList ids;
    QSet<QString> seen;
    for (const SentFriendRequest& request : requests) {
        // Complete requests add no id, so a list without gaps costs no second call.
        if (!request.needsProfileEnrichment()) continue;
        const QString id = request.toUserId.trimmed();
        // The set drops repeats while the list keeps the order of first appearance: targets 5, 7,
        // 5 give 5, 7. Blank ids are skipped.
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    // The lookup would go out under whoever signed in meanwhile, naming the previous user's contacts.
    if (ids.isEmpty() || generation != sessionGeneration_) co_return requests;
    // The try covers the merge as well as the lookup, so an exception from either ends in the
    // unchanged list below.
    try {
        const QList<UserBasicInfo> infos = co_await fetchUserBasicInfoBatch(ids);
        if (infos.isEmpty()) co_return requests;
        // The whole list is passed, not just the requests with gaps; fields that are already
        // filled keep their value there.
        co_return enrichedWith(requests, infos);
    } catch (const std::exception&) {
        // The names are a courtesy: the list as the server sent it is still right.
    }
    co_return requests;
}

QCoro::Task<void> ImApiClient::applyFriend(QString targetUserId, QString remark) {
    // Both values go in the query; this POST has no body.
    ApiRequest request = ApiRequest::post(QStringLiteral("/friend/apply")).param(QStringLiteral("targetUserId"), targetUserId);
    const QString trimmed = remark.trimmed();
    // A remark of spaces only counts as none and is left out; "  hi " is sent as "hi".
    if (!trimmed.isEmpty()) request.param(QStringLiteral("remark"), trimmed);
    co_await requestNone(std::move(request));
}

// The status number is passed on without a range check, so the caller answers for its meaning.
QCoro::Task<void> ImApiClient::handleFriendRequest(QString requestId, int status) {
    co_await requestNone(ApiRequest::post(QStringLiteral("/friend/request/handle"))
                             .param(QStringLiteral("requestId"), requestId)
                             .param(QStringLiteral("status"), qint64(status)));
}

QCoro::Task<void> ImApiClient::deleteFriend(QString friendId) {
    const QString path = apiPath(u"/friend/{}", {friendId});
    co_await requestNone(ApiRequest::del(path));
}

// The group name is sent exactly as given, with outer spaces and even when empty, whereas the
// remark below is trimmed.
QCoro::Task<void> ImApiClient::updateFriendGroup(QString friendId, QString groupName) {
    const Json body = {{"groupName", utf8(groupName)}};
    const QString path = apiPath(u"/friend/{}/group", {friendId});
    co_await requestNone(ApiRequest::put(path, body));
}

// An empty remark is still sent, unlike in applyFriend; leaving it out would give the caller no
// way to blank an existing one.
QCoro::Task<void> ImApiClient::updateFriendRemark(QString friendId, QString remark) {
    const Json body = {{"remark", utf8(remark.trimmed())}};
    const QString path = apiPath(u"/friend/{}/remark", {friendId});
    co_await requestNone(ApiRequest::put(path, body));
}

QCoro::Task<void> ImApiClient::blacklistFriend(QString friendId) {
    const QString path = apiPath(u"/friend/{}/blacklist", {friendId});
    co_await requestNone(ApiRequest::post(path));
}

// Not the mirror image of blacklistFriend: the id goes in the query as blackUserId, not in the
// path.
QCoro::Task<void> ImApiClient::removeFromBlacklist(QString userId) {
    co_await requestNone(
        ApiRequest::post(QStringLiteral("/friend/blacklist/remove")).param(QStringLiteral("blackUserId"), userId));
}

QCoro::Task<void> ImApiClient::setFriendStrongNotify(QString friendId, bool enabled) {
    // The flag is sent as the number 1 or 0, not as a JSON boolean.
    const Json body = {{"isStrongNotify", enabled ? 1 : 0}};
    const QString path = apiPath(u"/friend/{}/set-strong-notify", {friendId});
    co_await requestNone(ApiRequest::put(path, body));
}

// ---- groups ----

QCoro::Task<QList<GroupContact>> ImApiClient::fetchGroups() {
    co_return co_await requestListOrEmpty(ApiRequest::get(QStringLiteral("/group/list/with-activity")),
                                          &GroupContact::fromJson);
}

QCoro::Task<GroupContact> ImApiClient::fetchGroupDetail(QString groupId) {
    const QString path = apiPath(u"/group/{}", {groupId});
    co_return co_await requestObject(ApiRequest::get(path), &GroupContact::fromJson);
}

// The name is neither trimmed nor replaced when empty. The returned group is the one in the
// server's answer.
QCoro::Task<GroupContact> ImApiClient::createGroup(QStringList memberIds, QString name) {
    const Json body = {{"name", utf8(name)}, {"memberIds", idArray(memberIds)}};
    co_return co_await requestObject(ApiRequest::post(QStringLiteral("/group/create"), body), &GroupContact::fromJson);
}

// Name, announcement and search type are sent with each call, so a caller that changes one of them
// has to pass the current values of the others. Only the avatar and the member limit can be left
// out.
QCoro::Task<GroupContact> ImApiClient::updateGroup(QString groupId, QString name, QString announcement,
                                                   std::optional<QString> avatar, qint64 searchType,
                                                   std::optional<qint64> maxMemberCount) {
    Json body = Json::object();
    // The group is named in the body, not in the path as in the calls around it.
    body["id"] = utf8(groupId);
    body["name"] = utf8(name.trimmed());
    body["announcement"] = utf8(announcement.trimmed());
    // No value leaves the key out; a value that is an empty string is still sent, so "unchanged"
    // and "empty" stay distinct.
    if (avatar) body["avatar"] = utf8(*avatar);
    body["searchType"] = searchType;
    if (maxMemberCount) body["maxMemberCount"] = *maxMemberCount;
    co_return co_await requestObject(ApiRequest::post(QStringLiteral("/group/update"), body), &GroupContact::fromJson);
}

// Asks for the first page only, at most kGroupMemberPageSize members. Leaving out the user is up
// to the server, as nothing is filtered here.
QCoro::Task<QList<GroupMemberContact>> ImApiClient::fetchGroupMembers(QString groupId, bool excludeSelf) {
    const QString path = apiPath(u"/group/{}/members", {groupId});
    const ApiPage<GroupMemberContact> page = co_await requestPage(
        ApiRequest::get(path)
            .param(QStringLiteral("page"), qint64(1))
            .param(QStringLiteral("pageSize"), qint64(kGroupMemberPageSize))
            .param(QStringLiteral("excludeSelf"), excludeSelf),
        &GroupMemberContact::fromJson);
    // Only the records are handed on; the page's total is dropped, so the caller can't tell from
    // this result that a larger group was cut.
    co_return page.list;
}

// Same path as fetchGroupMembers, told apart by the POST. The body is the bare array of ids,
// without an enclosing object.
QCoro::Task<void> ImApiClient::addGroupMembers(QString groupId, QStringList userIds) {
    const QString path = apiPath(u"/group/{}/members", {groupId});
    co_await requestNone(ApiRequest::post(path, idArray(userIds)));
}

QCoro::Task<void> ImApiClient::removeGroupMember(QString groupId, QString userId) {
    // The placeholders are filled from left to right, so group must come before user: 12 and 7
    // give /group/12/members/7/remove.
    const QString path = apiPath(u"/group/{}/members/{}/remove", {groupId, userId});
    co_await requestNone(ApiRequest::post(path));
}

// The request names the group but no user. A blank nickname is sent as an empty string.
QCoro::Task<GroupMemberContact> ImApiClient::setGroupNickname(QString groupId, QString nickname) {
    const Json body = {{"nickname", utf8(nickname.trimmed())}};
    const QString path = apiPath(u"/group/{}/nickname", {groupId});
    co_return co_await requestObject(ApiRequest::post(path, body),
                                     &GroupMemberContact::fromJson);
}

QCoro::Task<GroupPermissionInfo> ImApiClient::fetchGroupPermission(QString groupId) {
    const QString path = apiPath(u"/group/{}/permission", {groupId});
    co_return co_await requestObject(ApiRequest::get(path),
                                     &GroupPermissionInfo::fromJson);
}

QCoro::Task<void> ImApiClient::quitGroup(QString groupId) {
    const QString path = apiPath(u"/group/{}/quit", {groupId});
    co_await requestNone(ApiRequest::post(path));
}

// Differs from quitGroup in the last part of the path alone; both take just the group id and ask
// for no confirmation here.
QCoro::Task<void> ImApiClient::dissolveGroup(QString groupId) {
    const QString path = apiPath(u"/group/{}/dissolve", {groupId});
    co_await requestNone(ApiRequest::post(path));
}

QCoro::Task<void> ImApiClient::clearGroupMessageHistory(QString groupId) {
    const QString path = apiPath(u"/group/{}/message/clear-history", {groupId});
    co_await requestNone(ApiRequest::del(path));
}

QCoro::Task<QString> ImApiClient::joinGroup(QString groupId, std::optional<QString> remark) {
    ApiRequest request = ApiRequest::post(apiPath(u"/group/{}/join", {groupId}));
    // Left out when absent or empty, but not trimmed: a remark of spaces is sent, which
    // applyFriend would drop.
    if (remark && !remark->isEmpty()) request.param(QStringLiteral("remark"), *remark);
    co_return co_await requestText(std::move(request));
}

// The keyword is sent even when empty, and the result is limited to kSearchLimit by request, not
// by cutting the list here. searchUsers works the same way with the same limit.
QCoro::Task<QList<DiscoverableGroup>> ImApiClient::discoverGroups(QString keyword) {
    co_return co_await requestList(ApiRequest::get(QStringLiteral("/group/discover"))
                                       .param(QStringLiteral("keyword"), keyword)
                                       .param(QStringLiteral("limit"), qint64(kSearchLimit)),
                                   &DiscoverableGroup::fromJson);
}

// ---- users ----

QCoro::Task<UserProfile> ImApiClient::fetchUserProfile(QString userId) {
    const QString path = apiPath(u"/user/{}", {userId});
    co_return co_await requestObject(ApiRequest::get(path), &UserProfile::fromJson);
}

QCoro::Task<QList<UserSearchResult>> ImApiClient::searchUsers(QString keyword) {
    co_return co_await requestList(ApiRequest::get(QStringLiteral("/user/search"))
                                       .param(QStringLiteral("keyword"), keyword)
                                       .param(QStringLiteral("limit"), qint64(kSearchLimit)),
                                   &UserSearchResult::fromJson);
}

QCoro::Task<QList<UserBasicInfo>> ImApiClient::fetchUserBasicInfoBatch(QStringList userIds) {
    // Nothing to look up means no request at all; callers get an empty list without waiting for
    // the server.
    if (userIds.isEmpty()) co_return QList<UserBasicInfo>{};
    co_return co_await requestList(ApiRequest::post(QStringLiteral("/user/batch-info"), idArray(userIds)),
                                   &UserBasicInfo::fromJson);
}

}  // namespace orvane
