/*
 * Keeps one WebSocket to the server alive for a session and turns its frames into packet signals.
 * connect() opens the socket, subscribes to it, then offers the binary v2 protocol; packets sent
 * meanwhile wait in a queue until the handshake is answered or times out, after which text mode is
 * used. Losses end in handleLoss(), which schedules the next connect() with a growing delay.
 * channel_ is the shared key to all this: it is set only while a connection is usable, and
 * callbacks compare against it to ignore an older socket.
 */
#include "data/remote/realtime/im_realtime_client.h"

#include "core/errors/app_errors.h"
#include "core/protocol/realtime_log.h"
#include "core/utils/async.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QWebSocket>

#include <coroutine>

namespace orvane {
namespace {

using namespace protocol;

// Covers the whole opening, from the call to open() until the upgrade is accepted.
constexpr qint64 kOpenTimeoutMs = 10'000;
constexpr qint64 kPingIntervalMs = 20'000;
// A server that answered none of this many pings in a row (no pong, no data) is gone: the
// connection is dropped at the next ping tick, at most three intervals (60 s) after the last
// thing it sent.
constexpr int kMaxUnansweredPings = 2;
// A connection must stay up this long before the reconnect back-off starts again at 1 s, so
// a server that accepts and drops at once is retried ever more slowly.
constexpr qint64 kHealthyConnectionMs = 30'000;
// Largest inbound WebSocket message: the largest payload the frame codec inflates to, plus
// framing. Larger messages close the connection (close code 1009).
constexpr qint64 kMaxInboundMessageBytes = protocol::kMaxInflatedBytes + 1024;
constexpr qint64 kHeartbeatIntervalMs = 20'000;
// How long queued packets wait for a v2 answer before they go out as text.
constexpr qint64 kHandshakeTimeoutMs = 3'000;
constexpr qint64 kCloseWaitMs = 2'000;
constexpr qint64 kBaseBackoffMs = 1'000;
// Caps the shift, and so the delay, at 1 s << 5 = 32 s.
constexpr int kMaxBackoffExponent = 5;
constexpr int kMaxPendingPackets = 100;
constexpr char kTokenQueryKey[] = "access_token";

// A one-shot event a coroutine can wait for; fired at most once.
class OneShot {
public:
    // The flag is set and the handle taken out before resuming, because the waiter runs inside
    // this call and may fire again or destroy this object. Nothing may be touched after resume().
    void fire() {
        if (fired_) return;
        fired_ = true;
        if (waiter_) std::exchange(waiter_, {}).resume();
    }
    bool fired() const { return fired_; }
    auto operator co_await() {
        struct Awaiter {
            OneShot* event;
            bool await_ready() const noexcept { return event->fired_; }
            // Holds a single handle, so only one coroutine may wait on an event.
            void await_suspend(std::coroutine_handle<> handle) noexcept { event->waiter_ = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool fired_ = false;
    std::coroutine_handle<> waiter_;
};

// Replaces an access_token already in the URL and keeps the other query items. The token is
// percent-encoded by hand: "a+b" becomes "a%2Bb", since a bare plus is commonly read as a space in
// a query.
QUrl urlWithToken(const QUrl& base, const QString& token) {
    QUrl url = base;
    QUrlQuery query(url);
    query.removeAllQueryItems(QLatin1String(kTokenQueryKey));
    QString text = query.query(QUrl::FullyEncoded);
    if (!text.isEmpty()) text += QLatin1Char('&');
    text += QLatin1String(kTokenQueryKey) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(token));
    url.setQuery(text, QUrl::StrictMode);
    return url;
}

}  // namespace

// State of one opening, shared by connect(), which waits on it, and by disconnect() and the
// destructor, which can abandon it.
struct ImRealtimeClient::OpenAttempt {
    QPointer<QWebSocket> socket;
    QObject* context = nullptr;  // owns the signal connections of the opening
    std::unique_ptr<ScheduledCall> timeout;
    OneShot done;
    bool ok = false;
    bool abandoned = false;
    QString error;

