/*
 * Runs a WebSocket chat endpoint whose behaviour can be bent for tests: refused upgrades, held or
 * altered handshakes, silence, split or corrupted frames. A gate judges the raw HTTP request
 * first; accepted sockets go on to the WebSocket server, and the user found from the token is
 * matched to the new connection by peer port. Packets arrive as text or as binary frames and meet
 * in one handler, which records them and passes them on or answers with a receipt. Outgoing
 * packets are text until a handshake gives the connection a session, and binary frames from then
 * on.
 */
#include "devserver/realtime/dev_realtime_server.h"

#include "core/protocol/realtime_packet.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QUuid>
#include <QWebSocket>

#include <openssl/rand.h>

namespace devserver {
namespace {

using namespace orvane::protocol;

constexpr char kPath[] = "/ws/chat";
constexpr qint64 kMaxRequestHeadBytes = 16 * 1024;

QByteArray randomKey() {
    QByteArray key(kAesKeyBytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kAesKeyBytes);
    return key;
}

// The clientId is required because the default receipt copies it back, and reading a missing key
// from a const JSON object is not allowed.
bool isMessagePacket(const nlohmann::ordered_json& packet) {
    const auto type = packet.value("messageType", std::string());
    return (type == "single" || type == "group") && packet.contains("clientId");
}

}  // namespace

DevRealtimeServer::DevRealtimeServer(TokenValidator validator, QObject* parent)
    : QObject(parent),
      validator_(std::move(validator)),
      gate_([this](const UpgradeGate::Request& request) { return decideUpgrade(request); },
            [this](QTcpSocket* socket) {
                // The request is still unread: take the user from it before the upgrade.
                const QByteArray head = socket->peek(kMaxRequestHeadBytes);
                const auto user = validator_(UpgradeGate::parseRequest(head.left(head.indexOf("\r\n\r\n"))).token);
                // Both entries must be in place before handleConnection(), since onNewWebSocket()
                // takes them out by the same peer port. A token that no longer validates leaves an
                // empty user id.
                pendingUsers_.insert(socket->peerPort(), user.value_or(QString()));
                pendingTransports_.insert(socket->peerPort(), socket);
                wsServer_.handleConnection(socket);
            },
            this),
      wsServer_(QStringLiteral("orvane-devserver"), QWebSocketServer::NonSecureMode) {
    connect(&wsServer_, &QWebSocketServer::newConnection, this, &DevRealtimeServer::onNewWebSocket);
}

DevRealtimeServer::~DevRealtimeServer() {
    for (Connection* conn : std::as_const(connections_)) {
        if (conn->socket) {
            // abort() can emit disconnected, whose slot would remove and delete this same
            // connection in the middle of the loop; cutting the signals first prevents that.
            conn->socket->disconnect(this);
            conn->socket->abort();
            delete conn->socket;
        }
        // A frozen transport never told its WebSocket that it closed, and the WebSocket leaves
        // it behind.
        delete conn->transport.data();
        delete conn;
    }
}

bool DevRealtimeServer::listen(quint16 port) { return gate_.listen(port); }
quint16 DevRealtimeServer::port() const { return gate_.port(); }
QString DevRealtimeServer::url() const {
    return QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(QLatin1String(kPath));
}

// Returns 0 to accept or the HTTP status to refuse with. A wrong path gives 404 even when a forced
// status is set, and a forced status comes before the token check, so it also hits clients with a
// valid token. Every attempt is counted, refused or not.
int DevRealtimeServer::decideUpgrade(const UpgradeGate::Request& request) {
    ++upgradeAttempts_;
    lastRequest_ = request;
    int status = 0;
    if (request.path != QLatin1String(kPath)) {
        status = 404;
    } else if (refuseStatus_ != 0) {
        status = refuseStatus_;
    } else if (request.token.isEmpty() || !validator_(request.token)) {
        status = 401;
    }
    if (status != 0) ++refusedUpgrades_;
    return status;
}

void DevRealtimeServer::onNewWebSocket() {
    while (QWebSocket* socket = wsServer_.nextPendingConnection()) {
        socket->setParent(this);
        auto* conn = new Connection{socket, pendingTransports_.take(socket->peerPort()),
                                    pendingUsers_.take(socket->peerPort()), std::nullopt, false};
        connections_.append(conn);
        // Zero leaves the socket at its own frame size.
        if (splitFrameSize_ > 0) socket->setOutgoingFrameSize(splitFrameSize_);
        // The slots look the connection up by socket and do not capture it, because it is deleted
        // on disconnect while the socket lives on until deleteLater() takes effect.
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) {
                    if (Connection* c = find(socket)) onText(c, text);
                });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket](const QByteArray& frame) {
                    if (Connection* c = find(socket)) onBinary(c, frame);
                });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            Connection* c = find(socket);
            if (!c) return;
            connections_.removeOne(c);
            // Copied because the connection is deleted before the signal goes out. By then it has
            // also left the list, so a slot that asks for connectionCount() gets the new number.
            const QString user = c->userId;
            delete c;
            socket->deleteLater();
            Q_EMIT connectionClosed(user);
        });
        Q_EMIT connectionOpened(conn->userId);
    }
}

