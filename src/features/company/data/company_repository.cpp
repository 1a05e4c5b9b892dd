/*
 * Forwards each company request to the REST client held in api_ and returns the client's task as
 * it is. None of the methods here is a coroutine: without co_await or co_return no frame is made,
 * so these bodies add no suspension and no handling of failures of their own. Texts and lists
 * arrive by value and are moved on, which leaves the parameters spent after the call. No argument
 * is checked, trimmed or replaced on the way, and the methods share no state but the api_ pointer.
 */
#include "features/company/data/company_repository.h"

#include "data/remote/im_api_client.h"

namespace orvane {

// This is the first virtual member that is not inline, so compilers following the Itanium ABI emit
// the class's vtable with this file. Moving the default into the header would shift that to
// another method.
CompanyRepository::~CompanyRepository() = default;

// api_ is dereferenced without a test, here and below, so a repository must be built with a real
// client. No user id is passed: whose companies are meant has to be known to the client.
QCoro::Task<QList<CompanySummary>> CompanyRepository::fetchMine() {
    return api_->fetchMyCompanies();
}

QCoro::Task<QList<PublicCompany>> CompanyRepository::discover(QString keyword) {
    return api_->discoverCompanies(std::move(keyword));
}

QCoro::Task<PublicCompanyDetail> CompanyRepository::fetchPublicProfile(QString companyId) {
    return api_->fetchPublicCompanyProfile(std::move(companyId));
}

// Yields a CompanyDetail, the type update() takes as its starting record. The PublicCompanyDetail
// of fetchPublicProfile is a different type and cannot stand in for it.
QCoro::Task<CompanyDetail> CompanyRepository::fetchDetail(QString companyId) {
    return api_->fetchCompanyDetail(std::move(companyId));
}

QCoro::Task<CompanyContacts> CompanyRepository::fetchContacts(QString companyId) {
    return api_->fetchCompanyContacts(std::move(companyId));
}

// The empty default for keyword sits in the class declaration. Defaults of virtual methods follow
// the static type, so an override called through a CompanyRepository pointer gets that default
// whatever it declares itself.
QCoro::Task<QList<CompanyMemberRecord>> CompanyRepository::fetchMembers(QString companyId, QString keyword) {
    return api_->fetchCompanyMembers(std::move(companyId), std::move(keyword));
}

QCoro::Task<CompanyStatistics> CompanyRepository::fetchStatistics(QString companyId) {
    return api_->fetchCompanyStatistics(std::move(companyId));
}

QCoro::Task<QList<CompanyAuditRecord>> CompanyRepository::fetchAuditLog(QString companyId) {
    return api_->fetchCompanyAuditLog(std::move(companyId));
}

// The result is one QString, so the entire export is in memory before a caller can write it out.
QCoro::Task<QString> CompanyRepository::exportAuditLog(QString companyId) {
    return api_->exportCompanyAuditLog(std::move(companyId));
}

QCoro::Task<QList<CompanyMemberHistory>> CompanyRepository::fetchMemberHistory(QString companyId) {
    return api_->fetchCompanyMemberHistory(std::move(companyId));
}

QCoro::Task<QList<CompanyAnnouncement>> CompanyRepository::fetchAnnouncements(QString companyId) {
    return api_->fetchCompanyAnnouncements(std::move(companyId));
}

QCoro::Task<QList<CompanyRoleRecord>> CompanyRepository::fetchRoles(QString companyId) {
    return api_->fetchCompanyRoles(std::move(companyId));
}

// Takes no company id, unlike fetchRoles, so the answer cannot be narrowed to a company here;
// fetchPermissions works the same way.
QCoro::Task<QList<CompanyRoleTemplate>> CompanyRepository::fetchRoleTemplates() {
    return api_->fetchCompanyRoleTemplates();
}

QCoro::Task<QList<CompanyPermission>> CompanyRepository::fetchPermissions() {
    return api_->fetchCompanyPermissions();
}

QCoro::Task<QList<CompanyJoinRequest>> CompanyRepository::fetchJoinRequests(QString companyId) {
    return api_->fetchCompanyJoinRequests(std::move(companyId));
}

// Has the same result type as fetchCompanyInvites, so the compiler cannot tell the user's own
// invitations from those of a company. Callers must keep the two lists apart.
QCoro::Task<QList<CompanyInvite>> CompanyRepository::fetchMyInvites() {
    return api_->fetchMyCompanyInvites();
}

QCoro::Task<QList<CompanyInvite>> CompanyRepository::fetchCompanyInvites(QString companyId) {
    return api_->fetchCompanyInvites(std::move(companyId));
}

QCoro::Task<QList<CompanySubsidiary>> CompanyRepository::fetchSubsidiaries(QString companyId) {
    return api_->fetchSubsidiaries(std::move(companyId));
}

QCoro::Task<QList<CompanyFieldConfig>> CompanyRepository::fetchFieldConfig(QString companyId) {
    return api_->fetchCompanyFieldConfig(std::move(companyId));
}

// Children are nested in their parents, so looking up a department by id means descending into
// each entry; scanning the returned list alone finds top-level departments only.
QCoro::Task<QList<CompanyDepartmentRecord>> CompanyRepository::fetchDepartments(QString companyId) {
    return api_->fetchDepartmentTree(std::move(companyId));
}

QCoro::Task<QList<DepartmentMemberRecord>> CompanyRepository::fetchDepartmentMembers(QString departmentId) {
    return api_->fetchDepartmentMembers(std::move(departmentId));
}

QCoro::Task<QList<DepartmentLeaderRecord>> CompanyRepository::fetchDepartmentLeaders(QString departmentId) {
    return api_->fetchDepartmentLeaders(std::move(departmentId));
}

// Administrators use the leaders' record type as well, so a list from here can be passed where
// leaders are expected without a compile error.
QCoro::Task<QList<DepartmentLeaderRecord>> CompanyRepository::fetchDepartmentAdmins(QString departmentId) {
    return api_->fetchDepartmentAdmins(std::move(departmentId));
}

// The five texts are all QString, so a swapped pair still compiles. Their order has to match the
// client's parameters whenever either signature changes.
QCoro::Task<CompanyDetail> CompanyRepository::create(QString name, QString description, QString industry,
                                                     QString scale, QString address, bool isPublic) {
    return api_->createCompany(std::move(name), std::move(description), std::move(industry), std::move(scale),
                               std::move(address), isPublic);
}

// A caller's own record is copied into `current` and is not altered by the save; the new values
// are in the returned CompanyDetail. The contact phone is accepted here but not by create(), so
// for a new company it takes this second call.
QCoro::Task<CompanyDetail> CompanyRepository::update(CompanyDetail current, QString name, QString description,
                                                     QString industry, QString scale, QString address,
                                                     QString contactPhone, bool isPublic) {
    return api_->updateCompany(std::move(current), std::move(name), std::move(description),
                               std::move(industry), std::move(scale), std::move(address),
                               std::move(contactPhone), isPublic);
}

// The visibility is free text to the compiler, so a misspelt value is not caught before the
// request.
QCoro::Task<void> CompanyRepository::setVisibility(QString companyId, QString contactVisibility) {
    return api_->setCompanyVisibility(std::move(companyId), std::move(contactVisibility));
}

QCoro::Task<void> CompanyRepository::transfer(QString companyId, QString newBossUserId) {
    return api_->transferCompany(std::move(companyId), std::move(newBossUserId));
}

QCoro::Task<void> CompanyRepository::leave(QString companyId) {
    return api_->leaveCompany(std::move(companyId));
}

QCoro::Task<void> CompanyRepository::deleteCompany(QString companyId) {
    return api_->deleteCompany(std::move(companyId));
}

QCoro::Task<void> CompanyRepository::apply(QString companyId, QString remark) {
    return api_->applyToCompany(std::move(companyId), std::move(remark));
}

// The flag comes first here but last in handleMyInvite. This one answers a request made to a
// company and so needs the company id too; the other answers an invitation by its id alone.
QCoro::Task<void> CompanyRepository::handleJoinRequest(bool accept, QString companyId, QString requestId) {
    return api_->handleCompanyJoinRequest(accept, std::move(companyId), std::move(requestId));
}

QCoro::Task<void> CompanyRepository::inviteUser(QString companyId, QString inviteeUserId) {
    return api_->inviteCompanyUser(std::move(companyId), std::move(inviteeUserId));
}

QCoro::Task<void> CompanyRepository::handleMyInvite(QString inviteId, bool accept) {
    return api_->handleMyCompanyInvite(std::move(inviteId), accept);
}

// The ids go out as one batch with one outcome, and the void result does not tell which users were
// imported. A caller who needs that has to fetch the members again.
QCoro::Task<void> CompanyRepository::importMembers(QString companyId, QStringList userIds) {
    return api_->importCompanyMembers(std::move(companyId), std::move(userIds));
}

// Neither text is optional, so the signature cannot express "leave unchanged". A caller who
// changes only the job title still has to supply the employee number.
QCoro::Task<void> CompanyRepository::editMember(QString companyId, QString userId, QString employeeNo,
                                                QString jobTitle) {
    return api_->editCompanyMember(std::move(companyId), std::move(userId), std::move(employeeNo),
                                   std::move(jobTitle));
}

QCoro::Task<void> CompanyRepository::removeMember(QString companyId, QString userId) {
    return api_->removeCompanyMember(std::move(companyId), std::move(userId));
}

// Because the list is the full set, giving a third role C to a member with roles A and B means
// passing A, B and C; passing C alone would stand for that one role.
QCoro::Task<void> CompanyRepository::assignMemberRoles(QString companyId, QString userId,
                                                       QStringList roleIds) {
    return api_->assignCompanyMemberRoles(std::move(companyId), std::move(userId), std::move(roleIds));
}

// The role gets its first permissions in this same call. The void result carries no id for the new
// role, while assignRolePermissions and deleteRole ask for a role id and not for the code given
// here.
QCoro::Task<void> CompanyRepository::createRole(QString companyId, QString roleCode, QString roleName,
                                                QString description, qint64 roleLevel, QString dataScope,
                                                QStringList permissionCodes) {
    return api_->createCompanyRole(std::move(companyId), std::move(roleCode), std::move(roleName),
                                   std::move(description), roleLevel, std::move(dataScope),
                                   std::move(permissionCodes));
}

QCoro::Task<void> CompanyRepository::assignRolePermissions(QString roleId, QStringList permissionCodes) {
    return api_->assignCompanyRolePermissions(std::move(roleId), std::move(permissionCodes));
}

QCoro::Task<void> CompanyRepository::deleteRole(QString roleId) {
    return api_->deleteCompanyRole(std::move(roleId));
}

// Hands back the published announcement, so a caller can show it without fetching the list again;
// the pin, read and delete calls below return nothing and leave a shown list to the caller.
QCoro::Task<CompanyAnnouncement> CompanyRepository::publishAnnouncement(QString companyId, QString title,
                                                                        QString content, bool pinned) {
    return api_->publishCompanyAnnouncement(std::move(companyId), std::move(title), std::move(content),
                                            pinned);
}

// The flag is the wanted state and not a toggle: asking twice with true asks for the same thing
// twice.
QCoro::Task<void> CompanyRepository::pinAnnouncement(QString announcementId, bool pinned) {
    return api_->pinCompanyAnnouncement(std::move(announcementId), pinned);
}

QCoro::Task<void> CompanyRepository::markAnnouncementRead(QString announcementId) {
    return api_->markCompanyAnnouncementRead(std::move(announcementId));
}

QCoro::Task<void> CompanyRepository::deleteAnnouncement(QString announcementId) {
    return api_->deleteCompanyAnnouncement(std::move(announcementId));
}

// There is no recipient list, so a caller cannot narrow the audience here. Unlike the void calls
// around it, this one has a result to look at once it completes.
QCoro::Task<CompanyBroadcastResult> CompanyRepository::broadcastToMembers(QString companyId,
                                                                          QString content) {
    return api_->broadcastCompanyMembers(std::move(companyId), std::move(content));
}

QCoro::Task<void> CompanyRepository::saveFieldConfig(QString companyId, QList<CompanyFieldConfig> configs) {
    return api_->saveCompanyFieldConfig(std::move(companyId), std::move(configs));
}

// The id comes last here, while saveDepartment takes its id second. All five arguments are
// QString, so a mix-up compiles, and an empty text landing in the id's place would turn an edit
// into a creation.
QCoro::Task<CompanySubsidiary> CompanyRepository::saveSubsidiary(QString parentCompanyId, QString name,
                                                                 QString avatar, QString companyCode,
                                                                 QString subsidiaryId) {
    return api_->saveSubsidiary(std::move(parentCompanyId), std::move(name), std::move(avatar),
                                std::move(companyCode), std::move(subsidiaryId));
}

QCoro::Task<void> CompanyRepository::deleteSubsidiary(QString subsidiaryId) {
    return api_->deleteSubsidiary(std::move(subsidiaryId));
}

// With an empty departmentId, the name Sales and parentId 7, a department Sales is created under
// 7; with departmentId 12 the same name renames department 12.
QCoro::Task<CompanyDepartmentRecord> CompanyRepository::saveDepartment(QString companyId,
                                                                       QString departmentId, QString name,
                                                                       QString parentId) {
    return api_->saveDepartment(std::move(companyId), std::move(departmentId), std::move(name),
                                std::move(parentId));
}

// The status is a bare int without a range check, so a value outside the agreed ones goes out like
// any other.
QCoro::Task<void> CompanyRepository::setDepartmentStatus(QString departmentId, int status) {
    return api_->setDepartmentStatus(std::move(departmentId), status);
}

// Leaving out the third argument passes an empty target id. That fits FORBID; MIGRATE needs the
// department that takes over the members.
QCoro::Task<void> CompanyRepository::deleteDepartmentWithStrategy(QString departmentId, QString strategy,
                                                                  QString migrateToDepartmentId) {
    return api_->deleteDepartmentWithStrategy(std::move(departmentId), std::move(strategy),
                                              std::move(migrateToDepartmentId));
}

// Position in the list is what counts, not any order stored in the records. To bring C to the
// front of A, B, C, pass C, A, B, which become 1, 2 and 3; passing C alone would number just that
// one.
QCoro::Task<void> CompanyRepository::sortDepartments(QList<CompanyDepartmentRecord> departments) {
    return api_->sortDepartments(std::move(departments));
}

// The order of userIds carries meaning, so it must not be sorted or put through a set on the way.
// With 5, 2, 9, user 5 becomes the primary leader and 2 and 9 deputies.
QCoro::Task<void> CompanyRepository::setDepartmentLeaders(QString departmentId, QStringList userIds) {
    return api_->setDepartmentLeaders(std::move(departmentId), std::move(userIds));
}

// To drop one of three administrators, pass the other two; to add a fourth, pass all four.
QCoro::Task<void> CompanyRepository::setDepartmentAdmins(QString departmentId, QStringList userIds,
                                                         bool cascadeSubDept) {
    return api_->setDepartmentAdmins(std::move(departmentId), std::move(userIds), cascadeSubDept);
}

// The flag and the title travel together, so changing one of them means supplying the current
// value of the other as well.
QCoro::Task<void> CompanyRepository::updateDepartmentMember(QString departmentId, QString userId,
                                                            bool isPrimary, QString jobTitle) {
    return api_->updateDepartmentMember(std::move(departmentId), std::move(userId), isPrimary,
                                        std::move(jobTitle));
}

// Source first, then target: both are QString, so swapped ids compile and ask for the opposite
// move.
QCoro::Task<void> CompanyRepository::moveDepartmentMembers(QString fromDepartmentId, QString toDepartmentId,
                                                           QStringList userIds) {
    return api_->moveDepartmentMembers(std::move(fromDepartmentId), std::move(toDepartmentId),
                                       std::move(userIds));
}

QCoro::Task<void> CompanyRepository::removeDepartmentMember(QString departmentId, QString userId) {
    return api_->removeDepartmentMember(std::move(departmentId), std::move(userId));
}

// Has no primary flag. To make this the user's primary department, call updateDepartmentMember
// after this task has completed.
QCoro::Task<void> CompanyRepository::addDepartmentMember(QString departmentId, QString userId) {
    return api_->addDepartmentMember(std::move(departmentId), std::move(userId));
}

// ---- apps of a company and their views ----

QCoro::Task<QList<AppCatalogItem>> CompanyRepository::fetchAppCatalog(QString companyId) {
    return api_->fetchAppCatalog(std::move(companyId));
}

QCoro::Task<QList<AppInstalledItem>> CompanyRepository::fetchInstalledApps(QString companyId) {
    return api_->fetchInstalledApps(std::move(companyId));
}

// Takes a plugin id, whereas the calls below that name an installation need an installation id.
// Both are QString, so the compiler does not catch one used for the other.
QCoro::Task<QString> CompanyRepository::applyAppInstall(QString companyId, QString pluginId, QString remark) {
    return api_->applyAppInstall(std::move(companyId), std::move(pluginId), std::move(remark));
}

QCoro::Task<AppInstallationEntry> CompanyRepository::fetchAppInstallationEntry(QString installationId) {
    return api_->fetchAppInstallationEntry(std::move(installationId));
}

QCoro::Task<AppUserBinding> CompanyRepository::redeemAppUserBinding(QString authorizationCode,
                                                                    QString installationId) {
    return api_->redeemAppUserBinding(std::move(authorizationCode), std::move(installationId));
}

// The lookup from a bot to its installation, the reverse of fetchAppInstallationEntry, whose entry
// gives the bot's user id for an installation.
QCoro::Task<AppBotInstallationResolve> CompanyRepository::resolveAppInstallationByBot(QString botUserId,
                                                                                      QString companyId) {
    return api_->resolveAppInstallationByBot(std::move(botUserId), std::move(companyId));
}

// An absent token is forwarded as std::nullopt and stays distinct from an empty string, so callers
// without one should pass std::nullopt and not "".
QCoro::Task<ConnectorView> CompanyRepository::bootstrapAppInstallation(QString installationId,
                                                                       QString surfaceSessionId,
                                                                       std::optional<QString> sessionInitToken) {
    return api_->bootstrapAppInstallation(std::move(installationId), std::move(surfaceSessionId),
                                          std::move(sessionInitToken));
}

// Key and token are two optionals of the same type, each of which may be absent on its own, so
// their order matters. The result type is that of bootstrapAppInstallation, and one piece of code
// can show both.
QCoro::Task<ConnectorView> CompanyRepository::resolveAppInstallationView(QString installationId,
                                                                         QString surfaceSessionId,
                                                                         std::optional<QString> viewKey,
                                                                         std::optional<QString> viewToken) {
    return api_->resolveAppInstallationView(std::move(installationId), std::move(surfaceSessionId),
                                            std::move(viewKey), std::move(viewToken));
}

// Only actionId and values may be absent; the three plain texts are always forwarded, even when
// empty. The void result brings no new view, so a caller who wants one has to ask
// resolveAppInstallationView.
QCoro::Task<void> CompanyRepository::reportAppInstallationInteraction(QString installationId,
                                                                      std::optional<QString> actionId,
                                                                      QString callbackToken, QString displayText,
                                                                      QString surfaceSessionId,
                                                                      std::optional<Json> values) {
    return api_->reportAppInstallationInteraction(std::move(installationId), std::move(actionId),
                                                  std::move(callbackToken), std::move(displayText),
                                                  std::move(surfaceSessionId), std::move(values));
}

}  // namespace orvane
