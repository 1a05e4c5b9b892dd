#pragma once

// The one gateway for every server request about companies: the user's companies,
// discovery and public profiles, members, departments, roles, join requests and
// invitations, announcements, statistics and the audit log, settings, subsidiaries and
// member fields, and the apps installed in a company. Each method makes exactly one request
// through the REST client and hands back what it decodes; no cache, no retry, no state:
// failures reach the caller unchanged. Lists are one first page of a fixed size (100,
// members 200). Virtual so that screens can be tested with a fake behind
// companyRepositoryProvider.

#include "domain/apps/app_models.h"
#include "domain/chat/sidecar_app.h"
#include "domain/company/company_extended_models.h"
#include "domain/company/company_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace orvane {

class ImApiClient;

class CompanyRepository {
public:
    explicit CompanyRepository(std::shared_ptr<ImApiClient> api) : api_(std::move(api)) {}
    virtual ~CompanyRepository();
    CompanyRepository(const CompanyRepository&) = delete;
    CompanyRepository& operator=(const CompanyRepository&) = delete;
    const std::shared_ptr<ImApiClient>& api() const { return api_; }

    // ---- reading and lists ----
    virtual QCoro::Task<QList<CompanySummary>> fetchMine();
    virtual QCoro::Task<QList<PublicCompany>> discover(QString keyword);
    virtual QCoro::Task<PublicCompanyDetail> fetchPublicProfile(QString companyId);
    virtual QCoro::Task<CompanyDetail> fetchDetail(QString companyId);
    virtual QCoro::Task<CompanyContacts> fetchContacts(QString companyId);
    virtual QCoro::Task<QList<CompanyMemberRecord>> fetchMembers(QString companyId, QString keyword = {});
    virtual QCoro::Task<CompanyStatistics> fetchStatistics(QString companyId);
    virtual QCoro::Task<QList<CompanyAuditRecord>> fetchAuditLog(QString companyId);
    // The CSV text as the server sends it ("" for an empty answer). An answer that is a JSON
    // error envelope, or any non-2xx status, fails with the server's message.
    virtual QCoro::Task<QString> exportAuditLog(QString companyId);
    virtual QCoro::Task<QList<CompanyMemberHistory>> fetchMemberHistory(QString companyId);
    virtual QCoro::Task<QList<CompanyAnnouncement>> fetchAnnouncements(QString companyId);
    virtual QCoro::Task<QList<CompanyRoleRecord>> fetchRoles(QString companyId);
    virtual QCoro::Task<QList<CompanyRoleTemplate>> fetchRoleTemplates();
    virtual QCoro::Task<QList<CompanyPermission>> fetchPermissions();
    virtual QCoro::Task<QList<CompanyJoinRequest>> fetchJoinRequests(QString companyId);
    virtual QCoro::Task<QList<CompanyInvite>> fetchMyInvites();
    virtual QCoro::Task<QList<CompanyInvite>> fetchCompanyInvites(QString companyId);
    virtual QCoro::Task<QList<CompanySubsidiary>> fetchSubsidiaries(QString companyId);
    virtual QCoro::Task<QList<CompanyFieldConfig>> fetchFieldConfig(QString companyId);
    // The top level of the tree; children nested.
    virtual QCoro::Task<QList<CompanyDepartmentRecord>> fetchDepartments(QString companyId);
    virtual QCoro::Task<QList<DepartmentMemberRecord>> fetchDepartmentMembers(QString departmentId);
    virtual QCoro::Task<QList<DepartmentLeaderRecord>> fetchDepartmentLeaders(QString departmentId);
    virtual QCoro::Task<QList<DepartmentLeaderRecord>> fetchDepartmentAdmins(QString departmentId);

    // ---- company, membership and invitations ----
    // Name trimmed and always sent; the other texts trimmed and sent only when not blank.
    virtual QCoro::Task<CompanyDetail> create(QString name, QString description, QString industry,
                                              QString scale, QString address, bool isPublic);
    // Nothing trimmed, every key sent; id, code and avatar are those of `current`.
    virtual QCoro::Task<CompanyDetail> update(CompanyDetail current, QString name, QString description,
                                              QString industry, QString scale, QString address,
                                              QString contactPhone, bool isPublic);
    virtual QCoro::Task<void> setVisibility(QString companyId, QString contactVisibility);
    virtual QCoro::Task<void> transfer(QString companyId, QString newBossUserId);
    virtual QCoro::Task<void> leave(QString companyId);
    // ("delete" is a C++ keyword.)
    virtual QCoro::Task<void> deleteCompany(QString companyId);
    // The remark goes exactly as passed, even empty.
    virtual QCoro::Task<void> apply(QString companyId, QString remark);
    virtual QCoro::Task<void> handleJoinRequest(bool accept, QString companyId, QString requestId);
    virtual QCoro::Task<void> inviteUser(QString companyId, QString inviteeUserId);
    virtual QCoro::Task<void> handleMyInvite(QString inviteId, bool accept);
    virtual QCoro::Task<void> importMembers(QString companyId, QStringList userIds);
    virtual QCoro::Task<void> editMember(QString companyId, QString userId, QString employeeNo,
                                         QString jobTitle);
    virtual QCoro::Task<void> removeMember(QString companyId, QString userId);
    // The complete chosen set.
    virtual QCoro::Task<void> assignMemberRoles(QString companyId, QString userId, QStringList roleIds);

