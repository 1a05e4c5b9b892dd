#pragma once

#include "devserver/auth_store.h"
#include "devserver/demo_companies.h"
#include "devserver/demo_contacts.h"
#include "devserver/demo_data.h"
#include "devserver/hostile_texts.h"
#include "devserver/http_listener.h"
#include "devserver/id_sequence.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace devserver {

// A request as the server saw it, for tests to assert on.
struct RecordedRequest {
    enum class Host { Main, Other };
    Host host = Host::Main;
    QByteArray method;
    QByteArray path;       // percent-encoded, as sent
    QByteArray target;     // path and query, as sent
    QStringList segments;  // decoded path segments
    HeaderList headers;
    QByteArray body;

    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

struct StoredFile {
    QString id;
    QString name;
    QString mimeType;
    QString tag;
    QByteArray bytes;
};

// Local development server: the REST envelope, sign-in with expiring access tokens and
// rotating refresh tokens, QR-code challenges, uploads and downloads (with redirects to a
// second host and public file paths), seeded demo data and switches for faults.
// It listens on 127.0.0.1 only: a main port for the API and a second port that plays a
// foreign file host. Runs on the thread that created it.
class DevServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kBasePath = "/im";

    explicit DevServer(QObject* parent = nullptr);
    ~DevServer() override;

    // Listens on `port` (0 picks a free one) and on a free port for the other host.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const;
    QString origin() const;   // "http://127.0.0.1:<port>"
    QString baseUrl() const;  // origin() + "/im"
    quint16 otherHostPort() const;
    QString otherHostOrigin() const;

    // Sessions.
    std::optional<QString> userForAccessToken(const QString& token) const;
    // Signs a seeded user in without a request; returns the session JSON.
    Json issueSession(const QString& username, const QString& deviceId = QStringLiteral("dev-device"));
    void setClock(std::function<qint64()> nowMs);
    void setAccessTokenLifetimeMs(qint64 ms);
    void setQrLifetimeMs(qint64 ms);
    void expireAccessTokens();
    // Invalidates every refresh token handed out so far.
    void rotateRefreshTokens();
    // Off: a refresh keeps the refresh token usable (no rotation).
    void setRefreshRotation(bool on);

    // QR-code challenges, by ticket ("" = the latest challenge).
    QString latestQrTicket() const;
    bool scanQr(const QString& ticket, const QString& username);
    bool confirmQr(const QString& ticket, const QString& username, bool autoLogin = false);
    bool rejectQr(const QString& ticket);
    // Scans and then confirms every new challenge as `username` after a short pause
    // (empty turns it off); for a person trying QR sign-in without a phone.
    void setAutoConfirmQr(const QString& username);

    // Faults. Each applies to requests on the main port whose path starts with `pathPrefix`
    // (empty: all but the admin paths), for `count` requests (-1: until cleared).
    void setDelay(int ms, const QString& pathPrefix = {});
    void failRequests(int httpStatus, int count = -1, const QString& pathPrefix = {});
    void dropConnections(int count = -1, const QString& pathPrefix = {});
    void clearFaults();

    // Files.
    QString addFile(const QString& name, const QByteArray& bytes, const QString& mimeType);
    const StoredFile* file(const QString& fileId) const;
    static QString downloadPath(const QString& fileId);        // needs credentials
    static QString publicDownloadPath(const QString& fileId);  // "/public/download/<id>"
    // A redirect that leads through `hops` redirects (relative Locations) to the file.
    static QString redirectChainPath(int hops, const QString& fileId);
    // A redirect to the same file on the other host.
    static QString otherHostRedirectPath(const QString& fileId);

