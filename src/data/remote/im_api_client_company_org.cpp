// Company organisation family: roles and permissions, announcements, statistics, the audit
// log and its export, former members, the broadcast, member fields, contact visibility and
// subsidiaries.
#include "data/remote/im_api_client.h"
#include "data/remote/request_values.h"

namespace orvane {

using request::idArray;
using request::utf8;

namespace {

// GET `path` with the company id as the only query value.
ApiRequest companyQuery(const QString& path, const QString& companyId) {
    // Lists that the server does not page use this directly; companyPageQuery builds on it, so a
    // change here reaches every list, statistic and export below that names its company in a GET
    // query. The exception is fetchSubsidiaries, which puts the id in the path.
    ApiRequest request = ApiRequest::get(path);
    request.param(QStringLiteral("companyId"), companyId);
    return request;
}

// The same with the first page of the company lists.
ApiRequest companyPageQuery(const QString& path, const QString& companyId) {
    // Page 1 is fixed, so announcements, the audit log and former members come back as one page of
    // at most kCompanyPageSize asked for; nothing here fetches a second page.
    ApiRequest request = companyQuery(path, companyId);
    request.param(QStringLiteral("page"), qint64(1))
        .param(QStringLiteral("pageSize"), qint64(ImApiClient::kCompanyPageSize));
    return request;
}

// A text answer that is a JSON object with a "code" is an envelope, and must report success
// like any other; CSV, plain text and an empty body pass.
void expectNoRefusal(const QByteArray& body) {
    // Trimmed first, so that a line break or spaces before the brace do not hide an envelope.
    const QByteArray trimmed = body.trimmed();
    // An empty body has no first byte to match and returns here, as does text that starts with
    // anything but a brace.
    if (!trimmed.startsWith('{')) return;
    // With exceptions switched off, malformed text gives a discarded value instead of throwing. An
    // export that merely begins with a brace therefore fails the object test below and passes as
    // plain text.
    Json parsed = Json::parse(trimmed.constBegin(), trimmed.constEnd(), nullptr, false);
    // Both tests are needed: an object without "code" is taken as content, not as an envelope. For
    // example {"rows":1} passes, while {"code":500} goes to expectSuccess.
    if (parsed.is_object() && parsed.contains("code")) expectSuccess(ResponseBody(std::move(parsed)));
}

}  // namespace

// ---- roles and permissions ----

QCoro::Task<QList<CompanyRoleRecord>> ImApiClient::fetchCompanyRoles(QString companyId) {
    ApiRequest request = companyQuery(QStringLiteral("/company/org/role/list"), companyId);
    co_return co_await requestList(std::move(request), &CompanyRoleRecord::fromJson);
}

// Takes no company id: the request is the same whichever company the caller is showing.
QCoro::Task<QList<CompanyPermission>> ImApiClient::fetchCompanyPermissions() {
    co_return co_await requestList(ApiRequest::get(QStringLiteral("/company/permission/list")),
                                   &CompanyPermission::fromJson);
}

// As with the permissions, no company is named, so the answer can't be narrowed to one here.
QCoro::Task<QList<CompanyRoleTemplate>> ImApiClient::fetchCompanyRoleTemplates() {
    co_return co_await requestList(ApiRequest::get(QStringLiteral("/company/role-template/list")),
                                   &CompanyRoleTemplate::fromJson);
}

// Arguments are taken by value because this is a coroutine: its frame then owns the strings while
// the request is under way, and the caller may drop its own. The same holds for the other methods
// that take strings or lists.
QCoro::Task<void> ImApiClient::createCompanyRole(QString companyId, QString roleCode, QString roleName,
                                                 QString description, qint64 roleLevel, QString dataScope,
                                                 QStringList permissionCodes) {
    // A list of pairs that each start with a string becomes a JSON object. Every key is sent even
    // when its value is empty, and texts go out untrimmed. The codes travel under "permissions"
    // here but under "permissionCodes" in assignCompanyRolePermissions, so the two bodies can't be
    // shared.
    Json body{{"companyId", utf8(companyId)},     {"roleCode", utf8(roleCode)},
              {"roleName", utf8(roleName)},       {"roleLevel", roleLevel},
              {"description", utf8(description)}, {"permissions", idArray(permissionCodes)},
              {"dataScope", utf8(dataScope)}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/company/org/role"), std::move(body)));
}

// The role id alone names the target; the company is not sent.
QCoro::Task<void> ImApiClient::deleteCompanyRole(QString roleId) {
    const QString path = apiPath(u"/company/org/role/{}", {roleId});
    co_await requestNone(ApiRequest::del(path));
}

QCoro::Task<void> ImApiClient::assignCompanyRolePermissions(QString roleId, QStringList permissionCodes) {
    // The key is sent for an empty list too, so a call without codes still reaches the server as a
    // request.
    Json body{{"permissionCodes", idArray(permissionCodes)}};
    const QString path = apiPath(u"/company/org/role/{}/assign-perms", {roleId});
    co_await requestNone(ApiRequest::post(path, std::move(body)));
}

// The three values travel in three places: the user in the path, the roles in the body and the
// company in the query.
QCoro::Task<void> ImApiClient::assignCompanyMemberRoles(QString companyId, QString userId,
                                                        QStringList roleIds) {
    Json body{{"roleIds", idArray(roleIds)}};
    ApiRequest request =
        ApiRequest::post(apiPath(u"/company/org/member/{}/assign-roles", {userId}), std::move(body));
    request.param(QStringLiteral("companyId"), companyId);
    co_await requestNone(std::move(request));
}

// ---- announcements ----

QCoro::Task<QList<CompanyAnnouncement>> ImApiClient::fetchCompanyAnnouncements(QString companyId) {
    ApiRequest request = companyPageQuery(QStringLiteral("/company/org/announcement/list"), companyId);
    co_return co_await requestPageList(std::move(request), &CompanyAnnouncement::fromJson);
}

// Type and status are fixed, so this method has no way to send a draft. The returned record is
// read from the server's answer, not put together from the arguments.
QCoro::Task<CompanyAnnouncement> ImApiClient::publishCompanyAnnouncement(QString companyId, QString title,
                                                                         QString content, bool pinned) {
    // Title and content lose their outer spaces, so a blank title goes out as an empty string;
    // nothing here refuses it.
    Json body{{"title", utf8(title.trimmed())},
              {"content", utf8(content.trimmed())},
              {"announcementType", "NOTICE"},
              {"pinned", pinned},
              {"status", "PUBLISHED"}};
    ApiRequest request = ApiRequest::post(QStringLiteral("/company/org/announcement"), std::move(body));
    request.param(QStringLiteral("companyId"), companyId);
    co_return co_await requestObject(std::move(request), &CompanyAnnouncement::fromJson);
}

// One call both pins and unpins. The flag goes in the query, and the body is an empty JSON object
// rather than no body.
QCoro::Task<void> ImApiClient::pinCompanyAnnouncement(QString announcementId, bool pinned) {
    ApiRequest request =
        ApiRequest::put(apiPath(u"/company/org/announcement/{}/pin", {announcementId}), Json::object());
    request.param(QStringLiteral("pinned"), pinned);
    co_await requestNone(std::move(request));
}

QCoro::Task<void> ImApiClient::deleteCompanyAnnouncement(QString announcementId) {
    const QString path = apiPath(u"/company/org/announcement/{}", {announcementId});
    co_await requestNone(ApiRequest::del(path));
}

// Unlike pinning, this posts without a body; the path carries all there is to say.
QCoro::Task<void> ImApiClient::markCompanyAnnouncementRead(QString announcementId) {
    const QString path = apiPath(u"/company/org/announcement/{}/read", {announcementId});
    co_await requestNone(ApiRequest::post(path));
}

// ---- statistics, audit log, former members, broadcast ----

QCoro::Task<CompanyStatistics> ImApiClient::fetchCompanyStatistics(QString companyId) {
    ApiRequest request = companyQuery(QStringLiteral("/company/org/statistics"), companyId);
    co_return co_await requestObject(std::move(request), &CompanyStatistics::fromJson);
}

QCoro::Task<QList<CompanyAuditRecord>> ImApiClient::fetchCompanyAuditLog(QString companyId) {
    ApiRequest request = companyPageQuery(QStringLiteral("/company/org/audit-log"), companyId);
    co_return co_await requestPageList(std::move(request), &CompanyAuditRecord::fromJson);
}

// The answer is text rather than the usual envelope, so it is fetched raw and not through the list
// helpers. No page values are sent, unlike in fetchCompanyAuditLog.
QCoro::Task<QString> ImApiClient::exportCompanyAuditLog(QString companyId) {
    ApiRequest request = companyQuery(QStringLiteral("/company/org/audit-log/export"), companyId);
    const HttpResponse response = co_await fetchRaw(std::move(request));
    // Must run before the text is handed out: otherwise a refusal sent as JSON would reach the
    // caller as if it were the exported log.
    expectNoRefusal(response.body);
    // The whole body is held in memory and decoded as UTF-8; bytes that are not valid UTF-8 become
    // replacement characters.
    co_return QString::fromUtf8(response.body);
}

QCoro::Task<QList<CompanyMemberHistory>> ImApiClient::fetchCompanyMemberHistory(QString companyId) {
    ApiRequest request = companyPageQuery(QStringLiteral("/company/org/member/history"), companyId);
    co_return co_await requestPageList(std::move(request), &CompanyMemberHistory::fromJson);
}

// Only the trimmed text is in the body; the company in the query is the sole statement of who is
// addressed, as no member ids are sent.
QCoro::Task<CompanyBroadcastResult> ImApiClient::broadcastCompanyMembers(QString companyId, QString content) {
    Json body{{"content", utf8(content.trimmed())}};
    ApiRequest request = ApiRequest::post(QStringLiteral("/company/org/broadcast"), std::move(body));
    request.param(QStringLiteral("companyId"), companyId);
    co_return co_await requestObject(std::move(request), &CompanyBroadcastResult::fromJson);
}

// ---- member fields and contact visibility ----

QCoro::Task<QList<CompanyFieldConfig>> ImApiClient::fetchCompanyFieldConfig(QString companyId) {
    ApiRequest request = companyQuery(QStringLiteral("/company/org/field-config"), companyId);
    co_return co_await requestList(std::move(request), &CompanyFieldConfig::fromJson);
}

QCoro::Task<void> ImApiClient::saveCompanyFieldConfig(QString companyId, QList<CompanyFieldConfig> configs) {
    // Made an array explicitly: a default Json is null, and an empty list would then be sent as
    // null instead of [].
    Json rows = Json::array();
    for (const CompanyFieldConfig& config : configs) rows.push_back(config.toJson());
    // The body is a bare array with no room for a company id, which is why the id goes in the
    // query.
    ApiRequest request = ApiRequest::put(QStringLiteral("/company/org/field-config"), std::move(rows));
    request.param(QStringLiteral("companyId"), companyId);
    co_await requestNone(std::move(request));
}

// Here the company id is part of the body. The visibility value is passed on as given, without a
// check against known values.
QCoro::Task<void> ImApiClient::setCompanyVisibility(QString companyId, QString contactVisibility) {
    Json body{{"companyId", utf8(companyId)}, {"contactVisibility", utf8(contactVisibility)}};
    co_await requestNone(ApiRequest::put(QStringLiteral("/company/org/visibility"), std::move(body)));
}

// ---- subsidiaries ----

QCoro::Task<QList<CompanySubsidiary>> ImApiClient::fetchSubsidiaries(QString companyId) {
    ApiRequest request = ApiRequest::get(apiPath(u"/company/{}/subsidiaries", {companyId}));
    co_return co_await requestList(std::move(request), &CompanySubsidiary::fromJson);
}

// Creates or edits, depending on whether subsidiaryId is empty. With "7" it sends PUT
// /company/subsidiary/7; with an empty id it sends POST /company/subsidiary.
QCoro::Task<CompanySubsidiary> ImApiClient::saveSubsidiary(QString parentCompanyId, QString name,
                                                           QString avatar, QString companyCode,
                                                           QString subsidiaryId) {
    const bool editing = !subsidiaryId.isEmpty();
    Json body{{"companyName", utf8(name)}};
    // An empty code is left out in both cases, so an edit can't clear the code the way it clears
    // the avatar.
    if (!companyCode.isEmpty()) body["companyCode"] = utf8(companyCode);
    // Editing always sends the avatar: an empty one clears it.
    if (editing || !avatar.isEmpty()) body["avatar"] = utf8(avatar);
    if (editing) {
        // The id is sent in the body as well as in the path. parentCompanyId is ignored when
        // editing, so this call can't move a subsidiary to another parent.
        body["id"] = utf8(subsidiaryId);
    } else {
        body["parentCompanyId"] = utf8(parentCompanyId);
    }
    // Only one branch of the conditional runs, so body is moved from once. Every key has to be set
    // before this point.
    ApiRequest request =
        editing ? ApiRequest::put(apiPath(u"/company/subsidiary/{}", {subsidiaryId}), std::move(body))
                : ApiRequest::post(QStringLiteral("/company/subsidiary"), std::move(body));
    co_return co_await requestObject(std::move(request), &CompanySubsidiary::fromJson);
}

QCoro::Task<void> ImApiClient::deleteSubsidiary(QString subsidiaryId) {
    const QString path = apiPath(u"/company/subsidiary/{}", {subsidiaryId});
    co_await requestNone(ApiRequest::del(path));
}

}  // namespace orvane
