/*
 * Stands in for the two repositories behind the dialogs and builds a container whose providers
 * hand out these fakes. In the contacts fake, fetches answer from fields the test fills in and are
 * not logged, while calls that change something pass through record(). That method logs the call
 * as a name, a colon and its arguments, waits if a gate is set, then throws if the name is listed
 * in failing. Tests keep their own pointers to the fakes, so they can set up answers beforehand
 * and read the log afterwards.
 */
#pragma once

// The contacts service and the chat engine as the settings sheet and the group dialogs see
// them: lists served from memory, every call recorded in order, any call made to fail or
// held at a gate.

#include "chat_workspace_fixture.h"

#include "features/chat/data/chat_repository.h"

#include <QDialog>
#include <QPushButton>

namespace workspace_test {

// An empty user name falls back to the id, so a friend made with just id 7 and a nickname has the
// user name 7. The friend picker's tests use a non-zero systemAccount for a service account.
inline FriendContact friendOf(const QString& id, const QString& nickname, const QString& username = {},
                              qint64 systemAccount = 0) {
    FriendContact f;
    f.friendId = id;
    f.friendNickname = nickname;
    f.friendUsername = username.isEmpty() ? id : username;
    f.systemAccount = systemAccount;
    return f;
}

// The member's own id differs from the user's: user 100 gets id g-100, so code that mixes up the
// two won't match.
inline GroupMemberContact memberOf(const QString& userId, const QString& name, qint64 role = 0) {
    GroupMemberContact m;
    m.id = QStringLiteral("g-") + userId;
    m.userId = userId;
    m.displayName = name;
    m.role = role;
    return m;
}

inline GroupContact groupOf(const QString& id, const QString& name, const QString& ownerId = {}) {
    GroupContact g;
    g.id = id;
    g.name = name;
    g.ownerId = ownerId;
    return g;
}

class GroupContactsFake : public ContactsRepository {
public:
    // The base gets null because the overrides here answer from the fields below.
    GroupContactsFake() : ContactsRepository(nullptr) {}
    QList<FriendContact> friends;
    QList<GroupContact> groups;
    std::optional<GroupContact> detail;  // none: the detail load fails
    QList<GroupMemberContact> members;
    // Has its own switch because fetchGroupMembers doesn't go through record(), so failing has no
    // effect on it.
    bool membersFail = false;
    QStringList calls;
    QSet<QString> failing;        // by the call's name
    std::optional<Gate> hold;     // the next recorded call waits here
    // Counted before the failure check, so failed loads are included.
    int memberLoads = 0;
    std::optional<GroupContact> updated;  // what updateGroup answers

    // Logs before anything can wait or throw, so a failed call is still found in calls. The string
    // is taken by value because the coroutine may outlive its caller's arguments while it waits.
    QCoro::Task<void> record(QString call) {
        calls << call;
        // The part before the first colon is the key for failing: update:30001/x gives update.
        const QString name = call.section(QLatin1Char(':'), 0, 0);
        if (hold) {
            // The gate is copied and hold cleared before the wait, so a second call made meanwhile
            // passes straight through. failing is read after the wait, so a test can still decide
            // the outcome while the call is held.
            const Gate gate = *hold;
            hold.reset();
            co_await gate.wait();
        }
        if (failing.contains(name)) throw ImApiException(name + QStringLiteral(" 失败"));
    }
    // Copies: QCoro moves from `co_return member;`.
    QCoro::Task<QList<FriendContact>> fetchFriends() override {
        QList<FriendContact> copy = friends;
        co_return copy;
    }
    QCoro::Task<QList<GroupContact>> fetchGroups() override {
        QList<GroupContact> copy = groups;
        co_return copy;
    }
    // The id is ignored: whichever group is asked for, detail is the answer.
    QCoro::Task<GroupContact> fetchGroupDetail(QString) override {
        if (!detail) throw ImApiException(QStringLiteral("群聊不存在"));
        GroupContact copy = *detail;
        co_return copy;
    }
    QCoro::Task<QList<GroupMemberContact>> fetchGroupMembers(QString, bool) override {
        ++memberLoads;
        if (membersFail) throw ImApiException(QStringLiteral("群成员加载失败了"));
        QList<GroupMemberContact> copy = members;
        co_return copy;
    }
    // Hands on record()'s task without being a coroutine itself; record() owns its string, so
    // nothing refers to id after the return.
    QCoro::Task<void> quitGroup(QString id) override { return record(QStringLiteral("quit:") + id); }
    QCoro::Task<void> dissolveGroup(QString id) override { return record(QStringLiteral("dissolve:") + id); }
    QCoro::Task<void> clearGroupMessageHistory(QString id) override { return record(QStringLiteral("clearGroup:") + id); }
    // Logs create:name/1,2 for ids 1 and 2, and answers with group 900 under the given name,
    // whoever the members are.
    QCoro::Task<GroupContact> createGroup(QString name, QStringList ids) override {
        // Named: g++ 12 destroys the temporaries of a co_await expression twice.
        auto recording = record(QStringLiteral("create:") + name + QLatin1Char('/') + ids.join(QLatin1Char(',')));
        co_await std::move(recording);
        co_return groupOf(QStringLiteral("900"), name);
    }
    // Answers as user 100, the one the container below is signed in as.
    QCoro::Task<GroupMemberContact> setGroupNickname(QString id, QString nickname) override {
        auto recording = record(QStringLiteral("nickname:") + id + QLatin1Char('/') + nickname);
        co_await std::move(recording);
        co_return memberOf(QStringLiteral("100"), nickname);
    }
    QCoro::Task<void> addGroupMembers(QString id, QStringList ids) override {
        return record(QStringLiteral("add:") + id + QLatin1Char('/') + ids.join(QLatin1Char(',')));
    }
    QCoro::Task<void> removeGroupMember(QString id, QString memberId) override {
        return record(QStringLiteral("remove:") + id + QLatin1Char('/') + memberId);
    }
    // Logs id, name, announcement, avatar, search type and limit, split by slashes, with - for an
    // avatar or limit that isn't given. No avatar, search type 1 and a limit of 200 end in
    // /-/1/200.
    QCoro::Task<GroupContact> updateGroup(QString id, QString name, QString announcement, std::optional<QString> avatar,
                                          qint64 searchType, std::optional<qint64> limit) override {
        auto recording = record(QStringLiteral("update:") + id + QLatin1Char('/') + name + QLatin1Char('/') + announcement +
                        QLatin1Char('/') + avatar.value_or(QStringLiteral("-")) + QLatin1Char('/') +
                        QString::number(searchType) + QLatin1Char('/') +
                        (limit ? QString::number(*limit) : QStringLiteral("-")));
        co_await std::move(recording);
        // Without a prepared answer, the group comes back with the sent id and name and none of
        // the other sent fields.
        GroupContact g = updated.value_or(groupOf(id, name));
        co_return g;
    }
};

// Records the engine calls the sheet makes; any can fail.
class SettingsChatFake : public ChatRepository {
public:
    SettingsChatFake() : ChatRepository(nullptr, nullptr, nullptr, nullptr, {}) {}
    QStringList calls;
    QSet<QString> failing;
    std::optional<Gate> hold;

