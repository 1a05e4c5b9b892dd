#pragma once

// The workbench half of an app chat: loads the installation's view, shows it with the
// connector view, and turns every action of the view, its chips or the workspace's menu into
// one step (open a link, resume or start a session, select a context, report a callback,
// open a sub-view). It calls no server itself: the workspace hands it every request and
// receives every change of the conversation half through the callbacks below.

#include "domain/apps/connector_view.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QScrollArea;
class QUrl;
class QVBoxLayout;

namespace orvane {

class ConnectorViewWidget;

using AppChatActionHandler = std::function<QCoro::Task<void>(ConnectorAction)>;

// The selectable contexts above the composer (and in the expanded panel). Bounded by the
// app's view, so one button per chip in a horizontally scrolling row.
class AppChatContextChipsBar : public QWidget {
    Q_OBJECT
public:
    AppChatContextChipsBar(QList<ConnectorAction> chips, std::optional<QString> selectedKey,
                           std::function<void(const ConnectorAction&)> onAction, QWidget* parent = nullptr);
    void setChips(QList<ConnectorAction> chips, std::optional<QString> selectedKey);
    QString hintText() const;
    QStringList chipCaptions() const;
    // The chips drawn as selected, by position.
    QList<int> selectedPositions() const;
    void tapChip(int position);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    // The row's own height, and the scroll bar's below it when the chips are wider than the bar.
    void fitHeight();
    QList<ConnectorAction> chips_;
    std::optional<QString> selectedKey_;
    std::function<void(const ConnectorAction&)> onAction_;
    QLabel* hint_ = nullptr;
    QWidget* row_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

struct AppChatPanelCallbacks {
    std::function<QCoro::Task<ConnectorView>(std::optional<QString> sessionInitToken,
                                             std::optional<QString> surfaceSessionId)>
        loadView;
    std::function<QCoro::Task<ConnectorView>(ConnectorAction)> resolveView;
    std::function<QCoro::Task<std::optional<ConnectorView>>(ConnectorAction)> submitCallback;
    std::function<QCoro::Task<void>(ConnectorView, QString sessionInitToken)> onSessionChanged;
    std::function<void()> onPrepareNewSession;
    std::function<void(std::optional<QString> token, std::optional<QString> key)> onContextChanged;
    std::function<void(QList<ConnectorAction>)> onMenuActions;
    std::function<void(QList<ConnectorAction>)> onContextChips;
    std::function<void(AppChatActionHandler)> registerActionHandler;
    std::function<QCoro::Task<bool>()> onRedeemBinding;
    std::function<void()> onExpandConversation;
    std::function<void()> onCollapseConversation;
    // Asks before a link opens, and opens a checked link; tests put their own (default: a
    // dialog naming the host, the desktop's browser).
    std::function<QCoro::Task<bool>(QWidget*, const QString& host)> confirmUrl;
    std::function<void(const QUrl&)> openUrl;
};

class AppChatHostPanel : public QWidget {
    Q_OBJECT
public:
    AppChatHostPanel(AppChatPanelCallbacks callbacks, std::optional<QString> contextToken,
                     bool conversationExpanded, QWidget* parent = nullptr);
    ~AppChatHostPanel() override;

    // Inputs the workspace changes.
    void setContextToken(const std::optional<QString>& token);
    void setConversationExpanded(bool expanded);

    QCoro::Task<void> handleAction(ConnectorAction action);
    QCoro::Task<void> reload(std::optional<QString> sessionInitToken = std::nullopt,
                             std::optional<QString> surfaceSessionId = std::nullopt);
    QCoro::Task<bool> loadLatestSession();
    QCoro::Task<void> expandLatestConversation();
    // The card click and "展开对话": nothing while busy.
    void requestExpand();
    void closeSubView();

    // ---- what a user sees ----
    bool isBusy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<ConnectorView>& view() const { return view_; }
    const std::optional<ConnectorView>& subView() const { return subView_; }
    const std::optional<ConnectorAction>& lastSessionListAction() const { return lastSessionListAction_; }
    const std::optional<QString>& contextToken() const { return contextToken_; }
    const std::optional<QString>& selectedContextKey() const { return selectedContextKey_; }
    const QStringList& notices() const { return notices_; }
    // "spinner", "error", "bind", "content" or "chips" (expanded, no sub-view).
    QString bodyName() const;
    ConnectorViewWidget* viewWidget() const { return viewWidget_; }
    AppChatContextChipsBar* chipsBar() const { return chipsBar_; }
    QWidget* backBar() const { return backBar_; }
    QWidget* bindButton() const { return bindButton_; }
    QWidget* bindReloadButton() const { return bindReloadButton_; }
    QLabel* bindMessage() const { return bindMessage_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QWidget* expandLink() const { return expandLink_; }
    QWidget* card() const { return card_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> startUp();
    QCoro::Task<void> bind();
    void buildScreen();
    void refresh();
    void notify(const QString& text, bool error);
    void setBusy(bool busy);
    void emitContextChips();
    void clearContext(bool notify);
    void runAction(const ConnectorAction& action);

    AppChatPanelCallbacks callbacks_;
    bool expanded_ = false;
    bool busy_ = true;
    // A code is being redeemed ("去绑定" waits for it).
    bool binding_ = false;
    std::optional<QString> error_;
    std::optional<ConnectorView> view_;
    std::optional<ConnectorView> subView_;
    std::optional<ConnectorAction> subViewAction_;
    std::optional<ConnectorAction> lastSessionListAction_;
    std::optional<QString> contextToken_;
    std::optional<QString> selectedContextKey_;
    QSet<QString> submittedCallbackTokens_;
    quint64 reloadGeneration_ = 0;
    QStringList notices_;

    QVBoxLayout* layout_ = nullptr;
    QWidget* backBar_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* spinnerPage_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* bindPage_ = nullptr;
    QLabel* bindMessage_ = nullptr;
    QWidget* bindButton_ = nullptr;
    QWidget* bindReloadButton_ = nullptr;
    QScrollArea* contentPage_ = nullptr;
    QWidget* card_ = nullptr;
    ConnectorViewWidget* viewWidget_ = nullptr;
    std::shared_ptr<const ConnectorView> shownView_;
    // The app has taken what was typed (a callback succeeded): the next answer is shown with
    // its own values, even when it is the same form again.
    bool valuesSaved_ = false;
    QWidget* progressLine_ = nullptr;
    QWidget* expandLink_ = nullptr;
    AppChatContextChipsBar* chipsBar_ = nullptr;
};

}  // namespace orvane
