// The sidecar assistant of a conversation: restoring the remembered app, activating it (with
// its refusals), the chat engine's route for its session and leaving it.

#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"
#include "core/errors/app_errors.h"
#include "core/platform/preferences_store.h"
#include "core/utils/async.h"
#include "domain/apps/app_models.h"
#include "domain/chat/sidecar_app.h"
#include "features/chat/presentation/workspace/assistant_services.h"
#include "features/chat/presentation/workspace/workspace_assistant.h"

#include <QPointer>

namespace orvane {

namespace {

// Switches one conversation's sidecar assistant on and off, with its ids held in state_ and
// mirrored as JSON in the preferences. Restoring fills in the ids only; activation reuses them
// when present, and otherwise picks an installed app of the selected company, asks for its bot,
// makes a session id and saves the record. Both ways register the chat route, which leaving undoes
// while the ids stay for the next activation. A preferences store that cannot be read becomes null
// here: restoring then gives up silently, while activation reports a failure.
std::shared_ptr<PreferencesStore> preferencesOf(ProviderContainer& container) {
    try {
        return container.read(preferencesProvider);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void WorkspaceAssistant::restoreSidecarState() {
    if (isBuiltInAiPeer()) return;
    const auto preferences = preferencesOf(container_);
    if (!preferences) return;
    const QString key = SidecarRecord::preferenceKey(conversation_.localKey());
    const std::optional<QString> text = preferences->getString(key);
    if (!text) return;
    if (!SidecarRecord::isJson(*text)) {
        preferences->remove(key);
        return;
    }
    // Valid JSON that is no object restores nothing and stays.
    const std::optional<SidecarRecord> record = SidecarRecord::fromJsonText(*text);
    // The short path of activateSidecar needs these same two ids; a record without an installation
    // id is still accepted.
    if (!record || record->botUserId.isEmpty() || record->surfaceSessionId.isEmpty()) return;
    state_.sidecarBotUserId = record->botUserId;
    state_.sidecarInstallationId = record->installationId;
    state_.sidecarSessionId = record->surfaceSessionId;
}

QCoro::Task<void> WorkspaceAssistant::activateSidecar() {
    if (isBuiltInAiPeer() || state_.sidecarActive) co_return;
    // The object can be destroyed while a fetch is suspended. The QPointer then reads null, which
    // is why self is tested before any member after each await.
    QPointer<WorkspaceAssistant> self(this);
    const auto svc = services();
    if (!svc) co_return;

    if (!state_.sidecarBotUserId.isEmpty() && !state_.sidecarSessionId.isEmpty()) {
        state_.sidecarActive = true;
        redraw();
        registerSidecarRoute(state_.sidecarSessionId);
        // Takes everything by value as parameters and captures nothing: the coroutine can outlive
        // this lambda object, and parameters are kept in the coroutine's own frame, whereas
        // captures would go with the lambda.
        auto history = [](std::shared_ptr<WorkspaceAssistantServices> svc, Conversation conversation, QString bot,
                          QString session) -> QCoro::Task<void> {
            try {
                auto fetching = svc->fetchSidecarHistory(std::move(conversation), std::move(bot), std::move(session));
                co_await std::move(fetching);
            } catch (...) {
                // The history is a courtesy; the sidecar works without it.
            }
        };
        fireAndForget(history(svc, conversation_, state_.sidecarBotUserId, state_.sidecarSessionId),
                      QStringLiteral("fetchSidecarHistory"));
        if (host_.focusComposer) host_.focusComposer();
        co_return;
    }

    QString companyId;
    try {
        // An id of blanks trims to nothing, and a failed read leaves companyId empty, so both end
        // in the same notice as no selection.
        companyId = container_.read(selectedCompanyIdProvider).value_or(QString()).trimmed();
    } catch (...) {
    }
    if (companyId.isEmpty()) {
        if (host_.notify) host_.notify(QStringLiteral("请先选择公司后再使用助手"), kNoticeMs);
        co_return;
    }

    // Marks the binding this activation began with. If it read 4 here and 5 after a fetch, the
    // answer belongs to an earlier binding and is dropped before state_ is touched.
    const quint64 generation = bindGeneration_;
    try {
        auto fetchingApps = svc->fetchInstalledApps(companyId);
        const QList<AppInstalledItem> apps = co_await std::move(fetchingApps);
        if (!self || generation != bindGeneration_) co_return;
        const std::optional<AppInstalledItem> app = pickSidecarApp(apps);
        if (!app || app->installationId.trimmed().isEmpty()) {
            if (host_.notify) host_.notify(QStringLiteral("当前公司尚未开通可用的业务助手"), kNoticeMs);
            co_return;
        }
        const QString installationId = app->installationId.trimmed();
        auto fetchingEntry = svc->fetchAppInstallationEntry(installationId);
        const AppInstallationEntry entry = co_await std::move(fetchingEntry);
        if (!self || generation != bindGeneration_) co_return;
        const QString botUserId = entry.botUserId.trimmed();
        if (botUserId.isEmpty()) {
            if (host_.notify) host_.notify(QStringLiteral("助手未绑定 IM，无法使用"), kNoticeMs);
            co_return;
        }
        const SidecarRecord record{installationId, botUserId, createSidecarSessionId(conversation_.targetId())};
        state_.sidecarInstallationId = record.installationId;
        state_.sidecarBotUserId = record.botUserId;
        state_.sidecarSessionId = record.surfaceSessionId;
        state_.sidecarActive = true;
        redraw();
        registerSidecarRoute(record.surfaceSessionId);
        // A missing store and a refused write end in the same error, thrown so that the catch
        // below shows it.
        const auto preferences = preferencesOf(container_);
        if (!preferences || !preferences->setString(SidecarRecord::preferenceKey(conversation_.localKey()),
                                                    record.toJsonText()))
            throw AppError(QStringLiteral("无法保存助手设置"));
        if (host_.focusComposer) host_.focusComposer();
    } catch (...) {
        if (self && host_.notify)
            host_.notify(QStringLiteral("打开助手失败：") + assistantFailureText(std::current_exception()), kNoticeMs);
    }
}

// Needs state_.sidecarBotUserId set beforehand, as it is read here rather than passed. The flag
// goes up only after the registering call, so an early return leaves nothing to undo.
void WorkspaceAssistant::registerSidecarRoute(const QString& sessionId) {
    if (sessionId.isEmpty()) return;
    const auto svc = services();
    if (!svc) return;
    svc->registerSidecarSession(sessionId, conversation_.localKey(), state_.sidecarBotUserId);
    state_.routeRegistered = true;
}

// A second call finds the flag down and does nothing. The session id must still be the registered
// one, since it is read from state_.
void WorkspaceAssistant::unregisterSidecarRoute() {
    if (!state_.routeRegistered) return;
    if (!state_.sidecarSessionId.isEmpty()) {
        if (const auto svc = services()) svc->unregisterSidecarSession(state_.sidecarSessionId);
    }
    state_.routeRegistered = false;
}

void WorkspaceAssistant::exitSidecar() {
    state_.sidecarActive = false;
    redraw();
    unregisterSidecarRoute();
    const QString key = conversation_.localKey();
    setMark(true, key, false);
    setMark(false, key, false);
}

}  // namespace orvane