// Makes the link look dead while it stays open. Blocking the transport's signals keeps incoming
// data and even a close from reaching the WebSocket; silent_ stops the replies and pushes this
// class would send. sendRawText() and sendRawBinary() do not check it.
void DevRealtimeServer::freezeAll() {
    silent_ = true;
    for (Connection* conn : std::as_const(connections_))
        if (conn->transport) conn->transport->blockSignals(true);
}

DevRealtimeServer::Connection* DevRealtimeServer::find(QWebSocket* socket) {
    for (Connection* conn : std::as_const(connections_))
        if (conn->socket == socket) return conn;
    return nullptr;
}

void DevRealtimeServer::onText(Connection* conn, const QString& text) {
    const auto packet = decodeRealtimePacket(text);
    if (!packet) return;
    if (packet->value("messageType", std::string()) == "ping") {
        // Pings are counted even while silent, but never reach handlePacket(), so they are missing
        // from the recorded packets. The pong takes the connection's current form, binary once a
        // session exists.
        ++textPings_;
        if (!silent_) writePacket(conn, {{"messageType", "pong"}});
        return;
    }
    handlePacket(conn, *packet, false);
}

void DevRealtimeServer::onBinary(Connection* conn, const QByteArray& frame) {
    std::optional<DecodedV2Frame> decoded;
    try {
        // The session's key and the fact that a session exists both steer the decoding. A frame
        // that throws or does not decode is dropped and the connection stays open.
        decoded = decodeV2Frame(frame, conn->session ? conn->session->key : std::nullopt, conn->session.has_value());
    } catch (const std::exception&) {
        return;
    }
    if (!decoded) return;
    if (decoded->frameType == kFrameHandshake) {
        // Counted before any of the checks, so requests that are ignored or held show up too.
        ++handshakeRequests_;
        if (silent_ || handshakeReply_ == HandshakeReply::Ignore) return;
        if (holdReplies_) {
            // Only a flag is kept: several requests made while replies are held get a single
            // answer from releaseHandshakeReplies().
            conn->replyHeld = true;
            return;
        }
        answerHandshake(conn);
        return;
    }
    if (decoded->frameType == kFrameHeartbeat) {
        ++binaryHeartbeats_;
        return;
    }
    if (!decoded->jsonText) return;
    if (const auto packet = decodeRealtimePacket(*decoded->jsonText)) handlePacket(conn, *packet, true);
}

