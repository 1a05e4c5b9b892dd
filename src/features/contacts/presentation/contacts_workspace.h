#pragma once

// The screen of the shell's contacts section: a navigation panel (header buttons, the four
// views with the "新的朋友" badge, a search field in the friends and groups views, the
// current view's list) and a detail area with the selected friend or group. The lists live
// in the state providers; every change invalidates them instead of patching a list.

#include "domain/contacts/contact_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace orvane {

class ProviderContainer;
class Subscription;
class FriendsList;
class GroupsList;
class FriendRequestsList;
class SentFriendRequestsList;
class FriendDetail;
class GroupDetail;
class CountBadge;

enum class ContactView { friends, groups, requests, sentRequests };
QString contactViewName(ContactView view);

class ContactsWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 320;
    explicit ContactsWorkspace(ProviderContainer& container, QWidget* parent = nullptr);
    ~ContactsWorkspace() override;

    void selectView(ContactView view);
    void refresh();
    QCoro::Task<void> showAddFriend();
    QCoro::Task<void> showCreateGroup();
    QCoro::Task<void> showJoinGroup();
    void openFriend(const FriendContact& contact);
    void openGroup(const GroupContact& group);

    // ---- what a user sees (tests) ----
    ContactView currentView() const { return view_; }
    QString searchText() const { return search_; }
    QLineEdit* searchField() const { return searchField_; }
    // Tooltips of the header buttons shown, left to right.
    QStringList headerButtons() const;
    QToolButton* headerButton(const QString& tooltip) const;
    QString requestsBadge() const;  // "" without a badge
    QWidget* navigationRow(ContactView view) const;
    FriendsList* friendsList() const { return friendsList_; }
    GroupsList* groupsList() const { return groupsList_; }
    FriendRequestsList* requestsList() const { return requestsList_; }
    SentFriendRequestsList* sentList() const { return sentList_; }
    FriendDetail* friendDetail() const { return friendDetail_; }
    GroupDetail* groupDetail() const { return groupDetail_; }
    QString emptyDetailText() const;
    const std::optional<FriendContact>& selectedFriend() const { return selectedFriend_; }
    const std::optional<GroupContact>& selectedGroup() const { return selectedGroup_; }
    QPointer<QWidget> openDialog() const { return dialog_; }

private:
    void redraw();
    void redrawDetail();
    void selectFriend(const std::optional<FriendContact>& contact);
    void selectGroup(const std::optional<GroupContact>& group);

    ProviderContainer& container_;
    std::unique_ptr<Subscription> requestsSubscription_;
    ContactView view_ = ContactView::friends;
    QString search_;
    std::optional<FriendContact> selectedFriend_;
    std::optional<GroupContact> selectedGroup_;
    std::optional<qint64> pendingRequests_;

    QList<QToolButton*> headerButtons_;
    QList<QWidget*> navRows_;
    QList<QLabel*> navLabels_;
    CountBadge* badge_ = nullptr;
    QLineEdit* searchField_;
    QStackedLayout* listStack_;
    FriendsList* friendsList_;
    GroupsList* groupsList_;
    FriendRequestsList* requestsList_;
    SentFriendRequestsList* sentList_;
    QVBoxLayout* detailLayout_;
    QWidget* detail_ = nullptr;
    FriendDetail* friendDetail_ = nullptr;
    GroupDetail* groupDetail_ = nullptr;
    QPointer<QWidget> dialog_;
};

}  // namespace orvane
