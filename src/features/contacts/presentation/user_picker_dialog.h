#pragma once

// Finds users of the whole system by a server search (Enter runs it; typing alone does not)
// and picks one or several. The selection is kept across searches, in the order it was
// made, and is what "确定" returns; a failed search keeps the previous results and the
// selection and shows its text under the field.

#include "domain/contacts/contact_models.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QStyledItemDelegate>

#include <QCoro/QCoroTask>

#include <optional>

class AppProgressSpinner;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace orvane {

class ContactsRepository;
class ProviderContainer;

// The rows of the last successful search; asks the dialog whether a row is selected.
class UserResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, UsernameRole, AvatarRole, SelectedRole };
    explicit UserResultsModel(std::function<bool(const QString& userId)> isSelected, QObject* parent = nullptr);
    void setResults(QList<UserSearchResult> results);
    const QList<UserSearchResult>& results() const { return results_; }
    // Repaints every row after the selection changed.
    void selectionChanged();
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<UserSearchResult> results_;
    std::function<bool(const QString&)> isSelected_;
};

class UserResultDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 52;
    UserResultDelegate(bool multiple, QObject* parent = nullptr) : QStyledItemDelegate(parent), multiple_(multiple) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool multiple_;
};

class UserPickerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 540;
    static constexpr int kContentHeight = 470;

    UserPickerDialog(ContactsRepository& repository, const QString& title, bool multiple, QWidget* parent = nullptr);

    // Runs the search for the trimmed query; nothing for an empty one or while one runs.
    QCoro::Task<void> runSearch();
    void toggle(const UserSearchResult& result);
    const QList<UserSearchResult>& selection() const { return selection_; }
    bool isSearching() const { return searching_; }

    // What a user sees, for tests.
    QString titleText() const;
    QString selectionCountText() const;  // empty when hidden
    QString errorText() const;           // empty when hidden
    bool headerShown() const;
    QString listAreaText() const;        // "搜索用户后选择" while shown, else empty
    QLineEdit* searchField() const { return search_; }
    QListView* resultsView() const { return view_; }
    UserResultsModel* resultsModel() const { return model_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void refresh();

    ContactsRepository& repository_;
    bool multiple_;
    QList<UserSearchResult> selection_;
    bool searching_ = false;
    QString error_;
    QLabel* title_;
    QLabel* count_;
    QLineEdit* search_;
    QLabel* errorLabel_;
    QWidget* header_;
    QStackedWidget* area_;
    AppProgressSpinner* spinner_;
    QLabel* empty_;
    QListView* view_;
    UserResultsModel* model_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

// The chosen users in selection order (exactly one in single mode), or none when the
// dialog was cancelled or closed otherwise.
QCoro::Task<std::optional<QList<UserSearchResult>>> showUserPickerDialog(QWidget* context,
                                                                         ProviderContainer& container,
                                                                         QString title, bool multiple = true);

}  // namespace orvane
