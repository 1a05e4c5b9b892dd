// The screen's permission checks follow the session's role entry for the company.
#include "features/company/presentation/company_perm.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Stands in for the session: the role entries of the signed-in user.
const StateProvider<QList<CompanyRoleAccess>> sessionRoles{"sessionRoles", QList<CompanyRoleAccess>{}};

// Builds one role entry. `codes` are the permission codes the user holds in that company, and
// `boss` marks the owner, who needs no codes.
CompanyRoleAccess role(const char* companyId, QStringList codes, bool boss = false) {
    return CompanyRoleAccess(QString::fromLatin1(companyId), QStringLiteral("公司"), boss, {}, QStringLiteral("SELF"),
                             std::move(codes));
}

std::vector<Override> fromSessionRoles() {
    // Watching `sessionRoles` makes the result depend on it, so setting the roles computes the
    // access again and reaches the watchers. The scan returns the first entry with a matching id.
    return {companyAccessProvider.overrideWith(
        [](ProviderRef& ref, const QString& companyId) -> std::optional<CompanyRoleAccess> {
            for (const CompanyRoleAccess& access : ref.watch(sessionRoles))
                if (access.companyId() == companyId) return access;
            return std::nullopt;
        })};
}

}  // namespace

TEST(CompanyPermRefX, ChecksTheEntryOfTheGivenCompany) {
    ProviderContainer container(fromSessionRoles());
    container.set(sessionRoles, QList<CompanyRoleAccess>{role("c1", {"MEMBER_INVITE"}), role("c2", {}, true)});
    const CompanyPermRefX perms(container);
    EXPECT_TRUE(perms.companyAllows("c1", "MEMBER_INVITE"));
    EXPECT_FALSE(perms.companyAllows("c1", "MEMBER_REMOVE"));
    EXPECT_TRUE(perms.companyAllowsAny("c1"));
    // The entry for c2 carries no codes at all, so only its boss flag can allow this made-up one.
    EXPECT_TRUE(perms.companyAllows("c2", "ANYTHING"));
    EXPECT_FALSE(perms.companyAllows("c3", ""));  // no entry: refused even with nothing asked
    EXPECT_FALSE(perms.companyAllowsAny("c3"));
    container.dispose();
}

TEST(CompanyPermRefX, WatchersHearWhenTheSessionRolesChange) {
    ProviderContainer container(fromSessionRoles());
    const CompanyPermRefX perms(container);
    QObject screen;
    QList<bool> seen;
    // The callback ignores the value it is handed and asks `companyAllows` again, which checks
    // that a direct question already gives the new answer by the time watchers are told.
    Subscription watching = perms.watchCompanyAccess("c1", &screen, [&](const std::optional<CompanyRoleAccess>&) {
        seen.append(perms.companyAllows("c1", "DEPARTMENT_MANAGE"));
    });
    QCoreApplication::processEvents();
    // The event loop runs before and after each change, so each one is delivered by itself. The
    // expected list is false for the empty start, true once the code is granted, and false after
    // the entry is gone.
    container.set(sessionRoles, QList<CompanyRoleAccess>{role("c1", {"DEPARTMENT_MANAGE"})});
    QCoreApplication::processEvents();
    container.set(sessionRoles, QList<CompanyRoleAccess>{});
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (QList<bool>{false, true, false}));
    container.dispose();
}
