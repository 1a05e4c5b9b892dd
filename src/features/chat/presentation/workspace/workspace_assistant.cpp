/*
 * Binds the private chat with the built-in assistant to a server session, keeps the thinking and
 * interrupted marks, and decides whether and by which route a text is sent. A redraw leads to
 * afterRedraw, which starts a binding; the binding stores session id and rows in state_ and
 * redraws, and timelineMessages merges those rows into the stored messages. Coroutines can outlast
 * both the object and the conversation they began with, so after a wait they check a QPointer
 * before touching members, and where the conversation matters they compare bindGeneration_ or the
 * session id. prepareSend has to finish with true before sendRoute is of use.
 */
#include "features/chat/presentation/workspace/workspace_assistant.h"

#include "features/providers/state_providers.h"
#include "core/errors/app_errors.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "domain/chat/agent_timeline.h"
#include "features/chat/presentation/workspace/ai_session_rows.h"
#include "features/chat/presentation/workspace/ai_session_sheet.h"
#include "features/chat/presentation/workspace/assistant_services.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace orvane {

namespace {

void logChat(const QString& what, std::exception_ptr error) {
    qDebug().noquote() << QStringLiteral("[chat] ") + what + errorText(error);
}

}  // namespace

// What a failure says, for the bars that follow a fixed beginning with it.
QString assistantFailureText(std::exception_ptr error) {
    // An exception_ptr can only be inspected by throwing it again. A null pointer, another
    // exception type or an application error with a blank message all end at errorText below.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const AppError& e) {
        if (!e.message().trimmed().isEmpty()) return e.message().trimmed();
    } catch (...) {
    }
    return errorText(error);
}

namespace {

}  // namespace

