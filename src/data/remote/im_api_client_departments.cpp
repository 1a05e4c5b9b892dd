// Department family: the tree, creating, renaming, sorting, disabling and deleting
// departments, their members, leaders and administrators.
#include "data/remote/im_api_client.h"
#include "data/remote/request_values.h"

namespace orvane {

using request::idArray;
using request::utf8;

QCoro::Task<QList<CompanyDepartmentRecord>> ImApiClient::fetchDepartmentTree(QString companyId) {
    ApiRequest request = ApiRequest::get(QStringLiteral("/department/tree"));
    request.param(QStringLiteral("companyId"), companyId);
    co_return co_await requestList(std::move(request), &CompanyDepartmentRecord::fromJson);
}

// Creates or renames, depending on whether departmentId is empty. Either way the caller gets the
// record from the server's answer.
QCoro::Task<CompanyDepartmentRecord> ImApiClient::saveDepartment(QString companyId, QString departmentId,
                                                                 QString name, QString parentId) {
    ApiRequest request;
    if (!departmentId.isEmpty()) {
        // A rename sends id and name only. companyId and parentId are ignored here, so this call
        // can't move a department.
        Json body{{"id", utf8(departmentId)}, {"name", utf8(name)}};
        request = ApiRequest::put(QStringLiteral("/department/update"), std::move(body));
    } else {
        Json body{{"companyId", utf8(companyId)}, {"name", utf8(name)}};
        // Without a parent the key is left out rather than sent as an empty id.
        if (!parentId.isEmpty()) body["parentId"] = utf8(parentId);
        request = ApiRequest::post(QStringLiteral("/department/create"), std::move(body));
    }
    co_return co_await requestObject(std::move(request), &CompanyDepartmentRecord::fromJson);
}

// The same values are sent twice, in the query and in the body of the DELETE. The query is derived
// from the body, so the two can't drift apart.
QCoro::Task<void> ImApiClient::deleteDepartmentWithStrategy(QString departmentId, QString strategy,
                                                            QString migrateToDepartmentId) {
    Json body{{"departmentId", utf8(departmentId)}, {"strategy", utf8(strategy)}};
    // Sent only when a target department is given; whether the strategy needs one is not checked
    // here.
    if (!migrateToDepartmentId.isEmpty()) body["migrateToDepartmentId"] = utf8(migrateToDepartmentId);
    ApiRequest request = ApiRequest::del(QStringLiteral("/company/org/department"));
    // Each value is read as a string, and nlohmann's get throws on any other type. A number or
    // flag added to body would have to be converted here first.
    for (const auto& [key, value] : body.items())
        request.param(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    // Has to follow the loop: once moved from, body has no entries left to copy into the query.
    request.body = std::move(body);
    co_await requestNone(std::move(request));
}

// The status goes in the query, and this PUT has no body.
QCoro::Task<void> ImApiClient::setDepartmentStatus(QString departmentId, int status) {
    ApiRequest request = ApiRequest::put(apiPath(u"/company/org/department/{}/status", {departmentId}));
    request.param(QStringLiteral("status"), qint64(status));
    co_await requestNone(std::move(request));
}

// The order of the list is the order that is saved; any order stored in the records is not looked
// at. Callers pass the departments already arranged.
QCoro::Task<void> ImApiClient::sortDepartments(QList<CompanyDepartmentRecord> departments) {
    Json items = Json::array();
    // Counted up before use, so positions start at 1: departments A, B, C get 1, 2, 3.
    qint64 position = 0;
    for (const CompanyDepartmentRecord& department : departments)
        items.push_back(Json{{"id", utf8(department.id)}, {"sortOrder", ++position}});
    Json body{{"items", std::move(items)}};
    co_await requestNone(ApiRequest::put(QStringLiteral("/company/org/department/sort"), std::move(body)));
}

QCoro::Task<QList<DepartmentMemberRecord>> ImApiClient::fetchDepartmentMembers(QString departmentId) {
    ApiRequest request = ApiRequest::get(apiPath(u"/department/{}/members", {departmentId}));
    co_return co_await requestList(std::move(request), &DepartmentMemberRecord::fromJson);
}

QCoro::Task<void> ImApiClient::addDepartmentMember(QString departmentId, QString userId) {
    // A new member is always added with isPrimary 0; updateDepartmentMember is the call that can
    // send 1.
    Json body{{"departmentId", utf8(departmentId)}, {"userId", utf8(userId)}, {"isPrimary", 0}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/department/member/add"), std::move(body)));
}

// Flag and job title travel together, and an empty title is sent too. A caller that changes only
// one passes the current value of the other.
QCoro::Task<void> ImApiClient::updateDepartmentMember(QString departmentId, QString userId, bool isPrimary,
                                                      QString jobTitle) {
    // The server stores the flag as a number.
    Json body{{"departmentId", utf8(departmentId)},
              {"userId", utf8(userId)},
              {"isPrimary", isPrimary ? 1 : 0},
              {"jobTitle", utf8(jobTitle)}};
    co_await requestNone(ApiRequest::put(QStringLiteral("/department/member"), std::move(body)));
}

QCoro::Task<void> ImApiClient::moveDepartmentMembers(QString fromDepartmentId, QString toDepartmentId,
                                                     QStringList userIds) {
    // Source and target are both named, so the argument order matters: from first, then to.
    Json body{{"fromDepartmentId", utf8(fromDepartmentId)},
              {"toDepartmentId", utf8(toDepartmentId)},
              {"userIds", idArray(userIds)}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/department/members/move"), std::move(body)));
}

// A POST with the ids in the body, not a DELETE with them in the path.
QCoro::Task<void> ImApiClient::removeDepartmentMember(QString departmentId, QString userId) {
    Json body{{"departmentId", utf8(departmentId)}, {"userId", utf8(userId)}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/department/member/remove"), std::move(body)));
}

QCoro::Task<QList<DepartmentLeaderRecord>> ImApiClient::fetchDepartmentLeaders(QString departmentId) {
    ApiRequest request = ApiRequest::get(apiPath(u"/company/org/department/{}/leaders", {departmentId}));
    co_return co_await requestList(std::move(request), &DepartmentLeaderRecord::fromJson);
}

// The department id goes in the body here, while setDepartmentAdmins puts it in the path. An empty
// list of users is sent as a normal request.
QCoro::Task<void> ImApiClient::setDepartmentLeaders(QString departmentId, QStringList userIds) {
    Json body{{"departmentId", utf8(departmentId)}, {"userIds", idArray(userIds)}};
    co_await requestNone(ApiRequest::put(QStringLiteral("/company/org/department/leaders"), std::move(body)));
}

// Administrators are read into the same record type as leaders, so a change to
// DepartmentLeaderRecord::fromJson affects both lists.
QCoro::Task<QList<DepartmentLeaderRecord>> ImApiClient::fetchDepartmentAdmins(QString departmentId) {
    ApiRequest request = ApiRequest::get(apiPath(u"/company/org/department/{}/admins", {departmentId}));
    co_return co_await requestList(std::move(request), &DepartmentLeaderRecord::fromJson);
}

QCoro::Task<void> ImApiClient::setDepartmentAdmins(QString departmentId, QStringList userIds,
                                                   bool cascadeSubDept) {
    // cascadeSubDept is sent as a JSON boolean, unlike isPrimary above, which is a number.
    Json body{{"userIds", idArray(userIds)}, {"cascadeSubDept", cascadeSubDept}};
    const QString path = apiPath(u"/company/org/department/{}/admins", {departmentId});
    co_await requestNone(ApiRequest::put(path, std::move(body)));
}

}  // namespace orvane
