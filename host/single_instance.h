#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

class QLocalSocket;

// Keeps the client to one instance per user: the first start listens on a local socket
// named for the user; a later start hands its arguments to it over that socket and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);

    // "orvaneim-instance" in $XDG_RUNTIME_DIR when set (private to the user), else
    // "orvaneim-<uid>/instance" in the temporary folder, which it makes private to the user;
    // when that folder is not private, a name in the temporary folder carrying the user id.
    static QString defaultServerName();
    // The first argument that starts with a link prefix ("orvaneim://", "ov-im://",
    // "http://", "https://", exact bytes); empty when there is none.
    static QString deepLinkFrom(const QStringList& arguments);

    // Hands `arguments` to the running instance; true when one is running.
    bool handOver(const QStringList& arguments);
    // Starts answering later instances; false when another instance listens already. Outside a
    // folder private to the user, the socket itself is made private to the user.
    bool listen();

Q_SIGNALS:
    // A later start's arguments and the deep link chosen from them.
    void handedOver(const QStringList& arguments, const QString& deepLink);

private:
    void accept();
    void read(QLocalSocket* socket);

    QString name_;
    QLocalServer server_;
};
