/*
 * Shows the chat of one app installation as two faces under a shared header: a host panel that
 * displays the installation's views, and a chat whose timeline is handed in from here. The surface
 * session id ties them together: view loads, callbacks and sends carry it, and stored messages are
 * filtered by it. The timeline merges history, fetched when the panel reports a session change,
 * with live messages from the subscribed store. The panel works through callbacks and registers
 * one action handler, by which header, menu and chips drive it. Coroutines can outlive the widget,
 * so those that touch members after a wait test a guarded pointer first.
 */
#include "features/apps/presentation/app_chat_workspace.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_text_prompt.h"
#include "core/widgets/app_transient_bar.h"
#include "domain/apps/app_models.h"
#include "features/apps/presentation/app_chat_session.h"
#include "features/chat/data/chat_repository.h"
#include "features/chat/presentation/workspace/chat_workspace.h"
#include "features/company/data/company_repository.h"
#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QCoro/QCoroSignal>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace orvane {

namespace {

// A transport's own wording says nothing to a user; "重试" stands beside this.
const QString kHistoryFailedText = QStringLiteral("会话记录加载失败，请检查网络后重试");

// Splits the work between two repositories: views, interactions and binding go to the company one,
// history and sending to the chat one. It shares ownership of both, so a coroutine that holds this
// service keeps them alive while its request runs.
class RepositoryAppChatServices final : public AppChatServices {
public:
    RepositoryAppChatServices(std::shared_ptr<CompanyRepository> company, std::shared_ptr<ChatRepository> chat)
        : company_(std::move(company)), chat_(std::move(chat)) {}

    QCoro::Task<ConnectorView> bootstrap(QString installationId, QString surfaceSessionId,
                                         std::optional<QString> token) override {
        return company_->bootstrapAppInstallation(std::move(installationId), std::move(surfaceSessionId),
                                                  std::move(token));
    }
    QCoro::Task<ConnectorView> resolveView(QString installationId, QString surfaceSessionId,
                                           std::optional<QString> viewKey, std::optional<QString> viewToken) override {
        return company_->resolveAppInstallationView(std::move(installationId), std::move(surfaceSessionId),
                                                    std::move(viewKey), std::move(viewToken));
    }
    QCoro::Task<void> reportInteraction(QString installationId, std::optional<QString> actionId,
                                        QString callbackToken, QString displayText, QString surfaceSessionId,
                                        std::optional<Json> values) override {
        return company_->reportAppInstallationInteraction(std::move(installationId), std::move(actionId),
                                                          std::move(callbackToken), std::move(displayText),
                                                          std::move(surfaceSessionId), std::move(values));
    }
    // Awaited here instead of returned like the others, so the task type of the repository call
    // need not match this one.
    QCoro::Task<void> redeemBinding(QString code, QString installationId) override {
        co_await company_->redeemAppUserBinding(std::move(code), std::move(installationId));
    }
    QCoro::Task<std::vector<ChatMessage>> fetchHistory(Conversation conversation, QString surfaceSessionId,
                                                       bool allowWithoutSession) override {
        return chat_->fetchAppChatHistory(std::move(conversation), std::move(surfaceSessionId), allowWithoutSession);
    }
    QCoro::Task<void> sendText(Conversation conversation, QString text, AssistantMessageRoute route) override {
        return chat_->sendText(std::move(conversation), std::move(text), std::move(route));
    }

private:
    std::shared_ptr<CompanyRepository> company_;
    std::shared_ptr<ChatRepository> chat_;
};

// Stands in for hooks_.promptCode when the caller gives none. The prompt gets the redeem step
// itself, so a refused code is described through the describe function below, by way of
// appChatFailureText. The result tells redeemBinding whether the account was bound.
QCoro::Task<bool> promptCodeDialog(QWidget* parent, std::function<QCoro::Task<void>(QString code)> redeem) {
    AppTextPrompt prompt;
    prompt.title = QStringLiteral("绑定应用账号");
    prompt.hint = QStringLiteral("请先在业务系统「个人中心 → 绑定 IM」生成一次性授权码，再粘贴到下方完成绑定。");
    prompt.placeholder = QStringLiteral("授权码，如 ABCD-1234");
    prompt.confirmLabel = QStringLiteral("绑定");
    prompt.emptyText = QStringLiteral("请输入授权码");
    prompt.describe = [](std::exception_ptr failure) {
        return withoutRefusalCode(appChatFailureText(failure));
    };
    return runAppTextPrompt(parent, std::move(prompt), std::move(redeem));
}

// A free coroutine with parameters by value: they move into its own frame and live until the
// request ends. A coroutine lambda with captures would read them from the closure object, which
// may be gone once the coroutine is suspended.
QCoro::Task<void> redeemThrough(std::shared_ptr<AppChatServices> services, QString code, QString installationId) {
    co_await services->redeemBinding(std::move(code), std::move(installationId));
}

}  // namespace

