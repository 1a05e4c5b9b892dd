#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace devserver {

// Reads the HTTP upgrade request of each raw connection without consuming it, checks the
// token and either refuses with a plain HTTP answer or hands the socket on untouched.
class UpgradeGate : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString path;
        QString token;  // bearer header first, else the "access_token" query value
        QString queryToken;
        QString bearerToken;
        QString query;  // the other query items, encoded
    };
    // Returns 0 to accept, or the HTTP status to refuse with.
    using Decider = std::function<int(const Request& request)>;
    using Acceptor = std::function<void(QTcpSocket* socket)>;

    UpgradeGate(Decider decider, Acceptor acceptor, QObject* parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const { return server_.serverPort(); }

    // While held, accepted upgrades wait (unanswered) until released.
    void setHoldUpgrades(bool hold) { hold_ = hold; }
    void releaseHeldUpgrades();
    int heldCount() const;

    static Request parseRequest(const QByteArray& head);

private:
    void onNewConnection();
    void onReadable(QTcpSocket* socket);

    QTcpServer server_;
    Decider decider_;
    Acceptor acceptor_;
    bool hold_ = false;
    QList<QPointer<QTcpSocket>> held_;
};

}  // namespace devserver
