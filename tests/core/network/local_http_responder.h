#pragma once

// A tiny HTTP/1.1 responder on loopback for client tests: records every request and answers
// with what the handler returns; it can hold a request unanswered or drip a body slowly.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <functional>

class QTcpSocket;

namespace testing_support {

class LocalHttpResponder : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target;  // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(QByteArrayView name) const;
        bool hasHeader(QByteArrayView name) const;
        QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
        nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body.toStdString()); }
    };
    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool hold = false;         // never answer
        int dripChunks = 0;        // send the body in this many pieces...
        int dripIntervalMs = 0;    // ...this far apart
        bool endless = false;      // announce a huge body, then one byte every dripIntervalMs forever
        bool unannounced = false;  // no Content-Length: the body ends when the connection closes
        int cutAfterBytes = -1;    // announce the whole body, send this much of it, then close
    };
    using Handler = std::function<Reply(const Request&)>;

    LocalHttpResponder();
    quint16 port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>" followed by `path`.
    QString url(const QString& path = {}) const;
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    QList<Request> requests;

    static Reply json(int status, const nlohmann::ordered_json& body);
    static Reply envelope(const nlohmann::ordered_json& data, int code = 200, const char* message = "ok");
    static Reply redirect(int status, const QByteArray& location);

private:
    void onReadable(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Reply& reply);

    QTcpServer server_;
    Handler handler_;
};

}  // namespace testing_support
