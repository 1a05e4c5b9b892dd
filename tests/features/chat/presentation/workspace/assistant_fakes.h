/*
 * Stands in for the assistant's services in the workspace tests and answers from data the test
 * fills in. Each asynchronous call goes through step() first, which records it, waits if a gate is
 * set for it and throws if it is marked as failing; only then is the answer read or the data
 * changed. A test can therefore change the data while a call is held. Registering and
 * unregistering a session only leave a record.
 */
#pragma once

#include "chat_workspace_fixture.h"
#include "features/chat/presentation/workspace/assistant_services.h"

#include <QHash>

namespace workspace_test {

// An installed app with only what the sidecar choice reads.
inline AppInstalledItem installedApp(const char* installationId, QStringList capabilities) {
    AppInstalledItem app;
    app.installationId = QString::fromUtf8(installationId);
    app.capabilities = std::move(capabilities);
    return app;
}

// Records every call as a short text ("current", "create:AI 助手", "rows:s1", ...); a call can
// be held at a gate, by its record, or made to fail.
class FakeAssistantServices : public WorkspaceAssistantServices {
public:
    QStringList calls;
    // Keyed by the exact record text, arguments included. An entry is used up by the first call
    // that matches it.
    QHash<QString, Gate> holds;
    // Unlike a gate, an entry here stays, so matching calls keep failing until the test removes
    // it.
    QSet<QString> failing;

    AgentConversation current{QStringLiteral("s1"), QStringLiteral("会话一"), std::nullopt, std::nullopt};
    QString createdId = QStringLiteral("s-new");
    QList<AgentConversation> sessions;
    QHash<QString, QList<AgentConversationMessage>> rows;
    QList<AppInstalledItem> apps;
    QHash<QString, QString> bots;  // installation id -> bot user id

    // The text is taken by value because the coroutine may outlive the caller's temporary string.
    QCoro::Task<void> step(QString call) {
        calls << call;
        if (holds.contains(call)) {
            // Taken out before the wait, so a second call with the same record is not held while
            // the first one is.
            const Gate gate = holds.take(call);
            co_await gate.wait();
        }
        // Checked after the gate, so a test can still decide the outcome while the call is held.
        // The exception surfaces at the caller's co_await and skips its answer.
        if (failing.contains(call)) throw AppError(QStringLiteral("服务不可用"));
    }

    void registerSidecarSession(const QString& sessionId, const QString& localKey, const QString& botUserId) override {
        calls << QStringLiteral("register:%1/%2/%3").arg(sessionId, localKey, botUserId);
    }
    void unregisterSidecarSession(const QString& sessionId) override { calls << QStringLiteral("unregister:") + sessionId; }
    QCoro::Task<void> fetchSidecarHistory(Conversation, QString botUserId, QString sessionId) override {
        auto stepping = step(QStringLiteral("history:%1/%2").arg(botUserId, sessionId));
        co_await std::move(stepping);
    }
    QCoro::Task<QList<AppInstalledItem>> fetchInstalledApps(QString companyId) override {
        auto stepping = step(QStringLiteral("apps:") + companyId);
        co_await std::move(stepping);
        QList<AppInstalledItem> copy = apps;
        co_return copy;
    }
    QCoro::Task<AppInstallationEntry> fetchAppInstallationEntry(QString installationId) override {
        auto stepping = step(QStringLiteral("entry:") + installationId);
        co_await std::move(stepping);
        AppInstallationEntry entry;
        // An installation missing from bots gives an empty id, not an error.
        entry.botUserId = bots.value(installationId);
        co_return entry;
    }
    QCoro::Task<AgentConversation> getCurrentAiAgentConversation() override {
        auto stepping = step(QStringLiteral("current"));
        co_await std::move(stepping);
        AgentConversation copy = current;
        co_return copy;
    }
    QCoro::Task<AgentConversation> createAiAgentConversation(QString title) override {
        auto stepping = step(QStringLiteral("create:") + title);
        co_await std::move(stepping);
        // Neither current nor sessions changes; a test that expects the new conversation there has
        // to put it in itself.
        co_return AgentConversation{createdId, title, std::nullopt, std::nullopt};
    }
    QCoro::Task<AgentConversation> activateAiAgentConversation(QString id) override {
        auto stepping = step(QStringLiteral("activate:") + id);
        co_await std::move(stepping);
        // Only the id is filled in: the title is empty and current stays as it was.
        co_return AgentConversation{id, {}, std::nullopt, std::nullopt};
    }
    QCoro::Task<void> deleteAiAgentConversation(QString id) override {
        auto stepping = step(QStringLiteral("delete:") + id);
        co_await std::move(stepping);
        // Runs only when the step succeeds, so a failed deletion leaves the list as it was.
        sessions.removeIf([&](const AgentConversation& s) { return s.id == id; });
    }
    QCoro::Task<QList<AgentConversation>> listAiAgentConversations() override {
        auto stepping = step(QStringLiteral("sessions"));
        co_await std::move(stepping);
        QList<AgentConversation> copy = sessions;
        co_return copy;
    }
    QCoro::Task<QList<AgentConversationMessage>> listAiAgentConversationMessages(QString id) override {
        auto stepping = step(QStringLiteral("rows:") + id);
        co_await std::move(stepping);
        // An id without stored rows gives an empty list.
        co_return rows.value(id);
    }
    QCoro::Task<void> cancelAiTask() override {
        auto stepping = step(QStringLiteral("cancel"));
        co_await std::move(stepping);
    }

    // The calls that went to the server, in order (route registrations left out).
    QStringList serverCalls() const {
        QStringList out;
        // Both prefixes are needed, since "unregister:" does not start with "register:".
        for (const QString& c : calls)
            if (!c.startsWith(QLatin1String("register:")) && !c.startsWith(QLatin1String("unregister:"))) out << c;
        return out;
    }
};

inline AgentConversationMessage agentRow(std::optional<QString> id, const QString& role, const QString& content,
                                         std::optional<QString> createTime = std::nullopt) {
    AgentConversationMessage row;
    row.id = std::move(id);
    row.role = role;
    row.content = content;
    row.createTime = std::move(createTime);
    return row;
}

inline Conversation aiChat() {
    return privateChat(QString::fromLatin1(kBuiltInAiAssistantUserId), QStringLiteral("AI 助手"));
}

}  // namespace workspace_test