// The workspace does not cache the service; services() reads it from the container anew for each
// operation.
const ServiceProvider<AppChatServices> appChatServicesProvider{
    "appChatServicesProvider", [](ProviderRef& ref) -> std::shared_ptr<AppChatServices> {
        return std::make_shared<RepositoryAppChatServices>(ref.watch(companyRepositoryProvider),
                                                           ref.watch(chatRepositoryProvider));
    }};

// The order of the body matters. The hooks are filled in before nextLocalSessionId uses the clock,
// and buildScreen makes the title, the buttons and the stack before makeChat, makePanel and
// refresh touch them. A message list delivered during watchStoredMessages finds no chat to push to
// yet, but makeChat then starts the chat with it.
AppChatWorkspace::AppChatWorkspace(ProviderContainer& container, Conversation conversation, QString installationId,
                                   QString botUserId, AppChatWorkspaceHooks hooks, QWidget* parent)
    : QWidget(parent),
      container_(container),
      conversation_(std::move(conversation)),
      installationId_(std::move(installationId)),
      botUserId_(std::move(botUserId)),
      hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("appChatWorkspace"));
    if (!hooks_.promptCode) hooks_.promptCode = promptCodeDialog;
    if (!hooks_.nowMicros) {
        hooks_.nowMicros = [] {
            return qint64(std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
        };
    }
    surfaceSessionId_ = nextLocalSessionId();
    buildScreen();
    watchStoredMessages();
    makeChat();
    makePanel();
    refresh();
}

AppChatWorkspace::~AppChatWorkspace() {
    // The panel unregisters itself while it goes; nothing may reach this workspace then. Only
    // its connections to this workspace are cut: others (Qt's own style-sheet caches among them)
    // must still hear of its destruction, or they keep a pointer to a freed widget.
    panelActionHandler_ = nullptr;
    // Deleted here while the members still exist. Left to the base class destructor, the panel
    // would go after them, and its callbacks, which hold this workspace, would reach destroyed
    // fields.
    if (panel_) {
        QObject::disconnect(panel_, nullptr, this, nullptr);
        delete panel_.data();
    }
}

std::shared_ptr<AppChatServices> AppChatWorkspace::services() const { return container_.read(appChatServicesProvider); }

// The counter goes up before it is used, so two ids made in the same microsecond still differ. The
// first id of a workspace carries 1, and the thirty-sixth ends in "_10", which is 36 in base 36.
QString AppChatWorkspace::nextLocalSessionId() {
    ++sessionCounter_;
    return appChatLocalSessionId(hooks_.nowMicros(), sessionCounter_);
}

// With the same local key and installation id, only the conversation data, the bot user id and the
// title are replaced; the session, the timeline and both faces stay. A change of either one starts
// over with a new local session id, empty lists, a new subscription and freshly built faces.
void AppChatWorkspace::setTarget(const Conversation& conversation, const QString& installationId,
                                 const QString& botUserId) {
    if (conversation.localKey() == conversation_.localKey() && installationId == installationId_) {
        conversation_ = conversation;
        botUserId_ = botUserId;
        title_->setText(conversation_.title());
        return;
    }
    conversation_ = conversation;
    installationId_ = installationId;
    botUserId_ = botUserId;
    surfaceSessionId_ = nextLocalSessionId();
    expanded_ = false;
    historyMessages_.clear();
    liveMessages_.clear();
    liveSignature_.clear();
    menuItems_.clear();
    chips_.clear();
    selectedContextToken_.reset();
    selectedContextKey_.reset();
    unscopedHistory_ = false;
    sessionConfirmed_ = true;
    historyView_.reset();
    historyError_.reset();
    title_->setText(conversation_.title());
    // Comes after the reset because a list delivered while subscribing is filtered at once with
    // surfaceSessionId_ and unscopedHistory_, which must already belong to the new target.
    watchStoredMessages();
    if (chat_) {
        faces_->removeWidget(chat_);
        chat_->deleteLater();
    }
    makeChat();
    if (panel_) {
        // Gone at once: its unregistering must not clear the handler of the panel made next.
        faces_->removeWidget(panel_);
        delete panel_.data();
    }
    makePanel();
    refresh();
}

