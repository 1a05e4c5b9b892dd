#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace devserver {

using Json = nlohmann::ordered_json;

struct DemoUser {
    QString id;
    QString username;
    QString password;
    QString nickname;
    QString sourceAppId;  // empty: the system's own accounts
    QString avatar;
};

struct DemoCompanyRole {
    QString userId;
    QString companyId;
    bool boss = false;
    QStringList roleCodes;
    QString dataScope;
    QStringList permissionCodes;
};

struct DemoCompany {
    QString id;
    QString name;
};

struct DemoGroup {
    QString id;
    QString name;
    QString ownerId;
    QStringList memberIds;
};

struct DemoMessage {
    QString id;
    QString senderId;
    QString text;
    qint64 sendTimeMs = 0;
};

// One chat thread: a private chat between two users or a group's chat.
struct DemoThread {
    QString conversationId;
    int conversationType = 0;  // 0 private, 1 group
    QStringList userIds;       // the two users of a private chat
    QString groupId;           // group chats only
    QList<DemoMessage> messages;
};

struct DemoLoginSource {
    QString appId;
    QString appName;
};

// The seeded world of the development server: accounts, a company, groups and chats with
// some history. All accounts share the demo password; the main one is "demo".
class DemoData {
public:
    static constexpr const char* kDemoUsername = "demo";
    static constexpr const char* kDemoPassword = "demo123";

    // Seeds the data; message times are laid out before `nowMs`.
    explicit DemoData(qint64 nowMs);

    const DemoUser* userById(const QString& id) const;
    const DemoUser* userByName(const QString& username) const;
    const DemoGroup* groupById(const QString& id) const;
    const QList<DemoUser>& users() const { return users_; }
    const QList<DemoGroup>& groups() const { return groups_; }
    const QList<DemoLoginSource>& loginSources() const { return loginSources_; }
    const QList<DemoThread>& threads() const { return threads_; }

    // Groups change through the contacts endpoints.
    DemoGroup* mutableGroup(const QString& id);
    DemoGroup& addGroup(DemoGroup group);
    bool removeGroup(const QString& id);

    // New account from the registration endpoint; none when the name is taken.
    const DemoUser* addUser(const QString& username, const QString& password);

    // Wire forms.
    Json companyRolesJson(const QString& userId) const;
    Json userJson(const DemoUser& user) const;
    Json conversationListJson(const QString& userId) const;
    Json messageJson(const DemoThread& thread, const DemoMessage& message) const;
    // Page `page` (1 = newest) of a chat's history, oldest first inside the page; none when
    // the user may not read the chat.
    std::optional<Json> historyPageJson(const QString& userId, const DemoThread& thread, int page,
                                        int pageSize) const;
    const DemoThread* privateThread(const QString& userId, const QString& peerId) const;
    const DemoThread* groupThread(const QString& groupId) const;

private:
    void seedThreads(qint64 nowMs);

    QList<DemoUser> users_;
    QList<DemoCompany> companies_;
    QList<DemoCompanyRole> roles_;
    QList<DemoGroup> groups_;
    QList<DemoThread> threads_;
    QList<DemoLoginSource> loginSources_;
    qint64 nextUserId_ = 10100;
};

QString isoLocalTime(qint64 epochMs);

}  // namespace devserver
