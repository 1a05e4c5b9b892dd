#pragma once

// The chat workspace's two assistant features for the conversation it shows:
// - the sidecar: the company's business assistant called up inside an ordinary private or
//   group conversation, whose texts go privately to the app's bot within a sidecar session
//   of this conversation; the app chosen is remembered per conversation;
// - the built-in AI assistant's sessions: the private chat with the built-in assistant is
//   bound to the server's current agent conversation, whose rows the timeline shows; the
//   user starts, switches and deletes sessions and interrupts a reply.
// Both share the thinking and interrupted marks of the conversation (state providers of the
// timeline). The workspace owns one of these, hands it each conversation it is given, reads
// its state at every redraw and asks it for the route of each send.

#include "core/state/provider_container.h"
#include "core/utils/clock.h"
#include "domain/chat/agent_conversation.h"
#include "domain/chat/assistant_route.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace orvane {

class AiSessionSheet;
class WorkspaceAssistantServices;

// The message of an application error, else its text form.
QString assistantFailureText(std::exception_ptr error);

struct WorkspaceAssistantState {
    bool sidecarActive = false;
    QString sidecarBotUserId;
    QString sidecarInstallationId;
    QString sidecarSessionId;
    // The chat engine files the sidecar session's messages under this conversation.
    bool routeRegistered = false;
    // Set by a binding; the workspace adds its own reasons (an interactive system bot).
    bool assistantConversation = false;
    // The built-in AI conversation has been bound to a session (or binding gave up).
    bool sessionBound = false;
    QString activeSessionId;
    std::vector<ChatMessage> sessionRows;
};

// What the assistant asks of the workspace that owns it.
struct WorkspaceAssistantHost {
    std::function<void()> redraw;
    std::function<void()> focusComposer;
    // A transient bar with the text for that long.
    std::function<void(const QString& text, int durationMs)> notify;
    // A yes/no question (title, text, confirm button text); `danger` for what cannot be undone.
    std::function<QCoro::Task<bool>(QString title, QString text, QString confirmText, bool danger)> confirm;
    // Puts the text into the composer and runs the send action.
    std::function<void(const QString& text)> sendText;
    // Where the session sheet opens.
    QWidget* context = nullptr;
};

class WorkspaceAssistant : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kThinkingTimeoutMs = 120000;
    static constexpr int kNoticeMs = 4000;
    static inline const QString kBuiltInSessionTitle = QStringLiteral("AI 助手");
    static inline const QString kNewSessionTitle = QStringLiteral("新会话");

    // `assistantMode`: the workspace was opened as an assistant surface.
    WorkspaceAssistant(ProviderContainer& container, std::shared_ptr<Clock> clock, Conversation conversation,
                       bool assistantMode, WorkspaceAssistantHost host, QObject* parent = nullptr);
    ~WorkspaceAssistant() override;

    const WorkspaceAssistantState& state() const { return state_; }
    const Conversation& conversation() const { return conversation_; }
    quint64 bindGeneration() const { return bindGeneration_; }
    bool isBinding() const { return bindFlight_ != nullptr; }

    // Another conversation (its local key differs): the sidecar route goes, the state starts
    // again and a running binding no longer applies. The same key only updates the copy.
    void setConversation(const Conversation& conversation);
    // The workspace's own assistant-conversation reasons, recomputed at its redraw.
    void setAssistantConversationHint(bool hint) { assistantConversationHint_ = hint; }
    void setUserId(const QString& userId) { userId_ = userId; }

    // Recognised by the peer's user id alone: a title is chosen by users and proves nothing.
    bool isBuiltInAiPeer() const;
    bool effectiveAssistantMode() const;
    // Assistant mode or an active sidecar: the marks count, sends are assistant sends.
    bool isAssistantSurface() const { return effectiveAssistantMode() || state_.sidecarActive; }
    // The marks of the shown conversation; false outside an assistant surface.
    bool isThinking() const { return readMark(true); }
    bool isInterrupted() const { return readMark(false); }

    // After the first frame and after each switch: binds the built-in AI session, or restores
    // the sidecar of any other conversation.
    void start();
    // After each redraw: an unbound built-in AI conversation binds after the frame.
    void afterRedraw();
    // The conversation's stored messages changed: a reply of the sidecar's bot ends the
    // thinking mark, a reply in the active AI session reloads its rows.
    void onStoredMessages(const std::optional<QList<ChatMessage>>& previous, const QList<ChatMessage>& next);
    // What the timeline shows of the stored messages: merged with the session's rows while
    // a built-in AI session is bound.
    std::vector<ChatMessage> timelineMessages(const std::vector<ChatMessage>& stored) const;

    // ---- the sidecar ----
    void restoreSidecarState();
    QCoro::Task<void> activateSidecar();
    void registerSidecarRoute(const QString& sessionId);
    void unregisterSidecarRoute();
    void exitSidecar();

    // ---- the built-in AI sessions ----
    // Single flight: a caller during a running binding waits for the same one.
    QCoro::Task<void> bindBuiltInAiActiveSession();
    QCoro::Task<void> startNewAiSession();
    QCoro::Task<void> openBuiltInAiSessionList();
    QCoro::Task<bool> deleteAiSession(QString sessionId);
    QCoro::Task<void> reloadAgentTimeline(QString sessionId);
    void sendBuiltInAiPrompt(const QString& prompt);

    // ---- the send action ----
    // Steps before a send in an assistant surface; false when nothing may be sent (the
    // reply was interrupted, another assistant is still thinking, no AI session).
    QCoro::Task<bool> prepareSend();
    // The route of a text send; none outside the sidecar and the built-in AI session.
    std::optional<AssistantMessageRoute> sendRoute() const;
    void interruptAssistantReply();
    void cancelAiTask();
    // Marks the shown conversation's assistant as thinking until a reply or 120 s.
    void setAssistantThinking();

    // The open session sheet, if any (for tests and the workspace).
    AiSessionSheet* sessionSheet() const { return sheet_; }

private:
    struct BindFlight;
    QCoro::Task<void> bindBody();
    QCoro::Task<void> runBind(std::shared_ptr<BindFlight> flight);
    // The sheet's delete button: asks, deletes, and unbinds when it was the active session.
    QCoro::Task<bool> confirmAndDelete(AgentConversation session);
    void applyBound(const QString& sessionId, std::vector<ChatMessage> rows, bool redraw = true);
    std::vector<ChatMessage> mapRows(const QString& sessionId, const QList<AgentConversationMessage>& rows) const;
    void setMark(bool thinking, const QString& key, bool value);
    bool readMark(bool thinking) const;
    void watchMarks();
    void showFailure(const QString& prefix, std::exception_ptr error);
    std::shared_ptr<WorkspaceAssistantServices> services() const;
    void redraw();

    ProviderContainer& container_;
    std::shared_ptr<Clock> clock_;
    Conversation conversation_;
    bool assistantMode_ = false;
    WorkspaceAssistantHost host_;
    WorkspaceAssistantState state_;
    bool assistantConversationHint_ = false;
    QString userId_;
    quint64 bindGeneration_ = 0;
    std::shared_ptr<BindFlight> bindFlight_;
    bool bindCheckScheduled_ = false;
    // One 120 s timer per conversation key: each turns off its own conversation's mark.
    std::map<QString, std::unique_ptr<ScheduledCall>> thinkingTimers_;
    std::vector<Subscription> markSubscriptions_;
    AiSessionSheet* sheet_ = nullptr;
};

}  // namespace orvane