// Builds the header and an empty stack only. The faces are added by makeChat and makePanel, so
// setTarget can replace them without touching the header.
void AppChatWorkspace::buildScreen() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("appChatHeader"));
    header->setFixedHeight(kHeaderHeight);
    header->setAttribute(Qt::WA_StyledBackground, true);
    setThemedStyleSheet(header, [](const AppTheme& t) {
        return QStringLiteral("#appChatHeader{background:%1;border-bottom:1px solid %2;}")
            .arg(t.colors().surface.name(), t.colors().outlineVariant.name());
    });
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 6, 12, 6);
    row->setSpacing(10);
    auto* badge = new QLabel(QStringLiteral("AI"), header);
    badge->setObjectName(QStringLiteral("appChatBadge"));
    badge->setFixedSize(32, 32);
    badge->setAlignment(Qt::AlignCenter);
    setThemedStyleSheet(badge, [](const AppTheme& t) {
        return QStringLiteral("background:%1;color:%2;border-radius:6px;font-weight:bold;")
            .arg(t.colors().primary.name(), t.colors().onPrimary.name());
    });
    row->addWidget(badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    title_ = plainLabel(conversation_.title(), header);
    title_->setObjectName(QStringLiteral("appChatTitle"));
    title_->setFont(AppTheme::of(this).font(AppTextRole::TitleMedium));
    title_->setMinimumWidth(40);
    // Ignored width keeps a long title from widening the header: the label takes the space left by
    // the buttons, down to the 40 pixels set above.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(title_);
    auto* status = new QLabel(header);
    // Rich text is needed for the coloured dot and is used with a constant string only; the title
    // comes from conversation data and goes through plainLabel.
    status->setTextFormat(Qt::RichText);
    status->setText(QStringLiteral("<span style='color:#24A148'>●</span> 在线服务"));
    status->setFont(AppTheme::of(this).font(AppTextRole::BodySmall));
    titles->addWidget(status);
    row->addLayout(titles, 1);

    capabilityButton_ = new QToolButton(header);
    capabilityButton_->setObjectName(QStringLiteral("appChatCapabilities"));
    capabilityButton_->setText(QStringLiteral("能力"));
    capabilityButton_->setToolTip(QStringLiteral("查看助手能力"));
    capabilityButton_->setAutoRaise(true);
    connect(capabilityButton_, &QToolButton::clicked, this, [this] { collapseConversation(); });
    row->addWidget(capabilityButton_);
    newSessionButton_ = makeAppIconButton(AppIcons::kPlus, QStringLiteral("新建会话"), header);
    connect(newSessionButton_, &QToolButton::clicked, this,
            [this] { fireAndForget(startNewSession(), QStringLiteral("app chat new session")); });
    row->addWidget(newSessionButton_);
    historyButton_ = makeAppIconButton(AppIcons::kClock, QStringLiteral("全部会话"), header);
    connect(historyButton_, &QToolButton::clicked, this,
            [this] { fireAndForget(openSessionHistory(), QStringLiteral("app chat sessions")); });
    row->addWidget(historyButton_);
    menuButton_ = makeAppIconButton(AppIcons::kEllipsis, QStringLiteral("更多"), header);
    connect(menuButton_, &QToolButton::clicked, this, [this] {
        // A child of this workspace, shown without a loop of its own: a sign-out while it is
        // open deletes it with the workspace.
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("appChatMenu"));
        // Each click builds a new menu. As a child of the workspace, a closed one would otherwise
        // stay in memory until the workspace itself goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The entries reflect menuItems_ at the moment of the click. Each one keeps its own copy
        // of the action, so a new list from the panel does not change what an open menu triggers.
        // An action without a label shows its type.
        for (const ConnectorAction& action : menuItems_) {
            QString text = action.label();
            if (text.isEmpty()) text = action.type;
            QAction* entry = menu->addAction(plainActionText(text));
            connect(entry, &QAction::triggered, this, [this, action] {
                fireAndForget(handleMenuAction(action), QStringLiteral("app chat menu"));
            });
        }
        menu->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
    });
    row->addWidget(menuButton_);
    layout->addWidget(header);

    faces_ = new QStackedWidget(this);
    layout->addWidget(faces_, 1);
}

