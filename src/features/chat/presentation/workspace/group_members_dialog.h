#pragma once

// The full member list of one group: role and mute tags, how each account was made, who
// invited it and when it joined; a search over names and inviters, a filter by account
// source, a click opens the member's profile, and owners and administrators remove members.
// Rows are painted by one delegate over one model.

#include "core/state/async_value.h"
#include "domain/contacts/contact_models.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <utility>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QToolButton;

namespace orvane {

class ListStateStack;
class ProviderContainer;
class RowAvatarCache;
class Subscription;

// The account sources the filter offers, in order, with their filter labels; "" is all.
struct MemberSource {
    QString value;
    QString filterLabel;
};
const QList<MemberSource>& memberSources();
// The label of a source in a member's details line; "" for an empty or unknown source.
QString memberSourceLabel(const QString& createSource);
// The details line: source, "已禁言", "邀请人：…" and the join day, the non-empty ones joined by " · ".
QString memberMetadata(const GroupMemberContact& member);
// `search` trimmed and lower-cased; `source` "" for all.
bool memberPassesFilter(const GroupMemberContact& member, const QString& search, const QString& source);
// Managers see it on every row but their own and the owner's.
bool memberRemovable(bool mayManage, const QString& viewerId, const GroupMemberContact& member);
// "群主" for role 2, "管理员" for any other role above 0, else "".
QString memberRoleTag(qint64 role);

class GroupMemberRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { MemberRole = Qt::UserRole + 1, RemovableRole, BusyRole, AvatarImageRole, MetadataRole };
    GroupMemberRowsModel(bool mayManage, QString viewerId, QObject* parent = nullptr);
    void setMembers(QList<GroupMemberContact> members);
    const QList<GroupMemberContact>& members() const { return members_; }
    void setBusy(bool busy);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    bool mayManage_;
    QString viewerId_;
    QList<GroupMemberContact> members_;
    bool busy_ = false;
    RowAvatarCache* avatars_;
};

class GroupMemberRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    static constexpr int kAvatarSize = 40;
    static constexpr int kPadding = 16;
    static constexpr int kRemoveSize = 32;
    using QStyledItemDelegate::QStyledItemDelegate;
    // Where the remove button sits in a row.
    static QRect removeRect(const QRect& rowRect);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Whether the last click went to a remove button (the view reports it as a row click too).
    bool takeButtonClick() { return std::exchange(buttonClick_, false); }

Q_SIGNALS:
    void removeClicked(const QModelIndex& index);

private:
    bool buttonClick_ = false;
};

class GroupMembersDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 660;

    GroupMembersDialog(ProviderContainer& container, QString groupId, QString userId, bool mayManage,
                       QWidget* parent = nullptr);
    ~GroupMembersDialog() override;

    // Asks, then removes the member; one removal at a time.
    QCoro::Task<void> remove(GroupMemberContact member);
    void setSource(const QString& source);

    // ---- what a user sees (tests) ----
    bool isBusy() const { return busy_; }
    QLineEdit* searchField() const { return search_; }
    QListView* listView() const { return view_; }
    GroupMemberRowsModel* model() const { return model_; }
    QString listText() const;  // the centred text shown instead of the rows, or ""
    bool spinnerShown() const;
    bool progressShown() const;
    QStringList shownMembers() const;
    QStringList sourceLabels() const;
    QString selectedSource() const { return source_; }
    QDialog* prompt() const { return prompt_; }

private:
    void redraw();

    ProviderContainer& container_;
    QString groupId_;
    QString userId_;
    bool mayManage_;
    QString source_;
    bool busy_ = false;
    std::unique_ptr<Subscription> subscription_;
    AsyncValue<QList<GroupMemberContact>> members_;
    QLineEdit* search_;
    QButtonGroup* sources_;
    ListStateStack* list_;
    QListView* view_;
    GroupMemberRowsModel* model_;
    QProgressBar* progress_;
    QPointer<QDialog> prompt_;
};

// Shows the dialog modally over `context`; completes when it closes.
QCoro::Task<void> showGroupMembersDialog(QWidget* context, ProviderContainer& container, QString groupId,
                                         QString userId, bool mayManage);

}  // namespace orvane
