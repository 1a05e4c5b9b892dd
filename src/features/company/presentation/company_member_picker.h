#pragma once

// Chooses one or several members of a company: the first page of members from the server,
// narrowed by typing (name, job title, department, role) or searched on the server with
// Enter or "搜索". Only the newest search's answer is applied; the members given as chosen
// are chosen when the first list arrives, and never again once the user has changed that.

#include "domain/company/company_admin_models.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QSet>
#include <QStyledItemDelegate>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace orvane {

class CompanyRepository;
class CompanyStateArea;
class ProviderContainer;

struct CompanyMemberPickerOptions {
    QString companyId;
    QString title;
    bool multiple = true;
    QSet<QString> selectedIds;
    QSet<QString> excludeIds;
    bool allowEmpty = false;
    QString emptyHint;
};

// The nickname, or "未命名成员" when it is empty.
QString companyMemberDisplayName(const CompanyMemberRecord& member);
// Job title, department and role, the non-empty ones joined with " · ".
QString companyMemberSubtitle(const CompanyMemberRecord& member);

class CompanyMemberListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, SubtitleRole, AvatarRole, ChosenRole };
    CompanyMemberListModel(std::function<bool(const QString&)> isChosen, QObject* parent = nullptr);
    void setMembers(QList<CompanyMemberRecord> members);
    const QList<CompanyMemberRecord>& members() const { return members_; }
    void chosenChanged();
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<CompanyMemberRecord> members_;
    std::function<bool(const QString&)> isChosen_;
};

class CompanyMemberDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 58;
    static constexpr int kAvatarSize = 38;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class CompanyMemberPickerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 540;
    static constexpr int kContentHeight = 470;

    CompanyMemberPickerDialog(std::shared_ptr<CompanyRepository> repository,
                              CompanyMemberPickerOptions options, QWidget* parent = nullptr);

    // Loads the members for the keyword (sent as given); an older load's answer is dropped.
    QCoro::Task<void> load(QString keyword = {});
    void filterLocal(const QString& text);
    void toggle(const CompanyMemberRecord& member);
    QList<CompanyMemberRecord> selection() const { return selection_; }

    // What a user sees.
    QString titleText() const;
    QString selectionLine() const;  // "" while hidden
    QString errorText() const;      // "" while hidden
    QString bodyText() const;       // the centred text, "" while the list or the spinner shows
    bool isLoading() const { return loading_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* searchButton() const { return searchButton_; }
    QPushButton* confirmButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QListView* listView() const { return view_; }
    CompanyMemberListModel* listModel() const { return model_; }

private:
    void refresh();

    std::shared_ptr<CompanyRepository> repository_;
    CompanyMemberPickerOptions options_;
    QList<CompanyMemberRecord> selection_;
    QList<CompanyMemberRecord> loaded_;
    bool loading_ = true;
    bool preselectionApplied_ = false;
    quint64 loadSerial_ = 0;
    QString error_;
    QLabel* title_;
    QLineEdit* search_;
    QPushButton* searchButton_;
    QLabel* chosenLine_;
    QLabel* errorLabel_;
    CompanyStateArea* body_;
    QListView* view_;
    CompanyMemberListModel* model_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

// The chosen members in selection order, or none when the dialog was cancelled or closed.
QCoro::Task<std::optional<QList<CompanyMemberRecord>>> showCompanyMemberPickerDialog(
    QWidget* context, ProviderContainer& container, CompanyMemberPickerOptions options);

}  // namespace orvane