// Most callbacks hold a plain pointer to this workspace, which relies on the panel being deleted
// first, as the destructor does. Anything that replaces the panel must keep that order.
void AppChatWorkspace::makePanel() {
    AppChatPanelCallbacks callbacks;
    QPointer<AppChatWorkspace> self(this);
    callbacks.loadView = [this](std::optional<QString> token, std::optional<QString> session) {
        return loadView(std::move(token), std::move(session));
    };
    callbacks.resolveView = [this](ConnectorAction action) { return resolveView(std::move(action)); };
    callbacks.submitCallback = [this](ConnectorAction action) { return submitCallback(std::move(action)); };
    callbacks.onSessionChanged = [this](ConnectorView view, QString token) {
        return onSessionChanged(std::move(view), std::move(token));
    };
    callbacks.onPrepareNewSession = [this] { prepareNewSession(); };
    callbacks.onContextChanged = [this](std::optional<QString> token, std::optional<QString> key) {
        // refresh hands the token back to the panel, so an unchanged pair must stop here; a panel
        // that echoed it would otherwise set off refresh again and again.
        if (token == selectedContextToken_ && key == selectedContextKey_) return;
        selectedContextToken_ = std::move(token);
        selectedContextKey_ = std::move(key);
        refresh();
    };
    callbacks.onMenuActions = [this](QList<ConnectorAction> actions) {
        menuItems_ = std::move(actions);
        // The first session-list action is remembered for the header's history button. A list
        // without one leaves the remembered action as it is.
        for (const ConnectorAction& action : menuItems_) {
            if (isAppChatSessionListAction(action)) {
                historyAction_ = action;
                break;
            }
        }
        refresh();
    };
    callbacks.onContextChips = [this](QList<ConnectorAction> chips) {
        chips_ = std::move(chips);
        refresh();
    };
    // Both registering and unregistering come through here. While the handler is empty, chip
    // clicks do nothing, startNewSession resets the workspace directly and openSessionHistory
    // shows a notice.
    callbacks.registerActionHandler = [self](AppChatActionHandler handler) {
        if (self) self->panelActionHandler_ = std::move(handler);
    };
    callbacks.onRedeemBinding = [this] { return redeemBinding(); };
    callbacks.onExpandConversation = [this] { expandConversation(); };
    callbacks.onCollapseConversation = [this] { collapseConversation(); };
    panel_ = new AppChatHostPanel(std::move(callbacks), selectedContextToken_, expanded_, faces_);
    // Goes in front of the chat, which was added first. A stack shows its first widget by itself,
    // so the faces are only right after the refresh that follows makeChat and makePanel.
    faces_->insertWidget(0, panel_);
}

// With hooks_.withoutChat set, both chat_ and composerChips_ stay null, which is why the other
// methods test them before use.
void AppChatWorkspace::makeChat() {
    if (hooks_.withoutChat) return;
    // A click only passes the action to the panel. The selection kept here changes when the panel
    // answers through onContextChanged, so the chips and the panel cannot disagree about it.
    composerChips_ = new AppChatContextChipsBar(chips_, selectedContextKey_, [this](const ConnectorAction& action) {
        if (panelActionHandler_) fireAndForget(panelActionHandler_(action), QStringLiteral("app chat chip"));
    });
    ChatWorkspaceOptions options;
    options.showHeader = false;
    options.assistantMode = true;
    // Only the starting content; later changes reach the chat through pushMessages.
    options.externalMessages = sessionMessages();
    options.onSendText = [this](QString text) { return sendAppChatText(std::move(text)); };
    options.composerAccessory = composerChips_;
    chat_ = new ChatWorkspace(container_, conversation_, std::move(options), {}, faces_);
    chat_->setProperty("identityKey", QString(QStringLiteral("chat_") + installationId_ + QLatin1Char('_') +
                                                  conversation_.localKey()));
    faces_->addWidget(chat_);
}

// The stored list is dropped before the new subscription starts, because onSessionChanged and
// loadUnscopedImHistory read it and must not find messages of the previous conversation.
void AppChatWorkspace::watchStoredMessages() {
    storedMessages_.reset();
    storedSubscription_ = Subscription();
    try {
        subscribeStoredMessages();
    } catch (...) {
        // Without a chat store (a container with the app requests only) there is nothing live.
    }
}

