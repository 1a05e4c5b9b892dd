#pragma once

// The one REST client of the application.
//
//   ImApiClient api;                         // base URL: ImApiClient::defaultBaseUrl()
//   api.setBaseUrl("http://127.0.0.1:8080/im");   // tests and the development server
//   api.setSession(session);                 // set by sign-in and the chat engine
//   api.setOnSessionRefreshed(hook);         // awaited after every refresh made on a 401
//   api.setOnAuthExpired(hook);              // the server refused the refresh (401/403)
//   co_await api.refresh(session);           // single-flight: joins a running refresh
//
// Endpoint methods are short lines over one generic request path:
//   co_return co_await requestObject(ApiRequest::get(u"/x"_s).param("id", id), X::fromJson);
// with the shapes of core/serialization/api_result.h (requestNone, requestObject,
// requestList, requestListOrEmpty, requestPage, requestPageList, requestMap, requestText,
// fetchRaw).
// Identifiers go into paths only through apiPath() (one percent-encoded segment each).
//
// Credentials ("Authorization", "X-Device-Id", "X-Platform") are sent only to the server's
// own URLs (shouldAttachImAuth); a 401 on an authenticated call refreshes the token once
// (failures are handled one at a time, in arrival order) and re-sends the call. Only a
// refusal of the refresh itself (401/403) ends the session; a transport error or a 5xx
// during the refresh or the re-send passes the original 401 on, rewritten to
// "登录已失效，请重新登录", and leaves the user signed in. Requests carry an inactivity
// time-out and a whole-request deadline (HttpClient), so a peer that went silent or dribbles
// its answer cannot stall the failure queue.

#include "core/network/http_client.h"
#include "core/serialization/api_result.h"
#include "core/utils/serial_queue.h"
#include "data/remote/api_path.h"
#include "domain/account/account_models.h"
#include "domain/apps/app_models.h"
#include "domain/auth/auth_session.h"
#include "domain/auth/desktop_qr_login.h"
#include "domain/auth/login_source.h"
#include "domain/chat/agent_conversation.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "domain/chat/message_reaction.h"
#include "domain/chat/uploaded_file.h"
#include "domain/company/company_extended_models.h"
#include "domain/company/company_models.h"
#include "domain/contacts/contact_models.h"
#include "domain/contacts/discoverable_group.h"
#include "domain/favorites/message_favorite.h"
#include "domain/notices/interaction_notice.h"
#include "domain/profile/user_profile.h"
#include "domain/search/conversation_search_hit.h"
#include "domain/search/global_search_result.h"
#include "domain/share/share_link.h"
#include "domain/upgrade/app_upgrade_check.h"
#include "domain/workflow/workflow_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class ImAuthRetryInterceptor;

// A token refresh finished after its session had been signed out or replaced; its result
// was dropped.
class SessionReplacedError : public StateError {
public:
    SessionReplacedError() : StateError(QStringLiteral("the session changed while its refresh ran")) {}
};

// One call of the generic request path: verb, path (relative to the base URL, or an
// absolute http(s) URL), query (in order), JSON or multipart body, and whether the
// authentication headers of the moment are attached.
struct ApiRequest {
    QByteArray method = "GET";
    QString path;
    QList<QPair<QString, QString>> query;
    std::optional<Json> body;
    std::optional<MultipartBody> multipart;
    bool withAuth = true;
    bool followRedirects = true;
    TransferProgress onProgress;

