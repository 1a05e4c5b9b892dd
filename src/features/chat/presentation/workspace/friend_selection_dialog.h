#pragma once

// Picks friends to put into a group: a search over the friends list, a check box per friend,
// the count of the selection and one confirming button. The selection keeps the order in
// which friends were ticked and survives the search: a ticked friend the search hides stays
// selected, counted and returned.

#include "core/state/async_value.h"
#include "domain/contacts/contact_models.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QSet>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace orvane {

class FriendChoiceModel;
class ListStateStack;
class ProviderContainer;
class Subscription;

// The friends the dialog lists, in list order: no platform service accounts, nobody left
// out, and, for a non-empty `search` (trimmed, lower-cased), a display name or user name
// containing it in any letter case.
QList<FriendContact> selectableFriends(const QList<FriendContact>& friends, const QSet<QString>& leftOut,
                                       const QString& search);

// The confirming button: "添加" for adding members, "邀请" for inviting friends into a group,
// "创建" for every other title.
QString friendSelectionConfirmText(const QString& title);

// The member ids of a group made from a private chat: the peer first, then the chosen ids in
// their order, each once.
QStringList groupMemberIdsFromPrivate(const QString& peerId, const QStringList& chosen);

class FriendSelectionDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    static constexpr int kHeight = 480;
    static inline const QString kAddMembersTitle = QStringLiteral("添加群成员");
    static inline const QString kInviteFriendsTitle = QStringLiteral("邀请好友入群");

    FriendSelectionDialog(ProviderContainer& container, QString title, QSet<QString> leftOut,
                          QWidget* parent = nullptr);
    ~FriendSelectionDialog() override;

    // The ticked friend ids in the order they were ticked.
    QStringList selection() const;

    // ---- what a user sees (tests) ----
    QLineEdit* searchField() const { return search_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString countText() const;
    QString listText() const;  // the centred text shown instead of the rows, or ""
    bool spinnerShown() const;
    QStringList shownFriends() const;
    // Ticks or unticks a shown friend, as its check box does.
    void setChecked(const QString& friendId, bool checked);

private:
    void redraw();

    ProviderContainer& container_;
    QSet<QString> leftOut_;
    std::unique_ptr<Subscription> subscription_;
    AsyncValue<QList<FriendContact>> friends_;
    QLineEdit* search_;
    QLabel* count_;
    ListStateStack* list_;
    QListView* view_;
    FriendChoiceModel* model_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

// The chosen friend ids in ticking order, or none when cancelled or closed.
QCoro::Task<std::optional<QStringList>> showFriendSelectionDialog(QWidget* context, ProviderContainer& container,
                                                                  QString title, QSet<QString> leftOut);

}  // namespace orvane
