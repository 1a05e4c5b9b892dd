// The signed-in user's own account: notification and privacy switches, the devices signed in
// (the caller's own device first and current, then two others), password, phone and e-mail
// changes, deactivation, presence, the own profile, feedback tickets with their threads and
// the about data. Everything lives in one JSON document per server, so the state file keeps
// it as it is. Support replies come from the admin switch "/__dev/account/feedback/reply".
#include "devserver/company_route_helpers.h"
#include "devserver/dev_request_helpers.h"
#include "devserver/dev_server.h"

#include <QDateTime>

#include <stdexcept>

namespace devserver {

using company_routes::refused;

namespace {

// Compared with QString::size(), so it counts UTF-16 units. The refusal text in the
// change-password route spells out the 6 by hand, so change both together.
constexpr int kMinPasswordLength = 6;
// Starting value of the shared ticket counter. The first user to be seeded takes 61001 to 61003,
// and the next ticket made gets 61004.
constexpr qint64 kFirstTicketId = 61001;
constexpr qint64 kAccountDayMs = 24LL * 3600 * 1000;
constexpr int kMaxFeedbackLength = 2000;
// Upper bound on the "signInDevices" object, which would otherwise gain an entry with every new
// device id.
constexpr int kMaxRememberedDevices = 200;

// Times are stored as epoch milliseconds and turned into text only when an answer is built. The
// text is local time to the second, without a zone offset.
QString accountTime(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODate); }

// The keys and value types here also act as the schema of the settings PUT: a string default
// accepts strings, a number accepts 0 or 1. A key added here reaches only records seeded
// afterwards, because an existing record keeps the key set it was stored with.
Json defaultSettings() {
    return Json{{"notifyMessage", 1},      {"notifyMessageSound", 1}, {"notifyMessagePreview", 1},
                {"notifyGroup", 1},        {"notifyGroupAt", 1},      {"notifySilentNight", 0},
                {"silentNightStart", "22:00"}, {"silentNightEnd", "08:00"}, {"friendVerifyRequired", 1},
                {"searchableByPhone", 1},  {"searchableByUserId", 1}, {"showOnlineStatus", 1},
                {"allowStrangerMsg", 0}};
}

// "lastActiveMs" is for storage only; the devices route replaces it with a formatted
// "lastActiveTime" before answering.
Json seedDevice(const char* key, const char* name, const char* platform, const char* os, bool online, qint64 activeMs) {
    return Json{{"deviceKey", key}, {"deviceName", name}, {"platform", platform}, {"osVersion", os},
                {"isOnline", online ? 1 : 0}, {"lastActiveMs", activeMs}};
}

// Role 1 marks what the user wrote and role 2 a support reply. ticketJson relies on this to find
// the reply text.
Json threadMessage(int role, const QString& content, qint64 ms) {
    return Json{{"senderRole", role}, {"content", std8(content)}, {"createMs", ms}};
}

// Gives an empty string for a missing key, a value of another type, or a document that is not an
// object, so callers can compare without checking first. A numeric id therefore never equals a
// non-empty text id.
QString jsonText(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

// "users" maps a user id to its record, while "tickets" is one flat array for all users in the
// order they were added. A further member, "signInDevices", appears once a sign-in has stated its
// device id. References into the array stop being valid when a ticket is appended, so don't hold
// one across a push_back.
struct DevServer::Accounts {
    Json state{{"users", Json::object()}, {"tickets", Json::array()}, {"nextTicketId", kFirstTicketId}};

    Json& tickets() { return state["tickets"]; }

    // The counter is part of the saved state, so numbering goes on after a restore. Since tickets
    // are closed rather than removed, an id keeps pointing at the same ticket.
    qint64 takeTicketId() {
        const qint64 id = state["nextTicketId"].get<qint64>();
        state["nextTicketId"] = id + 1;
        return id;
    }

    // Matches the owner as well as the id, so another user's ticket looks exactly like one that
    // does not exist and the routes answer 404 for both. The pointer leads into the stored array:
    // writing through it changes the ticket itself.
    Json* ticket(const QString& userId, const QString& id) {
        for (Json& t : tickets())
            if (jsonText(t, "id") == id && jsonText(t, "userId") == userId) return &t;
        return nullptr;
    }

    // The user's record, seeded on first use: default switches, two other devices and, for
    // every user, three tickets to scroll through.
    Json& user(const QString& userId, qint64 nowMs) {
        Json& users = state["users"];
        const std::string key = std8(userId);
        // An existing record comes back untouched, which keeps the seeding to one time per user.
        // nowMs matters only on the first call, where it dates the seeded devices and tickets.
        if (users.contains(key)) return users[key];
        Json record{{"settings", defaultSettings()},
                    {"presence", 1},
                    {"phone", "13800000000"},
                    {"email", ""},
                    {"devices", Json::array({seedDevice("ios-5f2c9a", "iPhone 15", "iOS", "17.5", true, nowMs - 600000),
                                             seedDevice("win-office-7731", "办公室台式机", "Windows", "11 23H2",
                                                    false, nowMs - 2 * kAccountDayMs)})}};
        users[key] = record;
        // Tickets are seeded together with the record, so the feedback routes must call user()
        // before they look at the ticket array.
        seedTickets(userId, nowMs);
        return users[key];
    }

    void seedTickets(const QString& userId, qint64 nowMs) {
        struct Seed {
            int type;
            const char* title;
            const char* content;
            int status;
            int replyRead;
            const char* reply;
            qint64 ageMs;
        } seeds[] = {
            {1, "群聊消息偶尔重复显示", "在产品研发部群里，切换会话后偶尔会看到同一条消息出现两次。", 1, 0,
             "您好，已定位到重复显示的原因，将在下个版本修复，感谢反馈！", 3 * kAccountDayMs},
            {2, "希望支持消息定时发送", "经常需要在早上提醒同事，希望能设置定时发送。", 0, 1, "", 6 * kAccountDayMs},
            {3, "", "夜间免打扰开启后仍收到提示音。", 2, 1, "已为您核实并处理，本工单已关闭。", 20 * kAccountDayMs},
        };
        for (const Seed& s : seeds) {
            const qint64 created = nowMs - s.ageMs;
            Json messages = Json::array({threadMessage(1, QString::fromUtf8(s.content), created)});
            qint64 replyMs = 0;
            // A seed without a reply keeps replyMs at 0, which ticketJson reports as a null reply
            // time. Otherwise the reply is dated one hour after the ticket: for the three-day-old
            // seed, created is nowMs - 259200000 and replyMs is nowMs - 255600000.
            if (*s.reply) {
                replyMs = created + 3600000;
                messages.push_back(threadMessage(2, QString::fromUtf8(s.reply), replyMs));
            }
            // The opening text is kept twice, as the ticket's "content" for the list and as the
            // first thread message, so a change to one must be made to the other.
            tickets().push_back(Json{{"id", std8(QString::number(takeTicketId()))},
                                     {"userId", std8(userId)},
                                     {"feedbackType", s.type},
                                     {"title", s.title},
                                     {"content", s.content},
                                     {"contact", ""},
                                     {"status", s.status},
                                     {"replyRead", s.replyRead},
                                     {"createMs", created},
                                     {"replyMs", replyMs},
                                     {"messages", messages}});
        }
    }
};

namespace {

// A ticket as the list and the detail answer it.
Json ticketJson(const Json& t, bool withThread) {
    // The loop runs to the end on purpose: the last message not written by the user wins, and with
    // no such message the reply stays empty.
    QString reply;
    for (const Json& m : t.at("messages"))
        if (m.at("senderRole") != 1) reply = jsonText(m, "content");
    // Zero means "no reply yet" and becomes JSON null below, so that clients don't see a date in
    // 1970.
    const qint64 replyMs = t.at("replyMs").get<qint64>();
    Json out{{"id", t.at("id")},
             {"feedbackType", t.at("feedbackType")},
             {"title", t.at("title")},
             {"content", t.at("content")},
             {"contact", t.at("contact")},
             {"status", t.at("status")},
             {"replyContent", std8(reply)},
             {"replyRead", t.at("replyRead")},
             {"createTime", std8(accountTime(t.at("createMs").get<qint64>()))},
             {"replyTime", replyMs ? Json(std8(accountTime(replyMs))) : Json()}};
    if (withThread) {
        Json messages = Json::array();
        // Message ids are not stored; they are positions counted from 1. They stay stable because
        // messages are only ever appended to a thread.
        int n = 0;
        for (const Json& m : t.at("messages")) {
            messages.push_back(Json{{"id", ++n},
                                    {"senderRole", m.at("senderRole")},
                                    {"content", m.at("content")},
                                    {"images", Json::array()},
                                    {"createTime", std8(accountTime(m.at("createMs").get<qint64>()))}});
        }
        out["messages"] = messages;
    }
    return out;
}

}  // namespace

// Reads the document directly instead of through Accounts::user(), because a const query must not
// seed a record. A freshly seeded record reports 1.
std::optional<int> DevServer::presenceOf(const QString& userId) const {
    const Json& users = accounts_->state.at("users");
    const auto it = users.find(std8(userId));
    if (it == users.end()) return std::nullopt;
    return it->at("presence").get<int>();
}

// An empty optional means the path is not handled here, which is different from a refusal. The
// ticket is looked up by id alone, since an admin call has no signed-in user to match.
std::optional<HttpResponse> DevServer::handleAccountAdmin(const HttpRequest& request) {
    if (request.path != "/__dev/account/feedback/reply") return std::nullopt;
    const QString id = queryText(request, "id");
    QString text = queryText(request, "text");
    if (text.isEmpty()) text = QStringLiteral("您好，客服已收到您的反馈，正在跟进处理。");
    for (Json& t : accounts_->tickets()) {
        if (jsonText(t, "id") != id) continue;
        if (t.at("status") == 2) return refused(QStringLiteral("反馈已关闭"));
        t["messages"].push_back(threadMessage(2, text, now()));
        t["status"] = 1;
        // Marks the reply as unread until the user opens the ticket's detail, which sets it back
        // to 1.
        t["replyRead"] = 0;
        t["replyMs"] = now();
        markChanged();
        return okEnvelope(Json{{"replied", std8(id)}});
    }
    return refused(QStringLiteral("反馈不存在"), 404);
}

void DevServer::registerAccountRoutes() {
    // The document must exist before a request or snapshot reaches it, because the handlers and
    // the snapshot methods dereference accounts_ unchecked.
    accounts_ = std::make_shared<Accounts>();
    // The explicit Json& return type is essential: without it the lambda would return a copy, and
    // the handlers' writes would be lost. It looks accounts_ up on each call, so it also sees a
    // restored state.
    auto user = [this](const Context& c) -> Json& { return accounts_->user(c.userId, now()); };

    addRoute("GET", "/im/account/settings", true, [user](const Context& c) { return okEnvelope(user(c)["settings"]); });
    addRoute("PUT", "/im/account/settings", true, [user](const Context& c) {
        const Json body = bodyJson(c.request);
        if (!body.is_object()) return refused(QStringLiteral("参数错误"));
        Json& settings = user(c)["settings"];
        // First pass only checks, so one bad value leaves all switches as they were. With
        // {"notifyGroup": 0, "notifySilentNight": 2} the 2 is refused and notifyGroup keeps its
        // old value. Keys the record doesn't have are ignored.
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            const auto value = body.find(it.key());
            if (value == body.end()) continue;
            // JSON true and false are not integers here, so a switch sent as a boolean is refused;
            // it has to be 0 or 1.
            if (it->is_string() ? !value->is_string() : !(value->is_number_integer() && (*value == 0 || *value == 1)))
                return refused(QStringLiteral("参数错误：") + QString::fromStdString(it.key()));
        }
        // Second pass, reached only when every known key passed. Keys missing from the body keep
        // their value, so a client may send just what changed.
        for (auto it = settings.begin(); it != settings.end(); ++it)
            if (body.contains(it.key())) *it = body.at(it.key());
        return okEnvelope();
    });

    addRoute("GET", "/im/account/devices", true, [this, user](const Context& c) {
        const QString own = QString::fromUtf8(c.request.header("X-Device-Id"));
        const QString platform = QString::fromUtf8(c.request.header("X-Platform"));
        // The caller's device as its sign-in described it (the machine's name and system).
        Json described = Json::object();
        // The member is absent until a sign-in has stated a device id, so each step is tested
        // before at() is used, which would throw on a missing key.
        if (const auto known = accounts_->state.find("signInDevices");
            known != accounts_->state.end() && known->is_object() && known->contains(std8(own)))
            described = known->at(std8(own));
        const QString name = jsonText(described, "deviceName");
        Json list = Json::array();
        // The caller's device is built afresh from the request headers and the remembered sign-in;
        // it is not part of the stored "devices" array. Its position at the front is what puts it
        // first in the list.
        list.push_back(Json{{"deviceKey", std8(own.isEmpty() ? QStringLiteral("this-device") : own)},
                            {"deviceName", std8(name.isEmpty() ? QStringLiteral("本机") : name)},
                            {"platform", std8(platform.isEmpty() ? QStringLiteral("Desktop") : platform)},
                            {"osVersion", std8(jsonText(described, "osVersion"))},
                            {"appVersion", "0.1.9"},
                            {"lastLoginIp", "127.0.0.1"},
                            {"isOnline", 1},
                            {"isCurrent", true},
                            {"lastActiveTime", std8(accountTime(now()))}});
        for (const Json& d : user(c)["devices"]) {
            // Works on a copy, so that dropping and adding fields for the answer leaves the stored
            // device as it is.
            Json entry = d;
            entry.erase("lastActiveMs");
            entry["appVersion"] = "0.1.8";
            entry["lastLoginIp"] = "10.0.3.21";
            entry["isCurrent"] = false;
            entry["lastActiveTime"] = std8(accountTime(d.at("lastActiveMs").get<qint64>()));
            list.push_back(entry);
        }
        return okEnvelope(list);
    });
    addRoute("DELETE", "/im/account/devices/{}", true, [user](const Context& c) {
        // Checked before the search, so the caller's own device gets this refusal and not the 404
        // for an unknown one.
        if (c.params[0] == QString::fromUtf8(c.request.header("X-Device-Id")))
            return refused(QStringLiteral("不能退出当前设备"));
        Json& devices = user(c)["devices"];
        for (auto it = devices.begin(); it != devices.end(); ++it) {
            if (jsonText(*it, "deviceKey") != c.params[0]) continue;
            // Erasing invalidates the iterator, so the handler has to return at once instead of
            // continuing the loop.
            devices.erase(it);
            return okEnvelope();
        }
        return refused(QStringLiteral("设备不存在或已退出"), 404);
    });
    addRoute("POST", "/im/account/devices/kick-all-others", true, [user](const Context& c) {
        // The current device is not in this array, so emptying it leaves exactly one entry in the
        // next device list.
        user(c)["devices"] = Json::array();
        return okEnvelope();
    });

    addRoute("POST", "/im/account/change-password", true, [this](const Context& c) {
        const Json body = bodyJson(c.request);
        DemoUser* account = data_->mutableUser(c.userId);
        if (!account) return refused(QStringLiteral("用户不存在"), 404);
        if (bodyText(body, "oldPassword") != account->password) return refused(QStringLiteral("当前密码不正确"));
        const QString next = bodyText(body, "newPassword");
        if (next.size() < kMinPasswordLength) return refused(QStringLiteral("新密码至少 6 位"));
        account->password = next;
        return okEnvelope();
    });
    addRoute("POST", "/im/account/change-phone", true, [user](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString phone = bodyText(body, "newPhone");
        // Checks the length and the leading 1, and comes before the code check, so a malformed
        // number is reported first.
        if (phone.size() != 11 || !phone.startsWith(u'1')) return refused(QStringLiteral("手机号格式不正确"));
        if (bodyText(body, "verificationCode") != u"123456") return refused(QStringLiteral("验证码错误"));
        user(c)["phone"] = std8(phone);
        return okEnvelope();
    });
    addRoute("POST", "/im/account/change-email", true, [user](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString email = bodyText(body, "email");
        if (!email.contains(u'@')) return refused(QStringLiteral("邮箱格式不正确"));
        if (bodyText(body, "code") != u"123456") return refused(QStringLiteral("验证码错误"));
        user(c)["email"] = std8(email);
        return okEnvelope();
    });
    addRoute("POST", "/im/account/deactivate", true, [this, user](const Context& c) {
        const Json body = bodyJson(c.request);
        DemoUser* account = data_->mutableUser(c.userId);
        if (!account) return refused(QStringLiteral("用户不存在"), 404);
        // Comes before the first write, so a wrong password leaves the account and its record
        // unchanged.
        if (bodyText(body, "password") != account->password) return refused(QStringLiteral("登录密码不正确"));
        // The account can no longer sign in; its data stays for the other users' chats.
        user(c)["deactivated"] = true;
        user(c)["deactivationReason"] = std8(bodyText(body, "reason"));
        account->password = QStringLiteral("!deactivated");
        return okEnvelope();
    });

    addRoute("POST", "/im/presence/set-status", true, [user](const Context& c) {
        // The status comes from the query string, not the body. A missing one defaults to 0, which
        // falls outside 1 to 4 and is refused.
        const int status = queryInt(c.request, "status", 0);
        if (status < 1 || status > 4) return refused(QStringLiteral("状态无效"));
        user(c)["presence"] = status;
        return okEnvelope();
    });
    addRoute("PUT", "/im/user/me", true, [this](const Context& c) {
        const Json body = bodyJson(c.request);
        DemoUser* account = data_->mutableUser(c.userId);
        if (!account) return refused(QStringLiteral("用户不存在"), 404);
        // value() throws on anything but an object, hence the check first; another kind of body
        // yields null and is refused as an invalid gender.
        const auto gender = body.is_object() ? body.value("gender", Json()) : Json();
        if (!gender.is_number_integer() || gender < 0 || gender > 2) return refused(QStringLiteral("性别无效"));
        const QString nickname = bodyText(body, "nickname");
        // Counts UTF-16 units, so an emoji outside the basic plane uses two of the 32. This is the
        // last check: nothing is written before it, so a refusal never leaves a half-changed
        // profile.
        if (nickname.size() > 32) return refused(QStringLiteral("昵称不能超过 32 个字符"));
        account->nickname = nickname;
        account->avatar = bodyText(body, "avatar");
        // The profile is split over two stores: nickname and avatar belong to the DemoUser,
        // signature and gender to the contacts. The answer is built from both after the writes.
        auto& profile = contacts_->mutableProfile(c.userId);
        profile.signature = bodyText(body, "signature");
        profile.gender = gender.get<int>();
        return okEnvelope(contacts_->profileJson(c.userId, *account));
    });

    addRoute("GET", "/im/account/feedback/list", true, [this, user](const Context& c) {
        // Called only for its side effect: on first use it seeds the tickets that the list below
        // then shows.
        user(c);
        Json list = Json::array();
        // Newest first.
        const Json& all = accounts_->tickets();
        // Tickets are appended as they are made, so walking backwards gives the latest added first
        // without sorting.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (jsonText(*it, "userId") == c.userId) list.push_back(ticketJson(*it, false));
        return okEnvelope(list);
    });
    addRoute("GET", "/im/account/feedback/{}", true, [this, user](const Context& c) {
        user(c);
        Json* t = accounts_->ticket(c.userId, c.params[0]);
        if (!t) return refused(QStringLiteral("反馈不存在"), 404);
        // Built before the flag changes, so the answer that first shows a reply still says
        // "replyRead" 0; the next one says 1.
        Json answer = ticketJson(*t, true);
        (*t)["replyRead"] = 1;  // opening the thread reads the reply
        return okEnvelope(answer);
    });
    addRoute("POST", "/im/account/feedback", true, [this, user](const Context& c) {
        user(c);
        const Json body = bodyJson(c.request);
        const QString content = bodyText(body, "content").trimmed();
        const Json type = body.is_object() ? body.value("feedbackType", Json()) : Json();
        if (content.isEmpty()) return refused(QStringLiteral("反馈内容不能为空"));
        if (content.size() > kMaxFeedbackLength) return refused(QStringLiteral("反馈内容过长"));
        if (!type.is_number_integer() || type < 1 || type > 5) return refused(QStringLiteral("反馈类型无效"));
        // Required from the client but not stored with the ticket.
        if (bodyText(body, "clientPlatform").isEmpty()) return refused(QStringLiteral("缺少客户端平台"));
        // Taken after all checks, so a refused submission uses up no number.
        const QString id = QString::number(accounts_->takeTicketId());
        // A new ticket starts with "replyRead" 1 because there is no reply to be unread; a support
        // reply sets it to 0.
        accounts_->tickets().push_back(Json{{"id", std8(id)},
                                            {"userId", std8(c.userId)},
                                            {"feedbackType", type},
                                            {"title", std8(bodyText(body, "title"))},
                                            {"content", std8(content)},
                                            {"contact", std8(bodyText(body, "contact"))},
                                            {"status", 0},
                                            {"replyRead", 1},
                                            {"createMs", now()},
                                            {"replyMs", 0},
                                            {"messages", Json::array({threadMessage(1, content, now())})}});
        return okEnvelope(std8(id));
    });
    addRoute("POST", "/im/account/feedback/{}/messages", true, [this, user](const Context& c) {
        user(c);
        Json* t = accounts_->ticket(c.userId, c.params[0]);
        if (!t) return refused(QStringLiteral("反馈不存在"), 404);
        // Status 2 is final: no route here reopens a closed ticket. An answered one (1) goes back
        // to 0 below, waiting for support again.
        if (t->at("status") == 2) return refused(QStringLiteral("反馈已关闭"));
        const QString content = bodyText(bodyJson(c.request), "content").trimmed();
        if (content.isEmpty()) return refused(QStringLiteral("内容不能为空"));
        (*t)["messages"].push_back(threadMessage(1, content, now()));
        (*t)["status"] = 0;
        // The size after the append equals the position ticketJson will give this message. A
        // thread with a question and a reply gets id 3 here and the same id in the detail.
        return okEnvelope(Json{{"id", (*t)["messages"].size()},
                               {"senderRole", 1},
                               {"content", std8(content)},
                               {"images", Json::array()},
                               {"createTime", std8(accountTime(now()))}});
    });
    // Closes the ticket instead of removing it, so it stays in the list and can still be opened,
    // while further messages and support replies are refused. Closing it again succeeds too.
    addRoute("DELETE", "/im/account/feedback/{}", true, [this, user](const Context& c) {
        user(c);
        Json* t = accounts_->ticket(c.userId, c.params[0]);
        if (!t) return refused(QStringLiteral("反馈不存在"), 404);
        (*t)["status"] = 2;
        return okEnvelope();
    });

    addRoute("GET", "/im/account/about", true, [](const Context&) {
        // The version repeats the "appVersion" literal of the caller's device in the devices
        // route; change the two together.
        return okEnvelope(Json{{"appName", "ziz"},
                               {"version", "0.1.9"},
                               {"privacyPolicyUrl", "/legal/privacy"},
                               {"userAgreementUrl", "/legal/agreement"},
                               {"supportEmail", "support@orvane.example"},
                               {"helpUrl", "https://help.orvane.example/desktop"}});
    });
}

void DevServer::rememberSignInDevice(const Json& body) {
    const QString deviceId = jsonText(body, "deviceId");
    if (deviceId.isEmpty()) return;
    // operator[] adds a null member when there is none yet, and the next line turns that into an
    // object.
    Json& known = accounts_->state["signInDevices"];
    if (!known.is_object()) known = Json::object();
    // Removing the old entry first keeps a known device from pushing another one out. With 200
    // stored, a known id drops the count to 199 and the loop below is skipped; a new id leaves
    // 200, so one entry goes. Both end at 200.
    known.erase(std8(deviceId));
    while (int(known.size()) >= kMaxRememberedDevices) known.erase(known.begin());
    // Cuts client-supplied text to 64 UTF-16 units. A missing name is stored as empty, and the
    // devices route then shows its own default.
    known[std8(deviceId)] = Json{{"deviceName", std8(jsonText(body, "deviceName").left(64))},
                                 {"osVersion", std8(jsonText(body, "osVersion").left(64))}};
}

// Returned by value, so later changes to the account don't alter a snapshot already taken.
Json DevServer::accountsSnapshot() const { return accounts_->state; }

// Works in two steps: damage throws right away, while the returned function does the actual
// replacement. A caller can thus check every section before it applies any of them.
std::function<void()> DevServer::readAccountsSnapshot(const Json& saved) {
    // is_object() must come first, because value() throws its own error on other types.
    // "signInDevices" is not demanded, as both places that use it cope with its absence.
    if (!saved.is_object() || !saved.value("users", Json()).is_object() || !saved.value("tickets", Json()).is_array() ||
        !saved.value("nextTicketId", Json()).is_number_integer())
        throw std::runtime_error("the account state is damaged");
    // Captures its own copy of the saved state, so the function stays valid after the caller's
    // document is gone. Running it replaces the whole document, which ends any reference into the
    // old one.
    return [this, saved] { accounts_->state = saved; };
}

}  // namespace devserver