    // Chat (dev_server_chat.cpp). The realtime channel that delivers packets to signed-in
    // users; returns how many connections got the packet. Without one nothing is pushed.
    using RealtimePush = std::function<int(const QString& userId, const Json& packet)>;
    void setRealtimePush(RealtimePush push) { realtimePush_ = std::move(push); }
    // A packet a signed-in user sent on the realtime channel. True when it was a chat message:
    // the server stores it, delivers it to the other members and answers with a receipt.
    bool handleRealtimePacket(const QString& userId, const Json& packet);
    // A message as another user would send it (admin push), to a user ("to") or a group;
    // delivered to every member. None for an unknown user, group or membership.
    std::optional<QString> pushChatMessage(const QString& fromUsername, const QString& toUsername,
                                           const QString& groupId, const QString& text,
                                           const QString& msgType = QStringLiteral("text"),
                                           const Json& content = nullptr);
    bool recallChatMessage(const QString& messageId);
    // Card messages (dev_server_cards.cpp): one of cardKinds() as another user sends it, with
    // a realistic payload; none for an unknown kind, user or group.
    static QStringList cardKinds();
    std::optional<QString> pushCardMessage(const QString& kind, const QString& fromUsername,
                                           const QString& toUsername, const QString& groupId = {});
    // Receipts go out this much later (0: at once), or not at all while withheld.
    void setReceiptDelayMs(int ms) { receiptDelayMs_ = ms; }
    void setWithholdReceipts(bool withhold) { withholdReceipts_ = withhold; }
    // While held, receipts wait until releaseReceipts() sends them in order.
    void setHoldReceipts(bool hold) { holdReceipts_ = hold; }
    int releaseReceipts();
    // The assistants (the built-in AI assistant, the business assistant bot) answer this
    // much later (dev_server_assistant.cpp).
    void setAssistantReplyDelayMs(int ms) { assistantReplyDelayMs_ = ms; }

    // The data folder (dev_server_snapshot.cpp): the state file there replaces the seeded
    // data, and every change is written back to it shortly after and at stop(). A missing file
    // starts from the seeded data; a damaged one is set aside and does too, with a log line.
    enum class DataFolder { Restored, Fresh, Damaged, Unusable };
    DataFolder useDataFolder(const QString& folder);
    // Thirty-odd more users, groups of demo's and group messages, all with "周" in their names
    // or text, so that every section of the global search fills and scrolls. The standalone
    // server seeds them; tests that need them call this before signing in.
    void seedSearchArchive();
    QString stateFilePath() const;
    // Writes the state file now when a change waits for it; false when it cannot be written.
    bool saveNow();
    // Everything a client relies on: users, messages, tokens, contacts, files and the
    // sections' data. restoreSnapshot changes nothing and says why when the state is damaged.
    Json snapshot() const;
    bool restoreSnapshot(const Json& saved, QString* error = nullptr);

    // Share links (dev_server_share.cpp): every link expires now (tests, "/__dev/share/expire").
    int expireShareLinks();
    // Share links live this long after they are made.
    void setShareLinkLifetimeMs(qint64 ms);

    // The update check and its installer (dev_server_upgrade.cpp). mode: "latest", "optional",
    // "forced" or "store"; fault: "" (none), "plain-http", "redirect" or "hostile".
    struct UpgradeScenario {
        QString mode = QStringLiteral("latest");
        QString fault;
        bool wrongDigest = false;
        bool stall = false;  // the installer's answer waits two minutes
    };
    void setUpgradeScenario(UpgradeScenario scenario);
    static QByteArray upgradeInstallerBytes();
    static QString upgradeVersionName();
    // The presence a user set; none before the user's account was first used.
    std::optional<int> presenceOf(const QString& userId) const;

    // Hostile texts (hostile_texts.h): every human text of every answer and realtime packet
    // from now on becomes a long mixed-script one; none turns it off.
    void setHostileTexts(std::optional<HostileTexts> hostile) { hostile_ = hostile; }
    bool hostileTexts() const { return hostile_.has_value(); }

    // Requests seen on both ports, oldest first.
    const QList<RecordedRequest>& requests() const { return requests_; }
    QList<RecordedRequest> requestsTo(const QString& encodedPath) const;
    void clearRequests() { requests_.clear(); }

