// Share-link family: creating, previewing, acting on and revoking links.
#include "data/remote/im_api_client.h"

namespace orvane {

namespace {

// A code reaches a path only when it cannot name anything but one link.
QString checkedShareCode(const QString& code) {
    // Throws before the caller has built its request, so a malformed code causes no network
    // traffic. Preview, accept and revoke all pass through here.
    if (!isShareShortCode(code)) throw ImApiException(kInvalidShareCodeText);
    return code;
}

}  // namespace

// Common path of the four create methods: their fixed values travel in the query, next to an empty
// JSON object as the body.
QCoro::Task<ShareLink> ImApiClient::createShare(QString path, QString remark,
                                                QList<QPair<QString, QString>> parameters) {
    ApiRequest request = ApiRequest::post(std::move(path), Json::object());
    // Replaces the whole query, so it must come before the remark is added; the other way round
    // the remark would be lost.
    request.query = std::move(parameters);
    if (!remark.isEmpty()) request.param(QStringLiteral("remark"), remark);
    co_return co_await requestObject(std::move(request), ShareLink::fromJson);
}

// Not a coroutine itself: it hands on the task of createShare, whose by-value parameters keep the
// texts alive while it is suspended.
QCoro::Task<ShareLink> ImApiClient::createFriendShare(QString remark) {
    return createShare(QStringLiteral("/share/friend"), std::move(remark));
}

QCoro::Task<ShareLink> ImApiClient::createGroupInviteShare(QString groupId, QString remark) {
    return createShare(QStringLiteral("/share/group/invite"), std::move(remark),
                       {{QStringLiteral("groupId"), std::move(groupId)}});
}

// Differs from the group invite by a second fixed parameter: inviteType is "0" for every company
// link made here.
QCoro::Task<ShareLink> ImApiClient::createCompanyShare(QString companyId, QString remark) {
    return createShare(QStringLiteral("/share/company/invite"), std::move(remark),
                       {{QStringLiteral("companyId"), std::move(companyId)},
                        {QStringLiteral("inviteType"), QStringLiteral("0")}});
}

QCoro::Task<ShareLink> ImApiClient::createRegisterShare(QString remark) {
    return createShare(QStringLiteral("/share/register/invite"), std::move(remark));
}

// The check runs inside the coroutine, so a bad code surfaces as an exception of the task.
QCoro::Task<SharePreview> ImApiClient::previewShare(QString shareCode) {
    const QString code = checkedShareCode(shareCode);
    ApiRequest request = ApiRequest::get(apiPath(u"/share/{}/preview", {code}));
    co_return co_await requestObject(std::move(request), SharePreview::fromJson);
}

// The flag changes only the last path segment: "apply" when true, "accept" when false. The answer
// carries no value for the caller.
QCoro::Task<void> ImApiClient::acceptShare(QString shareCode, bool apply) {
    const QString code = checkedShareCode(shareCode);
    const QStringView pattern = apply ? QStringView(u"/share/{}/apply") : QStringView(u"/share/{}/accept");
    ApiRequest request = ApiRequest::post(apiPath(pattern, {code}), Json::object());
    co_await requestNone(std::move(request));
}

// Deletes by the code alone; the same check keeps a malformed code from reaching a different path.
QCoro::Task<void> ImApiClient::revokeShare(QString shareCode) {
    const QString code = checkedShareCode(shareCode);
    ApiRequest request = ApiRequest::del(apiPath(u"/share/{}", {code}));
    co_await requestNone(std::move(request));
}

}  // namespace orvane
