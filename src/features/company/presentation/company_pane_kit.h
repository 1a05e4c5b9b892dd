#pragma once

// What every company and workflow pane shares: the pane frame and toolbar, the loading,
// error and empty states, the red error bar, the date texts, the confirmation dialog and the
// opening of a private chat with a member.

#include "core/state/async_value.h"
#include "core/theme/app_theme.h"

#include <QColor>
#include <QDateTime>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class QAbstractItemView;
class QLabel;
class AppElidedLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class QLayout;
class QBoxLayout;
class QVBoxLayout;
class QDialog;

namespace orvane {

class ProviderContainer;

// The theme's error red (one value in both variants).
inline QColor companyRed() { return AppTheme::light().colors().error; }
inline const QColor kCompanyGrey(0xFF8D8D8D);
inline const QColor kCompanyBlue(0xFF0F62FE);
inline const QColor kCompanyGreen(0xFF24A148);
inline const QColor kCompanyYellow(0xFFF1C21B);
inline constexpr int kCompanyBarMs = 4000;

// "" for no time; otherwise in local time, "yyyy-MM-dd" and "yyyy-MM-dd HH:mm".
QString formatCompanyDate(const std::optional<QDateTime>& time);
QString formatCompanyDateTime(const std::optional<QDateTime>& time);

// The failure's text: an ImApiException's message, formatDesktopApiError's fixed text for an
// HTTP-client failure (never the client's English), else its text form; `fallback` where none
// of them says anything ("操作失败，请稍后重试" suits an action, a failed load names what failed).
QString companyErrorText(std::exception_ptr error,
                         const QString& fallback = QStringLiteral("操作失败，请稍后重试"));
// A transient bar with the red error background.
void showCompanyError(QWidget* context, std::exception_ptr error);
void showCompanyErrorText(QWidget* context, const QString& text);
// A plain transient bar of 4 s.
void showCompanyNotice(QWidget* context, const QString& text);

// A modal dialog with the title, the message, "取消" and the confirm button (red when
// destructive). True only for the confirm button; any other closing is false. Its buttons
// are named "companyConfirmCancel" and "companyConfirmOk".
QCoro::Task<bool> confirmCompanyAction(QWidget* context, QString confirmLabel, bool destructive,
                                       QString message, QString title);

// Adds "取消" and the confirm button (red when destructive) at the bottom right of a
// confirmation, named "companyConfirmCancel" and "companyConfirmOk", wired to reject and accept.
void addCompanyConfirmButtons(QDialog* dialog, QBoxLayout* layout, const QString& confirmLabel,
                              bool destructive);

// A form dialog's "取消" (a text button wired to reject, named "companyFormCancel", handed back
// through `cancel`) and its filled confirm button ("companyFormOk", returned), at the bottom right.
QPushButton* addCompanyFormButtons(QDialog* dialog, QVBoxLayout* layout, const QString& okLabel,
                                   QPushButton** cancel);
// A form dialog's hidden red error line ("companyFormError").
QLabel* companyFormError(QWidget* parent);

// Accepts or declines one of the user's received invitations; the failure, or null, for the
// caller to show (the invitations pane and the my-invitations dialog answer the same way).
// (A task cannot carry an exception_ptr as its value: it is the task's own failure type.)
struct CompanyInviteAnswer {
    std::exception_ptr failure;
};
QCoro::Task<CompanyInviteAnswer> answerCompanyInvite(ProviderContainer& container, QString inviteId, bool accept);

// Selects the private conversation with the user, switches the shell to the chats and asks
// the chat engine to store and open it, without waiting.
void openMemberChat(ProviderContainer& container, const QString& userId, const QString& displayName,
                    const QString& avatarUrl);

// Takes a watched load's next state into `shown`, keeping the previous content while a reload
// runs; false when the screen has nothing new to show. An error gives way to the loading state,
// so "重试" shows that it is working before the new answer.
template <typename T>
bool takeCompanyLoad(AsyncValue<T>& shown, const AsyncValue<T>& next) {
    if (next.isLoading() && shown.hasValue() && !shown.hasError()) return false;
    shown = next;
    return true;
}

// A dialog's title in the semi-bold title size.
QLabel* companyDialogTitle(const QString& text, QWidget* parent);
// An outlined push button and a filled one, as the panes' headers and dialogs use them.
QPushButton* companyOutlinedButton(const QString& text, QWidget* parent);
QPushButton* companyFilledButton(const QString& text, QWidget* parent, const QColor& fill = {});
QWidget* companyDivider(QWidget* parent);
// The ground of a pane's list: the page colour of the variant in force, set on the list
// itself (a transparent list keeps the palette the style sheet captured when it was polished).
void setCompanyListGround(QAbstractItemView* view);
// A tab of a pane's or dialog's tab row, added to `row`; `markCompanyTab` draws it chosen
// (accent, bold, with its line or underline) or not (grey).
QPushButton* addCompanyTab(QHBoxLayout* row, const QString& label, std::function<void()> onTap,
                           QWidget* parent);
void markCompanyTab(QPushButton* tab, bool current, bool underlined);
// Removes and deletes every item of `layout`, widgets included.
void clearCompanyLayout(QLayout* layout);

// The strip across the top of a workspace pane: title, an optional search field that fills
// the free width, and an optional action at the right. At least 64 high.
class PaneToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 64;
    PaneToolbar(const QString& title, const QString& hint = {},
                std::function<void(const QString&)> onChanged = {}, QWidget* action = nullptr,
                QWidget* parent = nullptr);
    QString title() const;
    QLineEdit* searchField() const { return search_; }  // null without a change callback
    QWidget* action() const { return action_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLineEdit* search_ = nullptr;
    QWidget* action_ = nullptr;
};

// The frame of the company data panes: a header 52 high with the title and an optional
// action at its right, and the body below it.
class CompanyPaneFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 52;
    explicit CompanyPaneFrame(const QString& title, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    // Replaces the header's action (null for none).
    void setAction(QWidget* action);
    void setBody(QWidget* body);
    QWidget* header() const { return header_; }

private:
    QWidget* header_;
    AppElidedLabel* title_;  // a company's name in it can be any length
    QHBoxLayout* headerLayout_;
    QWidget* action_ = nullptr;
};

// A pane body in one of its states: loading (a spinner), an error text (red, with "重试"
// when a retry is given), a centred message, or the content.
class CompanyStateArea : public QStackedWidget {
    Q_OBJECT
public:
    enum class Shown { Loading, Error, Message, Content };
    explicit CompanyStateArea(QWidget* parent = nullptr);
    void setContent(QWidget* content);
    void showLoading();
    // `text` is shown as given; the error-state colour is red.
    void showError(const QString& text, std::function<void()> retry = {});
    void showMessage(const QString& text);
    void showContent();
    Shown shown() const { return shown_; }
    // The error or message text on screen ("" while loading or showing content).
    QString stateText() const;
    QPushButton* retryButton() const { return retry_; }

private:
    Shown shown_ = Shown::Loading;
    QWidget* loading_;
    QWidget* errorBox_;
    QLabel* errorLabel_;
    QPushButton* retry_;
    QLabel* message_;
    QWidget* content_ = nullptr;
    std::function<void()> onRetry_;
};

}  // namespace orvane
