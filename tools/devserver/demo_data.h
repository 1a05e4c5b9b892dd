#pragma once

#include "devserver/id_sequence.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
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

struct DemoGroup {
    QString id;
    QString name;
    QString ownerId;
    QStringList memberIds;
};

struct DemoMessage {
    QString id;
    QString senderId;
    QString text;  // contentText
    qint64 sendTimeMs = 0;
    QString clientId;                  // empty: "seed-<id>"
    QString msgType = QStringLiteral("text");
    Json content;                      // content nodes; null: one text node of `text`
    qint64 recallTimeMs = 0;           // 0: not recalled
    QString consumedActionKey;         // the card action taken on it; empty: none yet
    QSet<QString> deletedFor;          // users who deleted it from their own history
    QString surfaceSessionId;          // an assistant session the message belongs to
    QString surfaceType;
    QStringList atUserIds;             // the users it mentions
    bool atAll = false;                // it mentions everybody
    QString replyToMessageId;          // the message it quotes; empty: none

    bool mentions(const QString& userId) const;
};

// One chat thread: a private chat between two users or a group's chat.
struct DemoThread {
    QString conversationId;
    int conversationType = 0;  // 0 private, 1 group
    QStringList userIds;       // the two users of a private chat
    QString groupId;           // group chats only
    QList<DemoMessage> messages;
    QHash<QString, qsizetype> readCount;  // per user: how many of the messages are read
    // Per user: pinned and muted (over the seeded defaults), and removed from the list until
    // the next message.
    QHash<QString, int> topFor;
    QHash<QString, int> muteFor;
    QSet<QString> hiddenFor;
};

struct DemoLoginSource {
    QString appId;
    QString appName;
};

// The seeded world of the development server: accounts, groups and chats with some history
// (the companies are DemoCompanies'). All accounts share the demo password; the main one is "demo".
class DemoData {
public:
    static constexpr const char* kDemoUsername = "demo";
    static constexpr const char* kDemoPassword = "demo123";
    // The built-in AI assistant and the company's business assistant bot.
    static constexpr const char* kAiAssistantId = "1990000000000000002";
    static constexpr const char* kSidecarBotId = "10008";

    // Seeds the data; message times are laid out before `nowMs`.
    explicit DemoData(qint64 nowMs);

    const DemoUser* userById(const QString& id) const;
    const DemoUser* userByName(const QString& username) const;
    const DemoGroup* groupById(const QString& id) const;
    const QList<DemoUser>& users() const { return users_; }
    const QList<DemoGroup>& groups() const { return groups_; }
    const QList<DemoLoginSource>& loginSources() const { return loginSources_; }
    const QList<DemoThread>& threads() const { return threads_; }

    // A seeded account to rename or give a picture (tests of how clients show names).
    DemoUser* mutableUser(const QString& id);

    // Groups change through the contacts endpoints.
    DemoGroup* mutableGroup(const QString& id);
    DemoGroup& addGroup(DemoGroup group);
    bool removeGroup(const QString& id);

    // New account from the registration endpoint; none when the name is taken.
    const DemoUser* addUser(const QString& username, const QString& password);
    // A seeded account with a fixed id; nothing when the id is taken.
    void addSeededUser(const DemoUser& user);

    // Wire forms.
    Json userJson(const DemoUser& user) const;
    Json conversationListJson(const QString& userId) const;
    Json messageJson(const DemoThread& thread, const DemoMessage& message) const;
    // The mention and quote keys of a message, as both its history form and its push carry
    // them: "atUserIds", "atAll", and the quoted message's id, sender name and text.
    void addReferenceKeys(Json& target, const DemoThread& thread, const DemoMessage& message) const;
    // Page `page` (1 = newest) of a chat's history, oldest first inside the page; none when
    // the user may not read the chat. With a surface session only that session's messages.
    std::optional<Json> historyPageJson(const QString& userId, const DemoThread& thread, int page,
                                        int pageSize, const QString& surfaceSessionId = {}) const;
    const DemoThread* privateThread(const QString& userId, const QString& peerId) const;
    const DemoThread* groupThread(const QString& groupId) const;
    DemoThread* threadByConversationId(const QString& conversationId);

    // Chat (dev_server_chat.cpp). The users who may read a thread.
    QStringList members(const DemoThread& thread) const;
    // The private thread of two users, created when missing; none for an unknown user.
    DemoThread* ensurePrivateThread(const QString& userId, const QString& peerId);
    DemoThread* mutableGroupThread(const QString& groupId);
    // Appends a message with the next id; the sender has read everything up to it.
    const DemoMessage& appendMessage(DemoThread& thread, DemoMessage message);
    // The thread and message of a message id, or nulls.
    std::pair<DemoThread*, DemoMessage*> findMessage(const QString& messageId);
    // Up to `pageSize` messages with ids above `messageId` (oldest first) and whether more
    // follow; none when the id is no number.
    std::optional<Json> historyAfterJson(const DemoThread& thread, const QString& messageId, int pageSize) const;
    void markRead(DemoThread& thread, const QString& userId) { thread.readCount[userId] = thread.messages.size(); }

    // The state the calls change, for the data folder (demo_data_snapshot.cpp). Reading throws
    // on a damaged state and changes nothing; the function it returns puts the state in place.
    Json snapshot() const;
    std::function<void()> readSnapshot(const Json& saved);

private:
    void seedThreads(qint64 nowMs);

    QList<DemoUser> users_;
    QList<DemoGroup> groups_;
    QList<DemoThread> threads_;
    QList<DemoLoginSource> loginSources_;
    IdSequence nextUserId_{10100};
    IdSequence nextMessageId_{50001};
    IdSequence nextThreadId_{40500};
};

QString isoLocalTime(qint64 epochMs);

inline constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

inline std::string std8(const QString& text) { return text.toStdString(); }

// An ISO local time, or null for none.
inline Json timeJson(qint64 ms) { return ms > 0 ? Json(std8(isoLocalTime(ms))) : Json(); }

}  // namespace devserver
