/*
 * Shows an app's connector view inside a chat workspace and turns clicks on it into session,
 * context, callback and sub-view changes. A click is queued by runAction() and reaches
 * handleAction(), which awaits the workspace's callbacks, updates the state fields and calls
 * refresh() to redraw from them. The main view and an optional sub-view are held apart, so closing
 * the sub-view needs no new load. The panel can be deleted during a wait, so the coroutines hold a
 * QPointer and check it before they touch a member again. While the conversation is expanded and
 * no sub-view is open, only the chips bar is left to show.
 */
#include "features/apps/presentation/app_chat_host_panel.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_transient_bar.h"
#include "domain/apps/app_models.h"
#include "features/apps/presentation/app_chat_session.h"
#include "features/apps/presentation/connector_view_widget.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Maps "" to no value, since reload() passes its optional arguments on to the loader as they are:
// "abc" stays "abc", "" becomes nullopt.
std::optional<QString> nonEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The handler the workspace holds: the panel may be gone when it is called.
QCoro::Task<void> forwardAction(QPointer<AppChatHostPanel> panel, ConnectorAction action) {
    if (panel) co_await panel->handleAction(std::move(action));
}

}  // namespace

// ---- chips bar ----

AppChatContextChipsBar::AppChatContextChipsBar(QList<ConnectorAction> chips, std::optional<QString> selectedKey,
                                               std::function<void(const ConnectorAction&)> onAction,
                                               QWidget* parent)
    : QWidget(parent), onAction_(std::move(onAction)) {
    setObjectName(QStringLiteral("appChatContextChips"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(4);
    hint_ = plainLabel({}, this);
    hint_->setFont(AppTheme::of(this).font(AppTextRole::BodySmall));
    setThemedPaletteColor(hint_, QPalette::WindowText, [](const AppTheme& t) { return t.colors().onSurfaceVariant; });
    layout->addWidget(hint_);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page's own background shows behind the chips, in either theme.
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll_);
    // Comes last because rebuild() writes to hint_ and puts the new row into scroll_; both must
    // exist by then.
    setChips(std::move(chips), std::move(selectedKey));
}

// Replaces the whole row even when the chips are the same, so pointers to chip buttons do not
// outlive this call.
void AppChatContextChipsBar::setChips(QList<ConnectorAction> chips, std::optional<QString> selectedKey) {
    chips_ = std::move(chips);
    selectedKey_ = std::move(selectedKey);
    rebuild();
}

// The first chip whose key matches decides the text. If that chip has no label there is nothing to
// name, so the general hint is used, as it is when no chip is selected.
QString AppChatContextChipsBar::hintText() const {
    for (const ConnectorAction& chip : chips_) {
        if (selectedKey_ && appChatChipKey(chip) == *selectedKey_) {
            if (!chip.label().isEmpty()) return QStringLiteral("已选择：") + chip.label() + QStringLiteral("（再点一次取消）");
            break;
        }
    }
    return QStringLiteral("直接描述需求即可，以下仅供参考");
}

QStringList AppChatContextChipsBar::chipCaptions() const {
    QStringList out;
    for (const ConnectorAction& chip : chips_) out.append(chip.label().isEmpty() ? QStringLiteral("能力") : chip.label());
    return out;
}

// A chip with an empty key never counts as selected. Chips that share a key are selected together:
// keys a, b, a with "a" selected give positions 0 and 2.
QList<int> AppChatContextChipsBar::selectedPositions() const {
    QList<int> out;
    for (int i = 0; i < chips_.size(); ++i) {
        const QString key = appChatChipKey(chips_[i]);
        if (!key.isEmpty() && selectedKey_ && key == *selectedKey_) out.append(i);
    }
    return out;
}

// The click arrives through the event queue, so the chips may have been replaced by a shorter list
// since; the range check drops such a tap. The handler is copied before the call, so it stays
// alive even if the call changes onAction_. It receives a reference into chips_, so a handler that
// replaces the chips has to copy the action first, as runAction() does.
void AppChatContextChipsBar::tapChip(int position) {
    if (position < 0 || position >= chips_.size() || !onAction_) return;
    const auto callback = onAction_;
    callback(chips_[position]);
}

void AppChatContextChipsBar::rebuild() {
    setVisible(!chips_.isEmpty());
    hint_->setText(hintText());
    // From here on row_ is the new row while the old one still sits in the scroll area, so
    // eventFilter() ignores late layout requests of the old row.
    row_ = new QWidget;  // the scroll area deletes the previous row
    row_->setAutoFillBackground(false);
    // Its chips are sized by their style only once shown.
    row_->installEventFilter(this);
    auto* layout = new QHBoxLayout(row_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QStringList captions = chipCaptions();
    const QList<int> selected = selectedPositions();
    for (int i = 0; i < chips_.size(); ++i) {
        auto* button = new QPushButton(plainActionText(captions[i]), row_);
        button->setObjectName(QStringLiteral("appChatChip"));
        button->setCursor(Qt::PointingHandCursor);
        button->setCheckable(true);
        button->setChecked(selected.contains(i));
        // The selection is captured by value: a button keeps its look for life, and a changed
        // selection arrives as a new row through setChips().
        setThemedStyleSheet(button, [chosen = selected.contains(i)](const AppTheme& t) {
            const AppColors& colors = t.colors();
            const QColor border = chosen ? colors.primary : colors.outlineVariant;
            const QColor fill = chosen ? colors.primaryContainer : colors.surface;
            return QStringLiteral("QPushButton{border:1px solid %1;border-radius:14px;padding:4px 12px;"
                                  "background:%2;color:%3;}")
                .arg(border.name(), fill.name(), colors.onSurface.name());
        });
        // Later, not inside the click: the tap may rebuild this row.
        connect(button, &QPushButton::clicked, this,
                [this, i] { QMetaObject::invokeMethod(this, [this, i] { tapChip(i); }, Qt::QueuedConnection); });
        layout->addWidget(button);
    }
    // Takes up the spare width, so a few chips stay at the left at their own size instead of
    // spreading over the row.
    layout->addStretch(1);
    scroll_->setWidget(row_);
    fitHeight();
}

void AppChatContextChipsBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeight();
}

// A layout request means that a chip's size hint changed, so the height is measured again. The
// event is only observed and goes on to the row.
bool AppChatContextChipsBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == row_ && event->type() == QEvent::LayoutRequest) fitHeight();
    return QWidget::eventFilter(watched, event);
}

