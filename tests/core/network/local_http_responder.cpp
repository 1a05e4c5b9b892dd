/*
 * Turns bytes from loopback sockets into parsed requests and writes scripted answers back. The
 * constructor connects new sockets to onReadable, which collects bytes until a request is
 * complete, adds it to requests, asks the handler for a Reply and passes that to respond. Without
 * a handler the answer is a 404 with a JSON body. It all runs on signals and timers, so a test
 * must keep its event loop running.
 */
#include "local_http_responder.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace testing_support {

QByteArray LocalHttpResponder::Request::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

bool LocalHttpResponder::Request::hasHeader(QByteArrayView name) const {
    for (const auto& entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

LocalHttpResponder::LocalHttpResponder() {
    // Port 0 lets the system choose a free port, so tests running side by side don't collide;
    // url() reads the chosen one back.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString LocalHttpResponder::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + path;
}

void LocalHttpResponder::onReadable(QTcpSocket* socket) {
    // One request may be spread over several reads, so the unparsed rest is kept on the socket
    // itself between calls.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) break;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
        }
        // The body is not all here yet: nothing has been removed, so the head is parsed again on
        // the next read. With Content-Length 5 and 3 body bytes received, the buffer is 2 short
        // and the loop stops.
        if (buffer.size() < end + 4 + length) break;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        requests.append(request);
        const Reply reply = handler_ ? handler_(request) : json(404, {{"code", 404}});
        if (!reply.hold) respond(socket, reply);
    }
    socket->setProperty("buffer", buffer);
}

void LocalHttpResponder::respond(QTcpSocket* socket, const Reply& reply) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    if (reply.unannounced)
        head += "Connection: close\r\n";
    else
        head += "Content-Length: " + QByteArray::number(reply.endless ? qint64(1) << 24 : reply.body.size()) +
                "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (reply.endless) {
        socket->write(head);
        auto* drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        // A zero interval would fire on each pass of the event loop, so 1 ms is the minimum. The
        // timer is a child of the socket and ends with it.
        drip->start(std::max(reply.dripIntervalMs, 1));
        return;
    }
    if (reply.cutAfterBytes >= 0) {
        socket->write(head + reply.body.left(reply.cutAfterBytes));
        socket->disconnectFromHost();
        return;
    }
    if (reply.dripChunks <= 1) {
        socket->write(head + reply.body);
        if (reply.unannounced) socket->disconnectFromHost();
        return;
    }
    socket->write(head);
    // Rounded up so that the pieces cover the whole body: 10 bytes in 4 pieces gives 13 / 4 = 3,
    // sent as 3, 3, 3 and 1.
    const qsizetype piece = (reply.body.size() + reply.dripChunks - 1) / reply.dripChunks;
    // The client may hang up before the last piece is due; the guarded pointer turns null once the
    // socket is deleted.
    QPointer<QTcpSocket> guard(socket);
    for (int i = 0; i < reply.dripChunks; ++i) {
        QTimer::singleShot(reply.dripIntervalMs * (i + 1), this, [guard, chunk = reply.body.mid(i * piece, piece)] {
            if (guard) guard->write(chunk);
        });
    }
}

LocalHttpResponder::Reply LocalHttpResponder::json(int status, const nlohmann::ordered_json& body) {
    Reply reply;
    reply.status = status;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    reply.body = QByteArray::fromStdString(body.dump());
    return reply;
}

LocalHttpResponder::Reply LocalHttpResponder::envelope(const nlohmann::ordered_json& data, int code,
                                                       const char* message) {
    return json(200, {{"code", code}, {"message", message}, {"data", data}});
}

LocalHttpResponder::Reply LocalHttpResponder::redirect(int status, const QByteArray& location) {
    Reply reply;
    reply.status = status;
    // A null location leaves the header out, while an empty but non-null one still sends a
    // Location line with no value.
    if (!location.isNull()) reply.headers.append(qMakePair(QByteArray("Location"), location));
    return reply;
}

}  // namespace testing_support
