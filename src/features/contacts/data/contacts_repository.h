#pragma once

// The one gateway for friends, friend requests, groups and group members, and the user and
// group searches. Each operation forwards to one endpoint of the REST client and hands back
// what it decodes; no cache, no retry, no state: failures reach the caller unchanged.
// Virtual so that screens can be tested with a fake behind contactsRepositoryProvider.

#include "data/remote/im_api_client.h"

#include <memory>

namespace orvane {

class ContactsRepository {
public:
    explicit ContactsRepository(std::shared_ptr<ImApiClient> api) : api_(std::move(api)) {}
    virtual ~ContactsRepository();
    ContactsRepository(const ContactsRepository&) = delete;
    ContactsRepository& operator=(const ContactsRepository&) = delete;

    // ---- friends and friend requests ----
    virtual QCoro::Task<QList<FriendContact>> fetchFriends() { return api_->fetchFriends(); }
    virtual QCoro::Task<QList<FriendRequest>> fetchFriendRequests() { return api_->fetchFriendRequests(); }
    virtual QCoro::Task<QList<SentFriendRequest>> fetchSentFriendRequests() {
        return api_->fetchSentFriendRequests();
    }
    // The remark is trimmed and sent only when not blank. An application to the signed-in
    // user himself fails with ImApiException "不能添加自己为好友" without a request.
    virtual QCoro::Task<void> applyFriend(QString targetUserId, QString remark);
    virtual QCoro::Task<void> handleFriendRequest(QString requestId, bool accept) {
        return api_->handleFriendRequest(std::move(requestId), accept ? kAccept : kReject);
    }
    virtual QCoro::Task<void> deleteFriend(QString friendId) { return api_->deleteFriend(std::move(friendId)); }
    virtual QCoro::Task<void> updateFriendRemark(QString friendId, QString remark) {
        return api_->updateFriendRemark(std::move(friendId), std::move(remark));
    }
    // An empty name takes the friend out of its group.
    virtual QCoro::Task<void> updateFriendGroup(QString friendId, QString groupName) {
        return api_->updateFriendGroup(std::move(friendId), std::move(groupName));
    }
    virtual QCoro::Task<void> blacklistFriend(QString friendId) { return api_->blacklistFriend(std::move(friendId)); }
    virtual QCoro::Task<void> removeFromBlacklist(QString userId) {
        return api_->removeFromBlacklist(std::move(userId));
    }
    virtual QCoro::Task<void> setFriendStrongNotify(QString friendId, bool enabled) {
        return api_->setFriendStrongNotify(std::move(friendId), enabled);
    }
    virtual QCoro::Task<QList<UserSearchResult>> searchUsers(QString keyword) {
        return api_->searchUsers(std::move(keyword));
    }

    // ---- groups and members ----
    virtual QCoro::Task<QList<GroupContact>> fetchGroups() { return api_->fetchGroups(); }
    virtual QCoro::Task<GroupContact> fetchGroupDetail(QString groupId) {
        return api_->fetchGroupDetail(std::move(groupId));
    }
    virtual QCoro::Task<GroupContact> createGroup(QString name, QStringList memberIds) {
        return api_->createGroup(std::move(memberIds), std::move(name));
    }
    virtual QCoro::Task<GroupContact> updateGroup(QString groupId, QString name, QString announcement,
                                                  std::optional<QString> avatar, qint64 searchType,
                                                  std::optional<qint64> maxMemberCount) {
        return api_->updateGroup(std::move(groupId), std::move(name), std::move(announcement), std::move(avatar),
                                 searchType, maxMemberCount);
    }
    virtual QCoro::Task<void> quitGroup(QString groupId) { return api_->quitGroup(std::move(groupId)); }
    virtual QCoro::Task<void> dissolveGroup(QString groupId) { return api_->dissolveGroup(std::move(groupId)); }
    virtual QCoro::Task<void> clearGroupMessageHistory(QString groupId) {
        return api_->clearGroupMessageHistory(std::move(groupId));
    }
    // The signed-in user's own member entry as the server returns it.
    virtual QCoro::Task<GroupMemberContact> setGroupNickname(QString groupId, QString nickname) {
        return api_->setGroupNickname(std::move(groupId), std::move(nickname));
    }
    virtual QCoro::Task<QList<GroupMemberContact>> fetchGroupMembers(QString groupId, bool excludeSelf = true) {
        return api_->fetchGroupMembers(std::move(groupId), excludeSelf);
    }
    virtual QCoro::Task<void> addGroupMembers(QString groupId, QStringList userIds) {
        return api_->addGroupMembers(std::move(groupId), std::move(userIds));
    }
    virtual QCoro::Task<void> removeGroupMember(QString groupId, QString userId) {
        return api_->removeGroupMember(std::move(groupId), std::move(userId));
    }
    virtual QCoro::Task<GroupPermissionInfo> fetchGroupPermission(QString groupId) {
        return api_->fetchGroupPermission(std::move(groupId));
    }
    virtual QCoro::Task<QList<DiscoverableGroup>> discoverGroups(QString keyword) {
        return api_->discoverGroups(std::move(keyword));
    }
    // "joined" when the user is a member now; any other text: waiting for approval.
    virtual QCoro::Task<QString> joinGroup(QString groupId, std::optional<QString> remark = std::nullopt) {
        return api_->joinGroup(std::move(groupId), std::move(remark));
    }

    const std::shared_ptr<ImApiClient>& api() const { return api_; }

    static constexpr int kAccept = 1;
    static constexpr int kReject = 2;

private:
    std::shared_ptr<ImApiClient> api_;
};

}  // namespace orvane