void DevRealtimeServer::handlePacket(Connection* conn, const Packet& packet, bool binary) {
    // Recorded and signalled before the silence check, so packets that get no reply can still be
    // observed.
    received_.append({conn->userId, binary, packet});
    Q_EMIT packetReceived(conn->userId, packet, binary);
    if (silent_) return;
    // A handler that returns true has dealt with the packet. Without a handler, or when it returns
    // false, message packets get the built-in success receipt below.
    if (packetHandler_ && packetHandler_(conn->userId, packet)) return;
    if (!isMessagePacket(packet)) return;
    Packet receipt;
    receipt["messageType"] = "receipt";
    receipt["clientId"] = packet["clientId"];
    receipt["messageId"] = std::to_string(nextMessageId_++);
    receipt["status"] = 0;
    receipt["result"] = "success";
    receipt["sendTime"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    writePacket(conn, receipt);
}

// Sends the reply chosen by handshakeReply_, then derives the session from the fields of that
// reply and not from the enum, so a custom reply is treated by the same rules. GzipAes ends with
// both flags and a key, Plain with a session without flags, and StayText stops at its version 1
// and sets no session.
void DevRealtimeServer::answerHandshake(Connection* conn) {
    Packet reply;
    QByteArray key;
    switch (handshakeReply_) {
    case HandshakeReply::GzipAes:
        key = randomKey();
        reply = {{"version", 2}, {"serialization", "json"}, {"compression", "gzip"}, {"encryption", "aes256"},
                 {"sessionId", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                 {"sessionKey", key.toBase64().toStdString()}};
        break;
    case HandshakeReply::Gzip:
        reply = {{"version", 2}, {"serialization", "json"}, {"compression", "gzip"}, {"encryption", "none"}};
        break;
    case HandshakeReply::Plain: reply = {{"version", 2}, {"serialization", "json"}}; break;
    case HandshakeReply::StayText: reply = {{"version", 1}}; break;
    case HandshakeReply::Custom: reply = customReply_; break;
    case HandshakeReply::Ignore: return;
    }
    // The server answers in gzip when it offers gzip, as the client must accept that.
    const int replyFlags = reply.value("compression", std::string()) == "gzip" ? kFlagGzip : 0;
    const QByteArray body = QByteArray::fromStdString(reply.dump());
    // The reply is never encrypted, as it is what carries the key to the client.
    writeBinary(conn, encodeFrameFull(replyFlags, kFrameHandshake, processOutbound(replyFlags, body, std::nullopt)));
    if (reply.value("version", 0) != 2) return;
    ImV2Session session;
    if (reply.value("compression", std::string()) == "gzip") session.flags |= kFlagGzip;
    if (reply.value("encryption", std::string()) == "aes256") session.flags |= kFlagAes;
    const QByteArray replyKey = QByteArray::fromBase64(QByteArray::fromStdString(reply.value("sessionKey", "")));
    // A key of the wrong length counts as no key.
    if (replyKey.size() == kAesKeyBytes) session.key = replyKey;
    // Like the client, encryption without a usable key keeps the connection on text frames.
    if ((session.flags & kFlagAes) && !session.key) return;
    conn->session = session;
}

void DevRealtimeServer::releaseHandshakeReplies() {
    for (Connection* conn : std::as_const(connections_)) {
        if (!conn->replyHeld) continue;
        conn->replyHeld = false;
        answerHandshake(conn);
    }
}

// Text without a session, a binary data frame with one. A packet that cannot be encoded is logged
// and dropped; the connection goes on.
void DevRealtimeServer::writePacket(Connection* conn, const Packet& packet) {
    if (!conn->socket) return;
    if (!conn->session) {
        conn->socket->sendTextMessage(QString::fromStdString(packet.dump()));
        return;
    }
    try {
        writeBinary(conn, encodeDataFrame(*conn->session, QByteArray::fromStdString(packet.dump())));
    } catch (const std::exception& e) {
        qWarning("devserver realtime: cannot encode packet: %s", e.what());
    }
}

void DevRealtimeServer::writeBinary(Connection* conn, QByteArray frame) {
    if (!conn->socket) return;
    // Damages one frame and then disarms itself. XOR with a non-zero value always changes the
    // byte, and the one at kFrameHeaderBytes is the first after the header, so the header stays
    // intact. A frame without payload passes unchanged and leaves the flag set. Handshake replies
    // and raw binary frames come through here too.
    if (corruptNext_ && frame.size() > kFrameHeaderBytes) {
        corruptNext_ = false;
        frame[kFrameHeaderBytes] = static_cast<char>(frame[kFrameHeaderBytes] ^ 0x5a);
    }
    conn->socket->sendBinaryMessage(frame);
}

// Sends to every connection of the user and returns how many there are; while silent it returns 0,
// the same as for a user who is not connected.
int DevRealtimeServer::pushToUser(const QString& userId, const Packet& packet) {
    if (silent_) return 0;
    int count = 0;
    for (Connection* conn : std::as_const(connections_)) {
        if (conn->userId != userId) continue;
        writePacket(conn, packet);
        ++count;
    }
    return count;
}

int DevRealtimeServer::sendRawText(const QString& userId, const QString& text) {
    int count = 0;
    for (Connection* conn : std::as_const(connections_)) {
        if (conn->userId != userId || !conn->socket) continue;
        conn->socket->sendTextMessage(text);
        ++count;
    }
    return count;
}

int DevRealtimeServer::sendRawBinary(const QString& userId, const QByteArray& frame) {
    int count = 0;
    for (Connection* conn : std::as_const(connections_)) {
        if (conn->userId != userId || !conn->socket) continue;
        // Goes through writeBinary(), so an armed corruption applies to raw frames as well.
        writeBinary(conn, frame);
        ++count;
    }
    return count;
}

// Applies to open connections and is remembered for later ones. With 300, a message of 1000 bytes
// leaves in frames of 300, 300, 300 and 100; zero or less puts open sockets back to 512 KiB.
void DevRealtimeServer::setSplitFrameSize(int bytes) {
    splitFrameSize_ = bytes;
    for (Connection* conn : std::as_const(connections_))
        if (conn->socket) conn->socket->setOutgoingFrameSize(bytes > 0 ? bytes : 512 * 1024);
}

// Returns a copy, so callers can close sockets while connections_ shrinks; an entry turns null
// when its socket is deleted.
QList<QPointer<QWebSocket>> DevRealtimeServer::sockets() const {
    QList<QPointer<QWebSocket>> out;
    for (const Connection* conn : connections_) out.append(conn->socket);
    return out;
}

void DevRealtimeServer::closeAll() {
    // Closing may report the disconnect at once, which removes the connection.
    for (const QPointer<QWebSocket>& socket : sockets())
        if (socket) socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

// Cuts the connections without a closing handshake, unlike closeAll(), which sends the "going
// away" code.
void DevRealtimeServer::dropAll() {
    for (const QPointer<QWebSocket>& socket : sockets())
        if (socket) socket->abort();
}

int DevRealtimeServer::connectionCount() const { return static_cast<int>(connections_.size()); }

// Counts the connections whose handshake led to a session; those still on text frames are left
// out.
int DevRealtimeServer::binaryConnections() const {
    int count = 0;
    for (const Connection* conn : connections_) count += conn->session ? 1 : 0;
    return count;
}

}  // namespace devserver

#include "moc_dev_realtime_server.cpp"
