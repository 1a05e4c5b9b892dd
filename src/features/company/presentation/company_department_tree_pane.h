#pragma once

// The departments view: the whole tree of a company as one indented, painted list (pre-order,
// no folding) on the left and the selected department's detail on the right. Each row's
// menu offers what the user's rights allow: children, rename, enable or disable, leaders and
// administrators, adding members, and deletion after a question (members move to the parent,
// a root refuses while it has members). The header sorts the whole list 1..N by dragging.

#include "core/state/provider_container.h"
#include "domain/company/company_extended_models.h"
#include "features/company/presentation/company_department_leaders_dialog.h"
#include "features/company/presentation/company_org_rules.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QSet>
#include <QStyledItemDelegate>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QListView;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QLabel;

namespace orvane {

class CompanyDepartmentDetailPane;
class CompanyRepository;
class CompanyGuidedEmpty;

class CompanyDepartmentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setDepartments(QList<CompanyDepartmentRecord> flat, QString selectedId);
    void setSelected(QString selectedId);
    const QList<CompanyDepartmentRecord>& departments() const { return flat_; }
    const QString& selectedId() const { return selected_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<CompanyDepartmentRecord> flat_;
    QString selected_;
};

// Paints a row: indentation by the server's level, an icon, the name, the member count with
// the leader, the menu mark at the right; the selected row highlighted with an accent bar.
class CompanyDepartmentDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;
    static constexpr int kMenuWidth = 36;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    static int indent(qint64 level) { return 20 + 20 * int(qMax<qint64>(level, 0)); }

    std::function<void(int row)> onSelect;
    std::function<void(int row)> onMenu;
};

// "部门排序": every department of the flattened list, reordered by dragging; "保存" sends the
// order 1..N while the dialog stays open.
class CompanyDepartmentSortDialog : public QDialog {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<void>(QList<CompanyDepartmentRecord> order)>;
    CompanyDepartmentSortDialog(QList<CompanyDepartmentRecord> flat, Submit submit, QWidget* parent = nullptr);
    // Moves an entry as a drop does: out of `from`, in at `to` counted without it.
    void moveEntry(int from, int to);
    QList<CompanyDepartmentRecord> order() const;
    QListWidget* list() const { return list_; }
    QPushButton* saveButton() const { return ok_; }

private:
    QList<CompanyDepartmentRecord> flat_;
    QListWidget* list_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

class CompanyDepartmentsPane : public CompanyPaneFrame {
    Q_OBJECT
public:
    // The tree takes its share of the width between these; the member list beside it keeps
    // the rest, so names stay readable in the smallest window.
    static constexpr int kListWidth = 320;
    static constexpr int kListMinWidth = 220;

    CompanyDepartmentsPane(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);

    // Replaceable for tests.
    CompanyMemberPick pickMembers;
    std::function<QCoro::Task<std::optional<DepartmentAssigneesResult>>(QWidget*, ProviderContainer&, QString,
                                                                        QString, bool)>
        showAssignees;
    std::function<QCoro::Task<bool>(QWidget*, QString, bool, QString, QString)> confirm;

    QString companyId() const { return companyId_; }
    void select(const QString& departmentId);
    QList<CompanyMenuEntry> menuEntries(const CompanyDepartmentRecord& department) const;
    QCoro::Task<void> runAction(CompanyDepartmentRecord department, QString value);
    QCoro::Task<void> edit(std::optional<CompanyDepartmentRecord> item, QString parentId = {});
    QCoro::Task<void> sort();

    // What a user sees.
    const QList<CompanyDepartmentRecord>& flattened() const { return flat_; }
    std::optional<QString> storedSelection() const { return selected_; }
    std::optional<QString> shownSelection() const;
    CompanyDepartmentDetailPane* detail() const { return detail_; }
    QString placeholderText() const;  // the right side's text while no department shows
    QListView* listView() const { return view_; }
    QPushButton* sortButton() const { return sort_; }
    QPushButton* createButton() const { return create_; }
    CompanyStateArea* area() const { return area_; }
    CompanyGuidedEmpty* guidedEmpty() const { return empty_; }

private:
    void redraw();
    void openMenu(int row);
    bool manages() const;
    QCoro::Task<void> addMembers(CompanyDepartmentRecord department);
    QCoro::Task<void> deleteDepartment(CompanyDepartmentRecord department);
    void showFailure(std::exception_ptr failure, const QString& fallback);
    void showAddFailure(std::exception_ptr failure, int added);
    static QCoro::Task<void> saveDepartmentName(std::shared_ptr<CompanyRepository> repository, QString companyId,
                                                QString id, QString name, QString parentId);

    ProviderContainer& container_;
    QString companyId_;
    AsyncValue<QList<CompanyDepartmentRecord>> tree_;
    QList<CompanyDepartmentRecord> flat_;
    std::optional<QString> selected_;
    bool treeChanged_ = false;
    QSet<QString> busy_;
    QPushButton* sort_;
    QPushButton* create_;
    CompanyStateArea* area_;
    QStackedWidget* pages_;
    QWidget* split_;
    QListView* view_;
    CompanyDepartmentListModel* model_;
    CompanyDepartmentDelegate* delegate_;
    QStackedWidget* right_;
    QLabel* placeholder_;
    CompanyDepartmentDetailPane* detail_ = nullptr;
    QWidget* emptyPage_;
    CompanyGuidedEmpty* empty_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
