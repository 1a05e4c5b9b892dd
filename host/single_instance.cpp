#include "single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 kHandOverTag = 0x4F56484F;
constexpr quint32 kMaxMessageBytes = 64 * 1024;
constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 3000;
constexpr int kAnswerTimeoutMs = 3000;
constexpr int kClientLifetimeMs = 5000;
constexpr char kAnswer = 1;
const char* const kLinkPrefixes[] = {"orvaneim://", "ov-im://", "http://", "https://"};

// Whether the process at the other end of `socket` runs as this user. A socket under a
// shared folder could belong to anyone; nobody else gets this user's arguments.
bool peerIsThisUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::getuid();
}

// A folder only this user can enter (not a link to one): a socket inside needs no rights of
// its own, and making them costs a temporary folder at every start.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent) : QObject(parent), name_(std::move(serverName)) {
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

QString SingleInstance::defaultServerName() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(QStringLiteral("orvaneim-instance"));
    // A folder of this user's own in the temporary folder; one that somebody else made, or
    // opened to others, is not used.
    const QString folder = QDir::temp().filePath(QStringLiteral("orvaneim-%1").arg(::getuid()));
    ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU);
    if (isPrivateFolder(folder)) return folder + QStringLiteral("/instance");
    return QStringLiteral("orvaneim-instance-%1").arg(::getuid());
}

QString SingleInstance::deepLinkFrom(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        const QByteArray bytes = argument.toUtf8();
        for (const char* prefix : kLinkPrefixes) {
            if (bytes.startsWith(prefix)) return argument;
        }
    }
    return {};
}

bool SingleInstance::handOver(const QStringList& arguments) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectTimeoutMs) || !peerIsThisUser(socket)) return false;
    QByteArray payload;
    QDataStream(&payload, QIODevice::WriteOnly) << kHandOverTag << arguments;
    QByteArray frame;
    QDataStream(&frame, QIODevice::WriteOnly) << quint32(payload.size());
    frame.append(payload);
    socket.write(frame);
    socket.waitForBytesWritten(kWriteTimeoutMs);
    // The answer only says the message arrived whole; a running instance that does not
    // answer in time is still running, so the hand-over counts either way.
    socket.waitForReadyRead(kAnswerTimeoutMs);
    return true;
}

bool SingleInstance::listen() {
    // Listening replaces the socket's file, so first make sure nobody answers on it: what
    // is left then is the socket of an instance that ended without closing it.
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(kConnectTimeoutMs)) return false;
    QLocalServer::removeServer(name_);
    const QFileInfo socket(name_);
    const bool privateFolder = socket.isAbsolute() && isPrivateFolder(socket.absolutePath());
    server_.setSocketOptions(privateFolder ? QLocalServer::NoOptions : QLocalServer::UserAccessOption);
    return server_.listen(name_);
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its message is dropped.
        QTimer::singleShot(kClientLifetimeMs, socket, [socket] { socket->abort(); });
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket) {
    if (socket->property("done").toBool()) return;
    if (socket->bytesAvailable() < qint64(sizeof(quint32))) return;
    quint32 size = 0;
    QDataStream(socket->peek(sizeof(quint32))) >> size;
    if (size > kMaxMessageBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(sizeof(quint32) + size)) return;
    socket->read(sizeof(quint32));
    QDataStream in(socket->read(size));
    quint32 tag = 0;
    quint32 count = 0;
    in >> tag >> count;
    // Read one by one, so a count larger than the message ends at the first missing text.
    const bool plausible = tag == kHandOverTag && in.status() == QDataStream::Ok;
    QStringList arguments;
    for (quint32 i = 0; plausible && i < count && in.status() == QDataStream::Ok; ++i) {
        QString argument;
        in >> argument;
        arguments.append(argument);
    }
    if (!plausible || in.status() != QDataStream::Ok) {
        socket->abort();
        return;
    }
    socket->setProperty("done", true);
    socket->write(&kAnswer, 1);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT handedOver(arguments, deepLinkFrom(arguments));
}

#include "moc_single_instance.cpp"
