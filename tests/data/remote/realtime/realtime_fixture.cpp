/*
 * Captures Qt log output and runs a real client against a local development server for each test.
 * SetUp builds the log capture first, and TearDown releases it last, so the lines logged while
 * client and server shut down are also searched for token text. Incoming packets and state changes
 * land in the fixture's vectors through callbacks. The captured lines and the chained handler are
 * shared by the whole process, so only one LogCapture should be alive at a time.
 */
#include "realtime_fixture.h"

namespace realtime_test {
namespace {
QMutex logMutex;
QStringList capturedLines;
QtMessageHandler chained = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& message) {
    {
        // The inner scope releases the mutex before the message is passed on, because QMutex is
        // not recursive and the chained handler may take its time or log something itself. A
        // message "hi" in category "default" is stored as "default hi".
        QMutexLocker lock(&logMutex);
        capturedLines << QString::fromLatin1(ctx.category ? ctx.category : "") + QLatin1Char(' ') + message;
    }
    if (chained) chained(type, ctx, message);
}
}  // namespace

LogCapture::LogCapture() {
    QMutexLocker lock(&logMutex);
    capturedLines.clear();
    // The lock is held until chained is set, so a message logged by another thread right after the
    // install waits in captureHandler and is still forwarded.
    previous_ = qInstallMessageHandler(captureHandler);
    chained = previous_;
}

LogCapture::~LogCapture() { qInstallMessageHandler(previous_); }

QStringList LogCapture::lines() const {
    QMutexLocker lock(&logMutex);
    // Returns a snapshot, which lets callers loop over the lines without holding the mutex while
    // logging goes on.
    return capturedLines;
}

bool LogCapture::contains(const QString& text) const {
    for (const QString& line : lines())
        if (line.contains(text)) return true;
    return false;
}

void RealtimeFixture::SetUp() {
    logs = std::make_unique<LogCapture>();
    // Only the two fixture accounts resolve to a user; another token yields nullopt, which is how
    // a test provokes a rejected login.
    server = std::make_unique<DevRealtimeServer>([](const QString& token) -> std::optional<QString> {
        if (token == kAlice.accessToken()) return kAlice.userId();
        if (token == kBob.accessToken()) return kBob.userId();
        return std::nullopt;
    });
    ASSERT_TRUE(server->listen(0));
    clock = std::make_shared<ManualClock>();
    client = std::make_unique<ImRealtimeClient>(clock);
    client->setUrl(QUrl(server->url() + QStringLiteral("?room=main")));
    QObject::connect(client.get(), &ImRealtimeClient::packetReceived, &context,
                     [this](const Packet& packet) { packets.push_back(packet); });
    client->watchStates(&context, [this](RealtimeState state) { states.push_back(state); });
    client->setOnAuthRejected([this] { ++authRejections; });
    testing_support::drainEvents();
}

void RealtimeFixture::TearDown() {
    testing_support::await(client->dispose());
    client.reset();
    server.reset();
    testing_support::drainEvents();
    // No log line may carry the token.
    for (const QString& line : logs->lines()) {
        // The second check looks for fragments: the raw tail, and the start with its plus sign
        // percent-encoded, so a token logged inside an encoded URL is found as well.
        EXPECT_FALSE(line.contains(kAlice.accessToken())) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("alice&x")) || line.contains(QStringLiteral("tok%2Ben")))
            << line.toStdString();
    }
    logs.reset();
}

void RealtimeFixture::connectAndSettle(const AuthSession& who) {
    testing_support::await(client->connect(who));
    // A failed ASSERT leaves only this helper, not the calling test. Being connected does not yet
    // mean the handshake is over, hence the second wait.
    ASSERT_EQ(client->state(), RealtimeState::connected);
    testing_support::waitUntil([this] { return !client->isHandshakePending(); }, 2000);
}

void RealtimeFixture::advance(qint64 ms) {
    // At most one ping interval at a time, letting each ping's pong come back as it would in
    // real time: the client drops a connection after two unanswered pings.
    constexpr qint64 kStepMs = 20'000;
    do {
        // advance(50'000) moves the clock by 20'000, 20'000 and 10'000. With 0 the loop body still
        // runs once, which drains events and waits for an open pong.
        const qint64 step = std::min(ms, kStepMs);
        clock->advance(step);
        ms -= step;
        testing_support::drainEvents();
        if (client) testing_support::waitUntil([this] { return !client->isAwaitingPong(); }, 30'000);
    } while (ms > 0);
}

int RealtimeFixture::receivedFrom(const QString& user) const {
    int count = 0;
    for (const auto& r : server->received()) count += r.userId == user ? 1 : 0;
    return count;
}

bool RealtimeFixture::serverGotClientId(const std::string& clientId) const {
    for (const auto& r : server->received())
        if (r.packet.value("clientId", std::string()) == clientId) return true;
    return false;
}

}  // namespace realtime_test