void AppChatWorkspace::subscribeStoredMessages() {
    storedSubscription_ = container_.listen(
        messagesProvider(conversation_.localKey()),
        [this](const std::optional<AsyncValue<QList<ChatMessage>>>&, const AsyncValue<QList<ChatMessage>>& next) {
            // Loading and error states are skipped, so the last good list stays in use until a
            // newer one arrives.
            if (next.isLoading() || next.hasError() || !next.valueOrNull()) return;
            storedMessages_ = *next.valueOrNull();
            onStoredMessages(*storedMessages_);
        },
        ListenOptions{this, true});
}

// Narrows the stored list to the shown session and redraws only on a real change. Other code that
// changes the session id or the unscoped flag has to run this again, or wait for the next store
// update, to see the new selection.
void AppChatWorkspace::onStoredMessages(const QList<ChatMessage>& stored) {
    QList<ChatMessage> kept = filterAppChatLiveMessages(stored, unscopedHistory_, surfaceSessionId_);
    // Compared by key and by sync state and content, so a send that fails redraws with its
    // resend.
    QString signature = appChatLiveSignature(kept);
    // Code that empties liveMessages_ must empty liveSignature_ too. Otherwise an unchanged stored
    // list would match here, return early and leave its messages missing from the timeline.
    if (signature == liveSignature_) return;
    liveSignature_ = std::move(signature);
    liveMessages_ = std::move(kept);
    pushMessages();
}

QList<ChatMessage> AppChatWorkspace::sessionMessages() const {
    return mergeAppChatSessionMessages(historyMessages_, liveMessages_);
}

void AppChatWorkspace::pushMessages() {
    if (chat_) chat_->setExternalMessages(sessionMessages());
}

// Brings the widgets in line with the fields, so callers change the fields first and then call
// this. When the conversation is expanded but there is no chat widget, the panel stays in front.
void AppChatWorkspace::refresh() {
    capabilityButton_->setVisible(expanded_);
    menuButton_->setEnabled(!menuItems_.isEmpty());
    if (panel_) {
        panel_->setConversationExpanded(expanded_);
        panel_->setContextToken(selectedContextToken_);
    }
    if (composerChips_) composerChips_->setChips(chips_, selectedContextKey_);
    if (expanded_ && chat_) {
        faces_->setCurrentWidget(chat_);
    } else if (panel_) {
        faces_->setCurrentWidget(panel_);
    }
}

void AppChatWorkspace::notify(const QString& text, bool isError) {
    notices_.append(text);
    const AppColors& colors = AppTheme::of(this).colors();
    showTransientBar(this, text, isError ? colors.error : colors.notice);
}

// The flags live in the container under the conversation's local key, not in this widget. The
// second argument can only clear the interrupted flag; passing false leaves it as it was.
void AppChatWorkspace::setAssistantFlags(bool thinking, bool clearInterrupted) {
    const QString key = conversation_.localKey();
    container_.set(assistantThinkingProvider(key), thinking);
    if (clearInterrupted) container_.set(assistantInterruptedProvider(key), false);
}

// Resets the session in place: unlike setTarget it keeps both widgets, the menu, the chips and the
// store subscription. historyView_ is dropped so that a later retry does not load the previous
// session again. The final push empties the chat; later store updates are filtered by the new id.
void AppChatWorkspace::prepareNewSession() {
    surfaceSessionId_ = nextLocalSessionId();
    expanded_ = false;
    historyMessages_.clear();
    liveMessages_.clear();
    liveSignature_.clear();
    selectedContextToken_.reset();
    selectedContextKey_.reset();
    unscopedHistory_ = false;
    sessionConfirmed_ = true;
    historyView_.reset();
    setHistoryError(std::nullopt);
    setAssistantFlags(false, true);
    pushMessages();
    refresh();
}

// The early return also prevents a second history request when the conversation is already open.
// History is only requested here if neither fetched nor live messages are there to show.
void AppChatWorkspace::expandConversation() {
    if (expanded_) return;
    expanded_ = true;
    refresh();
    if (sessionMessages().isEmpty()) fireAndForget(ensureReadableHistory(), QStringLiteral("app chat history"));
}

void AppChatWorkspace::collapseConversation() {
    if (!expanded_) return;
    expanded_ = false;
    refresh();
}

