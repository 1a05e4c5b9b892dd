#pragma once

// One company member in a modal dialog, and the two dialogs that change a member: the
// employee number and job title, and the roles. Both change dialogs send while open, keep
// their buttons disabled until the answer came and stay open with the error when it fails.

#include "core/state/provider_container.h"
#include "domain/company/company_admin_models.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QDialog>

#include <QCoro/QCoroTask>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace orvane {

class CompanyMemberDetailDialog : public QDialog {
    Q_OBJECT
public:
    enum class Choice { none, chat, edit, roles, remove };
    CompanyMemberDetailDialog(ProviderContainer& container, QString companyId, CompanyMemberRecord member,
                              QWidget* parent = nullptr);
    Choice choice() const { return choice_; }
    // The detail rows as "label: value" lines, for tests.
    QStringList rowTexts() const;
    QString roleChip() const;  // "" when no chip is shown
    QPushButton* button(Choice choice) const;

private:
    void choose(Choice choice);
    Choice choice_ = Choice::none;
    QStringList rows_;
    QString chip_;
    QPushButton* chat_;
    QPushButton* edit_ = nullptr;
    QPushButton* roles_ = nullptr;
    QPushButton* remove_ = nullptr;
};

class CompanyMemberEditDialog : public QDialog {
    Q_OBJECT
public:
    CompanyMemberEditDialog(ProviderContainer& container, QString companyId, CompanyMemberRecord member,
                            QWidget* parent = nullptr);
    QCoro::Task<void> save();
    QLineEdit* employeeNoField() const { return employeeNo_; }
    QLineEdit* jobTitleField() const { return jobTitle_; }
    QPushButton* saveButton() const { return save_; }
    QString errorText() const;

private:
    ProviderContainer& container_;
    QString companyId_;
    CompanyMemberRecord member_;
    bool busy_ = false;
    QLineEdit* employeeNo_;
    QLineEdit* jobTitle_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* save_;
};

// Opens with the member's current roles ticked (matched by name against the company's
// roles, loaded first); saving unchanged sends nothing.
class CompanyRoleAssignDialog : public QDialog {
    Q_OBJECT
public:
    CompanyRoleAssignDialog(ProviderContainer& container, QString companyId, CompanyMemberRecord member,
                            QWidget* parent = nullptr);
    QCoro::Task<void> save();
    void setPlainMember(bool ticked);
    void setRoleTicked(const QString& roleId, bool ticked);

    // What a user reads: the rows' titles in order with their ticks.
    QStringList rowTitles() const;
    QStringList tickedTitles() const;
    QStringList selection() const { return selection_; }
    QPushButton* saveButton() const { return save_; }
    CompanyStateArea* area() const { return area_; }
    QString errorText() const;

private:
    void build();
    void showTicks();

    ProviderContainer& container_;
    QString companyId_;
    CompanyMemberRecord member_;
    AsyncValue<QList<CompanyRoleRecord>> roles_;
    QStringList initial_;
    QStringList selection_;
    bool plain_ = true;
    bool busy_ = false;
    bool built_ = false;
    CompanyStateArea* area_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QCheckBox* plainBox_ = nullptr;
    QList<std::pair<QString, QCheckBox*>> roleBoxes_;
    QLabel* error_;
    QPushButton* save_;
    std::vector<Subscription> subscriptions_;
};

// The detail dialog, then the follow-up the user chose, after it has closed.
QCoro::Task<void> showCompanyMemberDetailDialog(QWidget* context, ProviderContainer& container, QString companyId,
                                                CompanyMemberRecord member);
QCoro::Task<void> runCompanyMemberEdit(QWidget* context, ProviderContainer& container, QString companyId,
                                       CompanyMemberRecord member);
QCoro::Task<void> runCompanyRoleAssign(QWidget* context, ProviderContainer& container, QString companyId,
                                       CompanyMemberRecord member);
// Asks first, then removes and reloads the members; a failure goes to the red bar.
QCoro::Task<void> removeCompanyMember(QWidget* context, ProviderContainer& container, QString companyId,
                                      CompanyMemberRecord member);

}  // namespace orvane
