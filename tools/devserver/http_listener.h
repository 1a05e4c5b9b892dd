#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class QTcpSocket;

namespace devserver {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One HTTP/1.1 request as it arrived on the wire.
struct HttpRequest {
    QByteArray method;
    QByteArray target;  // request target as sent: percent-encoded path and query
    QByteArray path;    // percent-encoded path without the query
    QUrlQuery query;
    HeaderList headers;  // in arrival order, names as sent
    QByteArray body;
    QHostAddress peer;
    quint16 localPort = 0;

    // First value of a header, compared without letter case; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // The path split at its "/" before decoding, so an encoded "%2F" stays inside its segment.
    QStringList pathSegments() const;
};

struct HttpResponse {
    int status = 200;
    HeaderList headers;
    QByteArray body;

    static HttpResponse json(int status, const nlohmann::ordered_json& body);
    static HttpResponse bytes(int status, QByteArray body, QByteArray contentType);
    HttpResponse& withHeader(QByteArray name, QByteArray value);
};

class HttpConnection;

// A request waiting for its answer. The answer may come later (delays); once the
// connection is gone, answering does nothing.
class HttpExchange {
public:
    HttpExchange(HttpConnection* connection, HttpRequest request);
    const HttpRequest& request() const { return request_; }
    void respond(HttpResponse response);
    // Closes the connection without any answer, as a crashed or cut-off server would.
    void drop();
    bool finished() const { return finished_; }

private:
    QPointer<HttpConnection> connection_;
    HttpRequest request_;
    bool finished_ = false;
};

using HttpHandler = std::function<void(std::shared_ptr<HttpExchange>)>;

// Minimal HTTP/1.1 server: keep-alive, Content-Length and chunked bodies, one request at a
// time per connection. Written on QTcpServer so answers can be delayed, cut off or carry
// any header (redirects, raw Location values).
class HttpListener : public QObject {
    Q_OBJECT
public:
    explicit HttpListener(QObject* parent = nullptr);
    ~HttpListener() override;

    bool listen(const QHostAddress& address, quint16 port);
    void close();
    quint16 port() const;
    void setHandler(HttpHandler handler) { handler_ = std::move(handler); }

private:
    friend class HttpConnection;
    void dispatch(std::shared_ptr<HttpExchange> exchange);

    QTcpServer server_;
    HttpHandler handler_;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, HttpListener* listener);
    void send(const HttpResponse& response);
    void abort();

private:
    void onReadyRead();
    bool tryParse();
    void refuse(int status);

    QTcpSocket* socket_;
    HttpListener* listener_;
    QByteArray buffer_;
    bool busy_ = false;        // a request is waiting for its answer
    bool closeAfter_ = false;  // the current request asked for "Connection: close"
    bool continueSent_ = false;
};

QByteArray reasonPhrase(int status);

}  // namespace devserver
