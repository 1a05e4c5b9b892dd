#pragma once

// Picks one member of a group as the sender filter of the history search: a search field
// over the group's members (without the signed-in user), filtered by display name. Choosing
// a member hands his id and name to the handler once and closes the picker; "取消" and the
// close button close it without a choice.

#include "core/state/provider_container.h"
#include "domain/chat/conversation.h"
#include "domain/contacts/contact_models.h"

#include <QAbstractListModel>
#include <QDialog>

#include <functional>

class AppProgressSpinner;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace orvane {

class RowAvatarCache;

class MemberRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { AvatarImageRole = Qt::UserRole + 1 };
    explicit MemberRowsModel(QObject* parent = nullptr);
    void setMembers(QList<GroupMemberContact> members);
    const QList<GroupMemberContact>& members() const { return members_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<GroupMemberContact> members_;
    RowAvatarCache* avatars_;
};

// The members whose display name, lower-cased, holds the trimmed, lower-cased query.
QList<GroupMemberContact> filterMembersByName(const QList<GroupMemberContact>& members, const QString& query);

class SearchMemberPickerDialog : public QDialog {
    Q_OBJECT
public:
    using OnChosen = std::function<void(const QString& userId, const QString& displayName)>;
    static constexpr int kContentWidth = 380;
    static constexpr int kContentHeight = 420;
    static constexpr int kRowHeight = 52;
    static constexpr int kAvatarSize = 36;

    SearchMemberPickerDialog(ProviderContainer& container, const Conversation& conversation,
                             OnChosen onChosen, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QListView* memberList() const { return list_; }
    MemberRowsModel* model() const { return model_; }
    QToolButton* closeButton() const { return close_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The text shown in place of the list (a failure, "没有匹配的群成员"), else empty.
    QString messageText() const;
    bool isLoading() const;
    void choose(int row);

private:
    void refresh();

    OnChosen onChosen_;
    bool chosen_ = false;
    std::optional<QList<GroupMemberContact>> members_;
    QString failure_;
    Subscription subscription_;
    QLineEdit* search_;
    QStackedWidget* area_;
    AppProgressSpinner* spinner_;
    QLabel* message_;
    QListView* list_;
    MemberRowsModel* model_;
    QToolButton* close_;
    QPushButton* cancel_;
};

}  // namespace orvane
