#pragma once

// Edits the leaders (an ordered list, the first one primary) or the administrators (a set,
// optionally cascaded to the sub-departments) of one department and saves the list whole.
// After a failed load it offers no save: an empty list saved there would remove everyone
// the server holds.

#include "core/state/provider_container.h"
#include "features/company/presentation/company_member_picker.h"
#include "features/company/presentation/company_org_rules.h"

#include <QDialog>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace orvane {

class CompanyStateArea;

class CompanyTable;

// Present only after a successful save.
struct DepartmentAssigneesResult {};

using CompanyMemberPick = std::function<QCoro::Task<std::optional<QList<CompanyMemberRecord>>>(
    QWidget*, ProviderContainer&, CompanyMemberPickerOptions)>;

class CompanyDepartmentAssigneesDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 480;

    CompanyDepartmentAssigneesDialog(ProviderContainer& container, QString companyId, QString departmentId,
                                     bool forAdmins, QWidget* parent = nullptr);

    // Replaceable for tests: the member picker.
    CompanyMemberPick pickMembers;

    QCoro::Task<void> load();
    QCoro::Task<void> pick();
    void setPrimary(int index);
    void remove(const QString& userId);
    QCoro::Task<void> save();
    void setCascade(bool on);

    // What a user sees.
    const QList<CompanyAssigneeRow>& rows() const { return rows_; }
    bool isLoading() const { return loading_; }
    bool isSaving() const { return saving_; }
    QString errorText() const;
    QString emptyText() const;  // "" while the list shows
    CompanyTable* table() const { return table_; }
    QPushButton* pickButton() const { return pick_; }
    QPushButton* saveButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QCheckBox* cascadeSwitch() const { return cascade_; }
    // The loading and failed-load page (with "重试").
    CompanyStateArea* stateArea() const { return state_; }

private:
    void refresh();

    ProviderContainer& container_;
    QString companyId_;
    QString departmentId_;
    bool forAdmins_;
    QList<CompanyAssigneeRow> rows_;
    bool loading_ = true;
    bool loadFailed_ = false;
    bool saving_ = false;
    QString error_;
    QStackedWidget* stack_;
    CompanyStateArea* state_;
    QLabel* errorLabel_;
    QPushButton* pick_;
    QLabel* empty_;
    CompanyTable* table_;
    QCheckBox* cascade_ = nullptr;
    QPushButton* cancel_;
    QPushButton* ok_;
};

// Shows the dialog; a result only when the save succeeded.
QCoro::Task<std::optional<DepartmentAssigneesResult>> showDepartmentAssigneesDialog(
    QWidget* context, ProviderContainer& container, QString companyId, QString departmentId, bool forAdmins);

}  // namespace orvane
