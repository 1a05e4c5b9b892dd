/*
 * Accepts TCP connections, cuts each byte stream into HTTP/1.1 requests and writes back the
 * answers. A connection gathers input in a buffer, takes one complete request out of it and passes
 * it, wrapped in an exchange, through the listener to the handler. The handler may answer at once
 * or later; until then the busy flag holds back the parsing of further requests, and sending the
 * answer starts it again. An exchange takes its first answer or drop only, and loses its link when
 * the connection is deleted.
 */
#include "devserver/http_listener.h"

#include <QTcpSocket>
#include <QUrl>

namespace devserver {

namespace {

// Applies only while the blank line that ends the head has not been found; past 65536 buffered
// bytes the request is refused with 431.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 256 * 1024 * 1024;

// Decodes a complete chunked body at the start of `data`; returns the bytes consumed, 0 when
// more input is needed, -1 when the framing is broken.
qsizetype decodeChunked(const QByteArray& data, qsizetype from, QByteArray& body) {
    // For "4\r\nWiki\r\n0\r\n\r\n" this fills `body` with "Wiki" and returns 14. A complete body
    // takes at least the 5 bytes of "0\r\n\r\n", so 0 is free to mean "need more". Decoding starts
    // over from `from` on every call, hence the clear.
    qsizetype pos = from;
    body.clear();
    while (true) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0) return 0;
        QByteArray sizeText = data.mid(pos, lineEnd - pos);
        const qsizetype semicolon = sizeText.indexOf(';');
        // Chunk extensions are cut off before the hex size is read: "1a;x=y" gives 26.
        if (semicolon >= 0) sizeText.truncate(semicolon);
        bool ok = false;
        const qlonglong size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || body.size() + size > kMaxBodyBytes) return -1;
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailer lines end with an empty line.
            while (true) {
                const qsizetype end = data.indexOf("\r\n", pos);
                if (end < 0) return 0;
                const bool empty = end == pos;
                pos = end + 2;
                if (empty) return pos - from;
            }
        }
        // Waits for the chunk's data together with the CRLF after it, so that the next round
        // starts at a size line.
        if (data.size() < pos + size + 2) return 0;
        body.append(data.constData() + pos, size);
        pos += size + 2;
    }
}

}  // namespace

QByteArray HttpRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// Tells an absent header from one with an empty value, which header() returns alike.
bool HttpRequest::hasHeader(QByteArrayView name) const {
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// "/a//b%2Fc/" gives "a" and "b/c": empty pieces from doubled or trailing slashes are skipped.
QStringList HttpRequest::pathSegments() const {
    QStringList segments;
    for (const QByteArray& raw : path.split('/')) {
        if (raw.isEmpty()) continue;
        segments.append(QUrl::fromPercentEncoding(raw));
    }
    return segments;
}

// dump() throws when a string in `body` is not valid UTF-8.
HttpResponse HttpResponse::json(int status, const nlohmann::ordered_json& body) {
    return bytes(status, QByteArray::fromStdString(body.dump()), "application/json; charset=utf-8");
}

HttpResponse HttpResponse::bytes(int status, QByteArray body, QByteArray contentType) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    // An empty content type leaves the header out altogether.
    if (!contentType.isEmpty()) response.headers.append({"Content-Type", std::move(contentType)});
    return response;
}

// Appends without replacing, so a repeated name goes out twice. send() writes Content-Length and
// Connection itself; they do not belong here.
HttpResponse& HttpResponse::withHeader(QByteArray name, QByteArray value) {
    headers.append({std::move(name), std::move(value)});
    return *this;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

HttpExchange::HttpExchange(HttpConnection* connection, HttpRequest request)
    : connection_(connection), request_(std::move(request)) {}

void HttpExchange::respond(HttpResponse response) {
    if (finished_) return;
    // Set before sending, because send() can go on to parse and dispatch the next request before
    // it returns.
    finished_ = true;
    if (connection_) connection_->send(response);
}

void HttpExchange::drop() {
    if (finished_) return;
    finished_ = true;
    if (connection_) connection_->abort();
}

HttpListener::HttpListener(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting sockets, so the queue is emptied. Each
        // connection is a child of the listener and deletes itself on disconnect.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            new HttpConnection(socket, this);
        }
    });
}

HttpListener::~HttpListener() { close(); }

bool HttpListener::listen(const QHostAddress& address, quint16 port) {
    return server_.listen(address, port);
}