// Loads a view for the given session, or for the current one if the argument is missing or blank,
// and takes over the session id of the answer. The view is returned even when the workspace has
// gone meanwhile; only the writes to members are guarded.
QCoro::Task<ConnectorView> AppChatWorkspace::loadView(std::optional<QString> sessionInitToken,
                                                      std::optional<QString> surfaceSessionId) {
    QPointer<AppChatWorkspace> self(this);
    const QString given = surfaceSessionId.value_or(QString()).trimmed();
    const bool hasToken = sessionInitToken && !sessionInitToken->trimmed().isEmpty();
    // A token without a session id means the token may lead to another session than the one held
    // here. With token "t1" and session " " the flag turns false; an answer carrying " s9 " sets
    // the id to "s9" and the flag back to true. An answer without an id leaves it false, and
    // onSessionChanged then asks for unscoped history.
    sessionConfirmed_ = !(hasToken && given.isEmpty());
    if (!given.isEmpty()) surfaceSessionId_ = given;
    // Held in the coroutine frame, so the service outlives the request even if the workspace is
    // deleted while waiting.
    const auto svc = services();
    auto bootstrapping = svc->bootstrap(installationId_, surfaceSessionId_, sessionInitToken);
    ConnectorView view = co_await std::move(bootstrapping);
    if (self && !view.surfaceSessionId.trimmed().isEmpty()) {
        surfaceSessionId_ = view.surfaceSessionId.trimmed();
        sessionConfirmed_ = true;
    }
    co_return view;
}

// Empty keys and tokens are passed as absent values rather than empty strings. Unlike loadView,
// this does not take over a session id from the answer, and it touches no member after the wait,
// so it needs no guard.
QCoro::Task<ConnectorView> AppChatWorkspace::resolveView(ConnectorAction action) {
    const QString viewKey = action.viewKey;
    const QString viewToken = action.viewToken();
    const auto svc = services();
    auto resolving =
        svc->resolveView(installationId_, surfaceSessionId_,
                         viewKey.isEmpty() ? std::nullopt : std::optional<QString>(viewKey),
                         viewToken.isEmpty() ? std::nullopt : std::optional<QString>(viewToken));
    co_return co_await std::move(resolving);
}

// Reports a callback action and shows the conversation in which its reply is expected. A missing
// token throws before anything on screen changes. On success the thinking flag stays on and no
// view is returned; on failure the flag is cleared and the error passed on to the panel.
QCoro::Task<std::optional<ConnectorView>> AppChatWorkspace::submitCallback(ConnectorAction action) {
    QPointer<AppChatWorkspace> self(this);
    const QString token = action.callbackToken();
    if (token.isEmpty()) throw AppError(QStringLiteral("缺少 callbackToken"));
    expandConversation();
    setAssistantFlags(true, false);
    const QString actionId = action.actionId();
    const QString displayText = action.displayText().isEmpty() ? action.label() : action.displayText();
    const auto svc = services();
    // Copied because setTarget may exchange conversation_ during the request, and the thinking
    // flag must come off the conversation it was set on.
    const Conversation conversation = conversation_;
    ProviderContainer& container = container_;
    try {
        auto reporting = svc->reportInteraction(installationId_,
                                                actionId.isEmpty() ? std::nullopt : std::optional<QString>(actionId),
                                                token, displayText, surfaceSessionId_, action.values());
        co_await std::move(reporting);
    } catch (...) {
        if (self) container.set(assistantThinkingProvider(conversation.localKey()), false);
        throw;
    }
    co_return std::nullopt;
}