    // The first outcome wins; an error followed by a disconnect counts once. The result is stored
    // before firing, because fire() runs the waiting connect() at once.
    void finish(bool success, QString errorText = {}) {
        if (done.fired()) return;
        ok = success;
        error = std::move(errorText);
        done.fire();
    }
};

// Gives the HTTP status found in the socket's error text, or 0 when there is none. "Unhandled http
// status code: 401 (Unauthorized)." gives 401.
int refusedUpgradeStatus(const QString& errorString) {
    // The socket reports a refused upgrade only in its (translatable) error text.
    static const QRegularExpression translated = [] {
        // Escaping also changes the placeholders, so they are looked up in their escaped form when
        // they are swapped for the capture groups.
        QString pattern = QRegularExpression::escape(QWebSocket::tr("Unhandled http status code: %1 (%2)."));
        pattern.replace(QRegularExpression::escape(QStringLiteral("%1")), QStringLiteral("(\\d{3})"));
        pattern.replace(QRegularExpression::escape(QStringLiteral("%2")), QStringLiteral(".*"));
        return QRegularExpression(pattern);
    }();
    // Catches an English text when the translated pattern does not fit.
    static const QRegularExpression fallback(QStringLiteral("status code:?\\s*(\\d{3})\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (const QRegularExpression* re : {&translated, &fallback}) {
        const auto match = re->match(errorString);
        if (match.hasMatch()) return match.captured(1).toInt();
    }
    return 0;
}

ImRealtimeClient::ImRealtimeClient(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), url_(defaultUrl()) {
    // Makes the state type known to the meta-object system, which queued signal connections need
    // to copy their arguments.
    qRegisterMetaType<orvane::RealtimeState>();
}

ImRealtimeClient::~ImRealtimeClient() {
    // Cut every path back into this object before the sockets report their end.
    closed_ = true;
    cancelTimers();
    delete subscription_;
    subscription_ = nullptr;
    if (opening_) {
        opening_->timeout.reset();
        delete opening_->context;
        opening_->context = nullptr;
        // The waiting connect() ends here, while the socket and the members it touches still
        // exist: it aborts and releases the socket. Left waiting, its frame would never end.
        abandonOpening();
    }
    if (QWebSocket* socket = channel_.data()) {
        channel_ = nullptr;
        socket->abort();
    }
}

// The environment variable wins over the built-in address; an empty variable counts as unset.
QUrl ImRealtimeClient::defaultUrl() {
    const QString fromEnv = qEnvironmentVariable("ORVANE_WS_URL");
    return QUrl(fromEnv.isEmpty() ? QStringLiteral(ORVANE_WS_URL) : fromEnv);
}

// Opens a connection for the session and returns once it is up or has failed; a failure is not
// thrown but goes to handleLoss(). Does nothing while a connection is open or being opened. The
// session is taken by value, so it survives changes to session_ during the wait.
QCoro::Task<void> ImRealtimeClient::connect(AuthSession session) {
    if (channel_ || opening_) co_return;
    // Packets queued under another user never go out on this user's connection.
    if (session_ && session_->userId() != session.userId()) pendingPackets_.clear();
    // Re-arms loss handling, which runs once per connection, and lifts the stop left by
    // disconnect() or a rejected sign-in.
    disconnectHandled_ = false;
    stopped_ = false;
    session_ = session;
    binarySession_.reset();
    handshakePending_ = false;
    handshakeTimer_.reset();
    reconnectTimer_.reset();
    publishState(reconnectAttempts_ > 0 ? RealtimeState::reconnecting : RealtimeState::connecting);

    auto attempt = std::make_shared<OpenAttempt>();
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(kMaxInboundMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxInboundMessageBytes);
    attempt->socket = socket;
    attempt->context = new QObject(this);
    opening_ = attempt;
    // The attempt ends with this coroutine while the socket may still report: the callbacks
    // hold it weakly.
    std::weak_ptr<OpenAttempt> weak = attempt;
    auto finish = [weak](bool success, QString errorText) {
        if (const auto live = weak.lock()) live->finish(success, std::move(errorText));
    };
    QObject::connect(socket, &QWebSocket::connected, attempt->context, [finish] { finish(true, {}); });
    QObject::connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), attempt->context,
        [finish, socket](QAbstractSocket::SocketError) { finish(false, socket->errorString()); });
    QObject::connect(socket, &QWebSocket::disconnected, attempt->context,
                     [finish, socket] { finish(false, socket->errorString()); });
    attempt->timeout =
        clock_->schedule(kOpenTimeoutMs, [finish] { finish(false, QStringLiteral("open timed out")); });
    // Everything that arrives after the upgrade is routed by the subscription made below,
    // inside the connected signal, so nothing is lost in between.
    QNetworkRequest request(urlWithToken(url_, session.accessToken()));
    request.setRawHeader("Authorization", "Bearer " + session.accessToken().toUtf8());
    socket->open(request);

