/*
 * Takes raw TCP connections on loopback and decides each HTTP upgrade from a peeked request head,
 * so the bytes stay in the socket for whoever gets it next. Control runs from onNewConnection to
 * onReadable, which parses the head and asks the decider. A nonzero status is written back as a
 * bodyless HTTP answer; zero passes the socket to the acceptor, or parks it in the held list until
 * releaseHeldUpgrades.
 */
#include "devserver/realtime/upgrade_gate.h"

#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace devserver {
namespace {

constexpr qint64 kMaxRequestHeadBytes = 16 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    default: return "Error";
    }
}

}  // namespace

UpgradeGate::UpgradeGate(Decider decider, Acceptor acceptor, QObject* parent)
    : QObject(parent), decider_(std::move(decider)), acceptor_(std::move(acceptor)) {
    connect(&server_, &QTcpServer::newConnection, this, &UpgradeGate::onNewConnection);
}

bool UpgradeGate::listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

UpgradeGate::Request UpgradeGate::parseRequest(const QByteArray& head) {
    Request request;
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty()) return request;
    // For "GET /ws/chat?access_token=abc&v=2 HTTP/1.1" the path is "/ws/chat", queryToken "abc"
    // and query "v=2". A missing target gives empty fields, as value(1) tolerates a short list.
    const QList<QByteArray> parts = lines.first().trimmed().split(' ');
    const QUrl url(QString::fromUtf8(parts.value(1)));
    request.path = url.path();
    QUrlQuery query(url);
    request.queryToken = query.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
    query.removeAllQueryItems(QStringLiteral("access_token"));
    request.query = query.query(QUrl::FullyEncoded);
    request.token = request.queryToken;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != "authorization") continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        // The header name matches in any case, but the scheme must be exactly "Bearer ". A match
        // overrides the query token, and the last of several wins.
        if (!value.startsWith("Bearer ")) continue;
        request.bearerToken = QString::fromUtf8(value.mid(7).trimmed());
        request.token = request.bearerToken;
    }
    return request;
}

void UpgradeGate::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [socket] { socket->deleteLater(); });
    }
}

void UpgradeGate::onReadable(QTcpSocket* socket) {
    // Peek so the WebSocket server later reads the very same request.
    const QByteArray head = socket->peek(kMaxRequestHeadBytes);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        // An incomplete head waits for the next readyRead, where peek starts again from the first
        // byte. One that fills all 16384 bytes without a blank line is dropped.
        if (head.size() >= kMaxRequestHeadBytes) socket->abort();
        return;
    }
    // Later bytes must not trigger a second decision. This also removes the deletion handler, so
    // the refusing and holding branches connect their own.
    socket->disconnect(this);
    const int status = decider_(parseRequest(head.left(end)));
    if (status != 0) {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // Connected before closing, since the disconnect can complete at once.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    if (hold_) {
        connect(socket, &QTcpSocket::disconnected, this, [socket] { socket->deleteLater(); });
        held_.append(socket);
        return;
    }
    // The socket stays the gate's child: the WebSocket server keeps no owner for one whose
    // handshake is still pending, so a server torn down in between would leave it behind.
    acceptor_(socket);
}

void UpgradeGate::releaseHeldUpgrades() {
    // The list is emptied first, so the loop is unaffected if an acceptor call leads to changes in
    // held_. The hold switch itself stays as set.
    const auto held = std::exchange(held_, {});
    for (const QPointer<QTcpSocket>& socket : held) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) continue;
        socket->disconnect(this);
        acceptor_(socket);
    }
}

int UpgradeGate::heldCount() const {
    int count = 0;
    // Sockets deleted after the client left have become null and are not counted.
    for (const auto& socket : held_) count += socket ? 1 : 0;
    return count;
}

}  // namespace devserver

#include "moc_upgrade_gate.cpp"
