#pragma once

// The members of a company as a table with a search field; each row's menu offers what the
// user's company rights allow (details, a chat, editing, roles, removal after a question),
// and the toolbar imports users as members. Every right is checked again when its action
// starts; a failed change is shown in the red bar.

#include "core/state/provider_container.h"
#include "domain/company/company_admin_models.h"
#include "domain/contacts/contact_models.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;

namespace orvane {

class CompanyTable;

class CompanyMembersPane : public QWidget {
    Q_OBJECT
public:
    CompanyMembersPane(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);

    // Replaceable for tests: the user picker of the import.
    std::function<QCoro::Task<std::optional<QList<UserSearchResult>>>(QWidget*, ProviderContainer&, QString title)>
        pickUsers;

    // The menu entries of a member as (label, value), per the user's rights now.
    QList<std::pair<QString, QString>> menuEntries() const;
    QCoro::Task<void> manageMember(CompanyMemberRecord member, QString action);
    QCoro::Task<void> importMembers();

    QLineEdit* searchField() const;
    QPushButton* importButton() const { return import_; }
    CompanyTable* table() const { return table_; }
    CompanyStateArea* area() const { return area_; }
    const QList<CompanyMemberRecord>& shownMembers() const { return shown_; }
    QString query() const { return query_; }

private:
    void redraw();
    bool allows(const char* code) const;
    void openMenu(int row);

    ProviderContainer& container_;
    QString companyId_;
    QString query_;
    AsyncValue<QList<CompanyMemberRecord>> members_;
    QList<CompanyMemberRecord> shown_;
    PaneToolbar* toolbar_;
    QPushButton* import_;
    CompanyStateArea* area_;
    CompanyTable* table_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
