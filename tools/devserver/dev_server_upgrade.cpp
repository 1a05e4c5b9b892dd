// The update check and the installer it points at. One scenario at a time, set by tests
// (setUpgradeScenario) or by the admin switch "/__dev/upgrade": which answer the check gives
// (up to date, optional, forced, store) and which fault the download meets (a wrong digest, a
// plain-http address, a redirect to another host, a hostile file name, a stalled transfer).
// The scenario is a switch, not user data: the state file does not keep it.
#include "devserver/company_route_helpers.h"
#include "devserver/dev_request_helpers.h"
#include "devserver/dev_server.h"

#include <QCryptographicHash>

namespace devserver {


namespace {

// Three routes act out an upgrade as a client meets it: the check, the installer download and a
// mirror that only redirects. The handlers read the shared scenario when a request arrives, so a
// new scenario counts from the next check without registering the routes again. The size and
// digest in the check are worked out from the same bytes the download serves, so they agree unless
// the scenario asks for a wrong digest. A stall is not part of any handler; it is a delay set on
// the installer path.
constexpr int kInstallerBytes = 768 * 1024;
constexpr int kLatestVersionCode = 20;
constexpr int kStallMs = 120'000;
const char* const kInstallerPathPrefix = "/im/app/upgrade/installer/";
const char* const kLatestVersionName = "0.2.0";

}  // namespace

// Built once, on the first call, and the same in every run: "MZ" and then letters in steps of
// seven (A, H, O, V, C, ...) up to 786432 bytes. The loop stops on the array's size, not on i, so
// the two leading bytes count towards the total.
QByteArray DevServer::upgradeInstallerBytes() {
    static const QByteArray bytes = [] {
        QByteArray out("MZ");
        out.reserve(kInstallerBytes);
        for (int i = 0; out.size() < kInstallerBytes; ++i) out.append(char('A' + (i * 7) % 26));
        return out;
    }();
    return bytes;
}

QString DevServer::upgradeVersionName() { return QString::fromLatin1(kLatestVersionName); }

// The stall flag is read from upgrade_ because the argument has been moved from by then. The delay
// is set on every change, with 0 for a scenario that does not stall.
void DevServer::setUpgradeScenario(UpgradeScenario scenario) {
    upgrade_ = std::move(scenario);
    setDelay(upgrade_.stall ? kStallMs : 0, QString::fromLatin1(kInstallerPathPrefix));
}

void DevServer::registerUpgradeRoutes() {
    addRoute("GET", "/im/app/upgrade/check", false, [this](const Context& c) {
        const UpgradeScenario& s = upgrade_;
        // The scenario cannot offer an update to a client that already has it: version code 19
        // gets one, 20 or more is told there is none, whatever the mode or fault.
        const bool newer = queryInt(c.request, "versionCode", 0) < kLatestVersionCode;
        if (s.mode == QStringLiteral("latest") || !newer) return okEnvelope(Json{{"hasUpdate", false}});
        // The hostile name has percent-encoded backslashes, so it stays one segment of the URL and
        // becomes a climbing path only once a client decodes it.
        const QString fileName = s.fault == QStringLiteral("hostile") ? QStringLiteral("..%5C..%5CStartup%5Cevil.bat")
                                                                     : QStringLiteral("OrvaneIM_Setup_0.2.0.exe");
        QString url = origin() + QString::fromLatin1(kInstallerPathPrefix) + fileName;
        if (s.fault == QStringLiteral("plain-http")) url = QStringLiteral("http://downloads.orvane.example/OrvaneIM_Setup_0.2.0.exe");
        if (s.fault == QStringLiteral("redirect")) url = origin() + QStringLiteral("/im/app/upgrade/mirror");
        const QByteArray digest = QCryptographicHash::hash(upgradeInstallerBytes(), QCryptographicHash::Md5).toHex();
        // Store mode blanks downloadUrl and fills storeUrl, so a fault in the URL does not show
        // there. The wrong digest keeps the 32 characters of an MD5 in hex, so only a comparison
        // with the downloaded bytes reveals it.
        Json data{{"hasUpdate", true},
                  {"forceUpdate", s.mode == QStringLiteral("forced")},
                  {"versionName", s.fault == QStringLiteral("hostile") ? "0.2.0/../../..\\evil" : kLatestVersionName},
                  {"versionCode", kLatestVersionCode},
                  {"updateType", s.mode == QStringLiteral("store") ? "store" : "full"},
                  {"downloadUrl", s.mode == QStringLiteral("store") ? "" : std8(url)},
                  {"storeUrl", s.mode == QStringLiteral("store") ? "https://store.orvane.example/apps/orvane-im" : ""},
                  {"fileSize", upgradeInstallerBytes().size()},
                  {"fileMd5", s.wrongDigest ? std::string(32, '0') : digest.toStdString()},
                  {"changelog", "· 会话列表滚动更流畅\n· 修复了搜索结果偶尔重复的问题\n· 新增公司公告的已读统计"}};
        return okEnvelope(data);
    });
    // The name in the path is ignored: the ordinary and the hostile file name both get the same
    // bytes.
    addRoute("GET", QString::fromLatin1(kInstallerPathPrefix) + QStringLiteral("{}"), false, [](const Context&) {
        return HttpResponse::bytes(200, upgradeInstallerBytes(), "application/octet-stream");
    });
    // Leaves for another host over plain http: a client must not follow.
    addRoute("GET", "/im/app/upgrade/mirror", false, [this](const Context&) {
        // The prefix begins and ends with a slash, so it joins the port to the file name without
        // more separators.
        const QString target = QStringLiteral("http://mirror.orvane.example:%1%2OrvaneIM_Setup_0.2.0.exe")
                                   .arg(otherHostPort())
                                   .arg(QString::fromLatin1(kInstallerPathPrefix));
        return HttpResponse::bytes(302, {}, "text/plain").withHeader("Location", target.toUtf8());
    });
}

std::optional<HttpResponse> DevServer::handleUpgradeAdmin(const HttpRequest& request) {
    if (request.path != "/__dev/upgrade") return std::nullopt;
    // Each request starts from a blank scenario, so a parameter left out goes back to its default
    // instead of keeping its last value.
    UpgradeScenario scenario;
    scenario.mode = queryText(request, "mode");
    if (scenario.mode.isEmpty()) scenario.mode = QStringLiteral("latest");
    scenario.fault = queryText(request, "fault");
    scenario.wrongDigest = queryText(request, "digest") == QStringLiteral("wrong");
    scenario.stall = queryText(request, "stall") == QStringLiteral("1");
    static const QStringList modes{QStringLiteral("latest"), QStringLiteral("optional"), QStringLiteral("forced"),
                                   QStringLiteral("store")};
    static const QStringList faults{QString(), QStringLiteral("plain-http"), QStringLiteral("redirect"),
                                    QStringLiteral("hostile")};
    // Checked before anything is stored: an unknown mode or fault leaves the running scenario as
    // it was.
    if (!modes.contains(scenario.mode) || !faults.contains(scenario.fault))
        return envelope(400, 400, QStringLiteral("升级场景无效"));
    setUpgradeScenario(scenario);
    return okEnvelope(Json{{"mode", std8(scenario.mode)}});
}

}  // namespace devserver
