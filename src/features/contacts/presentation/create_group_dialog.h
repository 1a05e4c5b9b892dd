#pragma once

// The dialog that names a new group and chooses its first members among the friends, then
// creates it. Accepted with the group the server returned. While the request runs the dialog
// cannot be dismissed, so a group that is created always reaches the workspace.

#include "core/state/async_value.h"
#include "domain/contacts/contact_models.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDialog>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;

namespace orvane {

class ProviderContainer;
class Subscription;

// Friends with a check box; checking appends the id to the selection, unchecking removes it.
class FriendChoiceModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FriendChoiceModel(QObject* parent = nullptr);
    void setFriends(QList<FriendContact> friends);
    const QList<FriendContact>& friends() const { return friends_; }
    const QStringList& selection() const { return selection_; }
    void setEnabled(bool enabled);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void selectionChanged();

private:
    QList<FriendContact> friends_;
    QStringList selection_;
    bool enabled_ = true;
};

class CreateGroupDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 480;
    static constexpr int kNameMaxLength = 50;
    explicit CreateGroupDialog(ProviderContainer& container, QWidget* parent = nullptr);
    ~CreateGroupDialog() override;

    const std::optional<GroupContact>& created() const { return created_; }

    QLineEdit* nameField() const { return name_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString countText() const;
    QString errorText() const;
    QString listText() const;  // the empty text or error sentence shown instead of the rows
    QStringList shownFriends() const;
    // Checks or unchecks a shown friend, as its check box does.
    void setChecked(const QString& friendId, bool checked);
    bool isBusy() const { return busy_; }

    QCoro::Task<void> create();

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void redraw();

    ProviderContainer& container_;
    std::unique_ptr<Subscription> subscription_;
    AsyncValue<QList<FriendContact>> friends_;
    bool busy_ = false;
    QString error_;
    std::optional<GroupContact> created_;
    QLineEdit* name_;
    QLineEdit* search_;
    QLabel* count_;
    QStackedLayout* listStack_;
    QWidget* spinner_;
    QWidget* stateHolder_;
    QWidget* state_ = nullptr;
    QListView* view_;
    FriendChoiceModel* model_;
    QLabel* error_label_;
    QPushButton* cancel_;
    QPushButton* create_;
};

}  // namespace orvane
