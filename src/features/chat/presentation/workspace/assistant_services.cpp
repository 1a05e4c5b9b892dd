/*
 * Passes assistant calls on to two shared repositories: the two installed-app lookups go to the
 * company repository and the rest to the chat repository. No result is kept here, so an answer is
 * as fresh as the repository's own. Apart from the history fetch, the task-returning methods are
 * plain functions that hand back the repository's task, so a failure inside it surfaces where the
 * caller awaits. The provider at the end builds the adapter from the two watched repository
 * providers.
 */
#include "features/chat/presentation/workspace/assistant_services.h"

#include "features/providers/app_providers.h"
#include "features/chat/data/chat_repository.h"

namespace orvane {

RepositoryAssistantServices::RepositoryAssistantServices(std::shared_ptr<ChatRepository> chat,
                                                         std::shared_ptr<CompanyRepository> companies)
    : chat_(std::move(chat)), companies_(std::move(companies)) {}

void RepositoryAssistantServices::registerSidecarSession(const QString& sessionId, const QString& localKey,
                                                         const QString& botUserId) {
    chat_->registerSidecarSession(sessionId, localKey, botUserId);
}

void RepositoryAssistantServices::unregisterSidecarSession(const QString& sessionId) {
    chat_->unregisterSidecarSession(sessionId);
}

QCoro::Task<void> RepositoryAssistantServices::fetchSidecarHistory(Conversation conversation, QString botUserId,
                                                                   QString sessionId) {
    // Being a coroutine, this method drops whatever the repository's task yields: the caller
    // learns that the fetch ended or threw, and nothing more.
    auto fetching = chat_->fetchSidecarHistory(std::move(conversation), std::move(botUserId), std::move(sessionId));
    co_await std::move(fetching);
}

QCoro::Task<QList<AppInstalledItem>> RepositoryAssistantServices::fetchInstalledApps(QString companyId) {
    return companies_->fetchInstalledApps(std::move(companyId));
}

QCoro::Task<AppInstallationEntry> RepositoryAssistantServices::fetchAppInstallationEntry(QString installationId) {
    return companies_->fetchAppInstallationEntry(std::move(installationId));
}

QCoro::Task<AgentConversation> RepositoryAssistantServices::getCurrentAiAgentConversation() {
    return chat_->getCurrentAiAgentConversation();
}

QCoro::Task<AgentConversation> RepositoryAssistantServices::createAiAgentConversation(QString title) {
    return chat_->createAiAgentConversation(std::move(title));
}

QCoro::Task<AgentConversation> RepositoryAssistantServices::activateAiAgentConversation(QString id) {
    return chat_->activateAiAgentConversation(std::move(id));
}

QCoro::Task<void> RepositoryAssistantServices::deleteAiAgentConversation(QString id) {
    return chat_->deleteAiAgentConversation(std::move(id));
}

QCoro::Task<QList<AgentConversation>> RepositoryAssistantServices::listAiAgentConversations() {
    return chat_->listAiAgentConversations();
}

QCoro::Task<QList<AgentConversationMessage>> RepositoryAssistantServices::listAiAgentConversationMessages(QString id) {
    return chat_->listAiAgentConversationMessages(std::move(id));
}

QCoro::Task<void> RepositoryAssistantServices::cancelAiTask() { return chat_->cancelAiTask(); }

namespace composition {
std::shared_ptr<WorkspaceAssistantServices> makeWorkspaceAssistantServices(ProviderRef& ref) {
    return std::make_shared<RepositoryAssistantServices>(ref.watch(chatRepositoryProvider),
                                                         ref.watch(companyRepositoryProvider));
}
}  // namespace composition

// A const object at namespace scope has internal linkage unless declared extern first, so the
// header's extern declaration is what lets other sources use this one. The lambda's body waits for
// a ProviderRef; nothing is built during static initialisation.
const ServiceProvider<WorkspaceAssistantServices> workspaceAssistantServicesProvider{
    "workspaceAssistantServicesProvider",
    [](ProviderRef& ref) { return composition::makeWorkspaceAssistantServices(ref); }};

}  // namespace orvane