// Builds the history of a session in stages. The view's own messages are the first candidate,
// fetched messages replace them if there are any, and unscoped history with the stored messages
// behind it is the last resort. Only then are the fields replaced, so the old timeline stays
// visible while the requests run.
QCoro::Task<void> AppChatWorkspace::onSessionChanged(ConnectorView view, QString sessionInitToken) {
    QPointer<AppChatWorkspace> self(this);
    if (!view.surfaceSessionId.trimmed().isEmpty()) {
        surfaceSessionId_ = view.surfaceSessionId.trimmed();
        sessionConfirmed_ = true;
        unscopedHistory_ = false;
    }
    // Kept so that retryHistory can repeat the same load with the same view and token.
    historyView_ = view;
    historyToken_ = sessionInitToken;
    const AppChatHistoryContext context{conversation_, surfaceSessionId_, installationId_, botUserId_};
    QList<ChatMessage> candidate = appChatMessagesFromView(view, context, QDateTime::currentDateTime());
    // Unscoped means fetching with an empty session id. Besides the fallback rule, this applies
    // when a token was given but no answer confirmed the session, since the local id may then
    // match nothing. For token "t1" and an unconfirmed session the request is unscoped even if the
    // view brought messages of its own.
    bool unscoped = shouldFallbackToUnscopedAppChatHistory(!candidate.isEmpty(), view.state) ||
                    (!sessionInitToken.isEmpty() && !sessionConfirmed_);
    const auto svc = services();
    bool failedUnscoped = false;
    std::exception_ptr failure;
    try {
        auto fetching = svc->fetchHistory(conversation_, unscoped ? QString() : surfaceSessionId_, unscoped);
        const std::vector<ChatMessage> answer = co_await std::move(fetching);
        if (!self) co_return;
        QList<ChatMessage> kept;
        for (const ChatMessage& m : answer) {
            if (isAppChatTimelineMessage(m.surfaceType(), m.surfaceSessionId())) kept.append(m);
        }
        // An empty answer does not wipe out the messages the view already supplied.
        if (!kept.isEmpty()) candidate = std::move(kept);
    } catch (...) {
        // The failure is only noted here, because a handler may not contain co_await; the fallback
        // requests have to run after it.
        failedUnscoped = unscoped;
        failure = std::current_exception();
    }
    if (!self) co_return;
    // unscoped is already true in this case, so only the messages are replaced. The helper asks
    // again and can also fall back on stored messages; an answer without error clears the earlier
    // failure.
    if (failedUnscoped && candidate.isEmpty()) {
        std::exception_ptr again;
        candidate = co_await loadUnscopedImHistory(&again);
        if (!self) co_return;
        if (!again) failure = nullptr;
    }
    if (candidate.isEmpty()) {
        std::exception_ptr again;
        QList<ChatMessage> fallback = co_await loadUnscopedImHistory(&again);
        if (!self) co_return;
        // Answered, even if empty: an empty history is no failure.
        if (!again) failure = nullptr;
        if (!fallback.isEmpty()) {
            candidate = std::move(fallback);
            unscoped = true;
        }
    }
    // Nothing to show because the requests failed: the timeline says so instead of an empty chat.
    setHistoryError(failure && candidate.isEmpty() ? std::optional<QString>(kHistoryFailedText) : std::nullopt);
    // Set before the stored messages are filtered again below, since that filter reads it.
    // Clearing the signature makes onStoredMessages take the list over even if the same messages
    // were shown before.
    unscopedHistory_ = unscoped;
    historyMessages_ = std::move(candidate);
    liveMessages_.clear();
    liveSignature_.clear();
    if (storedMessages_) {
        onStoredMessages(*storedMessages_);
    }
    // Needed even after onStoredMessages, which pushes nothing when the signature matches, and for
    // the case of no stored list.
    pushMessages();
}

// Asks the service first and falls back on the stored messages if nothing usable came back, even
// after a failure. The failure goes out through the pointer instead of being thrown, so a caller
// can receive messages and a failure together and decide which one counts.
QCoro::Task<QList<ChatMessage>> AppChatWorkspace::loadUnscopedImHistory(std::exception_ptr* failure) {
    QPointer<AppChatWorkspace> self(this);
    QList<ChatMessage> out;
    const auto svc = services();
    try {
        auto fetching = svc->fetchHistory(conversation_, QString(), true);
        const std::vector<ChatMessage> answer = co_await std::move(fetching);
        for (const ChatMessage& m : answer) {
            if (isAppChatTimelineMessage(m.surfaceType(), m.surfaceSessionId())) out.append(m);
        }
    } catch (...) {
        // `failure` lives in the awaiting caller's frame.
        if (failure) *failure = std::current_exception();
    }
    if (!self) co_return QList<ChatMessage>{};
    if (!out.isEmpty()) co_return out;
    if (storedMessages_) {
        for (const ChatMessage& m : *storedMessages_) {
            if (isAppChatTimelineMessage(m.surfaceType(), m.surfaceSessionId())) out.append(m);
        }
    }
    co_return out;
}

// Gives an empty timeline something to show without a session change from the panel. It leaves the
// timeline alone if messages are already there.
QCoro::Task<void> AppChatWorkspace::ensureReadableHistory() {
    QPointer<AppChatWorkspace> self(this);
    if (!sessionMessages().isEmpty()) co_return;
    std::exception_ptr failure;
    QList<ChatMessage> answer = co_await loadUnscopedImHistory(&failure);
    if (!self) co_return;
    if (answer.isEmpty()) {
        // The timeline is checked again because live messages may have arrived during the wait,
        // and an error is only shown when there is nothing else.
        if (failure && sessionMessages().isEmpty()) setHistoryError(kHistoryFailedText);
        co_return;
    }
    setHistoryError(std::nullopt);
    // The history now spans sessions, so the filter for stored messages has to do the same from
    // here on.
    unscopedHistory_ = true;
    historyMessages_ = std::move(answer);
    liveMessages_.clear();
    liveSignature_.clear();
    pushMessages();
}