    DemoData& data() { return *data_; }
    DemoContacts& contacts() { return *contacts_; }
    DemoCompanies& companies() { return *companies_; }
    AuthStore& auth() { return auth_; }

private:
    struct Context {
        const HttpRequest& request;
        QStringList params;  // the decoded segments that matched "{}"
        QString userId;      // for routes that need a session
    };
    using RouteHandler = std::function<HttpResponse(const Context&)>;
    struct Route {
        QByteArray method;
        QStringList pattern;
        bool needsSession = false;
        RouteHandler handler;
    };
    struct Fault {
        enum class Kind { Delay, Fail, Drop };
        Kind kind;
        int value = 0;  // delay in ms or HTTP status
        int remaining = -1;
        QString pathPrefix;
    };

    void addRoute(const char* method, const QString& pattern, bool needsSession, RouteHandler handler);
    void registerAuthRoutes();
    void registerContentRoutes();
    void registerContactRoutes();
    void registerFileRoutes();
    void registerChatRoutes();
    // Message and conversation actions (dev_server_chat_actions.cpp).
    void registerChatActionRoutes();
    // Search inside one conversation (dev_server_search.cpp).
    void registerSearchRoutes();
    struct ChatActions;
    // The assistants: the AI assistant's conversations, the company's installed apps and
    // the replies of the assistant users (dev_server_assistant.cpp).
    void registerAssistantRoutes();
    // Companies, their organisation and departments (dev_server_company.cpp,
    // dev_server_company_org.cpp, dev_server_departments.cpp); every call checks the caller's
    // rights in the company.
    void registerCompanyRoutes();
    void registerCompanyOrgRoutes();
    void registerDepartmentRoutes();
    // Share links: creating, previewing, acting on and revoking (dev_server_share.cpp).
    void registerShareRoutes();
    struct Shares;
    Json sharesSnapshot() const;
    std::function<void()> readSharesSnapshot(const Json& saved);
    std::optional<HttpResponse> handleShareAdmin(const HttpRequest& request);
    // Notices and favourites (dev_server_notices.cpp).
    void registerNoticeRoutes();
    struct NoticeBook;
    void seedNotices();
    // Stores a notice for `userId`; with `announce` its realtime packet goes out at once.
    QString addNotice(const QString& userId, const QString& bizType, const QString& senderId, const QString& title,
                      const QString& content, const QString& bizId, const Json& extra, const QString& processStatus,
                      bool read, qint64 receiveMs, bool announce);
    void announceNotice(const QString& userId, const QString& bizType, const QString& noticeId);
    Json noticesOf(const QString& userId) const;
    Json noticesSnapshot() const;
    std::function<void()> readNoticesSnapshot(const Json& saved);
    std::optional<HttpResponse> handleNoticeAdmin(const HttpRequest& request);
    // The own account, devices, presence, profile and feedback (dev_server_account.cpp).
    void registerAccountRoutes();
    void registerUpgradeRoutes();
    std::optional<HttpResponse> handleUpgradeAdmin(const HttpRequest& request);
    UpgradeScenario upgrade_;
    std::optional<HostileTexts> hostile_;
    // An answer as it leaves: with hostile texts on, its human texts made hostile.
    HttpResponse served(HttpResponse response) const;
    struct Accounts;
    Json accountsSnapshot() const;
    std::function<void()> readAccountsSnapshot(const Json& saved);
    std::optional<HttpResponse> handleAccountAdmin(const HttpRequest& request);
    // Keeps the device name and OS version a sign-in body states, by its device id.
    void rememberSignInDevice(const Json& body);
    // Approvals: templates, instances, actions and business records (dev_server_workflow.cpp).
    void registerWorkflowRoutes();
    struct Workflows;
    Json workflowsSnapshot() const;
    std::function<void()> readWorkflowsSnapshot(const Json& saved);
    std::optional<HttpResponse> handleWorkflowAdmin(const HttpRequest& request);
    QString nicknameOfUser(const QString& userId) const;
    // Company apps: catalog, installations, binding and the customer-records connector
    // (dev_server_apps.cpp, dev_server_apps_views.cpp).
    void registerAppRoutes();
    void seedAppBots();
    struct Apps;
    Json appsSnapshot() const;
    std::function<void()> readAppsSnapshot(const Json& saved);
    // The connector of one reached installation (its id) for the caller.
    Json appBootstrapView(const QString& installationId, const QString& userId, const Json& body);
    std::optional<Json> appResolvedView(const QString& installationId, const QString& userId, const Json& body);
    std::optional<QString> appInteraction(const QString& installationId, const QString& userId, const Json& body);
    void answerAsAssistant(const DemoThread& thread, const DemoMessage& message);
    struct Assistants;
    // A change to keep: the state file is written a moment later.
    void markChanged();
    Json chatActionsSnapshot() const;
    std::function<void()> readChatActionsSnapshot(const Json& saved);
    Json assistantsSnapshot() const;
    std::function<void()> readAssistantsSnapshot(const Json& saved);
    std::optional<HttpResponse> handleChatAdmin(const HttpRequest& request);
    std::optional<HttpResponse> handleCardAdmin(const HttpRequest& request);
    // Stores a message and delivers it to the members (the sender too when `toSender`).
    const DemoMessage& deliverChatMessage(DemoThread& thread, DemoMessage message, bool toSender);
    void pushToMembers(const DemoThread& thread, const Json& packet, const QString& except = {});
    // A "system" tip in the group's thread ("李娜 加入了群聊"), delivered to every member: how
    // the clients learn that the members changed.
    void postGroupTip(const QString& groupId, const QString& actorId, const QString& text);
    // Answers a friend request as `userId` (status 1 agrees, 2 refuses); an agreement sends
    // both users a "friend_relation" sync packet naming the other, so the requester's client
    // learns of the new friend without asking.
    std::optional<QString> handleFriendRequest(const QString& userId, const QString& requestId, int status);
    QString nicknameOf(const QString& userId) const;
    void sendReceipt(const QString& userId, Json receipt);
    int push(const QString& userId, const Json& packet) const;
    void record(const HttpRequest& request, RecordedRequest::Host host);
    void handleMain(const std::shared_ptr<HttpExchange>& exchange);
    void handleOtherHost(const std::shared_ptr<HttpExchange>& exchange);
    void route(const std::shared_ptr<HttpExchange>& exchange);
    HttpResponse handleAdmin(const HttpRequest& request);
    std::optional<Fault> takeFault(const QByteArray& path, Fault::Kind kind);
    qint64 now() const { return nowMs_(); }
    Json sessionJson(const DemoUser& user, const QString& deviceId, const QString& platform);
    Json sessionJson(const AuthStore::Grant& grant, const QString& accessToken) const;
    Json uploadedFileJson(const StoredFile& file) const;
    HttpResponse serveFile(const QString& fileId, bool attachment) const;

