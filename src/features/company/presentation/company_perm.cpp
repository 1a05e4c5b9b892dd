/*
 * Reads the role entry of a company from the container at the moment of each call, so that the
 * checks keep no copy that could go stale.
 */
#include "features/company/presentation/company_perm.h"

namespace orvane {

std::optional<CompanyRoleAccess> CompanyPermRefX::companyAccess(const QString& companyId) const {
    return container_.read(companyAccessProvider(companyId));
}

Subscription CompanyPermRefX::watchCompanyAccess(
    const QString& companyId, const QObject* context,
    std::function<void(const std::optional<CompanyRoleAccess>&)> onChange) const {
    return container_.watch(companyAccessProvider(companyId), context, std::move(onChange));
}

bool CompanyPermRefX::companyAllows(const QString& companyId, const QString& code) const {
    return companyPermAllows(companyAccess(companyId), code);
}

bool CompanyPermRefX::companyAllowsAny(const QString& companyId) const {
    // No single code is asked for here; the organisation codes are handed over as a list.
    return companyPermAllows(companyAccess(companyId), std::nullopt, companyOrganisationCodes());
}

}  // namespace orvane