// Fixes the scroll area to the height of one row, plus the horizontal scroll bar when the row is
// too wide, so that the bar does not cover the chips. With a row of 600 by 32, a bar 14 high and
// 400 of room, the height is 32 + 14 = 46; with 700 of room it is 32. A resize before the first
// rebuild() finds no row and changes nothing.
void AppChatContextChipsBar::fitHeight() {
    if (!row_) return;
    const QSize wanted = row_->sizeHint();
    const bool overflows = wanted.width() > scroll_->contentsRect().width();
    scroll_->setFixedHeight(wanted.height() + (overflows ? scroll_->horizontalScrollBar()->sizeHint().height() : 0));
}

// ---- panel ----

AppChatHostPanel::AppChatHostPanel(AppChatPanelCallbacks callbacks, std::optional<QString> contextToken,
                                   bool conversationExpanded, QWidget* parent)
    : QWidget(parent),
      callbacks_(std::move(callbacks)),
      expanded_(conversationExpanded),
      contextToken_(contextToken),
      selectedContextKey_(contextToken) {
    setObjectName(QStringLiteral("appChatHostPanel"));
    // The widgets must exist before refresh() and startUp(), which both write to them.
    buildScreen();
    if (callbacks_.registerActionHandler) {
        // The workspace keeps this handler, so it gets a guarded pointer rather than `this`; an
        // action that arrives after the panel is gone does nothing.
        QPointer<AppChatHostPanel> self(this);
        callbacks_.registerActionHandler(
            [self](ConnectorAction action) { return forwardAction(self, std::move(action)); });
    }
    refresh();
    fireAndForget(startUp(), QStringLiteral("app chat panel start"));
}