    std::unique_ptr<HttpListener> main_;
    std::unique_ptr<HttpListener> other_;
    std::function<qint64()> nowMs_;
    std::unique_ptr<DemoData> data_;
    std::unique_ptr<DemoCompanies> companies_;
    std::unique_ptr<DemoContacts> contacts_;
    AuthStore auth_;
    QList<Route> routes_;
    QList<Fault> faults_;
    QList<RecordedRequest> requests_;
    QHash<QString, StoredFile> files_;
    IdSequence nextFileId_{70001};
    QString autoConfirmUser_;
    RealtimePush realtimePush_;
    int receiptDelayMs_ = 0;
    bool withholdReceipts_ = false;
    bool holdReceipts_ = false;
    QList<QPair<QString, Json>> heldReceipts_;
    std::shared_ptr<ChatActions> chatActions_;
    std::shared_ptr<Assistants> assistants_;
    std::shared_ptr<Shares> shares_;
    std::shared_ptr<Accounts> accounts_;
    std::shared_ptr<NoticeBook> notices_;
    std::shared_ptr<Workflows> workflows_;
    std::shared_ptr<Apps> apps_;
    int assistantReplyDelayMs_ = 800;
    QString dataFolder_;
    QTimer saveTimer_;
    bool changed_ = false;
};

// Envelope helpers.
HttpResponse envelope(int httpStatus, int code, const QString& message, const Json& data = nullptr);
HttpResponse okEnvelope(const Json& data = nullptr);

}  // namespace devserver
