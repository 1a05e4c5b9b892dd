// Company family: the user's companies, a company's members, invitations, join requests,
// discovery and public profiles.
#include "data/remote/im_api_client.h"
#include "data/remote/request_values.h"

namespace orvane {

using request::idArray;
using request::utf8;

namespace {

// Returns the request it was given, so callers can chain further parameters. Page 1 is the only
// page asked for, so each list built on this holds no more than the server puts on one page.
ApiRequest& firstPage(ApiRequest& request, int pageSize = ImApiClient::kCompanyPageSize) {
    return request.param(QStringLiteral("page"), qint64(1))
        .param(QStringLiteral("pageSize"), qint64(pageSize));
}

// Sets `key` to the trimmed text, only when that is not empty.
void putTrimmed(Json& body, const char* key, const QString& text) {
    const QString trimmed = text.trimmed();
    // For blank text the key is not written at all: " IT " is sent as "IT", while "   " leaves the
    // body as it was.
    if (!trimmed.isEmpty()) body[key] = utf8(trimmed);
}

}  // namespace

QCoro::Task<QList<CompanySummary>> ImApiClient::fetchMyCompanies() {
    ApiRequest request = ApiRequest::get(QStringLiteral("/company/my/page"));
    firstPage(request).param(QStringLiteral("keyword"), QString());
    co_return co_await requestPageList(std::move(request), &CompanySummary::fromJson);
}

QCoro::Task<CompanyDetail> ImApiClient::createCompany(QString name, QString description, QString industry,
                                                      QString scale, QString address, bool isPublic,
                                                      QString avatar) {
    // The name is trimmed but sent even when blank, unlike the optional texts below. The doubled
    // braces matter: they make an object with one key, where single braces around the same two
    // values would make a JSON array.
    Json body{{"companyName", utf8(name.trimmed())}};
    putTrimmed(body, "description", description);
    putTrimmed(body, "industry", industry);
    putTrimmed(body, "scale", scale);
    putTrimmed(body, "address", address);
    putTrimmed(body, "avatar", avatar);
    body["isPublic"] = isPublic;
    ApiRequest request = ApiRequest::post(QStringLiteral("/company"), std::move(body));
    co_return co_await requestObject(std::move(request), &CompanyDetail::fromJson);
}

// Sends the whole record, not just the changes. The id, company code and avatar are copied from
// `current`, so pass a freshly loaded detail: an old one would send its old avatar back.
QCoro::Task<CompanyDetail> ImApiClient::updateCompany(CompanyDetail current, QString name,
                                                      QString description, QString industry, QString scale,
                                                      QString address, QString contactPhone, bool isPublic) {
    // Texts go out untrimmed and also when empty, unlike in createCompany. A cleared description
    // is therefore sent as "" instead of being left out, so the server can tell that it was
    // emptied.
    Json body{{"id", utf8(current.id)},
              {"companyName", utf8(name)},
              {"companyCode", utf8(current.companyCode)},
              {"avatar", utf8(current.avatar)},
              {"description", utf8(description)},
              {"industry", utf8(industry)},
              {"scale", utf8(scale)},
              {"address", utf8(address)},
              {"contactPhone", utf8(contactPhone)},
              {"isPublic", isPublic}};
    ApiRequest request = ApiRequest::put(QStringLiteral("/company/update"), std::move(body));
    co_return co_await requestObject(std::move(request), &CompanyDetail::fromJson);
}

QCoro::Task<CompanyDetail> ImApiClient::fetchCompanyDetail(QString companyId) {
    ApiRequest request = ApiRequest::get(apiPath(u"/company/{}", {companyId}));
    co_return co_await requestObject(std::move(request), &CompanyDetail::fromJson);
}

// Uses the same path as fetchCompanyDetail; the DELETE method is all that sets them apart.
QCoro::Task<void> ImApiClient::deleteCompany(QString companyId) {
    const QString path = apiPath(u"/company/{}", {companyId});
    co_await requestNone(ApiRequest::del(path));
}

QCoro::Task<void> ImApiClient::leaveCompany(QString companyId) {
    const QString path = apiPath(u"/company/{}/leave", {companyId});
    // There is nothing to say beyond the path, so the body is an empty JSON object.
    co_await requestNone(ApiRequest::post(path, Json::object()));
}

// Both ids are plain QStrings, so a swapped pair compiles and would go out under the wrong keys.
QCoro::Task<void> ImApiClient::transferCompany(QString companyId, QString newBossUserId) {
    Json body{{"companyId", utf8(companyId)}, {"newBossUserId", utf8(newBossUserId)}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/company/transfer-boss"), std::move(body)));
}

QCoro::Task<QList<CompanyMemberRecord>> ImApiClient::fetchCompanyMembers(QString companyId, QString keyword) {
    ApiRequest request = ApiRequest::get(apiPath(u"/company/{}/members", {companyId}));
    request.param(QStringLiteral("keyword"), keyword);
    // Members have a page size of their own, passed in place of the default. It bounds what one
    // call can return, so a larger company needs a narrower keyword to reach the rest.
    firstPage(request, kCompanyMemberPageSize).param(QStringLiteral("includeSubsidiaries"), false);
    co_return co_await requestPageList(std::move(request), &CompanyMemberRecord::fromJson);
}

// The answer is read as one CompanyContacts object, without the paging used by
// fetchCompanyMembers.
QCoro::Task<CompanyContacts> ImApiClient::fetchCompanyContacts(QString companyId) {
    ApiRequest request = ApiRequest::get(apiPath(u"/company/{}/contacts", {companyId}));
    co_return co_await requestObject(std::move(request), &CompanyContacts::fromJson);
}

QCoro::Task<void> ImApiClient::editCompanyMember(QString companyId, QString userId, QString employeeNo,
                                                 QString jobTitle) {
    // Number and title are both sent on each call. To change just one, pass the present value of
    // the other as well, or the request carries an empty text for it.
    Json body{{"companyId", utf8(companyId)},
              {"userId", utf8(userId)},
              {"employeeNo", utf8(employeeNo)},
              {"jobTitle", utf8(jobTitle)}};
    co_await requestNone(ApiRequest::put(QStringLiteral("/company/org/member/edit"), std::move(body)));
}

QCoro::Task<void> ImApiClient::removeCompanyMember(QString companyId, QString userId) {
    // The placeholders are filled in order: company 3 and user 8 give "/company/3/member/8".
    const QString path = apiPath(u"/company/{}/member/{}", {companyId, userId});
    co_await requestNone(ApiRequest::del(path));
}

QCoro::Task<void> ImApiClient::importCompanyMembers(QString companyId, QStringList userIds) {
    Json rows = Json::array();
    // Each id becomes an object of its own: "7" and "9" give [{"userId":"7"},{"userId":"9"}].
    // Duplicates are kept, and an empty list still sends a request, with empty rows.
    for (const QString& userId : userIds) rows.push_back(Json{{"userId", utf8(userId)}});
    Json body{{"companyId", utf8(companyId)}, {"rows", std::move(rows)}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/company/org/import"), std::move(body)));
}

QCoro::Task<void> ImApiClient::inviteCompanyUser(QString companyId, QString inviteeUserId) {
    Json body{{"companyId", utf8(companyId)}, {"inviteeUserId", utf8(inviteeUserId)}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/company/invite"), std::move(body)));
}

// Lists the invitations of one company, while fetchMyCompanyInvites names no company and lists
// those of the signed-in user. Both decode to CompanyInvite.
QCoro::Task<QList<CompanyInvite>> ImApiClient::fetchCompanyInvites(QString companyId) {
    ApiRequest request = ApiRequest::get(apiPath(u"/company/{}/invite/page", {companyId}));
    firstPage(request);
    co_return co_await requestPageList(std::move(request), &CompanyInvite::fromJson);
}

QCoro::Task<QList<CompanyInvite>> ImApiClient::fetchMyCompanyInvites() {
    ApiRequest request = ApiRequest::get(QStringLiteral("/company/invites/my"));
    firstPage(request);
    co_return co_await requestPageList(std::move(request), &CompanyInvite::fromJson);
}

QCoro::Task<void> ImApiClient::handleMyCompanyInvite(QString inviteId, bool accept) {
    // The answer is given by the path, not the body: invite 5 with accept false posts to
    // "/company/invites/5/reject". Join requests do it the other way round, with a status in the
    // body.
    const QString path = accept ? apiPath(u"/company/invites/{}/accept", {inviteId})
                                : apiPath(u"/company/invites/{}/reject", {inviteId});
    co_await requestNone(ApiRequest::post(path, Json::object()));
}

QCoro::Task<void> ImApiClient::applyToCompany(QString companyId, QString remark) {
    // The remark is sent as typed and even when empty, so the key is present in each application.
    Json body{{"remark", utf8(remark)}};
    const QString path = apiPath(u"/company/{}/join-requests", {companyId});
    co_await requestNone(ApiRequest::post(path, std::move(body)));
}

QCoro::Task<QList<CompanyJoinRequest>> ImApiClient::fetchCompanyJoinRequests(QString companyId) {
    // The same path that applyToCompany posts to; read with GET, it lists the requests instead of
    // adding one.
    ApiRequest request = ApiRequest::get(apiPath(u"/company/{}/join-requests", {companyId}));
    firstPage(request);
    co_return co_await requestPageList(std::move(request), &CompanyJoinRequest::fromJson);
}

QCoro::Task<void> ImApiClient::handleCompanyJoinRequest(bool accept, QString companyId, QString requestId,
                                                        QString remark) {
    // One path serves both outcomes, so this status is the only thing that tells accepting from
    // rejecting. The remark joins it only when it is not blank.
    Json body{{"status", accept ? "accepted" : "rejected"}};
    putTrimmed(body, "remark", remark);
    const QString path = apiPath(u"/company/{}/join-requests/{}/handle", {companyId, requestId});
    co_await requestNone(ApiRequest::post(path, std::move(body)));
}

QCoro::Task<QList<PublicCompany>> ImApiClient::discoverCompanies(QString keyword) {
    ApiRequest request = ApiRequest::get(QStringLiteral("/company/discover/search"));
    // The keyword is passed on untrimmed, so any cleaning of typed text is left to the caller.
    request.param(QStringLiteral("keyword"), keyword);
    firstPage(request);
    co_return co_await requestPageList(std::move(request), &PublicCompany::fromJson);
}

// Decodes to PublicCompanyDetail, a type apart from the CompanyDetail that updateCompany takes, so
// a public profile cannot be passed there by mistake.
QCoro::Task<PublicCompanyDetail> ImApiClient::fetchPublicCompanyProfile(QString companyId) {
    ApiRequest request = ApiRequest::get(apiPath(u"/company/public/{}", {companyId}));
    co_return co_await requestObject(std::move(request), &PublicCompanyDetail::fromJson);
}

}  // namespace orvane
