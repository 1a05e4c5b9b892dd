#pragma once

// The right-hand panel of the contacts workspace for one friend: who the friend is, a button
// to chat, and the friend-management actions (profile, remark, friend group, blacklist,
// delete). Every server action runs through one busy wrapper: a second one while it runs is
// dropped, a failure shows the error's text in a red bar; after a success the friends list
// is invalidated and the workspace told.

#include "core/state/async_value.h"
#include "domain/contacts/contact_models.h"
#include "domain/profile/user_profile.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QDialog;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace orvane {

class ProviderContainer;
class Subscription;

enum class FriendAction { viewProfile, editRemark, editGroup, blacklist, remove };

class FriendDetail : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onSendMessage;
        std::function<void(const FriendContact&)> onChanged;
        std::function<void()> onRemoved;
    };
    FriendDetail(ProviderContainer& container, FriendContact contact, Actions actions,
                 QWidget* parent = nullptr);
    ~FriendDetail() override;

    // The workspace hands over the changed record under the same key.
    void setContact(const FriendContact& contact);
    const FriendContact& contact() const { return contact_; }

    // ---- what a user sees (tests) ----
    bool isBusy() const { return busy_; }
    bool progressShown() const;
    QString shownName() const;
    bool systemAccountShown() const;
    QToolButton* menuButton() const { return menuButton_; }
    QStringList menuEntries() const;
    QAbstractButton* sendButton() const { return sendButton_; }
    QList<QAbstractButton*> actionRows() const { return actionRows_; }
    // Info rows as label → value, in order.
    QList<QPair<QString, QString>> infoRows() const;
    QDialog* prompt() const { return prompt_; }

    void handleAction(FriendAction action);

private:
    void redraw();
    bool isSystemAccount() const;
    QCoro::Task<void> runAction(std::function<QCoro::Task<void>()> operation);
    QCoro::Task<void> viewProfile();
    QCoro::Task<void> editRemark();
    QCoro::Task<void> editGroup();
    QCoro::Task<void> blacklistFriend();
    QCoro::Task<void> deleteFriend();

    ProviderContainer& container_;
    FriendContact contact_;
    Actions actions_;
    std::unique_ptr<Subscription> profileSubscription_;
    AsyncValue<UserProfile> profile_;
    bool busy_ = false;

    QProgressBar* progress_;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QAbstractButton* sendButton_ = nullptr;
    QList<QAbstractButton*> actionRows_;
    QWidget* systemLabel_ = nullptr;
    QWidget* nameLabel_ = nullptr;
    QPointer<QDialog> prompt_;
};

}  // namespace orvane
