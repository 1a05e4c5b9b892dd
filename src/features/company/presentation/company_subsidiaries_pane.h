/*
 * Declares a pane that lists a company's subsidiaries and a dialog that manages the members of one
 * of them. The actions are QCoro coroutines, and the questions they put to the user go through
 * public std::function fields, so a caller can replace a real dialog with its own answer. Each
 * widget keeps its latest provider values as fields next to the subscriptions and has a redraw()
 * of its own.
 */
#pragma once

// The subsidiaries of a company: created, edited and deleted here (deleting asks first), and
// their members searched, edited, removed and invited in a dialog, always under the parent
// company's right. Inviting several members runs one request after the other and stops at
// the first failure, saying who was not invited.

#include "core/state/provider_container.h"
#include "domain/company/company_admin_models.h"
#include "domain/company/company_extended_models.h"
#include "domain/company/company_models.h"
#include "features/company/presentation/company_member_picker.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QDialog>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;

namespace orvane {

class CompanyTable;

using CompanyMemberPick = std::function<QCoro::Task<std::optional<QList<CompanyMemberRecord>>>(
    QWidget*, ProviderContainer&, CompanyMemberPickerOptions)>;
using CompanyConfirm =
    std::function<QCoro::Task<bool>(QWidget*, QString confirmLabel, QString message, QString title)>;

class SubsidiaryMembersDialog : public QDialog {
    Q_OBJECT
public:
    SubsidiaryMembersDialog(ProviderContainer& container, CompanySubsidiary subsidiary,
                            QString parentCompanyId, QWidget* parent = nullptr);

    // Calling an empty std::function throws std::bad_function_call, so both fields need a target
    // before an action uses them.
    CompanyMemberPick pickMember;
    CompanyConfirm confirm;

    QCoro::Task<void> invite();
    // The record is taken by value: the coroutine frame then owns its copy while suspended, even
    // if the list it came from is replaced.
    QCoro::Task<void> remove(CompanyMemberRecord member);
    QCoro::Task<void> edit(CompanyMemberRecord member);

    QString titleText() const;
    bool mayManage() const;
    QString bodyText() const;
    CompanyTable* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* inviteButton() const { return invite_; }
    const QList<CompanyMemberRecord>& shownMembers() const { return shown_; }

private:
    void redraw();

    // Held by reference, so the container has to outlive the dialog.
    ProviderContainer& container_;
    CompanySubsidiary subsidiary_;
    QString parentId_;
    QString searchText_;
    bool busy_ = false;
    AsyncValue<QList<CompanyMemberRecord>> members_;
    QList<CompanyMemberRecord> shown_;
    QLabel* title_;
    QPushButton* invite_;
    QLineEdit* search_;
    CompanyStateArea* area_;
    CompanyTable* table_;
    // Declared last and therefore destroyed first, before the lists and values declared above it.
    std::vector<Subscription> subscriptions_;
};

class CompanySubsidiariesPane : public CompanyPaneFrame {
    Q_OBJECT
public:
    CompanySubsidiariesPane(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);

    CompanyConfirm confirm;
    std::function<QCoro::Task<void>(QWidget*, ProviderContainer&, CompanySubsidiary, QString parentId)>
        openMembers;

    // An item without a value means there is no existing subsidiary to edit.
    QCoro::Task<void> edit(std::optional<CompanySubsidiary> item);
    QCoro::Task<void> remove(CompanySubsidiary item);
    QCoro::Task<void> manageMembers(CompanySubsidiary item);

    QString bodyText() const;
    CompanyTable* table() const { return table_; }
    QPushButton* createButton() const { return create_; }
    CompanyStateArea* area() const { return area_; }

private:
    void redraw();
    bool allows(const char* code) const;

    ProviderContainer& container_;
    QString companyId_;
    AsyncValue<QList<CompanySubsidiary>> items_;
    QList<CompanySummary> companies_;
    bool busy_ = false;
    QPushButton* create_;
    CompanyStateArea* area_;
    CompanyTable* table_;
    // Starts as null, unlike the widget pointers above, so test it before use.
    QWidget* empty_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