    // Resumed from inside a socket signal, the timeout or abandonOpening(), so the code below runs
    // within that caller.
    co_await attempt->done;

    attempt->timeout.reset();
    if (attempt->context) {
        // Cut the opening's connections now; the context itself may be running one of them.
        QObject::disconnect(socket, nullptr, attempt->context, nullptr);
        attempt->context->deleteLater();
    }
    attempt->context = nullptr;
    // Clears only its own attempt; a newer one stored in the meantime must stay.
    if (opening_ == attempt) opening_.reset();
    if (attempt->abandoned || !attempt->ok) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        // Whoever abandoned the attempt handles the state itself, so no loss is reported and no
        // reconnect scheduled.
        if (!attempt->abandoned) handleLoss(attempt->error);
        co_return;
    }
    // Must be set before subscribing and starting the handshake: the guard compares against it,
    // and the handshake writes through it.
    channel_ = socket;
    unansweredPings_ = 0;
    // The back-off starts again only once the connection has proved healthy.
    healthyTimer_ = clock_->schedule(kHealthyConnectionMs, [this] { reconnectAttempts_ = 0; });
    publishState(RealtimeState::connected);
    subscribe(socket);
    schedulePing();
    startHandshake();
    startHeartbeat();
}

void ImRealtimeClient::subscribe(QWebSocket* socket) {
    dropSubscription();
    subscription_ = new QObject(this);
    // Wraps each slot so that signals of a socket that is no longer the channel are ignored, and
    // runs the body through guarded().
    auto guard = [this, socket](auto body) {
        return [this, socket, body](auto&&... args) {
            if (channel_ != socket) return;
            guarded(QStringLiteral("realtime inbound"), [&] { body(args...); });
        };
    };
    QObject::connect(socket, &QWebSocket::textMessageReceived, subscription_,
                     guard([this](const QString& text) { onText(text); }));
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, subscription_,
                     guard([this](const QByteArray& frame) { onBinary(frame); }));
    QObject::connect(socket, &QWebSocket::pong, subscription_,
                     guard([this](quint64, const QByteArray&) { unansweredPings_ = 0; }));
    QObject::connect(socket, &QWebSocket::disconnected, subscription_, guard([this] { handleLoss(std::nullopt); }));
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), subscription_,
                     guard([this, socket](QAbstractSocket::SocketError) { handleLoss(socket->errorString()); }));
}

void ImRealtimeClient::dropSubscription() {
    // May run inside one of the subscription's own slots: delete later, guarded by channel_.
    if (subscription_) subscription_->deleteLater();
    subscription_ = nullptr;
}

void ImRealtimeClient::abandonOpening() {
    if (!opening_) return;
    // Taken out first, so the connect() that finish() resumes already finds no opening in
    // progress.
    auto attempt = std::exchange(opening_, nullptr);
    attempt->abandoned = true;
    attempt->finish(false, QStringLiteral("abandoned"));
}

void ImRealtimeClient::cancelTimers() {
    heartbeatTimer_.reset();
    reconnectTimer_.reset();
    handshakeTimer_.reset();
    pingTimer_.reset();
    healthyTimer_.reset();
}