void HttpListener::close() {
    server_.close();
    for (HttpConnection* connection : findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly)) {
        // abort() only schedules the deletion, so the remaining pointers in the list stay valid
        // during the loop.
        connection->abort();
    }
}

quint16 HttpListener::port() const { return server_.serverPort(); }

void HttpListener::dispatch(std::shared_ptr<HttpExchange> exchange) {
    if (handler_) {
        handler_(exchange);
    } else {
        exchange->respond(HttpResponse::bytes(404, {}, {}));
    }
}

HttpConnection::HttpConnection(QTcpSocket* socket, HttpListener* listener)
    : QObject(listener), socket_(socket), listener_(listener) {
    // The socket came as a child of the server; from here on it is deleted with its connection.
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // Bytes that arrived before readyRead was connected would otherwise wait for the next packet.
    // The handler can therefore run before this constructor returns.
    if (socket_->bytesAvailable() > 0) onReadyRead();
}

void HttpConnection::abort() {
    socket_->abort();
    // Needed when the socket was already unconnected and emits no disconnected signal; a second
    // deleteLater() does no harm.
    deleteLater();
}

void HttpConnection::onReadyRead() {
    // While a request awaits its answer, bytes only pile up here; send() picks them up afterwards.
    buffer_.append(socket_->readAll());
    while (!busy_ && tryParse()) {
    }
}

void HttpConnection::refuse(int status) {
    HttpResponse response = HttpResponse::bytes(status, reasonPhrase(status), "text/plain");
    // After a malformed or oversized request the start of the next one is unknown, so the
    // connection cannot be kept.
    closeAfter_ = true;
    busy_ = true;
    send(response);
}

// Returns true once a request was dispatched, false when input is missing or the request was
// refused. Nothing leaves the buffer before the request is complete, so each further read parses
// the head again from its start.
bool HttpConnection::tryParse() {
    const qsizetype headerEnd = buffer_.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer_.size() > kMaxHeaderBytes) refuse(431);
        return false;
    }
    // Splitting at LF leaves a CR at the line ends; the trimmed() calls below remove it.
    const QList<QByteArray> lines = buffer_.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        refuse(400);
        return false;
    }
    HttpRequest request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const qsizetype bodyStart = headerEnd + 4;
    qsizetype consumed = 0;
    // Chunked framing wins over a Content-Length sent along with it.
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        const qsizetype used = decodeChunked(buffer_, bodyStart, request.body);
        if (used < 0) {
            refuse(400);
            return false;
        }
        if (used == 0) return false;
        consumed = bodyStart + used;
    } else {
        bool ok = true;
        const QByteArray lengthText = request.header("Content-Length");
        const qlonglong length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
        if (!ok || length < 0 || length > kMaxBodyBytes) {
            // Text that is no number gives 400, a number out of range 413.
            refuse(ok ? 413 : 400);
            return false;
        }
        if (buffer_.size() - bodyStart < length) {
            // The flag limits the interim reply to one per request, although this point is reached
            // again on every read until the body is complete.
            if (!continueSent_ && request.header("Expect").toLower() == "100-continue") {
                continueSent_ = true;
                socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return false;
        }
        request.body = buffer_.mid(bodyStart, length);
        consumed = bodyStart + length;
    }
    // The buffer, closeAfter_ and busy_ must all be settled before dispatch(): a handler that
    // answers at once runs send() inside it, which reads these flags and may parse the next
    // request from the buffer.
    buffer_.remove(0, consumed);
    continueSent_ = false;

    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    if (question >= 0) request.query.setQuery(QString::fromUtf8(request.target.mid(question + 1)));
    request.peer = socket_->peerAddress();
    request.localPort = socket_->localPort();
    closeAfter_ = request.header("Connection").toLower() == "close" || requestLine[2] == "HTTP/1.0";
    busy_ = true;
    listener_->dispatch(std::make_shared<HttpExchange>(this, std::move(request)));
    return true;
}

void HttpConnection::send(const HttpResponse& response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += closeAfter_ ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    out += response.body;
    socket_->write(out);
    busy_ = false;
    if (closeAfter_) {
        // Qt closes the socket only after the pending bytes are written, so the answer still goes
        // out whole.
        socket_->disconnectFromHost();
        return;
    }
    // Requests that arrived while this one was being answered.
    while (!busy_ && tryParse()) {
    }
}

}  // namespace devserver

#include "moc_http_listener.cpp"
