#pragma once

#include "devserver/demo_companies.h"
#include "devserver/demo_data.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace devserver {

// The friend and group side of the demo company, kept in memory: friendships with remarks
// and settings, friend requests both ways, the blacklist, public profile fields, and the
// settings, roles and nicknames of groups (their membership lives in DemoData).
class DemoContacts {
public:
    struct Friendship {
        QString entryId;
        QString friendId;
        QString remark;
        QString groupName;
        int isTop = 0;
        int isMute = 0;
        int isStrongNotify = 0;
        qint64 createTimeMs = 0;
    };
    struct Request {
        QString id;
        QString fromUserId;
        QString toUserId;
        QString remark;
        int status = 0;  // 0 pending, 1 agreed, 2 rejected
        qint64 createTimeMs = 0;
    };
    struct Profile {
        QString signature;
        int gender = 0;
        QString region;
        QString departmentName;
        QString jobTitle;
        bool systemAccount = false;
    };
    struct GroupSettings {
        QString avatar;
        QString announcement;
        int maxMemberCount = 500;
        int joinType = 1;
        int searchType = 1;
        qint64 createTimeMs = 0;
        QSet<QString> admins;
        QSet<QString> muted;
        QHash<QString, QString> nicknames;  // user id -> nickname in the group
        QHash<QString, QString> inviters;   // user id -> who invited
        QHash<QString, qint64> joinTimesMs; // user id -> when they joined; else the group's creation
    };

    DemoContacts(DemoData& data, const DemoCompanies& companies, qint64 nowMs);

    // An error message, or none on success.
    using Outcome = std::optional<QString>;

    // ---- friends ----
    const Friendship* friendship(const QString& userId, const QString& friendId) const;
    Friendship* friendship(const QString& userId, const QString& friendId);
    bool blacklisted(const QString& ownerId, const QString& blockedId) const;
    Outcome apply(const QString& fromId, const QString& toId, const QString& remark, qint64 nowMs);
    Outcome handle(const QString& userId, const QString& requestId, int status, qint64 nowMs);
    const QList<Request>& requests() const { return requests_; }
    Outcome removeFriend(const QString& userId, const QString& friendId);
    Outcome blacklist(const QString& userId, const QString& otherId);
    void unblacklist(const QString& userId, const QString& otherId);

    // ---- groups ----
    GroupSettings& settings(const QString& groupId);
    int roleOf(const DemoGroup& group, const QString& userId) const;  // 2 owner, 1 admin, 0 member
    // Adds `userId` to the group's members and notes when they joined (a rejoin counts anew).
    void addMember(DemoGroup& group, const QString& userId, qint64 nowMs);
    DemoGroup& createGroup(const QString& ownerId, const QString& name, const QStringList& memberIds, qint64 nowMs);
    bool removeGroup(const QString& groupId);

    // ---- wire forms ----
    Json friendListJson(const QString& userId) const;
    Json receivedRequestsJson(const QString& userId) const;
    Json sentRequestsJson(const QString& userId) const;
    Json profileJson(const QString& viewerId, const DemoUser& user) const;
    Json searchResultJson(const QString& viewerId, const DemoUser& user) const;
    Json groupJson(const DemoGroup& group) const;
    Json memberJson(const QString& viewerId, const DemoGroup& group, const QString& userId) const;
    Json permissionJson(const QString& viewerId, const DemoGroup& group) const;
    const Profile& profile(const QString& userId) const;
    // Department and job title: the user's company's, else his profile's.
    std::pair<QString, QString> placeOf(const QString& userId) const;
    // The public profile fields of `userId`, made when missing.
    Profile& mutableProfile(const QString& userId) { return profiles_[userId]; }
    // An app's bot: its profile says it is a system account that takes messages from users.
    // Seeded at every start, so not part of the saved state.
    void markAppBot(const QString& userId) { appBots_.insert(userId); }

    // The state for the data folder (demo_contacts_snapshot.cpp), read as DemoData's is.
    Json snapshot() const;
    std::function<void()> readSnapshot(const Json& saved);

private:
    void befriend(const QString& a, const QString& b, qint64 nowMs);

    DemoData& data_;
    const DemoCompanies& companies_;
    QHash<QString, QList<Friendship>> friends_;
    QList<Request> requests_;
    QSet<QPair<QString, QString>> blacklist_;  // (owner, blocked)
    QHash<QString, Profile> profiles_;
    QHash<QString, GroupSettings> groups_;
    QSet<QString> appBots_;
    IdSequence nextId_{60001};
};

}  // namespace devserver