// Single exit for a lost or failed connection: tears it down, publishes the state and plans the
// retry. An error and the disconnect after it both arrive here, and the flag lets only the first
// through.
void ImRealtimeClient::handleLoss(const std::optional<QString>& error) {
    if (disconnectHandled_) return;
    disconnectHandled_ = true;
    dropSubscription();
    if (QWebSocket* socket = channel_.data()) {
        // Cleared before abort(), which can report the disconnect while it is still running.
        channel_ = nullptr;
        socket->abort();
        socket->deleteLater();
    }
    binarySession_.reset();
    handshakePending_ = false;
    handshakeTimer_.reset();
    heartbeatTimer_.reset();
    pingTimer_.reset();
    healthyTimer_.reset();
    publishState(RealtimeState::disconnected);
    // After disconnect() or without a session there is nobody to reconnect for.
    if (stopped_ || !session_) return;
    const int status = error ? refusedUpgradeStatus(*error) : 0;
    if (status == 401 || status == 403) {
        // The same token would be refused again, so no retry is scheduled; the hook is told, and a
        // later connect() clears the stop.
        stopped_ = true;
        qCWarning(lcRealtime).noquote() << "ws handshake rejected with auth failure";
        if (onAuthRejected_) guarded(QStringLiteral("realtime auth hook"), onAuthRejected_);
        return;
    }
    // Attempts 0 to 5 wait 1, 2, 4, 8, 16 and 32 s, and later ones stay at 32 s. The counter
    // returns to 0 only through healthyTimer_.
    const qint64 delayMs = kBaseBackoffMs << std::min(reconnectAttempts_, kMaxBackoffExponent);
    ++reconnectAttempts_;
    reconnectTimer_ = clock_->schedule(delayMs, [this] {
        if (session_ && !stopped_) fireAndForget(connect(*session_), QStringLiteral("realtime reconnect"));
    });
}

void ImRealtimeClient::startHandshake() {
    // Set before the request goes out, so that packets sent from now on are queued by write().
    handshakePending_ = true;
    handshakeTimer_ = clock_->schedule(kHandshakeTimeoutMs, [this] {
        // A late timer must not undo a handshake that has already been settled.
        if (!handshakePending_ || binarySession_) return;
        handshakePending_ = false;
        qCInfo(lcRealtime).noquote() << "v2 handshake timeout, stay v1 text mode";
        flush();
    });
    channel_->sendBinaryMessage(handshakeRequestFrame());
}

// Turns the server's answer into a binary session. Any version other than 2, or an exception on
// the way, creates no session, so a fresh connection carries on in text mode.
void ImRealtimeClient::applyHandshake(const HandshakeResponse& reply) {
    try {
        if (reply.version == 2) {
            // Built as a local and stored only after all checks, so a failed one leaves no
            // half-configured session.
            ImV2Session session;
            if (reply.compression == QLatin1String("gzip")) session.flags |= kFlagGzip;
            if (reply.encryption == QLatin1String("aes256")) session.flags |= kFlagAes;
            if (!reply.sessionKey.isEmpty()) {
                auto decoded = QByteArray::fromBase64Encoding(reply.sessionKey.toUtf8(),
                                                              QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded) throw FormatError(QStringLiteral("Invalid sessionKey: not Base64"));
                // A key of another length is left unset, which matters only when encryption was
                // negotiated.
                if (decoded.decoded.size() == kAesKeyBytes) session.key = decoded.decoded;
            }
            // Encryption is used with a 32-byte key or not at all: a frame flagged as encrypted
            // always is.
            if ((session.flags & kFlagAes) && !session.key)
                throw ArgumentError(QStringLiteral("aes256 negotiated without a 32-byte sessionKey"));
            binarySession_.emplace(session);
            qCInfo(lcRealtime).noquote() << "v2 handshake accepted, binary mode flags" << session.flags;
        }
    } catch (const std::exception& error) {
        qCWarning(lcRealtime).noquote() << "v2 handshake apply failed" << errorText(error);
    }
    // Runs on success and failure alike; otherwise the queued packets would wait for nothing.
    finishHandshake();
}

void ImRealtimeClient::finishHandshake() {
    handshakeTimer_.reset();
    // Must be cleared before flush(), or write() would put text-mode packets straight back into
    // the queue.
    handshakePending_ = false;
    flush();
}

