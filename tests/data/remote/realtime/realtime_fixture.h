/*
 * Offers the shared setup for realtime client tests: two fixed accounts, a packet builder, a log
 * capture and a gtest fixture. A test derived from RealtimeFixture connects with connectAndSettle,
 * moves time with advance, and then reads packets, states and authRejections or asks what the
 * server received. The fixture and the client share one manual clock, so timers fire only when a
 * test advances it.
 */
#pragma once

#include "data/remote/realtime/im_realtime_client.h"
#include "devserver/realtime/dev_realtime_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QMutex>

namespace realtime_test {

using devserver::DevRealtimeServer;
using orvane::ImRealtimeClient;
using orvane::ManualClock;
using orvane::AuthSession;
using orvane::RealtimeState;
using Packet = nlohmann::ordered_json;

// The token contains characters that have a meaning in a URL, so it reaches the server's exact
// comparison intact only if it is escaped properly on the way.
inline const AuthSession kAlice{QStringLiteral("tok+en/alice&x=1"), QStringLiteral("r-alice"), QStringLiteral("alice"),
                               QStringLiteral("device-1")};
inline const AuthSession kBob{QStringLiteral("token-bob"), QStringLiteral("r-bob"), QStringLiteral("bob"),
                             QStringLiteral("device-1")};

// Collects every log line written while a test runs.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& text) const;

private:
    QtMessageHandler previous_;
};

inline Packet chatPacket(const std::string& clientId, const std::string& text = "hi") {
    return Packet{{"messageType", "single"}, {"msgType", "text"}, {"version", 0}, {"messageStatus", ""},
                  {"content", {{"receiverId", "bob"}, {"contentText", text}}}, {"clientId", clientId}};
}

class RealtimeFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Connects and waits until the handshake has ended one way or the other.
    void connectAndSettle(const AuthSession& who = kAlice);
    // Advances the manual clock and lets the network catch up.
    void advance(qint64 ms);
    // A negative due time means nothing is scheduled and gives -1. With a timer due at 5000 and
    // the clock at 2000 the result is 3000.
    qint64 nextDelay() const { return clock->nextDueMs() < 0 ? -1 : clock->nextDueMs() - clock->nowMs(); }
    int receivedFrom(const QString& user) const;
    bool serverGotClientId(const std::string& clientId) const;

    std::unique_ptr<LogCapture> logs;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<DevRealtimeServer> server;
    std::unique_ptr<ImRealtimeClient> client;
    // Receiver for the client's signal and state callbacks, which capture the fixture. It is
    // destroyed before the client member would be, but TearDown has already reset the client by
    // then.
    QObject context;
    std::vector<Packet> packets;
    std::vector<RealtimeState> states;
    int authRejections = 0;
};

}  // namespace realtime_test