// The running binding; callers that come meanwhile wait here for it to finish.
struct WorkspaceAssistant::BindFlight {
    // Set before the waiters are released, so a caller that awaits a finished flight goes straight
    // on instead of suspending with nobody left to resume it.
    bool done = false;
    // Null when the binding ended without an exception; each joined caller rethrows it for itself.
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        std::shared_ptr<BindFlight> flight;
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    // Ends the flight and releases its waiters. The list is emptied first, and each handle is
    // resumed from the event loop rather than here, so a waiter's code never runs inside the
    // binding that is just finishing. The application object is the context, so waiters are
    // resumed even when the assistant has been destroyed.
    void finish(std::exception_ptr failure) {
        done = true;
        error = failure;
        for (auto handle : std::exchange(waiters, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
};

WorkspaceAssistant::WorkspaceAssistant(ProviderContainer& container, std::shared_ptr<Clock> clock,
                                       Conversation conversation, bool assistantMode, WorkspaceAssistantHost host,
                                       QObject* parent)
    : QObject(parent),
      container_(container),
      clock_(std::move(clock)),
      conversation_(std::move(conversation)),
      assistantMode_(assistantMode),
      host_(std::move(host)) {
    watchMarks();
}

WorkspaceAssistant::~WorkspaceAssistant() {
    // The listeners capture this, so they go before the rest of the teardown.
    markSubscriptions_.clear();
    unregisterSidecarRoute();
    thinkingTimers_.clear();
}

// Returns null when the provider cannot be read. Callers take that as having no AI service and
// leave quietly, without a notice.
std::shared_ptr<WorkspaceAssistantServices> WorkspaceAssistant::services() const {
    try {
        return container_.read(workspaceAssistantServicesProvider);
    } catch (...) {
        return nullptr;
    }
}

void WorkspaceAssistant::redraw() {
    // The callbacks of the host may be empty, so each use tests its callback first.
    if (host_.redraw) host_.redraw();
}

void WorkspaceAssistant::showFailure(const QString& prefix, std::exception_ptr error) {
    if (host_.notify) host_.notify(prefix + assistantFailureText(error), kNoticeMs);
}

void WorkspaceAssistant::setConversation(const Conversation& conversation) {
    if (conversation.localKey() == conversation_.localKey()) {
        conversation_ = conversation;
        return;
    }
    // Done while conversation_ and state_ still describe the conversation being left.
    unregisterSidecarRoute();
    conversation_ = conversation;
    state_ = WorkspaceAssistantState{};
    assistantConversationHint_ = false;
    // A binding suspended on the server compares this number when it resumes and then leaves the
    // new state alone. If it started at generation 4 and a switch made it 5, its rows are dropped.
    ++bindGeneration_;
    // Lets the new conversation start its own binding instead of joining the old one. The old
    // flight lives on in the coroutines that hold it, and they still release its waiters.
    bindFlight_.reset();
    // The thinking timers stay: each belongs to the conversation it was set for.
    watchMarks();
}

bool WorkspaceAssistant::isBuiltInAiPeer() const {
    return conversation_.type() == ConversationType::Private && isBuiltInAiAssistantUserId(conversation_.targetId());
}

bool WorkspaceAssistant::effectiveAssistantMode() const {
    return assistantMode_ || state_.assistantConversation || assistantConversationHint_ || isBuiltInAiPeer();
}

// ---- the marks ----

void WorkspaceAssistant::watchMarks() {
    // Drops the listeners of the previous conversation key; otherwise its marks would go on
    // redrawing this one.
    markSubscriptions_.clear();
    const QString key = conversation_.localKey();
    // A notification without a previous value is no change to show, so it causes no redraw.
    auto onChange = [this](const std::optional<bool>& previous, const bool&) {
        if (previous) redraw();
    };
    try {
        markSubscriptions_.push_back(container_.listen(assistantThinkingProvider(key), onChange, ListenOptions{this}));
        markSubscriptions_.push_back(container_.listen(assistantInterruptedProvider(key), onChange, ListenOptions{this}));
    } catch (...) {
        // Without the providers the marks read as false.
    }
}

// The key is a parameter because a thinking timer may fire after another conversation has been
// shown; it must still clear the mark it was set for. A provider that throws leaves the mark as it
// was.
void WorkspaceAssistant::setMark(bool thinking, const QString& key, bool value) {
    try {
        if (thinking)
            container_.set(assistantThinkingProvider(key), value);
        else
            container_.set(assistantInterruptedProvider(key), value);
    } catch (...) {
    }
}

bool WorkspaceAssistant::readMark(bool thinking) const {
    // A mark may be set under this key while the conversation is not an assistant surface. It then
    // reads as false, and so does not hold up ordinary sends.
    if (!isAssistantSurface()) return false;
    const QString key = conversation_.localKey();
    try {
        return thinking ? container_.read(assistantThinkingProvider(key)) : container_.read(assistantInterruptedProvider(key));
    } catch (...) {
        return false;
    }
}

// Starts the mark together with its time limit. There is one map entry per key, so a second call
// replaces the first timer: calls at 0 s and 100 s leave one entry, due at 220 s.
void WorkspaceAssistant::setAssistantThinking() {
    const QString key = conversation_.localKey();
    thinkingTimers_.erase(key);
    setMark(true, key, true);
    QPointer<WorkspaceAssistant> self(this);
    // The key is captured by value, since conversation_ may be another one when the timer fires;
    // the QPointer covers an assistant that is gone by then.
    thinkingTimers_[key] = clock_->schedule(kThinkingTimeoutMs, [self, key] {
        if (self) self->setMark(true, key, false);
    });
}

void WorkspaceAssistant::interruptAssistantReply() {
    if (!isAssistantSurface()) return;
    const QString key = conversation_.localKey();
    setMark(true, key, false);
    // prepareSend refuses to send while this mark is set. The built-in assistant therefore never
    // gets it here and can be written to again at once; elsewhere startNewAiSession clears it.
    if (!isBuiltInAiPeer()) setMark(false, key, true);
    cancelAiTask();
    if (host_.focusComposer) host_.focusComposer();
}

void WorkspaceAssistant::cancelAiTask() {
    auto svc = services();
    if (!svc) return;
    // The service is a parameter, not a capture: parameters are kept in the coroutine frame, while
    // captures would vanish with the lambda object when this method returns. Failures are
    // swallowed, and the caller does not wait for the result.
    auto cancel = [](std::shared_ptr<WorkspaceAssistantServices> svc) -> QCoro::Task<void> {
        try {
            auto cancelling = svc->cancelAiTask();
            co_await std::move(cancelling);
        } catch (...) {
        }
    };
    fireAndForget(cancel(std::move(svc)), QStringLiteral("cancelAiTask"));
}

// ---- life cycle ----

void WorkspaceAssistant::start() {
    if (isBuiltInAiPeer()) {
        fireAndForget(bindBuiltInAiActiveSession(), QStringLiteral("bindBuiltInAiActiveSession"));
    } else {
        restoreSidecarState();
    }
}

void WorkspaceAssistant::afterRedraw() {
    // Either a bound session or a known session id stops the check. A binding that gave up also
    // sets sessionBound, so its own redraw does not start an endless round of attempts. The flag
    // merges several redraws before the timer fires into one check.
    if (!isBuiltInAiPeer() || state_.sessionBound || !state_.activeSessionId.isEmpty() || bindCheckScheduled_) return;
    bindCheckScheduled_ = true;
    // With this as context the call is dropped if the assistant is destroyed first. The conditions
    // are tested again because the conversation or the binding may have changed since the redraw.
    QTimer::singleShot(0, this, [this] {
        bindCheckScheduled_ = false;
        if (isBuiltInAiPeer() && !state_.sessionBound)
            fireAndForget(bindBuiltInAiActiveSession(), QStringLiteral("bindBuiltInAiActiveSession"));
    });
}

void WorkspaceAssistant::onStoredMessages(const std::optional<QList<ChatMessage>>& previous,
                                          const QList<ChatMessage>& next) {
    // Only a list that grew is taken as news: the first load, an edit in place (3 to 3) and a
    // shrinking list are ignored. When it grows from 3 to 5, only the fifth message is looked at.
    if (!previous || next.size() <= previous->size() || next.isEmpty()) return;
    const ChatMessage& newest = next.last();
    if (newest.isMine()) return;
    const QString surface = newest.surfaceSessionId().trimmed();
    // The session id must match, so a message outside the sidecar session does not end the mark.
    // The empty check keeps a message without a session id from matching an empty
    // sidecarSessionId.
    if (state_.sidecarActive && !surface.isEmpty() && surface == state_.sidecarSessionId)
        setMark(true, conversation_.localKey(), false);
    if (isBuiltInAiPeer() && !state_.activeSessionId.isEmpty() && surface == state_.activeSessionId)
        fireAndForget(reloadAgentTimeline(state_.activeSessionId), QStringLiteral("reloadAgentTimeline"));
}

std::vector<ChatMessage> WorkspaceAssistant::timelineMessages(const std::vector<ChatMessage>& stored) const {
    // Also true when binding gave up; the merge then gets an empty session id and no rows.
    if (!state_.sessionBound) return stored;
    return mergeAgentTimeline(state_.activeSessionId, stored, state_.sessionRows);
}

// ---- the built-in AI sessions ----

std::vector<ChatMessage> WorkspaceAssistant::mapRows(const QString& sessionId,
                                                     const QList<AgentConversationMessage>& rows) const {
    // Uses the conversation shown now, so callers first make sure that the rows still belong to
    // it.
    return mapAgentRowsToChatMessages(sessionId, rows, conversation_, userId_,
                                      QDateTime::fromMSecsSinceEpoch(clock_->nowMs()));
}

// The state is complete before the redraw, because the workspace reads it while redrawing and
// afterRedraw would otherwise schedule another binding.
void WorkspaceAssistant::applyBound(const QString& sessionId, std::vector<ChatMessage> rows, bool redrawAfter) {
    state_.activeSessionId = sessionId;
    state_.sessionBound = true;
    state_.sessionRows = std::move(rows);
    if (redrawAfter) redraw();
}

QCoro::Task<void> WorkspaceAssistant::bindBuiltInAiActiveSession() {
    if (!isBuiltInAiPeer()) co_return;
    // The local pointer keeps the flight alive while waiting, although runBind clears the member
    // before it releases the waiters.
    if (const std::shared_ptr<BindFlight> running = bindFlight_) {
        BindFlight::Awaiter joined{running};
        co_await joined;
        if (running->error) std::rethrow_exception(running->error);
        co_return;
    }
    auto flight = std::make_shared<BindFlight>();
    // Published before the binding starts, so a call made while it runs joins it.
    bindFlight_ = flight;
    auto running = runBind(flight);
    co_await std::move(running);
    // Reads the outcome from the flight and not from a member, since the assistant may have been
    // destroyed during the wait.
    if (flight->error) std::rethrow_exception(flight->error);
}

QCoro::Task<void> WorkspaceAssistant::runBind(std::shared_ptr<BindFlight> flight) {
    QPointer<WorkspaceAssistant> self(this);
    std::exception_ptr failure;
    try {
        auto body = bindBody();
        co_await std::move(body);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a switch the member may already hold the flight of the next conversation, which must
    // not be cleared. Clearing comes before finish, so a released waiter that binds again gets a
    // new flight.
    if (self && bindFlight_ == flight) bindFlight_.reset();
    // Runs on success, on failure and after destruction alike; without it the joined callers would
    // stay suspended for good.
    flight->finish(failure);
}

QCoro::Task<void> WorkspaceAssistant::bindBody() {
    QPointer<WorkspaceAssistant> self(this);
    // Taken before the first wait, as the measure of whether the conversation is still the one
    // this binding was started for.
    const quint64 generation = bindGeneration_;
    const auto svc = services();
    if (!svc) co_return;
    // A session found for a conversation that has been replaced meanwhile: kept only when
    // the new one is the built-in assistant too and has none yet.
    auto adopt = [this](const QString& id) {
        // Touches members directly, so it may be called only after self has been checked.
        if (isBuiltInAiPeer() && state_.activeSessionId.isEmpty()) {
            state_.activeSessionId = id;
            state_.sessionBound = true;
        }
    };

    QString id;
    std::exception_ptr failure;
    try {
        auto current = svc->getCurrentAiAgentConversation();
        const AgentConversation found = co_await std::move(current);
        id = found.id.trimmed();
        // The server may report no current session; an id of blanks counts as none too, and a
        // session is created.
        if (id.isEmpty()) {
            auto creating = svc->createAiAgentConversation(kBuiltInSessionTitle);
            const AgentConversation created = co_await std::move(creating);
            id = created.id.trimmed();
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        if (id.isEmpty() || !self) co_return;
        if (generation != bindGeneration_) {
            adopt(id);
            co_return;
        }
        // Failing to load the rows does not fail the binding: the session is bound with an empty
        // list, and reloadAgentTimeline can fill it later.
        QList<AgentConversationMessage> rows;
        try {
            auto listing = svc->listAiAgentConversationMessages(id);
            rows = co_await std::move(listing);
        } catch (...) {
            logChat(QStringLiteral("listAiAgentConversationMessages failed: "), std::current_exception());
        }
        if (!self || generation != bindGeneration_) co_return;
        state_.assistantConversation = true;
        state_.sidecarActive = false;
        applyBound(id, mapRows(id, rows));
        co_return;
    }

    // Reached when the current session could be neither fetched nor created. One more attempt
    // creates a new session, which needs no rows loaded.
    logChat(QStringLiteral("bindBuiltInAiActiveSession failed: "), failure);
    if (!self || generation != bindGeneration_) co_return;
    try {
        auto creating = svc->createAiAgentConversation(kBuiltInSessionTitle);
        const AgentConversation created = co_await std::move(creating);
        id = created.id.trimmed();
    } catch (...) {
        logChat(QStringLiteral("createAiAgentConversation fallback failed: "), std::current_exception());
        if (!self || generation != bindGeneration_) co_return;
        state_.assistantConversation = true;
        // Giving up counts as bound but leaves activeSessionId empty. That stops the retries from
        // afterRedraw, while prepareSend still sees the missing id and tries again at the next
        // send.
        state_.sessionBound = true;
        state_.sessionRows.clear();
        redraw();
        co_return;
    }
    if (id.isEmpty() || !self) co_return;
    if (generation != bindGeneration_) {
        adopt(id);
        co_return;
    }
    state_.assistantConversation = true;
    state_.sidecarActive = false;
    applyBound(id, {});
}

QCoro::Task<void> WorkspaceAssistant::startNewAiSession() {
    QPointer<WorkspaceAssistant> self(this);
    const QString key = conversation_.localKey();
    // The marks are cleared at once and in any conversation, so an interrupted assistant can be
    // written to again even where no server session is created.
    setMark(true, key, false);
    setMark(false, key, false);
    if (isBuiltInAiPeer()) {
        const auto svc = services();
        if (!svc) co_return;
        const quint64 generation = bindGeneration_;
        try {
            auto creating = svc->createAiAgentConversation(kNewSessionTitle);
            const AgentConversation created = co_await std::move(creating);
            const QString id = created.id.trimmed();
            if (id.isEmpty()) co_return;
            // Activation may fail without consequence here: the new session is still bound and
            // shown.
            try {
                auto activating = svc->activateAiAgentConversation(id);
                co_await std::move(activating);
            } catch (...) {
            }
            if (!self) co_return;
            // A session made for a conversation that is no longer shown stays on the server only.
            if (generation == bindGeneration_) applyBound(id, {});
        } catch (...) {
            if (!self) co_return;
            showFailure(QStringLiteral("创建新对话失败: "), std::current_exception());
        }
    }
    if (self && host_.focusComposer) host_.focusComposer();
}

// The id is taken by value because the coroutine may still need it after the caller's string is
// gone. True means that the server call completed; a failure is shown to the user and gives false.
QCoro::Task<bool> WorkspaceAssistant::deleteAiSession(QString sessionId) {
    QPointer<WorkspaceAssistant> self(this);
    const auto svc = services();
    if (!svc) co_return false;
    try {
        auto deleting = svc->deleteAiAgentConversation(sessionId);
        co_await std::move(deleting);
        co_return true;
    } catch (...) {
        if (self) showFailure(QStringLiteral("删除失败: "), std::current_exception());
        co_return false;
    }
}

QCoro::Task<bool> WorkspaceAssistant::confirmAndDelete(AgentConversation session) {
    QPointer<WorkspaceAssistant> self(this);
    if (!host_.confirm) co_return false;
    const QString title = session.title.isEmpty() ? AiSessionSheet::kUntitled : session.title;
    const QString text = QStringLiteral("确定删除「") + title + QStringLiteral("」吗？此操作不可恢复。");
    auto asking = callHeld(host_.confirm, QStringLiteral("删除历史对话"), text, QStringLiteral("删除"), true);
    const bool yes = co_await std::move(asking);
    if (!self || !yes) co_return false;
    auto deleting = deleteAiSession(session.id);
    const bool deleted = co_await std::move(deleting);
    // The result is passed on even when the assistant is gone, so the sheet still learns whether
    // the session was deleted.
    if (!self || !deleted) co_return deleted;
    // Compared only now, after the question and the deletion, since another session may have
    // become active in the meantime.
    if (session.id == state_.activeSessionId) {
        // The rows stay until the binding that the next redraw starts.
        state_.activeSessionId.clear();
        // Both fields have to be reset: afterRedraw skips a conversation that has either an id or
        // the bound flag.
        state_.sessionBound = false;
        redraw();
    }
    co_return true;
}

QCoro::Task<void> WorkspaceAssistant::openBuiltInAiSessionList() {
    if (!isBuiltInAiPeer() || sheet_) co_return;
    QPointer<WorkspaceAssistant> self(this);
    const auto svc = services();
    if (!svc) co_return;
    QList<AgentConversation> sessions;
    try {
        auto listing = svc->listAiAgentConversations();
        sessions = co_await std::move(listing);
    } catch (...) {
        if (self) showFailure(QStringLiteral("加载历史对话失败: "), std::current_exception());
        co_return;
    }
    if (!self) co_return;
    const quint64 generation = bindGeneration_;

    // A QPointer, because the sheet may be destroyed while its dialog is awaited.
    QPointer<AiSessionSheet> sheet = new AiSessionSheet(sessions, state_.activeSessionId, host_.context);
    sheet_ = sheet;
    sheet->setDeleteAction([self](AgentConversation session) -> QCoro::Task<bool> {
        // The action must return a task even when the assistant is gone; this small coroutine
        // supplies one that yields false.
        if (!self) return [](void) -> QCoro::Task<bool> { co_return false; }();
        return self->confirmAndDelete(std::move(session));
    });
    auto waiting = awaitDialog(sheet);
    co_await std::move(waiting);
    std::optional<QString> chosen;
    // The choice is read before the sheet is released, and the sheet is released before self is
    // checked, so it does not linger when the assistant has gone.
    if (sheet) {
        chosen = sheet->chosen();
        sheet->deleteLater();
    }
    if (!self) co_return;
    sheet_ = nullptr;
    // Closing without a choice keeps the current session. A choice made after a switch of
    // conversation is dropped.
    if (!chosen || generation != bindGeneration_) co_return;

    const QString id = *chosen;
    // Unlike in startNewAiSession, a failed activation ends the switch. State changes only after
    // both calls succeed, so on failure the former session and its rows stay shown.
    try {
        auto activating = svc->activateAiAgentConversation(id);
        co_await std::move(activating);
        auto listing = svc->listAiAgentConversationMessages(id);
        const QList<AgentConversationMessage> rows = co_await std::move(listing);
        if (!self || generation != bindGeneration_) co_return;
        applyBound(id, mapRows(id, rows));
    } catch (...) {
        if (self) showFailure(QStringLiteral("切换历史对话失败: "), std::current_exception());
    }
}

QCoro::Task<void> WorkspaceAssistant::reloadAgentTimeline(QString sessionId) {
    QPointer<WorkspaceAssistant> self(this);
    const QString id = sessionId.trimmed();
    if (id.isEmpty()) co_return;
    const auto svc = services();
    if (!svc) co_return;
    try {
        auto listing = svc->listAiAgentConversationMessages(id);
        const QList<AgentConversationMessage> rows = co_await std::move(listing);
        // The user may have switched sessions during the request: rows fetched for session A are
        // dropped once B is active. On failure the rows already shown remain.
        if (!self || id != state_.activeSessionId) co_return;
        state_.sessionRows = mapRows(id, rows);
        redraw();
    } catch (...) {
        logChat(QStringLiteral("reload agent hits failed: "), std::current_exception());
    }
}

void WorkspaceAssistant::sendBuiltInAiPrompt(const QString& prompt) {
    const QString text = prompt.trimmed();
    if (!text.isEmpty() && host_.sendText) host_.sendText(text);
}

// ---- the send action ----

QCoro::Task<bool> WorkspaceAssistant::prepareSend() {
    QPointer<WorkspaceAssistant> self(this);
    if (isAssistantSurface()) {
        // An interrupted reply blocks the send before anything else is tried.
        if (isInterrupted()) co_return false;
        if (isThinking()) {
            // Other assistants make the user wait for the reply; for the built-in one the running
            // task is cancelled and the new text goes ahead.
            if (!isBuiltInAiPeer()) co_return false;
            cancelAiTask();
        }
    }
    // Nothing further is needed outside the built-in chat or with a session id at hand. The id is
    // tested and not sessionBound, which is also true after a binding that gave up.
    if (!isBuiltInAiPeer() || !state_.activeSessionId.isEmpty()) co_return true;
    // The exception is ignored because the id decides below: a missing one leads to one direct
    // attempt to create a session.
    try {
        auto binding = bindBuiltInAiActiveSession();
        co_await std::move(binding);
    } catch (...) {
    }
    if (!self) co_return false;
    if (state_.activeSessionId.isEmpty()) {
        if (const auto svc = services()) {
            try {
                auto creating = svc->createAiAgentConversation(kBuiltInSessionTitle);
                const AgentConversation created = co_await std::move(creating);
                if (!self) co_return false;
                const QString id = created.id.trimmed();
                if (!id.isEmpty()) {
                    state_.activeSessionId = id;
                    state_.sessionBound = true;
                    state_.assistantConversation = true;
                }
            } catch (...) {
                logChat(QStringLiteral("createAiAgentConversation on send failed: "), std::current_exception());
            }
        }
    }
    if (!self) co_return false;
    // Without an id sendRoute would return no route for the built-in chat, so the user is told to
    // retry and the send stops.
    if (state_.activeSessionId.isEmpty()) {
        if (host_.notify) host_.notify(QStringLiteral("会话未就绪，请稍后重试"), kNoticeMs);
        co_return false;
    }
    co_return true;
}

std::optional<AssistantMessageRoute> WorkspaceAssistant::sendRoute() const {
    // An active sidecar takes precedence over a built-in session. The route carries the current
    // target and whether it is a group, so the texts stay tied to the conversation they were
    // written in.
    if (state_.sidecarActive) {
        return AssistantMessageRoute::conversationSidecar(
            state_.sidecarSessionId, state_.sidecarInstallationId, state_.sidecarBotUserId, conversation_.targetId(),
            conversation_.type() == ConversationType::Group ? AssistantConversationType::group
                                                           : AssistantConversationType::private_);
    }
    if (isBuiltInAiPeer() && !state_.activeSessionId.isEmpty())
        return AssistantMessageRoute::aiAgent(state_.activeSessionId);
    return std::nullopt;
}

}  // namespace orvane

#include "moc_workspace_assistant.cpp"
