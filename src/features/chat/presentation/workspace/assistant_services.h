/*
 * Declares the calls the assistant features make for the sidecar, the installed apps and the AI
 * sessions, and an implementation that holds two shared repositories. The two sidecar registration
 * calls are synchronous; the others return QCoro tasks, so results and failures arrive at the
 * co_await. Task parameters are taken by value because a suspended coroutine can outlive the
 * caller's arguments. Users get the implementation through the provider, typed as the interface.
 */
#pragma once

// What the workspace's assistant features need of the chat engine and of the company's
// apps, as one interface behind a provider: its own form is an adapter over the chat engine
// and the company repository; tests put a fake there.

#include "core/state/provider_container.h"
#include "domain/chat/agent_conversation.h"
#include "domain/chat/conversation.h"
#include "domain/apps/app_models.h"
#include "domain/chat/sidecar_app.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace orvane {

// A shared_ptr member may name an incomplete type, so forward declarations do here and the
// repository headers stay out of this one.
class ChatRepository;
class CompanyRepository;

class WorkspaceAssistantServices {
public:
    // Virtual, so that an implementation can be deleted through a pointer to the interface.
    virtual ~WorkspaceAssistantServices() = default;

    // The sidecar: files the bot's messages of a session under a conversation.
    virtual void registerSidecarSession(const QString& sessionId, const QString& localKey,
                                        const QString& botUserId) = 0;
    // The session id alone undoes a registration; the local key and the bot's user id are not
    // asked for again.
    virtual void unregisterSidecarSession(const QString& sessionId) = 0;
    virtual QCoro::Task<void> fetchSidecarHistory(Conversation conversation, QString botUserId,
                                                  QString sessionId) = 0;
    virtual QCoro::Task<QList<AppInstalledItem>> fetchInstalledApps(QString companyId) = 0;
    virtual QCoro::Task<AppInstallationEntry> fetchAppInstallationEntry(QString installationId) = 0;

    // The built-in AI assistant's sessions.
    virtual QCoro::Task<AgentConversation> getCurrentAiAgentConversation() = 0;
    virtual QCoro::Task<AgentConversation> createAiAgentConversation(QString title) = 0;
    virtual QCoro::Task<AgentConversation> activateAiAgentConversation(QString id) = 0;
    virtual QCoro::Task<void> deleteAiAgentConversation(QString id) = 0;
    virtual QCoro::Task<QList<AgentConversation>> listAiAgentConversations() = 0;
    virtual QCoro::Task<QList<AgentConversationMessage>> listAiAgentConversationMessages(QString id) = 0;
    // Takes no task or session id, so the caller cannot pick which task is cancelled.
    virtual QCoro::Task<void> cancelAiTask() = 0;
};

class RepositoryAssistantServices : public WorkspaceAssistantServices {
public:
    RepositoryAssistantServices(std::shared_ptr<ChatRepository> chat, std::shared_ptr<CompanyRepository> companies);

    void registerSidecarSession(const QString& sessionId, const QString& localKey, const QString& botUserId) override;
    void unregisterSidecarSession(const QString& sessionId) override;
    QCoro::Task<void> fetchSidecarHistory(Conversation conversation, QString botUserId, QString sessionId) override;
    QCoro::Task<QList<AppInstalledItem>> fetchInstalledApps(QString companyId) override;
    QCoro::Task<AppInstallationEntry> fetchAppInstallationEntry(QString installationId) override;
    QCoro::Task<AgentConversation> getCurrentAiAgentConversation() override;
    QCoro::Task<AgentConversation> createAiAgentConversation(QString title) override;
    QCoro::Task<AgentConversation> activateAiAgentConversation(QString id) override;
    QCoro::Task<void> deleteAiAgentConversation(QString id) override;
    QCoro::Task<QList<AgentConversation>> listAiAgentConversations() override;
    QCoro::Task<QList<AgentConversationMessage>> listAiAgentConversationMessages(QString id) override;
    QCoro::Task<void> cancelAiTask() override;

private:
    // Shared ownership keeps both repositories alive for at least as long as the adapter.
    std::shared_ptr<ChatRepository> chat_;
    std::shared_ptr<CompanyRepository> companies_;
};

namespace composition {
std::shared_ptr<WorkspaceAssistantServices> makeWorkspaceAssistantServices(ProviderRef& ref);
}

extern const ServiceProvider<WorkspaceAssistantServices> workspaceAssistantServicesProvider;

}  // namespace orvane
