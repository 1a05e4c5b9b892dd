#pragma once

#include "core/protocol/frame_codec.h"
#include "devserver/realtime/upgrade_gate.h"

#include <QObject>
#include <QPointer>
#include <QWebSocketServer>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class QTcpSocket;
class QWebSocket;

namespace devserver {

// Realtime endpoint of the development server ("/ws/chat" on its own port). Speaks JSON
// text frames, and binary frames after the version-2 handshake (gzip and AES-256-GCM with a
// key per connection); answers heartbeats and sends receipts for message packets. Switches
// make it misbehave on purpose.
class DevRealtimeServer : public QObject {
    Q_OBJECT
public:
    using Packet = nlohmann::ordered_json;
    // User id of a valid access token, or none.
    using TokenValidator = std::function<std::optional<QString>(const QString& token)>;

    enum class HandshakeReply {
        GzipAes,    // version 2, gzip and aes256 with a fresh 32-byte key
        Gzip,       // version 2, gzip only
        Plain,      // version 2, neither
        StayText,   // version 1
        Ignore,     // never answer
        Custom,     // the JSON set by setCustomHandshakeReply
    };

    struct Received {
        QString userId;
        bool binary = false;
        Packet packet;
    };

    explicit DevRealtimeServer(TokenValidator validator, QObject* parent = nullptr);
    ~DevRealtimeServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    // "ws://127.0.0.1:<port>/ws/chat"
    QString url() const;

    // Writes a packet to every open connection of the user; returns how many got it.
    int pushToUser(const QString& userId, const Packet& packet);
    // Raw writes to every connection of the user, for malformed input.
    int sendRawText(const QString& userId, const QString& text);
    int sendRawBinary(const QString& userId, const QByteArray& frame);

    // Chat packets of signed-in users go here first; when it answers true it has handled the
    // packet (and its receipt), otherwise a message packet gets the built-in receipt.
    using PacketHandler = std::function<bool(const QString& userId, const Packet& packet)>;
    void setPacketHandler(PacketHandler handler) { packetHandler_ = std::move(handler); }

    // Faults.
    void setRefuseUpgrade(int httpStatus) { refuseStatus_ = httpStatus; }  // 0, 401 or 403
    void setHoldUpgrades(bool hold) { gate_.setHoldUpgrades(hold); }
    void releaseHeldUpgrades() { gate_.releaseHeldUpgrades(); }
    int heldUpgrades() const { return gate_.heldCount(); }
    void setHandshakeReply(HandshakeReply reply) { handshakeReply_ = reply; }
    void setCustomHandshakeReply(Packet reply) { customReply_ = std::move(reply); }
    // Keeps handshake replies back until released (a late reply).
    void setHoldHandshakeReplies(bool hold) { holdReplies_ = hold; }
    void releaseHandshakeReplies();
    // Silent: reads everything, answers nothing (no replies, receipts, pushes).
    void setSilent(bool silent) { silent_ = silent; }
    // Hung: stops reading every open connection and writes nothing more, without closing
    // (a server that froze, or a dead network path): not even WebSocket pongs go out.
    void freezeAll();
    // The next binary frame to a client gets a flipped payload byte (CRC mismatch).
    void corruptNextFrame() { corruptNext_ = true; }
    // WebSocket fragmentation of outgoing messages into frames of this many bytes (0: off).
    void setSplitFrameSize(int bytes);
    // Closes every connection (normal close) or drops them without a close frame.
    void closeAll();
    void dropAll();

    // Observations.
    const QList<Received>& received() const { return received_; }
    void clearReceived() { received_.clear(); }
    int connectionCount() const;
    // The upgrade request seen last (tokens included; tests only, never logged).
    const UpgradeGate::Request& lastUpgradeRequest() const { return lastRequest_; }
    int upgradeAttempts() const { return upgradeAttempts_; }
    int refusedUpgrades() const { return refusedUpgrades_; }
    int textPings() const { return textPings_; }
    int binaryHeartbeats() const { return binaryHeartbeats_; }
    int handshakeRequests() const { return handshakeRequests_; }
    int binaryConnections() const;

Q_SIGNALS:
    void packetReceived(const QString& userId, const nlohmann::ordered_json& packet, bool binary);
    void connectionOpened(const QString& userId);
    void connectionClosed(const QString& userId);

private:
    struct Connection {
        QPointer<QWebSocket> socket;
        QPointer<QTcpSocket> transport;  // the socket under the WebSocket
        QString userId;
        std::optional<orvane::protocol::ImV2Session> session;
        bool replyHeld = false;
    };

    int decideUpgrade(const UpgradeGate::Request& request);
    void onNewWebSocket();
    void onText(Connection* conn, const QString& text);
    void onBinary(Connection* conn, const QByteArray& frame);
    void handlePacket(Connection* conn, const Packet& packet, bool binary);
    void answerHandshake(Connection* conn);
    void writePacket(Connection* conn, const Packet& packet);
    void writeBinary(Connection* conn, QByteArray frame);
    Connection* find(QWebSocket* socket);
    QList<QPointer<QWebSocket>> sockets() const;

    TokenValidator validator_;
    PacketHandler packetHandler_;
    UpgradeGate gate_;
    QWebSocketServer wsServer_;
    QList<Connection*> connections_;
    QHash<quint16, QString> pendingUsers_;  // by client port, between the gate and the upgrade
    QHash<quint16, QPointer<QTcpSocket>> pendingTransports_;
    QList<Received> received_;
    UpgradeGate::Request lastRequest_;
    int refuseStatus_ = 0;
    HandshakeReply handshakeReply_ = HandshakeReply::GzipAes;
    Packet customReply_;
    bool holdReplies_ = false;
    bool silent_ = false;
    bool corruptNext_ = false;
    int splitFrameSize_ = 0;
    int upgradeAttempts_ = 0;
    int refusedUpgrades_ = 0;
    int textPings_ = 0;
    int binaryHeartbeats_ = 0;
    int handshakeRequests_ = 0;
    qint64 nextMessageId_ = 900000000000000001LL;
};

}  // namespace devserver