    // Works in the same order as the contacts fake: log, wait, then fail. The error text is fixed
    // here, so it doesn't tell which call failed.
    QCoro::Task<void> record(QString call) {
        calls << call;
        if (hold) {
            const Gate gate = *hold;
            hold.reset();
            co_await gate.wait();
        }
        if (failing.contains(call.section(QLatin1Char(':'), 0, 0))) throw ImApiException(QStringLiteral("操作失败"));
    }
    // Ends the log entry with the new state, so pinning logs pin:, the local key and =1, and
    // unpinning ends in =0.
    static QString flag(bool on) { return on ? QStringLiteral("=1") : QStringLiteral("=0"); }
    QCoro::Task<void> setPinned(Conversation c, bool on) override { return record(QStringLiteral("pin:") + c.localKey() + flag(on)); }
    QCoro::Task<void> setMuted(Conversation c, bool on) override { return record(QStringLiteral("mute:") + c.localKey() + flag(on)); }
    QCoro::Task<void> setStrongNotify(Conversation c, bool on) override {
        return record(QStringLiteral("strong:") + c.localKey() + flag(on));
    }
    QCoro::Task<void> clearLocalHistory(Conversation c) override { return record(QStringLiteral("clearLocal:") + c.localKey()); }
    QCoro::Task<void> removeLocalConversation(Conversation c) override {
        return record(QStringLiteral("removeLocal:") + c.localKey());
    }
    QCoro::Task<void> openOrCreateConversation(Conversation c) override {
        return record(QStringLiteral("open:") + c.localKey() + QLatin1Char('/') + c.title());
    }
};

// A container whose contacts and chat are the fakes, signed in as user 100.
inline std::unique_ptr<ProviderContainer> groupDialogsContainer(const std::shared_ptr<GroupContactsFake>& contacts,
                                                                const std::shared_ptr<SettingsChatFake>& chat) {
    // The casts turn the fakes into pointers to their base classes, the types the repositories are
    // provided as; ownership stays shared with the test.
    return std::make_unique<ProviderContainer>(std::vector<Override>{
        contactsRepositoryProvider.overrideWithValue(std::static_pointer_cast<ContactsRepository>(contacts)),
        chatRepositoryProvider.overrideWithValue(std::static_pointer_cast<ChatRepository>(chat)),
    });
}

// Answers the open prompt (contacts prompts name their buttons) once it shows.
inline bool answerPrompt(const std::function<QDialog*()>& prompt, bool confirm) {
    // The prompt is asked for anew on each check because it may not exist when the wait starts. A
    // timeout or a missing button gives false, and nothing is clicked.
    if (!waitUntil([&] { return prompt() != nullptr && prompt()->isVisible(); })) return false;
    auto* button = prompt()->findChild<QPushButton*>(confirm ? QStringLiteral("promptConfirm") : QStringLiteral("promptCancel"));
    if (!button) return false;
    button->click();
    return true;
}

}  // namespace workspace_test