    // ---- roles, announcements, broadcast, member fields and subsidiaries ----
    virtual QCoro::Task<void> createRole(QString companyId, QString roleCode, QString roleName,
                                         QString description, qint64 roleLevel, QString dataScope,
                                         QStringList permissionCodes);
    virtual QCoro::Task<void> assignRolePermissions(QString roleId, QStringList permissionCodes);
    virtual QCoro::Task<void> deleteRole(QString roleId);
    // Title and content trimmed.
    virtual QCoro::Task<CompanyAnnouncement> publishAnnouncement(QString companyId, QString title,
                                                                 QString content, bool pinned);
    virtual QCoro::Task<void> pinAnnouncement(QString announcementId, bool pinned);
    virtual QCoro::Task<void> markAnnouncementRead(QString announcementId);
    virtual QCoro::Task<void> deleteAnnouncement(QString announcementId);
    // Content trimmed.
    virtual QCoro::Task<CompanyBroadcastResult> broadcastToMembers(QString companyId, QString content);
    virtual QCoro::Task<void> saveFieldConfig(QString companyId, QList<CompanyFieldConfig> configs);
    // An empty subsidiary id creates one under the parent; otherwise edits it.
    virtual QCoro::Task<CompanySubsidiary> saveSubsidiary(QString parentCompanyId, QString name,
                                                          QString avatar, QString companyCode,
                                                          QString subsidiaryId);
    virtual QCoro::Task<void> deleteSubsidiary(QString subsidiaryId);

    // ---- departments ----
    // An empty department id creates one (under the parent when that is not empty);
    // otherwise renames it.
    virtual QCoro::Task<CompanyDepartmentRecord> saveDepartment(QString companyId, QString departmentId,
                                                                QString name, QString parentId);
    virtual QCoro::Task<void> setDepartmentStatus(QString departmentId, int status);
    // Strategy "MIGRATE" (to the department given) or "FORBID".
    virtual QCoro::Task<void> deleteDepartmentWithStrategy(QString departmentId, QString strategy,
                                                           QString migrateToDepartmentId = {});
    // Sort orders 1, 2, 3… in list order.
    virtual QCoro::Task<void> sortDepartments(QList<CompanyDepartmentRecord> departments);
    // The first user is the primary leader, the others deputies.
    virtual QCoro::Task<void> setDepartmentLeaders(QString departmentId, QStringList userIds);
    // The whole set: administrators left out are removed.
    virtual QCoro::Task<void> setDepartmentAdmins(QString departmentId, QStringList userIds,
                                                  bool cascadeSubDept);
    virtual QCoro::Task<void> updateDepartmentMember(QString departmentId, QString userId, bool isPrimary,
                                                     QString jobTitle);
    virtual QCoro::Task<void> moveDepartmentMembers(QString fromDepartmentId, QString toDepartmentId,
                                                    QStringList userIds);
    virtual QCoro::Task<void> removeDepartmentMember(QString departmentId, QString userId);
    // Joins the user to the department as a non-primary member.
    virtual QCoro::Task<void> addDepartmentMember(QString departmentId, QString userId);

    // ---- apps of a company and their views (forwarded unchanged) ----
    virtual QCoro::Task<QList<AppCatalogItem>> fetchAppCatalog(QString companyId);
    virtual QCoro::Task<QList<AppInstalledItem>> fetchInstalledApps(QString companyId);
    virtual QCoro::Task<QString> applyAppInstall(QString companyId, QString pluginId, QString remark);
    virtual QCoro::Task<AppInstallationEntry> fetchAppInstallationEntry(QString installationId);
    virtual QCoro::Task<AppUserBinding> redeemAppUserBinding(QString authorizationCode, QString installationId);
    virtual QCoro::Task<AppBotInstallationResolve> resolveAppInstallationByBot(QString botUserId,
                                                                               QString companyId);
    virtual QCoro::Task<ConnectorView> bootstrapAppInstallation(QString installationId, QString surfaceSessionId,
                                                                std::optional<QString> sessionInitToken);
    virtual QCoro::Task<ConnectorView> resolveAppInstallationView(QString installationId, QString surfaceSessionId,
                                                                  std::optional<QString> viewKey,
                                                                  std::optional<QString> viewToken);
    virtual QCoro::Task<void> reportAppInstallationInteraction(QString installationId,
                                                               std::optional<QString> actionId,
                                                               QString callbackToken, QString displayText,
                                                               QString surfaceSessionId, std::optional<Json> values);

private:
    std::shared_ptr<ImApiClient> api_;
};

}  // namespace orvane
