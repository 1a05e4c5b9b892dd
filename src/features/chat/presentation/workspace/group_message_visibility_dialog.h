#pragma once

// The dialog in which the user chooses who in a group sees the messages sent next: every
// member, the members of chosen companies, or chosen members. The companies and members come
// from the group's permission data (groupPermissionProvider), loaded when the dialog opens.
// "应用" is enabled only for a valid choice; the result carries the ids of the chosen type
// only.

#include "core/state/provider_container.h"
#include "domain/chat/group_message_visibility.h"
#include "domain/contacts/contact_models.h"

#include <QAbstractListModel>
#include <QDialog>

#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;
class QStackedWidget;

class AppProgressSpinner;

namespace orvane {

class RowAvatarCache;

// Whether a member is listed for the search query (already trimmed and lower-cased): by its
// name or its company's name.
bool visibilityMemberMatches(const GroupCompanyMemberContact& member, const QString& query);

// Rows with a check mark: a title, a subtitle and, for members, an avatar.
class VisibilityCheckModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Row {
        QString id;
        QString title;
        QString subtitle;
        QString avatarUrl;
        bool hasAvatar = false;
    };
    enum Role { IdRole = Qt::UserRole + 1, SubtitleRole, CheckedRole, HasAvatarRole, AvatarImageRole };

    VisibilityCheckModel(std::function<bool(const QString&)> isChecked, RowAvatarCache* avatars,
                         QObject* parent = nullptr);
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Tells the view that the check of `id` changed.
    void checkChanged(const QString& id);

private:
    std::function<bool(const QString&)> isChecked_;
    RowAvatarCache* avatars_;
    QList<Row> rows_;
};

class GroupMessageVisibilityDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentSide = 520;
    static constexpr int kAvatarSize = 34;

    // Loads the permission data of `groupId` from the container, which must outlive the
    // dialog.
    GroupMessageVisibilityDialog(ProviderContainer& container, QString groupId,
                                 GroupMessageVisibility initial, QWidget* parent = nullptr);
    ~GroupMessageVisibilityDialog() override;

    // The choice applied, once the dialog closed with "应用".
    const std::optional<GroupMessageVisibility>& chosen() const { return chosen_; }
    // The choice as it stands (all ids kept, whatever the type).
    GroupMessageVisibility current() const;

    GroupVisibilityType type() const { return type_; }
    void setType(GroupVisibilityType type);
    void toggleCompany(const QString& companyId);
    void toggleUser(const QString& userId);
    void retry();

    // Parts, for tests.
    QRadioButton* typeButton(GroupVisibilityType type) const;
    QPushButton* applyButton() const { return apply_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* retryButton() const { return retry_; }
    QLineEdit* searchField() const { return search_; }
    QListView* companyList() const { return companyList_; }
    QListView* memberList() const { return memberList_; }
    VisibilityCheckModel* companyModel() const { return companyModel_; }
    VisibilityCheckModel* memberModel() const { return memberModel_; }
    // What the scope panel shows now: "loading", "failed", "all", "companies", "noCompanies",
    // "members" or "noMembers".
    QString panelState() const;
    // The centred text of the scope panel ("" when it shows a list or the spinner).
    QString panelText() const;

private:
    void onPermission(const AsyncValue<GroupPermissionInfo>& value);
    void refresh();
    void submit();

    ProviderContainer& container_;
    QString groupId_;
    GroupVisibilityType type_;
    QStringList companyIds_;
    QStringList userIds_;
    QString query_;
    std::optional<AsyncValue<GroupPermissionInfo>> permission_;
    GroupPermissionInfo info_;
    std::optional<GroupMessageVisibility> chosen_;
    Subscription subscription_;

    QButtonGroup* types_ = nullptr;
    QStackedWidget* panel_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* failedPage_ = nullptr;
    QLabel* failedText_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* allText_ = nullptr;
    QWidget* companyPage_ = nullptr;
    QLabel* noCompanies_ = nullptr;
    QListView* companyList_ = nullptr;
    QWidget* memberPage_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* noMembers_ = nullptr;
    QListView* memberList_ = nullptr;
    RowAvatarCache* avatars_ = nullptr;
    VisibilityCheckModel* companyModel_ = nullptr;
    VisibilityCheckModel* memberModel_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace orvane
