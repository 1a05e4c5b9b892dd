#pragma once

#include "core/protocol/frame_codec.h"
#include "core/protocol/im_frame_codec.h"
#include "core/protocol/realtime_packet.h"
#include "core/utils/clock.h"
#include "domain/auth/auth_session.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace orvane {

enum class RealtimeState { disconnected, connecting, connected, reconnecting };

// The one WebSocket connection to the server's realtime endpoint: publishes every pushed
// packet, writes the client's packets (queued while there is no connection or the binary
// offer is unanswered), keeps the connection alive and reconnects with back-off. Right after
// each connect it offers binary framing; until the server accepts it speaks JSON text.
class ImRealtimeClient : public QObject {
    Q_OBJECT
public:
    using Packet = protocol::RealtimePacket;

    explicit ImRealtimeClient(std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);
    ~ImRealtimeClient() override;

    // Completes when the attempt has ended (connected, or failed with a retry scheduled).
    // Does nothing while a connection is open or opening.
    QCoro::Task<void> connect(AuthSession session);
    // Writes now or queues; never fails towards the caller.
    void send(Packet packet);
    // Closes for good until the next connect; forgets the session and the queued packets.
    QCoro::Task<void> disconnect();
    // disconnect, then no more packets or states are published.
    QCoro::Task<void> dispose();
    void setHeartbeatPaused(bool paused);
    // A renewed session of the same user: later reconnects present its token. Ignored while
    // no session is held (after disconnect) or for another user.
    void updateSession(const AuthSession& session) {
        if (session_ && session_->userId() == session.userId()) session_ = session;
    }
    // Called when the server refuses the upgrade with HTTP 401 or 403.
    void setOnAuthRejected(std::function<void()> hook) { onAuthRejected_ = std::move(hook); }

    RealtimeState state() const { return state_; }
    // Calls back with the current state first, then with every change (both asynchronously).
    QMetaObject::Connection watchStates(QObject* context, std::function<void(RealtimeState)> callback);

    // Realtime URL: ORVANE_WS_URL from the environment, else the build setting.
    static QUrl defaultUrl();
    void setUrl(const QUrl& url) { url_ = url; }
    QUrl url() const { return url_; }

    // Diagnostics for tests and the developer overlay.
    int pendingCount() const { return static_cast<int>(pendingPackets_.size()); }
    bool isBinaryMode() const { return binarySession_.has_value(); }
    bool isHandshakePending() const { return handshakePending_; }
    int reconnectAttempts() const { return reconnectAttempts_; }
    // Whether a ping of the open connection is still unanswered (nothing received since).
    bool isAwaitingPong() const { return unansweredPings_ > 0; }

Q_SIGNALS:
    void packetReceived(const nlohmann::ordered_json& packet);
    void stateChanged(orvane::RealtimeState state);

private:
    struct OpenAttempt;

    void handleLoss(const std::optional<QString>& error);
    void startHandshake();
    void finishHandshake();
    void applyHandshake(const protocol::HandshakeResponse& reply);
    void startHeartbeat();
    void heartbeatTick();
    void schedulePing();
    void write(const Packet& packet);
    void enqueue(Packet packet);
    void flush();
    void onText(const QString& text);
    void onBinary(const QByteArray& frame);
    void subscribe(QWebSocket* socket);
    void dropSubscription();
    void abandonOpening();
    void publishState(RealtimeState state);
    void publishPacket(Packet packet);
    void cancelTimers();

    std::shared_ptr<Clock> clock_;
    QUrl url_;
    QList<Packet> pendingPackets_;
    QPointer<QWebSocket> channel_;
    QObject* subscription_ = nullptr;
    std::shared_ptr<OpenAttempt> opening_;
    std::unique_ptr<ScheduledCall> heartbeatTimer_;
    std::unique_ptr<ScheduledCall> reconnectTimer_;
    std::unique_ptr<ScheduledCall> handshakeTimer_;
    std::unique_ptr<ScheduledCall> pingTimer_;
    std::unique_ptr<ScheduledCall> healthyTimer_;
    int unansweredPings_ = 0;
    bool handshakePending_ = false;
    std::optional<AuthSession> session_;
    int reconnectAttempts_ = 0;
    bool stopped_ = false;
    bool disconnectHandled_ = false;
    RealtimeState state_ = RealtimeState::disconnected;
    // The negotiated binary mode with the codec that keeps its streams for the connection.
    std::optional<protocol::ImFrameCodec> binarySession_;
    bool heartbeatPaused_ = false;
    bool closed_ = false;
    std::function<void()> onAuthRejected_;
};

// HTTP status of a refused WebSocket upgrade, read from the socket's error text; 0 when the
// text does not describe one.
int refusedUpgradeStatus(const QString& errorString);

}  // namespace orvane

Q_DECLARE_METATYPE(orvane::RealtimeState)