void ImRealtimeClient::startHeartbeat() {
    if (heartbeatPaused_) return;
    heartbeatTimer_ = clock_->schedule(kHeartbeatIntervalMs, [this] { heartbeatTick(); });
}

void ImRealtimeClient::heartbeatTick() {
    // Re-armed before anything else, so the beat goes on even in a round that sends nothing.
    heartbeatTimer_ = clock_->schedule(kHeartbeatIntervalMs, [this] { heartbeatTick(); });
    if (!channel_) return;
    if (binarySession_) {
        channel_->sendBinaryMessage(heartbeatFrame());
    } else if (!handshakePending_) {
        // Skipped while the handshake is pending, since the ping would only fill the queue.
        send(Packet{{"messageType", "ping"}, {"version", 1}, {"content", ""}});
    }
}

// Checks for a silent server with WebSocket pings, apart from the application heartbeat. With no
// answer at all, the ticks at 20 s and 40 s raise the count to 1 and 2, and the one at 60 s drops
// the connection.
void ImRealtimeClient::schedulePing() {
    pingTimer_ = clock_->schedule(kPingIntervalMs, [this] {
        if (!channel_) return;
        if (unansweredPings_ >= kMaxUnansweredPings) {
            qCWarning(lcRealtime).noquote() << "realtime server silent, connection dropped";
            handleLoss(QStringLiteral("server silent"));
            return;
        }
        // Counted before the answer is known; a pong or any inbound message sets it back to 0.
        ++unansweredPings_;
        channel_->ping();
        schedulePing();
    });
}

// Pauses only the application heartbeat; the WebSocket pings keep running, so a dead server is
// still noticed.
void ImRealtimeClient::setHeartbeatPaused(bool paused) {
    if (paused == heartbeatPaused_) return;
    heartbeatPaused_ = paused;
    if (paused) {
        heartbeatTimer_.reset();
    } else if (channel_) {
        // Resuming starts a full interval; no heartbeat is sent at once. Without a channel,
        // connect() starts it later.
        startHeartbeat();
    }
}

// Writes at once when connected; otherwise queues the packet and opens a connection if none is
// under way.
void ImRealtimeClient::send(Packet packet) {
    if (channel_) {
        write(packet);
        return;
    }
    if (!session_) {
        // Signed out: a packet kept now would go out on the next user's connection.
        qCInfo(lcRealtime).noquote() << "packet dropped, no session";
        return;
    }
    // Queued before connecting, so the packet is already there when the handshake ends and flush()
    // runs.
    enqueue(std::move(packet));
    if (!opening_) fireAndForget(connect(*session_), QStringLiteral("realtime connect on send"));
}

void ImRealtimeClient::enqueue(Packet packet) {
    // A full queue drops the new packet and keeps the 100 older ones in order.
    if (pendingPackets_.size() >= kMaxPendingPackets) return;
    pendingPackets_.append(std::move(packet));
}