// The error is recorded even without a chat widget. A missing error reaches the chat as an empty
// text, so the same call sets and clears it.
void AppChatWorkspace::setHistoryError(std::optional<QString> error) {
    historyError_ = std::move(error);
    if (!chat_) return;
    QPointer<AppChatWorkspace> self(this);
    chat_->setExternalLoadError(historyError_.value_or(QString()), [self] {
        if (self) fireAndForget(self->retryHistory(), QStringLiteral("app chat history retry"));
    });
}

QCoro::Task<void> AppChatWorkspace::retryHistory() {
    setHistoryError(std::nullopt);
    if (historyView_) {
        // The view and token are passed by value, which matters because onSessionChanged assigns
        // to the very fields they come from.
        co_await onSessionChanged(*historyView_, historyToken_);
    } else {
        co_await ensureReadableHistory();
    }
}

// A selected context applies to one message: it is cleared after the send has succeeded. If the
// send throws, the lines after the wait do not run and the context stays selected for another try.
QCoro::Task<void> AppChatWorkspace::sendAppChatText(QString text) {
    QPointer<AppChatWorkspace> self(this);
    const std::optional<QString> token = selectedContextToken_;
    const auto svc = services();
    auto sending =
        svc->sendText(conversation_, std::move(text), AssistantMessageRoute::appChat(surfaceSessionId_, installationId_, token));
    co_await std::move(sending);
    if (token && self) {
        selectedContextToken_.reset();
        selectedContextKey_.reset();
        refresh();
    }
}

// Goes through the panel when it has a handler, with an action made of nothing but the type
// "newSession", so the panel can do its part too. Without a handler the workspace resets itself
// directly.
QCoro::Task<void> AppChatWorkspace::startNewSession() {
    if (panelActionHandler_) {
        // Copied because the panel may replace or clear panelActionHandler_ while the handler is
        // running. The same holds for the other methods that await it.
        const AppChatActionHandler handler = panelActionHandler_;
        Json object = Json::object();
        object["type"] = "newSession";
        co_await handler(ConnectorAction::fromJson(object));
        co_return;
    }
    prepareNewSession();
}

QCoro::Task<void> AppChatWorkspace::openSessionHistory() {
    if (historyAction_ && panelActionHandler_) {
        const AppChatActionHandler handler = panelActionHandler_;
        co_await handler(*historyAction_);
        co_return;
    }
    notify(QStringLiteral("暂无会话记录"));
}

// A new session takes the same path as the header button. Other actions are answered by the panel,
// so it is brought to the front before the action is passed on.
QCoro::Task<void> AppChatWorkspace::handleMenuAction(ConnectorAction action) {
    QPointer<AppChatWorkspace> self(this);
    if (action.type == QLatin1String("newSession")) {
        co_await startNewSession();
        co_return;
    }
    collapseConversation();
    // Let the workbench show before the panel reacts.
    QTimer timer;
    timer.setSingleShot(true);
    // Started before the wait begins, yet its signal cannot be missed: even a zero timeout fires
    // only after control is back in the event loop.
    timer.start(0);
    co_await qCoro(&timer, &QTimer::timeout);
    // The handler is looked up after the wait because the workspace may be gone, or setTarget may
    // have put a new panel in place with a handler of its own.
    if (!self || !panelActionHandler_) co_return;
    const AppChatActionHandler handler = panelActionHandler_;
    co_await handler(std::move(action));
}

// Returns false both for a prompt closed without binding and for a workspace deleted while it was
// open; the notice appears only after a real binding.
QCoro::Task<bool> AppChatWorkspace::redeemBinding() {
    QPointer<AppChatWorkspace> self(this);
    const auto svc = services();
    const QString installationId = installationId_;
    // Captures the service and the installation id by value and not the workspace, so the code is
    // redeemed for the installation the prompt was opened for, even if the target changes
    // meanwhile. Pasted blanks are cut off: " ABCD-1234 " is sent as "ABCD-1234".
    auto redeem = [svc, installationId](QString code) { return redeemThrough(svc, code.trimmed(), installationId); };
    const bool bound = co_await hooks_.promptCode(this, std::move(redeem));
    if (!self || !bound) co_return false;
    notify(QStringLiteral("绑定成功"));
    co_return true;
}

}  // namespace orvane

#include "moc_app_chat_workspace.cpp"
