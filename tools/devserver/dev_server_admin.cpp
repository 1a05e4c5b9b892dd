// Switches for a person at the keyboard, under "/__dev/" (loopback only). Every switch
// answers with the envelope; GET and POST both work so a browser or curl can flip them.
#include "devserver/dev_server.h"

namespace devserver {

namespace {

// A missing key and an empty value both come back as an empty string, so callers cannot tell them
// apart. FullyDecoded turns percent escapes into characters, but a plus sign stays a plus: a space
// has to be sent as %20.
QString param(const HttpRequest& request, const char* key) {
    return request.query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// toInt() fails on an empty, non-numeric or out-of-range value, and each of these gives the
// fallback. An explicit 0 parses and is kept, so ms=0 is a real answer and not a missing one.
int intParam(const HttpRequest& request, const char* key, int fallback) {
    bool ok = false;
    const int value = param(request, key).toInt(&ok);
    return ok ? value : fallback;
}

// Each row is a pair that starts with a string, which makes Json build an object keyed by the
// route. A row with a third item would turn the whole list into an array. The text is kept by
// hand, so a new switch needs its own row.
Json helpJson() {
    return Json{
        {"/__dev/delay?ms=N[&path=/im/...]", "delay answers (0 clears)"},
        {"/__dev/fail?status=500[&count=N][&path=/im/...]", "answer with an error status"},
        {"/__dev/drop[?count=N][&path=/im/...]", "close connections without an answer"},
        {"/__dev/faults/clear", "clear delays, failures and drops"},
        {"/__dev/tokens/expire", "expire every access token now"},
        {"/__dev/tokens/rotate-refresh", "invalidate every refresh token handed out so far"},
        {"/__dev/tokens/lifetime?seconds=N", "access-token lifetime of new sessions"},
        {"/__dev/qr/scan?challenge=T&user=demo", "mark a QR challenge scanned (latest when no challenge)"},
        {"/__dev/qr/confirm?challenge=T&user=demo[&autoLogin=true]", "confirm a QR challenge"},
        {"/__dev/qr/reject?challenge=T", "reject a QR challenge"},
        {"/__dev/chat/push?from=lina&to=demo|group=30001[&text=...][&count=N]", "send a message as another user"},
        {"/__dev/chat/recall?id=N", "recall a message"},
        {"/__dev/cards/push?kind=customer|summary|credit|form|choice|notice[&from=lina][&to=demo|group=30001]",
         "send a card message as another user"},
        {"/__dev/chat/receipts?delayMs=N[&withhold=true][&hold=true]", "delay, withhold (drop) or hold send receipts"},
        {"/__dev/chat/receipts/release", "send the held receipts and stop holding"},
        {"/__dev/share/expire", "let every share link expire now"},
        {"/__dev/account/feedback/reply?id=N[&text=...]", "add a support reply to a feedback ticket"},
        {"/__dev/hostile?on=1|0[&bytes=N]",
         "every human text of every answer and packet becomes N bytes (1 MiB) of mixed scripts and line breaks"},
        {"/__dev/notice/push?type=SYSTEM_NOTIFY|GROUP_INVITE|...|FRIEND_REQUEST[&to=demo][&from=lina][&title=...][&text=...][&bizId=N]",
         "store a notice (a friend request for FRIEND_REQUEST) and push its realtime packet"},
    };
}

}  // namespace

// The first matching branch answers: the fixed paths, then the handlers of the other areas, then
// the QR switches, and the 404 last.
HttpResponse DevServer::handleAdmin(const HttpRequest& request) {
    const QByteArray path = request.path;
    const QString pathPrefix = param(request, "path");
    // The false case carries a text about QR codes, so only the QR switches pass a real result;
    // the others pass true.
    auto done = [](bool ok) {
        return ok ? okEnvelope(Json{{"done", true}}) : envelope(200, 404, QStringLiteral("二维码不存在或状态不允许"));
    };
    if (path == "/__dev" || path == "/__dev/") return okEnvelope(helpJson());
    if (path == "/__dev/delay") {
        // Without a usable ms the value is 0, so a bare /__dev/delay clears the delay.
        setDelay(intParam(request, "ms", 0), pathPrefix);
        return done(true);
    }
    if (path == "/__dev/fail") {
        const int status = intParam(request, "status", 500);
        // Tested before failRequests(), so a refused status such as 600 leaves the current
        // failures as they were.
        if (status < 100 || status > 599) return envelope(400, 400, QStringLiteral("状态码无效"));
        // -1 stands for "no count given", here and for drop.
        failRequests(status, intParam(request, "count", -1), pathPrefix);
        return done(true);
    }
    if (path == "/__dev/drop") {
        dropConnections(intParam(request, "count", -1), pathPrefix);
        return done(true);
    }
    if (path == "/__dev/faults/clear") {
        clearFaults();
        return done(true);
    }
    if (path == "/__dev/tokens/expire") {
        expireAccessTokens();
        return done(true);
    }
    if (path == "/__dev/tokens/rotate-refresh") {
        rotateRefreshTokens();
        return done(true);
    }
    if (path == "/__dev/tokens/lifetime") {
        const int seconds = intParam(request, "seconds", 0);
        // The fallback 0 lands in this refusal too, so a missing or unreadable number never
        // changes the lifetime.
        if (seconds <= 0) return envelope(400, 400, QStringLiteral("时长无效"));
        // Widened before multiplying: 3000000 seconds are 3000000000 ms, more than a 32-bit int
        // holds.
        setAccessTokenLifetimeMs(qint64(seconds) * 1000);
        return done(true);
    }
    if (path == "/__dev/hostile") {
        const int bytes = intParam(request, "bytes", 1 << 20);
        // Both limits are inclusive, 16 bytes and 16777216 (16 MiB). The test also applies with
        // on=0, so a bad length is refused even when switching off.
        if (bytes < 16 || bytes > (16 << 20)) return envelope(400, 400, QStringLiteral("长度无效"));
        HostileTexts hostile;
        hostile.textBytes = bytes;
        // Only a literal 0 switches it off; a missing value or "false" switches it on.
        const bool on = param(request, "on") != QLatin1String("0");
        setHostileTexts(on ? std::optional<HostileTexts>(hostile) : std::nullopt);
        return okEnvelope(Json{{"hostile", on}, {"bytes", on ? bytes : 0}});
    }
    // An empty result means the handler does not know the path, and the next one is asked.
    if (auto chat = handleChatAdmin(request)) return *chat;
    if (auto card = handleCardAdmin(request)) return *card;
    if (auto share = handleShareAdmin(request)) return *share;
    if (auto workflow = handleWorkflowAdmin(request)) return *workflow;
    if (auto account = handleAccountAdmin(request)) return *account;
    if (auto notice = handleNoticeAdmin(request)) return *notice;
    if (auto upgrade = handleUpgradeAdmin(request)) return *upgrade;
    const QString challenge = param(request, "challenge");
    QString user = param(request, "user");
    if (user.isEmpty()) user = QString::fromLatin1(DemoData::kDemoUsername);
    if (path == "/__dev/qr/scan") return done(scanQr(challenge, user));
    if (path == "/__dev/qr/confirm") {
        // Only the exact lowercase word counts; autoLogin=1 is read as false.
        return done(confirmQr(challenge, user, param(request, "autoLogin") == QLatin1String("true")));
    }
    if (path == "/__dev/qr/reject") return done(rejectQr(challenge));
    return envelope(404, 404, QStringLiteral("接口不存在"));
}

}  // namespace devserver
