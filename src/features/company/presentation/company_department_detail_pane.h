#pragma once

// The selected department beside the tree: its properties and its members, with the member
// actions the user's rights allow (edit, move, remove after a question) and adding company
// members one after the other. After each change it reloads its members and tells the tree.

#include "core/state/provider_container.h"
#include "domain/company/company_extended_models.h"
#include "features/company/presentation/company_department_leaders_dialog.h"
#include "features/company/presentation/company_org_rules.h"

#include <QDialog>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <vector>

class AppElidedLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class AppSelect;

namespace orvane {

class CompanyStateArea;
class CompanyTable;

// The red bar's text when adding members stopped at a failure: the error, and how many were
// added before it when any were.
QString companyPartialAddText(std::exception_ptr failure, int added);

// "编辑 <name>": the job title in this department and the primary-department switch.
class CompanyDepartmentMemberDialog : public QDialog {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<void>(QString jobTitle, bool primary)>;
    CompanyDepartmentMemberDialog(const DepartmentMemberRecord& member, Submit submit, QWidget* parent = nullptr);
    QLineEdit* jobField() const { return job_; }
    QCheckBox* primarySwitch() const { return primary_; }
    QPushButton* saveButton() const { return ok_; }

private:
    QLineEdit* job_;
    QCheckBox* primary_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

// "移动 <name>": the target department, the first candidate chosen.
class CompanyDepartmentMoveDialog : public QDialog {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<void>(QString targetId)>;
    CompanyDepartmentMoveDialog(const DepartmentMemberRecord& member, const QList<CompanyDepartmentRecord>& targets,
                                Submit submit, QWidget* parent = nullptr);
    AppSelect* targetSelect() const { return target_; }
    QPushButton* okButton() const { return ok_; }

private:
    AppSelect* target_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

class CompanyDepartmentDetailPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMemberRowHeight = 56;
    static constexpr int kLabelWidth = 96;

    CompanyDepartmentDetailPane(ProviderContainer& container, QString companyId, CompanyDepartmentRecord department,
                                QList<CompanyDepartmentRecord> flat, QString parentText,
                                std::function<void()> onChanged, QWidget* parent = nullptr);

    CompanyMemberPick pickMembers;
    std::function<QCoro::Task<bool>(QWidget*, QString, bool, QString, QString)> confirm;

    // The same department after a reload of the tree, or another one. The members are
    // reloaded for another department, and for the same one when its counts changed (someone
    // else added or moved members) so the list matches the counts above it.
    void setDepartment(CompanyDepartmentRecord department, QList<CompanyDepartmentRecord> flat, QString parentText);

    QCoro::Task<void> load();
    QCoro::Task<void> add();
    QCoro::Task<void> action(DepartmentMemberRecord member, QString value);
    QList<CompanyMenuEntry> menuEntries() const;

    // What a user sees.
    QString departmentId() const { return department_.id; }
    QString titleText() const;
    QString statusText() const;
    QStringList propertyRows() const;  // "label: value"
    const QList<DepartmentMemberRecord>& members() const { return members_; }
    bool isLoading() const { return loading_; }
    CompanyStateArea* memberArea() const { return area_; }
    CompanyTable* memberTable() const { return table_; }
    QPushButton* addButton() const { return add_; }
    int loadCount() const { return loads_; }

private:
    void redraw();
    void openMenu(int row);
    QCoro::Task<void> afterChange();

    ProviderContainer& container_;
    QString companyId_;
    CompanyDepartmentRecord department_;
    QList<CompanyDepartmentRecord> flat_;
    QString parentText_;
    std::function<void()> onChanged_;
    QList<DepartmentMemberRecord> members_;
    bool loading_ = true;
    QString error_;
    quint64 serial_ = 0;
    int loads_ = 0;
    bool adding_ = false;
    AppElidedLabel* title_;
    QLabel* status_;
    QPushButton* add_;
    QList<QLabel*> values_;
    QList<QLabel*> labels_;
    CompanyStateArea* area_;
    CompanyTable* table_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
