#include "features/company/data/company_repository.h"

#include "core/errors/not_available.h"
#include "data/remote/api_path.h"
#include "data/remote/im_api_client.h"

namespace orvane {

CompanyRepository::~CompanyRepository() = default;

QCoro::Task<QList<CompanySummary>> CompanyRepository::fetchMine() {
    if (!api()) co_return co_await notAvailable<QList<CompanySummary>>("fetchMine");
    ApiRequest request = ApiRequest::get(QStringLiteral("/company/my/page"));
    request.param(QStringLiteral("page"), qint64(1))
        .param(QStringLiteral("pageSize"), qint64(100))
        .param(QStringLiteral("keyword"), QString());
    auto fetching = api()->requestPage(std::move(request), &CompanySummary::fromJson);
    const ApiPage<CompanySummary> page = co_await std::move(fetching);
    co_return page.list;
}

QCoro::Task<QList<AppInstalledItem>> CompanyRepository::fetchInstalledApps(QString companyId) {
    if (!api()) co_return co_await notAvailable<QList<AppInstalledItem>>("fetchInstalledApps");
    ApiRequest request = ApiRequest::get(QStringLiteral("/company/apps/installed"));
    request.param(QStringLiteral("companyId"), companyId);
    auto fetching = api()->requestList(std::move(request), &AppInstalledItem::fromJson);
    co_return co_await std::move(fetching);
}

QCoro::Task<AppInstallationEntry> CompanyRepository::fetchAppInstallationEntry(QString installationId) {
    if (!api()) co_return co_await notAvailable<AppInstallationEntry>("fetchAppInstallationEntry");
    ApiRequest request = ApiRequest::get(apiPath(u"/company/apps/installations/{}/entry", {installationId}));
    auto fetching = api()->requestObject(std::move(request), &AppInstallationEntry::fromJson);
    co_return co_await std::move(fetching);
}


QCoro::Task<QList<PublicCompany>> CompanyRepository::discover(QString keyword) {
    (void)keyword;
    return notAvailable<QList<PublicCompany>>("discover");
}

QCoro::Task<PublicCompanyDetail> CompanyRepository::fetchPublicProfile(QString companyId) {
    (void)companyId;
    return notAvailable<PublicCompanyDetail>("fetchPublicProfile");
}

QCoro::Task<CompanyDetail> CompanyRepository::fetchDetail(QString companyId) {
    (void)companyId;
    return notAvailable<CompanyDetail>("fetchDetail");
}

QCoro::Task<CompanyContacts> CompanyRepository::fetchContacts(QString companyId) {
    (void)companyId;
    return notAvailable<CompanyContacts>("fetchContacts");
}

QCoro::Task<QList<CompanyMemberRecord>> CompanyRepository::fetchMembers(QString companyId, QString keyword) {
    (void)companyId;
    (void)keyword;
    return notAvailable<QList<CompanyMemberRecord>>("fetchMembers");
}

QCoro::Task<CompanyStatistics> CompanyRepository::fetchStatistics(QString companyId) {
    (void)companyId;
    return notAvailable<CompanyStatistics>("fetchStatistics");
}

QCoro::Task<QList<CompanyAuditRecord>> CompanyRepository::fetchAuditLog(QString companyId) {
    (void)companyId;
    return notAvailable<QList<CompanyAuditRecord>>("fetchAuditLog");
}

QCoro::Task<QString> CompanyRepository::exportAuditLog(QString companyId) {
    (void)companyId;
    return notAvailable<QString>("exportAuditLog");
}

QCoro::Task<QList<CompanyMemberHistory>> CompanyRepository::fetchMemberHistory(QString companyId) {
    (void)companyId;
    return notAvailable<QList<CompanyMemberHistory>>("fetchMemberHistory");
}

QCoro::Task<QList<CompanyAnnouncement>> CompanyRepository::fetchAnnouncements(QString companyId) {
    (void)companyId;
    return notAvailable<QList<CompanyAnnouncement>>("fetchAnnouncements");
}

QCoro::Task<QList<CompanyRoleRecord>> CompanyRepository::fetchRoles(QString companyId) {
    (void)companyId;
    return notAvailable<QList<CompanyRoleRecord>>("fetchRoles");
}

QCoro::Task<QList<CompanyRoleTemplate>> CompanyRepository::fetchRoleTemplates() {
    return notAvailable<QList<CompanyRoleTemplate>>("fetchRoleTemplates");
}

QCoro::Task<QList<CompanyPermission>> CompanyRepository::fetchPermissions() {
    return notAvailable<QList<CompanyPermission>>("fetchPermissions");
}

QCoro::Task<QList<CompanyJoinRequest>> CompanyRepository::fetchJoinRequests(QString companyId) {
    (void)companyId;
    return notAvailable<QList<CompanyJoinRequest>>("fetchJoinRequests");
}

QCoro::Task<QList<CompanyInvite>> CompanyRepository::fetchMyInvites() {
    return notAvailable<QList<CompanyInvite>>("fetchMyInvites");
}

QCoro::Task<QList<CompanyInvite>> CompanyRepository::fetchCompanyInvites(QString companyId) {
    (void)companyId;
    return notAvailable<QList<CompanyInvite>>("fetchCompanyInvites");
}

QCoro::Task<QList<CompanySubsidiary>> CompanyRepository::fetchSubsidiaries(QString companyId) {
    (void)companyId;
    return notAvailable<QList<CompanySubsidiary>>("fetchSubsidiaries");
}

QCoro::Task<QList<CompanyFieldConfig>> CompanyRepository::fetchFieldConfig(QString companyId) {
    (void)companyId;
    return notAvailable<QList<CompanyFieldConfig>>("fetchFieldConfig");
}

QCoro::Task<QList<CompanyDepartmentRecord>> CompanyRepository::fetchDepartments(QString companyId) {
    (void)companyId;
    return notAvailable<QList<CompanyDepartmentRecord>>("fetchDepartments");
}

QCoro::Task<QList<DepartmentMemberRecord>> CompanyRepository::fetchDepartmentMembers(QString departmentId) {
    (void)departmentId;
    return notAvailable<QList<DepartmentMemberRecord>>("fetchDepartmentMembers");
}

QCoro::Task<QList<DepartmentLeaderRecord>> CompanyRepository::fetchDepartmentLeaders(QString departmentId) {
    (void)departmentId;
    return notAvailable<QList<DepartmentLeaderRecord>>("fetchDepartmentLeaders");
}

QCoro::Task<QList<DepartmentLeaderRecord>> CompanyRepository::fetchDepartmentAdmins(QString departmentId) {
    (void)departmentId;
    return notAvailable<QList<DepartmentLeaderRecord>>("fetchDepartmentAdmins");
}

QCoro::Task<CompanyDetail> CompanyRepository::create(QString name, QString description, QString industry, QString scale, QString address, bool isPublic) {
    (void)name;
    (void)description;
    (void)industry;
    (void)scale;
    (void)address;
    (void)isPublic;
    return notAvailable<CompanyDetail>("create");
}

QCoro::Task<CompanyDetail> CompanyRepository::update(CompanyDetail current, QString name, QString description, QString industry, QString scale, QString address, QString contactPhone, bool isPublic) {
    (void)current;
    (void)name;
    (void)description;
    (void)industry;
    (void)scale;
    (void)address;
    (void)contactPhone;
    (void)isPublic;
    return notAvailable<CompanyDetail>("update");
}

QCoro::Task<void> CompanyRepository::setVisibility(QString companyId, QString contactVisibility) {
    (void)companyId;
    (void)contactVisibility;
    return notAvailable<void>("setVisibility");
}

QCoro::Task<void> CompanyRepository::transfer(QString companyId, QString newBossUserId) {
    (void)companyId;
    (void)newBossUserId;
    return notAvailable<void>("transfer");
}

QCoro::Task<void> CompanyRepository::leave(QString companyId) {
    (void)companyId;
    return notAvailable<void>("leave");
}

QCoro::Task<void> CompanyRepository::deleteCompany(QString companyId) {
    (void)companyId;
    return notAvailable<void>("deleteCompany");
}

QCoro::Task<void> CompanyRepository::apply(QString companyId, QString remark) {
    (void)companyId;
    (void)remark;
    return notAvailable<void>("apply");
}

QCoro::Task<void> CompanyRepository::handleJoinRequest(bool accept, QString companyId, QString requestId) {
    (void)accept;
    (void)companyId;
    (void)requestId;
    return notAvailable<void>("handleJoinRequest");
}

QCoro::Task<void> CompanyRepository::inviteUser(QString companyId, QString inviteeUserId) {
    (void)companyId;
    (void)inviteeUserId;
    return notAvailable<void>("inviteUser");
}

QCoro::Task<void> CompanyRepository::handleMyInvite(QString inviteId, bool accept) {
    (void)inviteId;
    (void)accept;
    return notAvailable<void>("handleMyInvite");
}

QCoro::Task<void> CompanyRepository::importMembers(QString companyId, QStringList userIds) {
    (void)companyId;
    (void)userIds;
    return notAvailable<void>("importMembers");
}

QCoro::Task<void> CompanyRepository::editMember(QString companyId, QString userId, QString employeeNo, QString jobTitle) {
    (void)companyId;
    (void)userId;
    (void)employeeNo;
    (void)jobTitle;
    return notAvailable<void>("editMember");
}

QCoro::Task<void> CompanyRepository::removeMember(QString companyId, QString userId) {
    (void)companyId;
    (void)userId;
    return notAvailable<void>("removeMember");
}

QCoro::Task<void> CompanyRepository::assignMemberRoles(QString companyId, QString userId, QStringList roleIds) {
    (void)companyId;
    (void)userId;
    (void)roleIds;
    return notAvailable<void>("assignMemberRoles");
}

QCoro::Task<void> CompanyRepository::createRole(QString companyId, QString roleCode, QString roleName, QString description, qint64 roleLevel, QString dataScope, QStringList permissionCodes) {
    (void)companyId;
    (void)roleCode;
    (void)roleName;
    (void)description;
    (void)roleLevel;
    (void)dataScope;
    (void)permissionCodes;
    return notAvailable<void>("createRole");
}

QCoro::Task<void> CompanyRepository::assignRolePermissions(QString roleId, QStringList permissionCodes) {
    (void)roleId;
    (void)permissionCodes;
    return notAvailable<void>("assignRolePermissions");
}

QCoro::Task<void> CompanyRepository::deleteRole(QString roleId) {
    (void)roleId;
    return notAvailable<void>("deleteRole");
}

QCoro::Task<CompanyAnnouncement> CompanyRepository::publishAnnouncement(QString companyId, QString title, QString content, bool pinned) {
    (void)companyId;
    (void)title;
    (void)content;
    (void)pinned;
    return notAvailable<CompanyAnnouncement>("publishAnnouncement");
}

QCoro::Task<void> CompanyRepository::pinAnnouncement(QString announcementId, bool pinned) {
    (void)announcementId;
    (void)pinned;
    return notAvailable<void>("pinAnnouncement");
}

QCoro::Task<void> CompanyRepository::markAnnouncementRead(QString announcementId) {
    (void)announcementId;
    return notAvailable<void>("markAnnouncementRead");
}

QCoro::Task<void> CompanyRepository::deleteAnnouncement(QString announcementId) {
    (void)announcementId;
    return notAvailable<void>("deleteAnnouncement");
}

QCoro::Task<CompanyBroadcastResult> CompanyRepository::broadcastToMembers(QString companyId, QString content) {
    (void)companyId;
    (void)content;
    return notAvailable<CompanyBroadcastResult>("broadcastToMembers");
}

QCoro::Task<void> CompanyRepository::saveFieldConfig(QString companyId, QList<CompanyFieldConfig> configs) {
    (void)companyId;
    (void)configs;
    return notAvailable<void>("saveFieldConfig");
}

QCoro::Task<CompanySubsidiary> CompanyRepository::saveSubsidiary(QString parentCompanyId, QString name, QString avatar, QString companyCode, QString subsidiaryId) {
    (void)parentCompanyId;
    (void)name;
    (void)avatar;
    (void)companyCode;
    (void)subsidiaryId;
    return notAvailable<CompanySubsidiary>("saveSubsidiary");
}

QCoro::Task<void> CompanyRepository::deleteSubsidiary(QString subsidiaryId) {
    (void)subsidiaryId;
    return notAvailable<void>("deleteSubsidiary");
}

QCoro::Task<CompanyDepartmentRecord> CompanyRepository::saveDepartment(QString companyId, QString departmentId, QString name, QString parentId) {
    (void)companyId;
    (void)departmentId;
    (void)name;
    (void)parentId;
    return notAvailable<CompanyDepartmentRecord>("saveDepartment");
}

QCoro::Task<void> CompanyRepository::setDepartmentStatus(QString departmentId, int status) {
    (void)departmentId;
    (void)status;
    return notAvailable<void>("setDepartmentStatus");
}

QCoro::Task<void> CompanyRepository::deleteDepartmentWithStrategy(QString departmentId, QString strategy, QString migrateToDepartmentId) {
    (void)departmentId;
    (void)strategy;
    (void)migrateToDepartmentId;
    return notAvailable<void>("deleteDepartmentWithStrategy");
}

QCoro::Task<void> CompanyRepository::sortDepartments(QList<CompanyDepartmentRecord> departments) {
    (void)departments;
    return notAvailable<void>("sortDepartments");
}

QCoro::Task<void> CompanyRepository::setDepartmentLeaders(QString departmentId, QStringList userIds) {
    (void)departmentId;
    (void)userIds;
    return notAvailable<void>("setDepartmentLeaders");
}

QCoro::Task<void> CompanyRepository::setDepartmentAdmins(QString departmentId, QStringList userIds, bool cascadeSubDept) {
    (void)departmentId;
    (void)userIds;
    (void)cascadeSubDept;
    return notAvailable<void>("setDepartmentAdmins");
}

QCoro::Task<void> CompanyRepository::updateDepartmentMember(QString departmentId, QString userId, bool isPrimary, QString jobTitle) {
    (void)departmentId;
    (void)userId;
    (void)isPrimary;
    (void)jobTitle;
    return notAvailable<void>("updateDepartmentMember");
}

QCoro::Task<void> CompanyRepository::moveDepartmentMembers(QString fromDepartmentId, QString toDepartmentId, QStringList userIds) {
    (void)fromDepartmentId;
    (void)toDepartmentId;
    (void)userIds;
    return notAvailable<void>("moveDepartmentMembers");
}

QCoro::Task<void> CompanyRepository::removeDepartmentMember(QString departmentId, QString userId) {
    (void)departmentId;
    (void)userId;
    return notAvailable<void>("removeDepartmentMember");
}

QCoro::Task<AppBotInstallationResolve> CompanyRepository::resolveAppInstallationByBot(QString botUserId, QString companyId) {
    (void)botUserId;
    (void)companyId;
    return notAvailable<AppBotInstallationResolve>("resolveAppInstallationByBot");
}

}  // namespace orvane