AppChatHostPanel::~AppChatHostPanel() {
    if (callbacks_.registerActionHandler) callbacks_.registerActionHandler(nullptr);
}

// The comparison also protects a chip that was selected by its label. Such a chip leaves
// contextToken_ empty and puts the label in selectedContextKey_; when the workspace then hands
// back an empty token, the early return keeps that key from being wiped.
void AppChatHostPanel::setContextToken(const std::optional<QString>& token) {
    if (token == contextToken_) return;
    contextToken_ = token;
    selectedContextKey_ = token;
    refresh();
}

void AppChatHostPanel::setConversationExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    refresh();
}

// The first reload() has to finish before the latest session is looked up, because the lookup
// reads view_. The conversation opens only when a session was found; otherwise the app's own page
// stays.
QCoro::Task<void> AppChatHostPanel::startUp() {
    QPointer<AppChatHostPanel> self(this);
    co_await reload();
    if (!self) co_return;
    const bool resumed = co_await loadLatestSession();
    if (!self) co_return;
    if (resumed && callbacks_.onExpandConversation) callbacks_.onExpandConversation();
}

QCoro::Task<void> AppChatHostPanel::reload(std::optional<QString> sessionInitToken,
                                           std::optional<QString> surfaceSessionId) {
    QPointer<AppChatHostPanel> self(this);
    // Each call takes the next number, and an answer counts only while its number is still the
    // latest. If call 1 answers after call 2 has started, its view is dropped and busy_ stays set
    // for call 2.
    const quint64 generation = ++reloadGeneration_;
    setBusy(true);
    // The old error and sub-view go at once, but view_ stays until the answer arrives, so a reload
    // shows the previous content with a progress line instead of a blank page.
    error_.reset();
    subView_.reset();
    refresh();
    std::exception_ptr failure;
    try {
        ConnectorView view = co_await callbacks_.loadView(sessionInitToken, surfaceSessionId);
        // A newer reload has started meanwhile: its answer is the one that counts.
        if (!self || generation != reloadGeneration_) co_return;
        // The selected context belonged to the previous view, so it is dropped here and the
        // workspace is told. A caller that wants a context in the new session must set it after
        // reload() returns.
        clearContext(true);
        view_ = std::move(view);
        busy_ = false;
        subViewAction_.reset();
        // Kept across reloads: a later view may carry no session list action, and
        // loadLatestSession() then falls back on this one.
        if (auto list = appChatSessionListAction(view_)) lastSessionListAction_ = std::move(list);
        if (callbacks_.onMenuActions) callbacks_.onMenuActions(appChatMenuActions(view_));
        emitContextChips();
        refresh();
        // busy_ is already false here, so the panel takes actions while the workspace handles the
        // new session. Without an init token the workspace gets an empty string.
        if (callbacks_.onSessionChanged) {
            co_await callbacks_.onSessionChanged(*view_, sessionInitToken.value_or(QString()).trimmed());
        }
        if (!self) co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // A failure of an older call must not end the busy state of a newer one or put its error in
    // place.
    if (failure && generation == reloadGeneration_) {
        busy_ = false;
        error_ = appChatFailureText(failure);
    }
    refresh();
}

// Looks for the latest session in the current view first, then in the answer to its session list
// action, or to the last such action seen. A failed lookup counts as no session and shows no
// error. True means that a session was found and its reload() has ended, not that the reload
// succeeded, since reload() keeps a load failure in error_.
QCoro::Task<bool> AppChatHostPanel::loadLatestSession() {
    QPointer<AppChatHostPanel> self(this);
    std::optional<ConnectorAction> found = findLatestAppChatSessionAction(view_);
    if (!found) {
        std::optional<ConnectorAction> list = appChatSessionListAction(view_);
        if (!list) list = lastSessionListAction_;
        if (list && callbacks_.resolveView) {
            try {
                const ConnectorView answer = co_await callbacks_.resolveView(*list);
                if (!self) co_return false;
                found = findLatestAppChatSessionAction(answer);
            } catch (...) {
                co_return false;
            }
        }
    }
    if (!found || found->sessionInitToken().isEmpty()) co_return false;
    // Called only once a session is certain, and before reload(), so the workspace can prepare
    // before the new view and its callbacks arrive.
    if (callbacks_.onPrepareNewSession) callbacks_.onPrepareNewSession();
    co_await reload(found->sessionInitToken(), nonEmpty(found->surfaceSessionId()));
    co_return true;
}

// Expands whether or not a session was found, unlike startUp(), because here the user asked for
// the conversation.
QCoro::Task<void> AppChatHostPanel::expandLatestConversation() {
    QPointer<AppChatHostPanel> self(this);
    co_await loadLatestSession();
    if (self && callbacks_.onExpandConversation) callbacks_.onExpandConversation();
}

// A click during a load is dropped, not kept for later; otherwise it would start a second reload
// over the running one.
void AppChatHostPanel::requestExpand() {
    if (busy_) return;
    fireAndForget(expandLatestConversation(), QStringLiteral("app chat expand"));
}

// Both fields go together: subViewAction_ is what a callback resolves again to update the open
// sub-view, so it must not outlive it. The chips are sent again because the main view's chips
// count once more.
void AppChatHostPanel::closeSubView() {
    subView_.reset();
    subViewAction_.reset();
    emitContextChips();
    refresh();
}

// With a sub-view open an empty list is sent rather than nothing, so that the workspace removes
// the chips it already shows.
void AppChatHostPanel::emitContextChips() {
    if (!callbacks_.onContextChips) return;
    callbacks_.onContextChips(subView_ ? QList<ConnectorAction>{} : appChatContextChips(view_));
}

// The fields are cleared before the workspace is told, so if it answers with
// setContextToken(nullopt), that call finds nothing to change. Pass false when more state has to
// change first and the caller tells the workspace itself.
void AppChatHostPanel::clearContext(bool notifyWorkspace) {
    contextToken_.reset();
    selectedContextKey_.reset();
    if (notifyWorkspace && callbacks_.onContextChanged) callbacks_.onContextChanged(std::nullopt, std::nullopt);
}

void AppChatHostPanel::setBusy(bool busy) { busy_ = busy; }

void AppChatHostPanel::notify(const QString& text, bool isError) {
    notices_.append(text);
    const AppColors& colors = AppTheme::of(this).colors();
    showTransientBar(this, text, isError ? colors.error : colors.notice);
}

void AppChatHostPanel::runAction(const ConnectorAction& action) {
    // Later, not inside the control's own handler: the answer may rebuild the view.
    QPointer<AppChatHostPanel> self(this);
    // The lambda holds a copy of the action, because the reference may point into a chip list or
    // view that is replaced before the queued call runs.
    QMetaObject::invokeMethod(
        this,
        [self, action] {
            if (self) fireAndForget(self->handleAction(action), QStringLiteral("app chat action"));
        },
        Qt::QueuedConnection);
}

// Runs one action, from the panel's own controls or from the workspace. An action that arrives
// while busy_ is set is dropped. The order of the branches matters: "openView" with an init token
// switches the session, and only without one does it reach the sub-view branch at the end. A type
// that no branch takes, or "switchSession" without a token, does nothing.
QCoro::Task<void> AppChatHostPanel::handleAction(ConnectorAction action) {
    QPointer<AppChatHostPanel> self(this);
    if (busy_) co_return;
    const QString type = action.type;
    const QString token = action.sessionInitToken();

    if (type == QLatin1String("url") || type == QLatin1String("open_url")) {
        co_await openConnectorUrl(this, action, callbacks_.confirmUrl, callbacks_.openUrl);
        co_return;
    }
    const bool resumeType = type == QLatin1String("openView") || type == QLatin1String("switchSession") ||
                            type == QLatin1String("resumeSession");
    if (!token.isEmpty() && resumeType) {
        if (callbacks_.onPrepareNewSession) callbacks_.onPrepareNewSession();
        co_await reload(token, nonEmpty(action.surfaceSessionId()));
        // Runs after a failed load too, since reload() does not pass load errors on.
        if (self && callbacks_.onExpandConversation) callbacks_.onExpandConversation();
        co_return;
    }
    if (type == QLatin1String("newSession")) {
        if (callbacks_.onPrepareNewSession) callbacks_.onPrepareNewSession();
        // Without a token this is a blank session, so the conversation is folded away and the
        // app's page shows. With a token there is a session to show, and the conversation is
        // expanded after the load.
        if (token.isEmpty() && callbacks_.onCollapseConversation) callbacks_.onCollapseConversation();
        co_await reload(nonEmpty(token), nonEmpty(action.surfaceSessionId()));
        if (self && !token.isEmpty() && callbacks_.onExpandConversation) callbacks_.onExpandConversation();
        co_return;
    }
    if (type == QLatin1String("selectContext")) {
        const QString contextToken = action.contextToken();
        // The key marks the chip as selected: its token, or its label when it has no token. Only a
        // real token goes into contextToken_.
        std::optional<QString> key;
        if (!contextToken.isEmpty()) {
            key = contextToken;
        } else if (!action.label().isEmpty()) {
            key = action.label();
        }
        // Tapping the selected chip again clears the selection. With "A" selected, a tap on "A"
        // takes the else branch, while a tap on "B" selects "B". An action with neither token nor
        // label always takes this branch and leaves no key selected.
        if (!key || key != selectedContextKey_) {
            if (!expanded_) {
                // Must come before the context is set: a session that is found is loaded through
                // reload(), which clears the context. The choice between selecting and clearing
                // was made above, so that does not affect it.
                co_await loadLatestSession();
                if (!self) co_return;
            }
            contextToken_ = contextToken.isEmpty() ? std::nullopt : std::optional<QString>(contextToken);
            selectedContextKey_ = key;
            subView_.reset();
            subViewAction_.reset();
            // The workspace is told after the fields are set, so a setContextToken() call with the
            // same token returns early and keeps the key.
            if (callbacks_.onContextChanged) callbacks_.onContextChanged(contextToken_, selectedContextKey_);
            emitContextChips();
            if (!expanded_ && callbacks_.onExpandConversation) callbacks_.onExpandConversation();
        } else {
            // The workspace is told below, once the sub-view is closed as well.
            clearContext(false);
            subView_.reset();
            subViewAction_.reset();
            if (callbacks_.onContextChanged) callbacks_.onContextChanged(std::nullopt, std::nullopt);
            emitContextChips();
        }
        refresh();
        co_return;
    }
    if (type == QLatin1String("callback") || type == QLatin1String("app.callback")) {
        const QString callbackToken = action.callbackToken();
        // A callback token is good for one successful submit per panel. An action without a token
        // is not tracked and can be sent again.
        if (!callbackToken.isEmpty() && submittedCallbackTokens_.contains(callbackToken)) {
            notify(QStringLiteral("该操作已提交，请勿重复点击"), false);
            co_return;
        }
        setBusy(true);
        refresh();
        std::optional<ConnectorView> shown;
        std::exception_ptr failure;
        try {
            shown = co_await callbacks_.submitCallback(action);
            // Recorded only after the submit returned, so a failed submit can be tried again. If
            // the resolve below throws, the token stays recorded, because the submit itself went
            // through.
            if (self && !callbackToken.isEmpty()) submittedCallbackTokens_.insert(callbackToken);
            // The submit gave no view, so the open sub-view may show old values; its own action is
            // resolved again to get the current ones.
            if (self && !shown && subView_ && subViewAction_ && callbacks_.resolveView) {
                shown = co_await callbacks_.resolveView(*subViewAction_);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        busy_ = false;
        if (failure) {
            notify(appChatFailureText(failure), true);
        } else {
            // An answer opens as a sub-view even when the main view was on screen, so the back bar
            // appears. With no answer the current view stays.
            if (shown) subView_ = std::move(shown);
            // Makes the next drawing of the content page build the form anew, even if the view
            // compares equal, so that it starts from the app's values.
            valuesSaved_ = true;
            emitContextChips();
        }
        refresh();
        co_return;
    }
    if (type == QLatin1String("openView")) {
        setBusy(true);
        refresh();
        std::exception_ptr failure;
        std::optional<ConnectorView> answer;
        try {
            answer = co_await callbacks_.resolveView(action);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        busy_ = false;
        if (failure) {
            notify(appChatFailureText(failure), true);
        } else {
            // The view and its action are stored only on success; after a failure the previous
            // view stays on screen, with a notice over it.
            subView_ = std::move(answer);
            subViewAction_ = action;
            emitContextChips();
        }
        refresh();
        co_return;
    }
}

// Uses binding_ rather than busy_, so only the bind button is disabled while the dialog is open
// and the page can still be reloaded. A second call during that time returns at once. The view is
// loaded again only when the binding succeeded.
QCoro::Task<void> AppChatHostPanel::bind() {
    QPointer<AppChatHostPanel> self(this);
    if (busy_ || binding_ || !callbacks_.onRedeemBinding) co_return;
    binding_ = true;
    refresh();
    bool bound = false;
    try {
        bound = co_await callbacks_.onRedeemBinding();
    } catch (...) {
        // The dialog said why; the page stays as it was.
    }
    if (!self) co_return;
    binding_ = false;
    refresh();
    if (bound) co_await reload();
}

// Picks the page from the state; the order of the tests is the priority. The spinner and the error
// page need view_ to be empty, so they appear only until a first view has loaded. A later reload
// that fails leaves the old content in place.
QString AppChatHostPanel::bodyName() const {
    if (expanded_ && !subView_) return QStringLiteral("chips");
    if (busy_ && !view_) return QStringLiteral("spinner");
    if (error_ && !view_) return QStringLiteral("error");
    if (view_ && view_->normalizedState() == QLatin1String("bind_required")) return QStringLiteral("bind");
    return QStringLiteral("content");
}

// Creates each page once, with the back bar on top, the stacked body in the middle and the chips
// bar below. Later changes go through refresh(), which switches pages and updates texts but does
// not create the pages again.
void AppChatHostPanel::buildScreen() {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto* back = new QPushButton(QStringLiteral("返回工作台"), this);
    back->setObjectName(QStringLiteral("appChatBackBar"));
    back->setCursor(Qt::PointingHandCursor);
    setThemedStyleSheet(back, [](const AppTheme& t) {
        return QStringLiteral("QPushButton{text-align:left;padding:10px 16px;border:none;"
                              "border-bottom:1px solid %1;background:%2;color:%3;}")
            .arg(t.colors().outlineVariant.name(), t.colors().surface.name(), t.colors().onSurface.name());
    });
    back->setText(QStringLiteral("←  返回工作台"));
    connect(back, &QPushButton::clicked, this, [this] { closeSubView(); });
    backBar_ = back;
    layout_->addWidget(backBar_);

    body_ = new QStackedWidget(this);
    layout_->addWidget(body_, 1);

    spinnerPage_ = new QWidget(body_);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage_);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(new AppProgressSpinner(32, 2, std::nullopt, spinnerPage_), 0, Qt::AlignCenter);
    spinnerLayout->addStretch(1);
    body_->addWidget(spinnerPage_);

    errorLabel_ = plainLabel({}, body_);
    errorLabel_->setObjectName(QStringLiteral("appChatPanelError"));
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    body_->addWidget(errorLabel_);

    bindPage_ = new QWidget(body_);
    auto* bindLayout = new QVBoxLayout(bindPage_);
    bindLayout->addStretch(1);
    auto* bindTitle = plainLabel(QStringLiteral("需要先完成绑定"), bindPage_);
    QFont titleFont = bindTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 2);
    bindTitle->setFont(titleFont);
    bindTitle->setAlignment(Qt::AlignCenter);
    bindLayout->addWidget(bindTitle);
    bindMessage_ = plainLabel({}, bindPage_);
    bindMessage_->setObjectName(QStringLiteral("appChatBindMessage"));
    bindMessage_->setAlignment(Qt::AlignCenter);
    bindMessage_->setWordWrap(true);
    setThemedPaletteColor(bindMessage_, QPalette::WindowText, [](const AppTheme& t) { return t.colors().onSurfaceVariant; });
    bindLayout->addWidget(bindMessage_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* bindButton = new QPushButton(QStringLiteral("去绑定"), bindPage_);
    bindButton->setObjectName(QStringLiteral("appChatBindButton"));
    setThemedStyleSheet(bindButton, [](const AppTheme& t) {
        const AppColors& colors = t.colors();
        return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:6px;"
                              "padding:8px 18px;}QPushButton:disabled{opacity:0.5;background:%3;}")
            .arg(colors.primary.name(), colors.onPrimary.name(), colors.outline.name());
    });
    connect(bindButton, &QPushButton::clicked, this,
            [this] { fireAndForget(bind(), QStringLiteral("app chat binding")); });
    auto* reloadButton = new QPushButton(QStringLiteral("重新加载"), bindPage_);
    reloadButton->setObjectName(QStringLiteral("appChatBindReload"));
    connect(reloadButton, &QPushButton::clicked, this, [this] {
        if (!busy_) fireAndForget(reload(), QStringLiteral("app chat reload"));
    });
    buttons->addWidget(bindButton);
    buttons->addSpacing(12);
    buttons->addWidget(reloadButton);
    buttons->addStretch(1);
    bindLayout->addLayout(buttons);
    bindLayout->addStretch(1);
    bindButton_ = bindButton;
    bindReloadButton_ = reloadButton;
    body_->addWidget(bindPage_);

    contentPage_ = new QScrollArea(body_);
    contentPage_->setFrameShape(QFrame::NoFrame);
    contentPage_->setWidgetResizable(true);
    // The page's own background shows through, in either theme.
    contentPage_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    contentPage_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 16, 16, 16);
    contentLayout->setSpacing(8);
    card_ = new QFrame(content);
    card_->setObjectName(QStringLiteral("appChatCard"));
    card_->setCursor(Qt::PointingHandCursor);
    // Lets a click on the card expand the conversation. A control that accepts the mouse event
    // keeps it, so only clicks that pass through to the card are seen.
    card_->installEventFilter(this);
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    viewWidget_ = new ConnectorViewWidget(nullptr, [this](const ConnectorAction& action) { runAction(action); },
                                          true, false, card_);
    cardLayout->addWidget(viewWidget_);
    // The view scrolls inside itself: it takes the whole height, down to the window's bottom.
    contentLayout->addWidget(card_, 1);
    auto* progress = new QProgressBar(content);
    // An empty range makes Qt draw a moving bar without a percentage, as the length of a load is
    // not known.
    progress->setRange(0, 0);
    progress->setFixedHeight(2);
    progress->setTextVisible(false);
    progressLine_ = progress;
    contentLayout->addWidget(progressLine_);
    auto* expand = new QPushButton(QStringLiteral("展开对话  ›"), content);
    expand->setObjectName(QStringLiteral("appChatExpandLink"));
    expand->setFlat(true);
    expand->setCursor(Qt::PointingHandCursor);
    setThemedStyleSheet(expand, [](const AppTheme& t) {
        return QStringLiteral("QPushButton{border:none;background:transparent;color:%1;}")
            .arg(t.colors().onSurfaceVariant.name());
    });
    connect(expand, &QPushButton::clicked, this, [this] { requestExpand(); });
    expandLink_ = expand;
    contentLayout->addWidget(expandLink_, 0, Qt::AlignHCenter);
    contentPage_->setWidget(content);
    body_->addWidget(contentPage_);

    chipsBar_ = new AppChatContextChipsBar({}, std::nullopt,
                                           [this](const ConnectorAction& action) { runAction(action); }, this);
    layout_->addWidget(chipsBar_);
}

bool AppChatHostPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == card_ && event->type() == QEvent::MouseButtonRelease) {
        // A sub-view is a form to work in, so clicks on its background do not expand the
        // conversation. Returning false lets the card handle the event as usual.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !subView_) requestExpand();
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

// Redraws from the state fields, so each change to them has to be followed by this call to become
// visible.
void AppChatHostPanel::refresh() {
    const QString name = bodyName();
    const bool chipsOnly = name == QLatin1String("chips");
    backBar_->setVisible(subView_.has_value());
    body_->setVisible(!chipsOnly);
    chipsBar_->setChips(appChatContextChips(view_), selectedContextKey_);
    // Must follow setChips(), which shows the bar whenever it has chips, also when another page is
    // on screen.
    chipsBar_->setVisible(chipsOnly && !appChatContextChips(view_).isEmpty());
    // The content page is left untouched here, so valuesSaved_ stays set until that page is next
    // drawn.
    if (chipsOnly) return;
    if (name == QLatin1String("spinner")) {
        body_->setCurrentWidget(spinnerPage_);
    } else if (name == QLatin1String("error")) {
        errorLabel_->setText(error_.value_or(QString()));
        body_->setCurrentWidget(errorLabel_);
    } else if (name == QLatin1String("bind")) {
        const QString message = view_->message.trimmed();
        bindMessage_->setText(message.isEmpty() ? QStringLiteral("请先绑定 CRM 账号并开通 AI 助手权限") : message);
        bindButton_->setEnabled(!busy_ && !binding_);
        bindReloadButton_->setEnabled(!busy_);
        body_->setCurrentWidget(bindPage_);
    } else {
        // One object shared by all panels, so that the checks below can tell the placeholder from
        // a real view by its pointer.
        static const std::shared_ptr<const ConnectorView> emptyView = [] {
            ConnectorView v;
            v.state = QStringLiteral("empty");
            v.message = QStringLiteral("暂无内容");
            return std::make_shared<const ConnectorView>(v);
        }();
        // A new object only when the view changed, so a form keeps what was typed.
        const std::optional<ConnectorView>& wanted = subView_ ? subView_ : view_;
        // Read and cleared in one step: a saved form resets the typed values once, and the
        // refreshes after it keep what is typed again.
        const bool saved = std::exchange(valuesSaved_, false);
        std::shared_ptr<const ConnectorView> next;
        if (wanted) {
            // The state fields hold values, so equal content has to be found field by field.
            // Reusing the old pointer is what lets the test below skip setView(); a refresh that
            // only changes busy_ then leaves the form alone.
            if (!saved && shownView_ && shownView_ != emptyView && shownView_->blocks == wanted->blocks &&
                shownView_->inputs == wanted->inputs && shownView_->actions == wanted->actions &&
                shownView_->state == wanted->state && shownView_->title == wanted->title &&
                shownView_->message == wanted->message) {
                next = shownView_;
            } else {
                next = std::make_shared<const ConnectorView>(*wanted);
            }
        } else {
            next = emptyView;
        }
        // The main view may be the app's workspace; a sub-view is drawn as a form, blocks and
        // all (a customer list under its count).
        const bool allowWorkspace = !subView_;
        if (next != shownView_ || viewWidget_->allowsWorkspace() != allowWorkspace) {
            // What was typed stays while its form stays: a new answer with the same form (a
            // reload) keeps it; another form, and any answer after the app took the values (a
            // saved form comes back as the app now holds it), starts from its own values.
            const bool sameForm = !saved && shownView_ && shownView_ != emptyView && next != emptyView &&
                                  viewWidget_->allowsWorkspace() == allowWorkspace &&
                                  isSameConnectorForm(*shownView_, *next);
            // Replaced only after sameForm is known, because that compares the old view with the
            // new one.
            shownView_ = next;
            viewWidget_->setView(next, allowWorkspace, sameForm);
        }
        // Outside the check above, since busy_ often changes while the view stays the same.
        viewWidget_->setInteractive(!busy_);
        // With no view yet, the spinner page stands for the load instead.
        progressLine_->setVisible(busy_ && view_.has_value());
        expandLink_->setVisible(!subView_);
        card_->setCursor(subView_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
        body_->setCurrentWidget(contentPage_);
    }
}

}  // namespace orvane

#include "moc_app_chat_host_panel.cpp"