    static ApiRequest get(QString path) { return make("GET", std::move(path), std::nullopt); }
    static ApiRequest post(QString path, std::optional<Json> body = std::nullopt) {
        return make("POST", std::move(path), std::move(body));
    }
    static ApiRequest put(QString path, std::optional<Json> body = std::nullopt) {
        return make("PUT", std::move(path), std::move(body));
    }
    static ApiRequest del(QString path, std::optional<Json> body = std::nullopt) {
        return make("DELETE", std::move(path), std::move(body));
    }
    ApiRequest& param(const QString& key, const QString& value) {
        query.append({key, value});
        return *this;
    }
    ApiRequest& param(const QString& key, qint64 value) { return param(key, QString::number(value)); }
    ApiRequest& param(const QString& key, bool value) {
        return param(key, value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Sends no authentication headers (sign-in family, upgrade check).
    ApiRequest& noAuth() {
        withAuth = false;
        return *this;
    }
    // A redirect fails the call instead of being followed (sign-in family).
    ApiRequest& noRedirects() {
        followRedirects = false;
        return *this;
    }
    // Bounds the answer's list of a request without "pageSize" (a list sent whole).
    ApiRequest& boundList(qsizetype maxItems) {
        listBound = maxItems;
        return *this;
    }
    // The most items one page of the answer keeps: the "pageSize" asked for, else the
    // bound given by boundList; unbounded without either.
    qsizetype pageItemBound() const {
        for (const auto& [key, value] : query) {
            bool ok = false;
            const qsizetype size = value.toLongLong(&ok);
            if (key == u"pageSize" && ok && size >= 0) return size;
        }
        return listBound;
    }
    qsizetype listBound = kUnboundedPage;
    // Keeps the answer's list as a run (see json::parseListBounded) of at most `maxItems`
    // elements instead of the first page read.
    ApiRequest& keepRun(json::ListRun run, qsizetype maxItems) {
        listRun = std::make_shared<const json::ListRun>(std::move(run));
        runItemBound = maxItems;
        return *this;
    }
    std::shared_ptr<const json::ListRun> listRun;
    qsizetype runItemBound = 0;

private:
    static ApiRequest make(QByteArray method, QString path, std::optional<Json> body) {
        ApiRequest r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.body = std::move(body);
        return r;
    }
};

class ImApiClient {
public:
    using SessionRefreshedHook = std::function<QCoro::Task<void>(const AuthSession&)>;
    using AuthExpiredHook = std::function<void()>;

    // Messages of the client's own failures.
    static const QString kSessionExpiredText;   // "登录已失效，请重新登录"
    static const QString kDownloadFailedText;   // "文件下载失败，请稍后重试"
    // At most this many requests per download: the first and four redirects.
    static constexpr int kMaxDownloadRequests = 5;

    // The environment variable ORVANE_API_BASE_URL when set, else the build setting.
    static QString defaultBaseUrl();

    explicit ImApiClient(QString baseUrl = defaultBaseUrl());
    ~ImApiClient();
    ImApiClient(const ImApiClient&) = delete;
    ImApiClient& operator=(const ImApiClient&) = delete;

    // ---- configuration ----
    const QString& baseUrl() const { return baseUrl_; }
    void setBaseUrl(const QString& baseUrl);
    // Inactivity time-out and whole-request deadline of both HTTP clients (tests shorten them).
    void setInactivityTimeoutMs(int ms);
    void setRequestDeadlineMs(int ms);
    // Version text sent with sign-in ("appVersion"); the composition root installs
    // AppIdentity::version. Default: the version part of the build's version string.
    void setAppVersionProvider(std::function<QString()> provider) { appVersion_ = std::move(provider); }

    // ---- session and hooks ----
    const std::optional<AuthSession>& session() const { return session_; }
    // Clearing the session, or setting another user's, begins a new sign-in generation.
    void setSession(std::optional<AuthSession> session);
    void setOnSessionRefreshed(SessionRefreshedHook hook) { onSessionRefreshed_ = std::move(hook); }
    void setOnAuthExpired(AuthExpiredHook hook) { onAuthExpired_ = std::move(hook); }
    // Calls the session-expired hook when one is set (the chat engine ends a session whose
    // realtime token the server keeps refusing).
    void notifyAuthExpired() const;

    // POST "/auth/refresh" without credentials; the new session becomes `session()`.
    // Single-flight: a refresh of the same refresh token that is already running is joined,
    // and a refresh token that a finished refresh has already rotated away is answered with
    // the newer current session instead of being sent again (a server that keeps the refresh
    // token is always asked). A 401/403 answer calls onAuthExpired and rethrows; an answer
    // without access token fails with ImApiException "刷新令牌响应无效".
    // A result lands only on the session it started from: when the user signed out, another
    // user signed in or the session was replaced meanwhile, nothing is set, no hook is called
    // and the call fails with SessionReplacedError.
    QCoro::Task<AuthSession> refresh(AuthSession session);

    // ---- credential rules ----
    bool shouldAttachImAuth(const QString& url) const;
    static bool isPublicFilePath(const QString& text);
    static bool isImAuthBypassPath(const QString& path);
    // "Authorization" and "X-Device-Id" with a session, "X-Platform" always.
    HttpHeaders authHeaders() const;
    // A 401/403 failure re-worded for the user ("文件下载失败，请稍后重试" for public file
    // paths and foreign URLs, else "登录已失效，请重新登录"); anything else unchanged.
    std::exception_ptr userFacingUnauthorizedError(std::exception_ptr error) const;
    // Full URL of a path and query (see ApiRequest).
    QString requestUrl(const QString& path, const QList<QPair<QString, QString>>& query = {}) const;

    // ---- generic request path ----
    // Sends one request on the main client; the raw 2xx response.
    QCoro::Task<HttpResponse> fetchRaw(ApiRequest request);
    // The decoded JSON object of the 2xx response, or none for an empty body. The answer's
    // list ("data", or its "list" / "rows") keeps at most the request's pageItemBound()
    // items while the body is read; the rest are dropped unkept, logged on "im.api".
    QCoro::Task<ResponseBody> fetchBody(ApiRequest request);
    // fetchBody with the count of list items the bounded read dropped.
    struct ListBody {
        ResponseBody body;
        qint64 leftOut = 0;
    };
    QCoro::Task<ListBody> fetchListBody(ApiRequest request);

    QCoro::Task<void> requestNone(ApiRequest request);
    QCoro::Task<Json> requestMap(ApiRequest request);
    QCoro::Task<QString> requestText(ApiRequest request);
    template <typename Reader>
    auto requestObject(ApiRequest request, Reader reader) -> QCoro::Task<std::invoke_result_t<Reader, const Json&>> {
        const ResponseBody body = co_await fetchBody(std::move(request));
        co_return orvane::requireObject(body, reader);
    }
    template <typename Reader>
    auto requestList(ApiRequest request, Reader reader)
        -> QCoro::Task<QList<std::invoke_result_t<Reader, const Json&>>> {
        const ResponseBody body = co_await fetchBody(std::move(request));
        co_return orvane::requireList(body, reader);
    }
    template <typename Reader>
    auto requestListOrEmpty(ApiRequest request, Reader reader)
        -> QCoro::Task<QList<std::invoke_result_t<Reader, const Json&>>> {
        const ResponseBody body = co_await fetchBody(std::move(request));
        co_return orvane::requireListData(body, reader);
    }
    // The page readers keep at most the page size the request asks for (pageItemBound);
    // the items past it are left out unread and logged.
    // A page of raw objects, moved out of the decoded body.
    QCoro::Task<ApiPage<Json>> requestObjectPage(ApiRequest request);
    template <typename Reader>
    auto requestPage(ApiRequest request, Reader reader)
        -> QCoro::Task<ApiPage<std::invoke_result_t<Reader, const Json&>>> {
        const qsizetype bound = request.pageItemBound();
        const QString path = request.path;
        const ListBody answer = co_await fetchListBody(std::move(request));
        auto page = orvane::requirePage(answer.body, reader, bound);
        if (page.leftOut > 0) logPageCut(path, page.list.size() + page.leftOut, bound);
        page.leftOut += answer.leftOut;
        co_return page;
    }

    // The list of the first page alone (totals dropped).
    template <typename Reader>
    auto requestPageList(ApiRequest request, Reader reader)
        -> QCoro::Task<QList<std::invoke_result_t<Reader, const Json&>>> {
        auto fetching = requestPage(std::move(request), std::move(reader));
        auto page = co_await std::move(fetching);
        co_return std::move(page.list);
    }

    // ---- sign-in (no credentials; a 401 never refreshes) ----
    // Fails with ImApiException "登录响应缺少令牌或用户信息" when the answer lacks the access
    // token or the user id; on success the session becomes `session()`.
    QCoro::Task<AuthSession> login(QString deviceId, QString deviceName, QString osVersion, QString password,
                                   QString sourceAppId, QString username);
    // ("register" is a C++ keyword.) An answer without access token fails with
    // ImApiException "注册响应缺少令牌" and leaves `session()` as it was.
    QCoro::Task<AuthSession> registerAccount(QString deviceId, QString password, QString username);
    QCoro::Task<QList<LoginSource>> fetchLoginSources();
    QCoro::Task<DesktopQrLoginChallenge> createDesktopQrLogin(QString deviceId, QString deviceName, QString osVersion);
    QCoro::Task<DesktopQrLoginPoll> pollDesktopQrLogin(QString pollToken, QString ticket);

    // ---- friends, groups and users (im_api_client_contacts.cpp) ----
    QCoro::Task<QList<FriendContact>> fetchFriends();
    QCoro::Task<QList<FriendRequest>> fetchFriendRequests();
    // The requests whose target lacks a nickname or avatar are completed from one batch
    // user-info lookup; a failing lookup leaves the list as the server sent it.
    QCoro::Task<QList<SentFriendRequest>> fetchSentFriendRequests();
    // The remark goes trimmed, and only when it is not blank.
    QCoro::Task<void> applyFriend(QString targetUserId, QString remark);
    // status: 1 accept, 2 reject.
    QCoro::Task<void> handleFriendRequest(QString requestId, int status);
    QCoro::Task<void> deleteFriend(QString friendId);
    QCoro::Task<void> updateFriendGroup(QString friendId, QString groupName);
    QCoro::Task<void> updateFriendRemark(QString friendId, QString remark);
    QCoro::Task<void> blacklistFriend(QString friendId);
    QCoro::Task<void> removeFromBlacklist(QString userId);
    QCoro::Task<void> setFriendStrongNotify(QString friendId, bool enabled);

    QCoro::Task<QList<GroupContact>> fetchGroups();
    QCoro::Task<GroupContact> fetchGroupDetail(QString groupId);
    QCoro::Task<GroupContact> createGroup(QStringList memberIds, QString name);
    // "avatar" and "maxMemberCount" only when given.
    QCoro::Task<GroupContact> updateGroup(QString groupId, QString name, QString announcement,
                                          std::optional<QString> avatar, qint64 searchType,
                                          std::optional<qint64> maxMemberCount);
    // Page 1 of at most kGroupMemberPageSize members; larger groups are cut there.
    QCoro::Task<QList<GroupMemberContact>> fetchGroupMembers(QString groupId, bool excludeSelf);
    QCoro::Task<void> addGroupMembers(QString groupId, QStringList userIds);
    QCoro::Task<void> removeGroupMember(QString groupId, QString userId);
    QCoro::Task<GroupMemberContact> setGroupNickname(QString groupId, QString nickname);
    QCoro::Task<GroupPermissionInfo> fetchGroupPermission(QString groupId);
    QCoro::Task<void> quitGroup(QString groupId);
    QCoro::Task<void> dissolveGroup(QString groupId);
    QCoro::Task<void> clearGroupMessageHistory(QString groupId);
    // "joined": a member now; any other text: the application waits for approval. The remark
    // goes untrimmed, only when given and not empty.
    QCoro::Task<QString> joinGroup(QString groupId, std::optional<QString> remark);
    QCoro::Task<QList<DiscoverableGroup>> discoverGroups(QString keyword);

    QCoro::Task<UserProfile> fetchUserProfile(QString userId);
    QCoro::Task<QList<UserSearchResult>> searchUsers(QString keyword);
    // No request for an empty list.
    QCoro::Task<QList<UserBasicInfo>> fetchUserBasicInfoBatch(QStringList userIds);

    static constexpr int kGroupMemberPageSize = 500;
    static constexpr int kSearchLimit = 20;

    // ---- files ----
    // Multipart POST "/file/upload" ("displayName", "fileTag", "file"); the envelope's data
    // read as UploadedFile inside the envelope's guarded step, so an unreadable answer fails
    // with ImApiException "服务器响应格式错误：…". An unreadable file fails before sending
    // with FileSystemError.
    // `onProgress` follows the request body.
    QCoro::Task<UploadedFile> uploadFile(QString filePath, QString fileTag, TransferProgress onProgress = {});
    // Saves what `url` points to; follows redirects by hand, judging credentials again at
    // every hop. Every failure that is not a usable redirect, and a chain longer than
    // kMaxDownloadRequests, fails with ImApiException "文件下载失败，请稍后重试". The file
    // appears only when complete. `onProgress` follows the body of the final hop.
    QCoro::Task<void> downloadFile(QString url, QString savePath, TransferProgress onProgress = {});
    // "/x" becomes the base URL's origin with path "/x" (the base path is not kept);
    // empty, absolute and other relative texts are returned unchanged.
    QString resolveRemoteUrl(const QString& url) const;
    // The next URL of a download chain for a redirect's "Location".
    QString resolveRedirectUrl(const QString& currentUrl, const QString& location) const;

    // ---- conversations, messages, reactions, AI assistant (im_api_client_chat.cpp) ----
    // History pages hold this many messages.
    static constexpr int kHistoryPageSize = 40;
    // A history-after answer longer than its page (a server that ignores the page size) keeps
    // the run after the cursor up to these bounds: a gap comes in one answer, not page by page.
    static constexpr int kHistoryRunMaxItems = 20'000;
    static constexpr qint64 kHistoryRunMaxBytes = qint64(8) << 20;
    // Refusal of actions on a message the server has not confirmed yet.
    static const QString kMessageNotSentText;  // "消息尚未发送完成"

    QCoro::Task<QList<Conversation>> fetchConversations();
    QCoro::Task<void> markRead(Conversation conversation);
    QCoro::Task<void> deleteConversation(QString conversationId);
    QCoro::Task<void> setConversationMuted(QString conversationId, bool muted);
    QCoro::Task<void> setConversationPinned(QString conversationId, bool pinned);
    // The newest page, raw message objects oldest first. A group never sends the surface
    // session id; a private conversation only when it is not blank.
    QCoro::Task<QList<Json>> fetchHistory(Conversation conversation, QString surfaceSessionId = {});
    // The messages after `messageId`. An envelope failure is ImApiException; a "list" that
    // is no list of objects fails with FormatError, outside the envelope.
    QCoro::Task<HistorySlice> fetchHistoryAfter(Conversation conversation, QString messageId);
    // Sends nothing for an empty list (0); the answer's "deletedCount", else the ids sent.
    QCoro::Task<qint64> batchDeleteMessages(Conversation conversation, QStringList messageIds);
    QCoro::Task<void> deleteMessage(Conversation conversation, QString messageId);
    QCoro::Task<void> recallMessage(Conversation conversation, QString messageId);
    QCoro::Task<void> forwardMessages(QStringList messageIds, Conversation target);
    QCoro::Task<void> setReaction(ChatMessage message, QString emoji, bool add);
    QCoro::Task<QList<MessageReaction>> fetchReactions(ChatMessage message);
    // `messageType`: 2 for a group message, 1 otherwise.
    QCoro::Task<AudioTranscription> transcribeAudio(QString messageId, int messageType);
    QCoro::Task<std::optional<GroupPinnedMessage>> fetchPinnedMessage(QString groupId);
    QCoro::Task<GroupPinnedMessage> pinGroupMessage(QString groupId, ChatMessage message);
    QCoro::Task<void> removePinnedMessage(QString groupId, QString messageId);
    // POST "/audit/report" ("messageType" 2 or 1, "messageId", "reason"); a message without
    // server id fails with ImApiException "消息尚未发送完成" before any request.
    QCoro::Task<void> reportMessage(ChatMessage message, QString reason);
    // POST "/client/open-action": "messageId", "actionKey", "displayText" (trimmed, only when
    // not blank), "meta", "pagePath" "desktop/chat", "clientTime" (epoch milliseconds).
    QCoro::Task<void> reportOpenAction(QString actionKey, QString displayText, QString messageId, Json meta,
                                       qint64 clientTimeMs);
    // The assistant's paths lie under "/im/ai/client" below the base URL; conversation ids
    // are trimmed and sent as one encoded segment.
    QCoro::Task<QList<AgentConversation>> listAiAgentConversations();
    QCoro::Task<AgentConversation> getCurrentAiAgentConversation();
    QCoro::Task<AgentConversation> createAiAgentConversation(QString title);
    QCoro::Task<void> cancelAiTask();
    QCoro::Task<AgentConversation> activateAiAgentConversation(QString conversationId);
    // Any 2xx answer is success, whatever its envelope says.
    QCoro::Task<void> deleteAiAgentConversation(QString conversationId);
    QCoro::Task<QList<AgentConversationMessage>> listAiAgentConversationMessages(QString conversationId);

    // ---- account, devices, feedback, presence, own profile (im_api_client_account.cpp) ----
    // The settings answer alone may lack its data: anything but an object gives the defaults.
    QCoro::Task<AccountSettings> fetchAccountSettings();
    QCoro::Task<void> updateAccountSettings(AccountSettings settings);
    QCoro::Task<QList<AccountDevice>> fetchAccountDevices();
    // The key goes as one encoded path segment.
    QCoro::Task<void> kickAccountDevice(QString deviceKey);
    QCoro::Task<void> kickOtherAccountDevices();
    // All four always sent, unchanged, in the order nickname, signature, gender, avatar.
    QCoro::Task<UserProfile> updateMyProfile(QString avatar, int gender, QString nickname, QString signature);
    // The status in the query; no body.
    QCoro::Task<void> setPresenceStatus(int status);
    QCoro::Task<void> changePassword(QString oldPassword, QString newPassword);
    QCoro::Task<void> changeEmail(QString email, QString code);
    QCoro::Task<void> changePhone(QString newPhone, QString verificationCode);
    // The reason only when not empty.
    QCoro::Task<void> deactivateAccount(QString password, QString reason);
    QCoro::Task<QList<UserFeedback>> fetchMyFeedback();
    QCoro::Task<UserFeedbackDetail> fetchFeedbackDetail(QString feedbackId);
    // "images" only when not empty, "clientDevice" only when not empty; the platform and the
    // application's version always. The new ticket's id.
    QCoro::Task<QString> submitFeedback(QString clientDevice, QString contact, QString content, QStringList images,
                                        QString title, int feedbackType);
    QCoro::Task<UserFeedbackMessage> appendFeedbackMessage(QString feedbackId, QString content);
    QCoro::Task<void> closeFeedback(QString feedbackId);
    QCoro::Task<AccountAbout> fetchAccountAbout();
    // A link of the about data as an address to open: blank gives "", a link with a scheme
    // stays as it is, anything else is put below `baseUrl` (the build's REST base URL by
    // default) without its trailing slashes. No request.
    static QString resolveAboutUrl(const QString& link, const QString& baseUrl = defaultBaseUrl());

    // ---- search (im_api_client_search.cpp) ----
    static constexpr int kConversationSearchPageSize = 30;
    static constexpr int kGlobalSearchLimit = 30;
    // GET "/search/all" with the keyword unchanged and the limit; the data must be an object.
    QCoro::Task<GlobalSearchResult> searchAll(QString keyword);
    // The first page of hits inside one conversation: private chats GET
    // "/message/private/search" (with "friendId" last), groups "/group/{id}/message/search".
    // The keyword goes trimmed and only when not blank, the type and sender only when not
    // empty, the times (epoch milliseconds) only when given. Each hit is normalised first.
    QCoro::Task<QList<ConversationSearchHit>> searchConversation(Conversation conversation, QString keyword,
                                                                 std::optional<QString> msgType = std::nullopt,
                                                                 std::optional<QString> senderId = std::nullopt,
                                                                 std::optional<qint64> startTimeMs = std::nullopt,
                                                                 std::optional<qint64> endTimeMs = std::nullopt);

    // ---- companies, members, invitations, join requests (im_api_client_company.cpp) ----
    // Every list is page 1 of a fixed size, never paged further.
    static constexpr int kCompanyPageSize = 100;
    static constexpr int kCompanyMemberPageSize = 200;

    QCoro::Task<QList<CompanySummary>> fetchMyCompanies();
    // The name trimmed and always sent; the other texts trimmed and sent only when not blank.
    QCoro::Task<CompanyDetail> createCompany(QString name, QString description, QString industry,
                                             QString scale, QString address, bool isPublic,
                                             QString avatar = {});
    // Every key sent, nothing trimmed; id, code and avatar come from `current` unchanged.
    QCoro::Task<CompanyDetail> updateCompany(CompanyDetail current, QString name, QString description,
                                             QString industry, QString scale, QString address,
                                             QString contactPhone, bool isPublic);
    QCoro::Task<CompanyDetail> fetchCompanyDetail(QString companyId);
    QCoro::Task<void> deleteCompany(QString companyId);
    QCoro::Task<void> leaveCompany(QString companyId);
    QCoro::Task<void> transferCompany(QString companyId, QString newBossUserId);
    QCoro::Task<QList<CompanyMemberRecord>> fetchCompanyMembers(QString companyId, QString keyword);
    QCoro::Task<CompanyContacts> fetchCompanyContacts(QString companyId);
    QCoro::Task<void> editCompanyMember(QString companyId, QString userId, QString employeeNo,
                                        QString jobTitle);
    QCoro::Task<void> removeCompanyMember(QString companyId, QString userId);
    QCoro::Task<void> importCompanyMembers(QString companyId, QStringList userIds);
    QCoro::Task<void> inviteCompanyUser(QString companyId, QString inviteeUserId);
    QCoro::Task<QList<CompanyInvite>> fetchCompanyInvites(QString companyId);
    QCoro::Task<QList<CompanyInvite>> fetchMyCompanyInvites();
    QCoro::Task<void> handleMyCompanyInvite(QString inviteId, bool accept);
    // The remark goes untrimmed, also when empty.
    QCoro::Task<void> applyToCompany(QString companyId, QString remark);
    QCoro::Task<QList<CompanyJoinRequest>> fetchCompanyJoinRequests(QString companyId);
    // The remark goes trimmed, only when not blank.
    QCoro::Task<void> handleCompanyJoinRequest(bool accept, QString companyId, QString requestId,
                                               QString remark = {});
    QCoro::Task<QList<PublicCompany>> discoverCompanies(QString keyword);
    QCoro::Task<PublicCompanyDetail> fetchPublicCompanyProfile(QString companyId);

    // ---- company organisation (im_api_client_company_org.cpp) ----
    QCoro::Task<QList<CompanyRoleRecord>> fetchCompanyRoles(QString companyId);
    QCoro::Task<QList<CompanyPermission>> fetchCompanyPermissions();
    QCoro::Task<QList<CompanyRoleTemplate>> fetchCompanyRoleTemplates();
    QCoro::Task<void> createCompanyRole(QString companyId, QString roleCode, QString roleName,
                                        QString description, qint64 roleLevel, QString dataScope,
                                        QStringList permissionCodes);
    QCoro::Task<void> deleteCompanyRole(QString roleId);
    QCoro::Task<void> assignCompanyRolePermissions(QString roleId, QStringList permissionCodes);
    QCoro::Task<void> assignCompanyMemberRoles(QString companyId, QString userId, QStringList roleIds);
    QCoro::Task<QList<CompanyAnnouncement>> fetchCompanyAnnouncements(QString companyId);
    // Title and content trimmed; always a published notice.
    QCoro::Task<CompanyAnnouncement> publishCompanyAnnouncement(QString companyId, QString title,
                                                                QString content, bool pinned);
    QCoro::Task<void> pinCompanyAnnouncement(QString announcementId, bool pinned);
    QCoro::Task<void> deleteCompanyAnnouncement(QString announcementId);
    QCoro::Task<void> markCompanyAnnouncementRead(QString announcementId);
    QCoro::Task<CompanyStatistics> fetchCompanyStatistics(QString companyId);
    QCoro::Task<QList<CompanyAuditRecord>> fetchCompanyAuditLog(QString companyId);
    // The answer is read as text, not as an envelope: the body as it arrives ("" when empty).
    // A body that is a JSON envelope refusing the call fails with ImApiException like any
    // other refusal, so an error never passes for the exported file.
    QCoro::Task<QString> exportCompanyAuditLog(QString companyId);
    QCoro::Task<QList<CompanyMemberHistory>> fetchCompanyMemberHistory(QString companyId);
    // The content trimmed.
    QCoro::Task<CompanyBroadcastResult> broadcastCompanyMembers(QString companyId, QString content);
    QCoro::Task<QList<CompanyFieldConfig>> fetchCompanyFieldConfig(QString companyId);
    QCoro::Task<void> saveCompanyFieldConfig(QString companyId, QList<CompanyFieldConfig> configs);
    QCoro::Task<void> setCompanyVisibility(QString companyId, QString contactVisibility);
    QCoro::Task<QList<CompanySubsidiary>> fetchSubsidiaries(QString companyId);
    // PUT to the subsidiary when its id is not empty (avatar always sent), else POST a new
    // one under the parent (avatar only when not empty); the code only when not empty.
    QCoro::Task<CompanySubsidiary> saveSubsidiary(QString parentCompanyId, QString name, QString avatar,
                                                  QString companyCode, QString subsidiaryId);
    QCoro::Task<void> deleteSubsidiary(QString subsidiaryId);

    // ---- departments (im_api_client_departments.cpp) ----
    QCoro::Task<QList<CompanyDepartmentRecord>> fetchDepartmentTree(QString companyId);
    // Renames when the department id is not empty; else creates (parentId only when not empty).
    QCoro::Task<CompanyDepartmentRecord> saveDepartment(QString companyId, QString departmentId, QString name,
                                                        QString parentId);
    // The same keys in the query and in the body; migrateToDepartmentId only when not empty.
    QCoro::Task<void> deleteDepartmentWithStrategy(QString departmentId, QString strategy,
                                                   QString migrateToDepartmentId);
    QCoro::Task<void> setDepartmentStatus(QString departmentId, int status);
    // Sort orders 1, 2, 3… in list order, whatever the records held.
    QCoro::Task<void> sortDepartments(QList<CompanyDepartmentRecord> departments);
    QCoro::Task<QList<DepartmentMemberRecord>> fetchDepartmentMembers(QString departmentId);
    QCoro::Task<void> addDepartmentMember(QString departmentId, QString userId);
    QCoro::Task<void> updateDepartmentMember(QString departmentId, QString userId, bool isPrimary,
                                             QString jobTitle);
    QCoro::Task<void> moveDepartmentMembers(QString fromDepartmentId, QString toDepartmentId,
                                            QStringList userIds);
    QCoro::Task<void> removeDepartmentMember(QString departmentId, QString userId);
    QCoro::Task<QList<DepartmentLeaderRecord>> fetchDepartmentLeaders(QString departmentId);
    QCoro::Task<void> setDepartmentLeaders(QString departmentId, QStringList userIds);
    QCoro::Task<QList<DepartmentLeaderRecord>> fetchDepartmentAdmins(QString departmentId);
    QCoro::Task<void> setDepartmentAdmins(QString departmentId, QStringList userIds, bool cascadeSubDept);

    // ---- share links (im_api_client_share.cpp) ----
    // The create calls POST with the parameters as the query, "remark" last and only when not
    // empty, and the body {}. A share code goes into the path as one encoded segment, and only
    // when it is 4 to 32 ASCII letters and digits: anything else fails with ImApiException
    // kInvalidShareCodeText before any request.
    QCoro::Task<ShareLink> createFriendShare(QString remark);
    QCoro::Task<ShareLink> createGroupInviteShare(QString groupId, QString remark);
    // "inviteType" is always 0.
    QCoro::Task<ShareLink> createCompanyShare(QString companyId, QString remark);
    QCoro::Task<ShareLink> createRegisterShare(QString remark);
    QCoro::Task<SharePreview> previewShare(QString shareCode);
    // POST ".../apply" when `apply`, else ".../accept"; body {}.
    QCoro::Task<void> acceptShare(QString shareCode, bool apply);
    QCoro::Task<void> revokeShare(QString shareCode);

    // Calls that failed with 401 and wait behind a running refresh (for tests).
    int callsWaitingForRefresh() const;

    // ---- notices and favourites (im_api_client_notices.cpp, im_api_client_favorites.cpp) ----
    static constexpr int kNoticePageSize = 100;
    static constexpr int kFavoritePageSize = 100;
    // The first 100 notices only; "readStatus" only when `readStatus` is 0 or more. Items that
    // are not objects or do not read are left out, and counted with those past the page; a
    // "list" (or "rows") that is no array fails as an unreadable answer.
    QCoro::Task<InteractionNoticePage> fetchInteractionNotices(int readStatus);
    // A number's integer part, else the value's text as an integer (0 when it is none).
    QCoro::Task<qint64> fetchInteractionUnreadCount();
    QCoro::Task<void> markInteractionRead(QStringList noticeIds);
    // `action` is "ACCEPT" or "REJECT".
    QCoro::Task<void> handleInteractionNotice(QString noticeId, QString action);
    // One page of 100; a record that does not read is logged and left out.
    QCoro::Task<MessageFavoritePage> fetchFavorites(int page = 1);
    // Refused with "消息尚未发送成功，无法收藏" before any request when the message has no server id.
    QCoro::Task<void> addFavorite(ChatMessage message);
    QCoro::Task<void> removeFavorite(QString messageId, qint64 messageType);
    // ---- upgrade check (im_api_client_upgrade.cpp) ----
    // GET "/app/upgrade/check" without credentials; the running build's identity is passed in.
    QCoro::Task<AppUpgradeCheck> checkAppUpgrade(QString versionName, qint64 versionCode);
    // ---- workflows (im_api_client_workflow.cpp) ----
    // The lists the server sends whole (the user's instances, the templates, a details batch
    // of fewer ids) keep at most this many records, read bounded like a page.
    static constexpr int kWorkflowListBound = 5000;
    QCoro::Task<WorkflowInstance> fetchWorkflowDetail(QString instanceId);
    // An empty list answers an empty list without a request; an absent data is empty.
    QCoro::Task<QList<WorkflowInstance>> fetchWorkflowDetailsBatch(QStringList instanceIds);
    // "companyId" only when given and not empty.
    QCoro::Task<QList<WorkflowInstance>> fetchMyWorkflows(QString listType, std::optional<QString> companyId);
    // "title" only when not empty; "templateSource" repeats the template's own source.
    QCoro::Task<WorkflowInstance> startWorkflow(QList<WorkflowFormValue> formValues, QString companyId,
                                                WorkflowTemplate workflowTemplate, QString title);
    // "comment" only when not empty.
    QCoro::Task<WorkflowInstance> actOnWorkflow(QString action, QString comment, QString instanceId);
    QCoro::Task<WorkflowInstance> forceTransferWorkflow(QString comment, QString instanceId, QString toApproverId);
    QCoro::Task<QList<WorkflowTemplate>> fetchCompanyWorkflowTemplates(QString companyId);
    QCoro::Task<QList<WorkflowTemplate>> fetchEnabledCompanyTemplates(QString companyId);
    QCoro::Task<QList<WorkflowTemplate>> fetchBoundWorkflowTemplates(QString companyId);
    QCoro::Task<CompanyWorkflowTemplateDetail> fetchCompanyWorkflowTemplateDetail(QString companyId,
                                                                                  QString templateId);
    // PUT to the template's path with a template id, else POST; "icon" is the name's first
    // character and every notification switch is on.
    QCoro::Task<void> saveCompanyWorkflowTemplate(QString category, QString companyId, QString description,
                                                  QList<WorkflowFormField> form, QString templateId, QString name,
                                                  QList<WorkflowNodeDefinition> nodes);
    QCoro::Task<void> deleteCompanyWorkflowTemplate(QString companyId, QString templateId);
    // The first page of 100 records.
    QCoro::Task<QList<WorkflowBusinessRecord>> fetchWorkflowBusinessHistory(std::optional<QString> companyId);
    // ---- company apps and app views (im_api_client_apps.cpp) ----
    // The catalog and the installed list read a missing `data` as empty; every object
    // answer fails on it. The three view calls send "surface" first (connector_view.h).
    QCoro::Task<QList<AppCatalogItem>> fetchAppCatalog(QString companyId);
    QCoro::Task<QList<AppInstalledItem>> fetchInstalledApps(QString companyId);
    // The answer's data as text; body {"remark"} with the trimmed remark, or {}.
    QCoro::Task<QString> applyAppInstall(QString companyId, QString pluginId, QString remark);
    QCoro::Task<AppInstallationEntry> fetchAppInstallationEntry(QString installationId);
    QCoro::Task<AppBotInstallationResolve> resolveAppInstallationByBot(QString botUserId, QString companyId);
    // The code trimmed, sent also when empty.
    QCoro::Task<AppUserBinding> redeemAppUserBinding(QString authorizationCode, QString installationId);
    QCoro::Task<ConnectorView> bootstrapAppInstallation(QString installationId, QString surfaceSessionId,
                                                        std::optional<QString> sessionInitToken = std::nullopt);
    QCoro::Task<ConnectorView> resolveAppInstallationView(QString installationId, QString surfaceSessionId,
                                                          std::optional<QString> viewKey = std::nullopt,
                                                          std::optional<QString> viewToken = std::nullopt);
    QCoro::Task<void> reportAppInstallationInteraction(QString installationId, std::optional<QString> actionId,
                                                       QString callbackToken, QString displayText,
                                                       QString surfaceSessionId,
                                                       std::optional<Json> values = std::nullopt);

private:
    friend class ImAuthRetryInterceptor;
    struct RefreshFlight;

    // The sign-in generation and session a refresh started from.
    struct RefreshOrigin {
        quint64 generation = 0;
        std::optional<AuthSession> session;
    };
    QCoro::Task<AuthSession> performRefresh(AuthSession from, RefreshOrigin origin);
    // Whether the session is still the one `origin` saw (none for none), in its generation.
    bool isUnchangedSince(const RefreshOrigin& origin) const;
    HttpRequest toHttpRequest(const ApiRequest& request) const;
    QCoro::Task<ShareLink> createShare(QString path, QString remark, QList<QPair<QString, QString>> parameters = {});

    QString baseUrl_;
    HttpClient main_;
    HttpClient bare_;
    std::shared_ptr<ImAuthRetryInterceptor> retryInterceptor_;
    std::optional<AuthSession> session_;
    quint64 sessionGeneration_ = 0;
    SessionRefreshedHook onSessionRefreshed_;
    AuthExpiredHook onAuthExpired_;
    std::function<QString()> appVersion_;
    std::shared_ptr<RefreshFlight> refreshFlight_;
    // Refresh token spent by the last successful refresh, and the one it got in return.
    QString lastSpentRefreshToken_;
    QString lastIssuedRefreshToken_;
    std::unique_ptr<QObject> context_;
};

}  // namespace orvane
