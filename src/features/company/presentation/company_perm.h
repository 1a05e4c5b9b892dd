#pragma once

// The permission checks of a company screen, over the container it watches: the session's
// role entry for a company, and whether it allows an action. A screen that watches the
// entry redraws when the session's roles change.

#include "domain/company/company_permissions.h"
#include "features/providers/state_providers.h"

#include <functional>

namespace orvane {

class CompanyPermRefX {
public:
    explicit CompanyPermRefX(ProviderContainer& container) : container_(container) {}

    std::optional<CompanyRoleAccess> companyAccess(const QString& companyId) const;
    // Calls back with the entry now (after this call returns) and at every change, until the
    // subscription or `context` goes.
    Subscription watchCompanyAccess(const QString& companyId, const QObject* context,
                                    std::function<void(const std::optional<CompanyRoleAccess>&)> onChange) const;
    bool companyAllows(const QString& companyId, const QString& code) const;
    // May invite members or manage departments.
    bool companyAllowsAny(const QString& companyId) const;

private:
    ProviderContainer& container_;
};

}  // namespace orvane
