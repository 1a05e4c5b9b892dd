#pragma once

// The right-hand panel of the contacts workspace for one group: the group's data, its first
// members and what the signed-in user may do by his role (owner 2, administrator 1, member
// 0): chat, invite, QR code, all members, edit (managers), own group nickname, and leave or,
// for the owner, dissolve. The group's detail and member list are watched, so changes made
// elsewhere show at once, and asked for again with every reload of the groups list. Server
// actions run through one busy wrapper.

#include "core/state/async_value.h"
#include "domain/contacts/contact_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QDialog;
class AppElidedLabel;
class QLabel;
class QVBoxLayout;

namespace orvane {

class ProviderContainer;
class Subscription;

// "yyyy-MM-dd HH:mm" in local time.
QString formatContactDateTime(const QDateTime& time);

class GroupDetail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShownMembers = 12;
    struct Actions {
        std::function<void()> onOpenChat;
        // The user left or dissolved the group: the workspace drops it with `notice`.
        std::function<void(const QString& notice)> onGone;
    };
    GroupDetail(ProviderContainer& container, GroupContact group, Actions actions, QWidget* parent = nullptr);
    ~GroupDetail() override;

    // ---- what a user sees (tests) ----
    bool isBusy() const { return busy_; }
    bool spinnerShown() const;
    QString title() const;
    QString disabledLabel() const;  // "群聊已停用" or ""
    // Action buttons by label, in order; the leave row's text.
    QList<QAbstractButton*> actionButtons() const { return actionButtons_; }
    QAbstractButton* actionButton(const QString& label) const;
    QAbstractButton* leaveButton() const { return leaveButton_; }
    QList<QPair<QString, QString>> infoRows() const;
    QString membersHeading() const;
    QStringList memberTiles() const { return memberTiles_; }  // names, then "+N 更多"
    QDialog* prompt() const { return prompt_; }

private:
    struct Roles {
        std::optional<GroupMemberContact> own;
        bool manager = false;
        bool owner = false;
    };
    void redraw();
    Roles roles() const;
    const GroupContact& shownGroup() const;
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> operation);
    QCoro::Task<void> leaveGroup(bool dissolve);
    QCoro::Task<void> editGroupNickname(std::optional<GroupMemberContact> own);
    QCoro::Task<void> inviteFriends();

    ProviderContainer& container_;
    GroupContact group_;
    Actions actions_;
    std::vector<std::unique_ptr<Subscription>> subscriptions_;
    AsyncValue<GroupContact> detail_;
    AsyncValue<QList<GroupMemberContact>> members_;
    QString userId_;
    bool busy_ = false;

    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
    AppElidedLabel* title_ = nullptr;
    QLabel* disabled_ = nullptr;
    QLabel* membersHeading_ = nullptr;
    QWidget* spinner_ = nullptr;
    QList<QAbstractButton*> actionButtons_;
    QAbstractButton* leaveButton_ = nullptr;
    QStringList memberTiles_;
    QPointer<QDialog> prompt_;
};

}  // namespace orvane
