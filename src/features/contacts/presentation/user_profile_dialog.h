#pragma once

// The public profile of any user seen from the signed-in user: who the person is, how the
// two are related (self, platform service account, friend, fellow group member, stranger,
// blocked), the friend record and group membership, and the one action that fits: send a
// message, add to contacts, or take the user off the own blacklist. A friend also gets the
// friend-management menu. The profile, the friend record and the member record are read
// from the state providers on every redraw, so other screens' changes show at once.
//
// Every server action runs through one busy wrapper: a second action while one runs is
// dropped, a failure shows the error's text in a red bar while the dialog is open.

#include "core/state/async_value.h"
#include "domain/contacts/contact_models.h"
#include "domain/profile/user_profile.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class AppElidedLabel;
class QAbstractButton;
class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace orvane {

class ProviderContainer;
class Subscription;

enum class ProfileAction { editRemark, editGroup, toggleStrongNotify, blacklist, remove };

class UserProfileDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 392;
    static constexpr int kMaxHeight = 620;
    static constexpr int kButtonWidth = 168;

    enum class View { Loading, Error, Content };

    UserProfileDialog(ProviderContainer& container, QString userId, std::optional<QString> groupId,
                      QWidget* parent = nullptr);
    ~UserProfileDialog() override;

    // ---- what a user sees (tests) ----
    View view() const { return view_; }
    bool isBusy() const { return busy_; }
    bool progressShown() const;
    QString shownName() const;
    QString relationLabel() const;
    QString accountLine() const;   // "账号：…", empty when hidden
    QString nicknameLine() const;  // "昵称：…", empty when hidden
    QString errorMessage() const;  // the error view's text
    // Section titles in order, and the value of a row ("" when absent).
    QStringList sectionTitles() const;
    QString rowValue(const QString& section, const QString& label) const;
    // The bottom button (none for self and for a user who blocked the signed-in user) and
    // the note shown instead.
    QAbstractButton* bottomButton() const { return bottomButton_; }
    QString bottomNote() const;
    QToolButton* menuButton() const { return menuButton_; }
    QStringList menuEntries() const;
    QAbstractButton* retryButton() const { return retryButton_; }
    QAbstractButton* closeButton() const { return closeButton_; }
    bool avatarClickable() const;
    // The text-entry or confirmation dialog open now.
    QDialog* prompt() const { return prompt_; }

    // The menu entry's flow, as choosing it does.
    void triggerAction(ProfileAction action);

private:
    struct Relation;

    void redraw();
    Relation relation() const;
    void buildContent(QVBoxLayout* layout, const Relation& r);
    void addSection(QVBoxLayout* layout, const QString& title, const QList<QPair<QString, QString>>& rows);

    QCoro::Task<void> run(std::function<QCoro::Task<void>()> operation);
    void showBar(const QString& text, const QColor& color);
    void dismissAfterDestructiveAction(const QString& text);

    QCoro::Task<void> editRemark(FriendContact record);
    QCoro::Task<void> editGroup(FriendContact record);
    QCoro::Task<void> toggleStrongNotify(FriendContact record);
    QCoro::Task<void> blacklistFriend(FriendContact record);
    QCoro::Task<void> deleteFriend(FriendContact record);
    // Confirms, then blacklists or deletes the friend and closes the whole stack.
    QCoro::Task<void> endFriendship(FriendContact record, bool blacklist, QString confirmLabel, QString text,
                                    QString title, QString doneText);
    QCoro::Task<void> applyFriend();
    void unblock();
    void openChat();

    ProviderContainer& container_;
    QString userId_;
    std::optional<QString> groupId_;
    std::vector<std::unique_ptr<Subscription>> subscriptions_;

    AsyncValue<UserProfile> profile_;
    std::optional<QList<FriendContact>> friends_;
    std::optional<QList<GroupMemberContact>> members_;
    QString signedInUserId_;
    bool busy_ = false;
    View view_ = View::Loading;
    QString lastError_;

    QProgressBar* progress_ = nullptr;
    QWidget* body_ = nullptr;
    AppElidedLabel* nameLabel_ = nullptr;
    QLabel* relationLabel_ = nullptr;
    AppElidedLabel* accountLabel_ = nullptr;
    AppElidedLabel* nicknameLabel_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QLabel* bottomNote_ = nullptr;
    QAbstractButton* bottomButton_ = nullptr;
    QAbstractButton* retryButton_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QWidget* avatar_ = nullptr;
    bool avatarClickable_ = false;
    QList<QPair<QString, QList<QPair<QString, QString>>>> sections_;
    QStringList menuEntries_;
    QPointer<QDialog> prompt_;
    std::optional<FriendContact> shownFriend_;
};

// Shows the profile of `userId` (nothing for a blank id) modally over `context`'s window;
// completes when the dialog closes.
QCoro::Task<void> showUserProfileDialog(QWidget* context, ProviderContainer& container, QString userId,
                                        std::optional<QString> groupId = std::nullopt);

// Closes the open popups and every dialog stacked from `context` down to the main window,
// so the profile and the dialogs beneath it (settings sheet, member list) go at once.
void dismissUserProfileStack(QWidget* context);

}  // namespace orvane
