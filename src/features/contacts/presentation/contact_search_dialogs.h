#pragma once

// The two search dialogs of the contacts workspace: finding users to send a friend request
// (AddFriendDialog, accepted when a request was sent) and finding groups to join at once or
// to apply to (JoinGroupDialog, accepted when the user joined at once). A search runs only on
// Enter or the search button. The servers' answers are cut to kMaxResults rows.

#include "domain/contacts/contact_models.h"
#include "domain/contacts/discoverable_group.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QSet>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QAbstractButton;

namespace orvane {

class ProviderContainer;

class AddFriendDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxResults = 20;
    explicit AddFriendDialog(ProviderContainer& container, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    // The field's end button: "搜索" while the field is empty, "清除" otherwise.
    QToolButton* searchButton() const { return searchButton_; }
    QToolButton* clearButton() const { return clearButton_; }
    bool isBusy() const { return busy_; }
    QString errorText() const;
    QString caption() const;
    QString hint() const;  // the centred hint while there are no results
    // Per result row: the relation text or the button label.
    QStringList relationTexts() const;
    QAbstractButton* applyButton(int row) const;
    QDialog* prompt() const { return prompt_; }

    QCoro::Task<void> runSearch();
    QCoro::Task<void> apply(UserSearchResult user);

private:
    void redraw();

    ProviderContainer& container_;
    QList<UserSearchResult> results_;
    bool busy_ = false;
    QString error_;
    bool searched_ = false;
    QLineEdit* field_;
    QToolButton* searchButton_;
    QToolButton* clearButton_;
    QLabel* error_label_;
    QLabel* caption_;
    QWidget* area_ = nullptr;
    QVBoxLayout* areaLayout_;
    QList<QWidget*> relationWidgets_;
    QLabel* hint_ = nullptr;
    QPointer<QDialog> prompt_;
};

class JoinGroupDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxResults = 20;
    explicit JoinGroupDialog(ProviderContainer& container, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QAbstractButton* searchButton() const { return searchButton_; }
    QString stateText() const;  // the error, or the grey hint, or "" with rows
    QStringList rowTitles() const;
    QStringList rowSubtitles() const;
    // The join action of a row: "加入", "申请", "不可加入", or "" while joining.
    QString joinText(int row) const;
    QAbstractButton* joinButton(int row) const;
    QDialog* prompt() const { return prompt_; }

    QCoro::Task<void> runSearch();
    QCoro::Task<void> join(DiscoverableGroup group);

private:
    void redraw();

    ProviderContainer& container_;
    QList<DiscoverableGroup> results_;
    bool searching_ = false;
    bool searched_ = false;
    QString error_;
    QSet<QString> joining_;
    // Groups applied to from this dialog: their rows stay, marked, and take no second application.
    QSet<QString> applied_;
    QLineEdit* field_;
    QAbstractButton* searchButton_;
    QWidget* area_ = nullptr;
    QVBoxLayout* areaLayout_;
    QLabel* state_ = nullptr;
    QList<QWidget*> joinWidgets_;
    QStringList subtitles_;
    QPointer<QDialog> prompt_;
};

// Shows JoinGroupDialog over `parent`'s window and waits until it closes; true when the user
// joined a group at once. `open` (optional) holds the dialog while it is shown.
QCoro::Task<bool> showJoinGroupDialog(ProviderContainer& container, QWidget* parent, QPointer<QWidget>* open = nullptr);

}  // namespace orvane