// Picks the form by connection state: queue during the handshake, text without a v2 session,
// binary with one. Needs a channel, which the callers check.
void ImRealtimeClient::write(const Packet& packet) {
    if (handshakePending_ && !binarySession_) {
        enqueue(packet);
        return;
    }
    if (!binarySession_) {
        // Invalid UTF-8 is replaced here, where a plain dump() would throw. The binary branch
        // below uses that plain form and drops the packet with a warning if it throws.
        channel_->sendTextMessage(
            QString::fromStdString(packet.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
        return;
    }
    try {
        channel_->sendBinaryMessage(binarySession_->encodeData(packet.dump()));
    } catch (const std::exception& error) {
        qCWarning(lcRealtime).noquote() << "v2 outbound encode failed" << errorText(error);
    }
}

void ImRealtimeClient::flush() {
    if (pendingPackets_.isEmpty() || !channel_) return;
    // The queue is emptied before writing, because write() may add to it again while this loop
    // runs.
    const QList<Packet> batch = std::exchange(pendingPackets_, {});
    for (const Packet& packet : batch) {
        // If the connection is lost midway, the remaining packets go back into the queue in their
        // order.
        if (!channel_) {
            enqueue(packet);
            continue;
        }
        write(packet);
    }
}

void ImRealtimeClient::onText(const QString& text) {
    // Any message proves the server alive, even one that cannot be decoded.
    unansweredPings_ = 0;
    if (auto packet = decodeRealtimePacket(text)) publishPacket(std::move(*packet));
}

void ImRealtimeClient::onBinary(const QByteArray& frame) {
    unansweredPings_ = 0;
    // Before a session exists frames are decoded without a key; the handshake answer arrives this
    // way.
    const auto decoded =
        binarySession_ ? binarySession_->decode(frame) : decodeV2Frame(frame, std::nullopt, false);
    if (!decoded) {
        qCWarning(lcRealtime).noquote().nospace() << "v2 inbound frame dropped (" << frame.size() << " bytes)";
        return;
    }
    if (decoded->frameType == kFrameHandshake) {
        if (decoded->handshake) {
            applyHandshake(*decoded->handshake);
        } else {
            qCWarning(lcRealtime).noquote() << "v2 handshake parse failed";
        }
        return;
    }
    // Frames without a JSON payload are done here, as they have already served as a sign of life.
    if (!decoded->jsonText) return;
    if (auto packet = decodeRealtimePacket(*decoded->jsonText)) publishPacket(std::move(*packet));
}

// Ends the session for good: the stop flag and the cleared session come first, so nothing can
// reconnect while the close is awaited. Packets still queued are discarded.
QCoro::Task<void> ImRealtimeClient::disconnect() {
    stopped_ = true;
    session_.reset();
    pendingPackets_.clear();
    cancelTimers();
    handshakePending_ = false;
    abandonOpening();
    dropSubscription();
    // Held as a QPointer, since the socket may be deleted during the wait and is tested again
    // afterwards.
    if (QPointer<QWebSocket> socket = channel_) {
        channel_ = nullptr;
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            // Shared by the signal and the timer; whichever comes first ends the wait, and the
            // other finds it already fired.
            auto closed = std::make_shared<OneShot>();
            auto context = std::make_unique<QObject>();
            QObject::connect(socket, &QWebSocket::disconnected, context.get(), [closed] { closed->fire(); });
            // A server that never answers the close frame holds this up for 2 s at most.
            auto wait = clock_->schedule(kCloseWaitMs, [closed] { closed->fire(); });
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            co_await *closed;
        }
        if (socket) socket->deleteLater();
    }
    binarySession_.reset();
    publishState(RealtimeState::disconnected);
}

QCoro::Task<void> ImRealtimeClient::dispose() {
    co_await disconnect();
    // Set last, so disconnect() still runs normally; signals still queued at this point are
    // dropped by their own check.
    closed_ = true;
}

// state_ changes at once, but the signal is queued, so listeners do not run in the middle of
// connect() or handleLoss(). closed_ is tested again on delivery, as it may have changed by then.
void ImRealtimeClient::publishState(RealtimeState state) {
    state_ = state;
    if (closed_) return;
    QMetaObject::invokeMethod(this, [this, state] { if (!closed_) Q_EMIT stateChanged(state); }, Qt::QueuedConnection);
}

void ImRealtimeClient::publishPacket(Packet packet) {
    if (closed_) return;
    // Queued like the states, so packets and state changes reach listeners in the order they were
    // published.
    QMetaObject::invokeMethod(
        this, [this, packet = std::move(packet)] { if (!closed_) Q_EMIT packetReceived(packet); }, Qt::QueuedConnection);
}

// Delivers the current state first through the event loop, then later changes. A watcher added
// while a change is still queued can see the same state twice, so callbacks must tolerate repeats.
QMetaObject::Connection ImRealtimeClient::watchStates(QObject* context, std::function<void(RealtimeState)> callback) {
    const RealtimeState current = state_;
    QMetaObject::invokeMethod(context, [callback, current] { callback(current); }, Qt::QueuedConnection);
    return QObject::connect(this, &ImRealtimeClient::stateChanged, context, callback);
}

}  // namespace orvane

#include "moc_im_realtime_client.cpp"
