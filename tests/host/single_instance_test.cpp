/*
 * Checks how a later start of the program passes its arguments over a local socket to the instance
 * already running. The running side calls listen() and emits handedOver with the arguments and the
 * first deep link among them; the later side calls handOver(), which blocks until it is answered
 * and returns false if nobody suitable listens. Both sides must therefore not share a thread, and
 * the helper below keeps this thread's event loop turning meanwhile. Socket names lie in temporary
 * folders, so tests don't meet each other's instances. The last two tests use real processes
 * instead.
 */
#include "single_instance.h"

#include "support/test_support.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

#include <unistd.h>

namespace {

using testing_support::waitUntil;

// A later start runs on a thread of its own: its hand-over blocks while the running
// instance answers from this thread's event loop.
bool handOverFromAnotherThread(const QString& name, const QStringList& arguments) {
    // The instance is created inside the thread because Qt's socket objects belong to the thread
    // that makes them. The name and arguments are captured by value, so the thread doesn't depend
    // on the caller's references.
    auto later = std::async(std::launch::async, [name, arguments] {
        SingleInstance instance(name);
        return instance.handOver(arguments);
    });
    // Asks with a zero timeout and so never blocks. Calling get() straight away would stop the
    // event loop that has to answer, and the hand-over could not succeed.
    EXPECT_TRUE(waitUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
    return later.get();
}

TEST(SingleInstance, ALaterStartHandsItsArgumentsAndFirstLinkToTheRunningOne) {
    QTemporaryDir dir;
    const QString name = dir.filePath("instance");
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::handedOver);

    // Holds two links: the one that comes first in the arguments is reported, whatever its scheme,
    // while the full list still arrives unchanged, option and Chinese text included.
    const QStringList arguments = {"--minimized", "https://a.example/x", "orvaneim://chat/2", "链接"};
    EXPECT_TRUE(handOverFromAnotherThread(name, arguments));
    ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), arguments);
    EXPECT_EQ(received.at(0).at(1).toString(), "https://a.example/x");

    // A start without arguments still counts as a hand-over: the signal comes, with an empty link.
    EXPECT_TRUE(handOverFromAnotherThread(name, {}));
    ASSERT_TRUE(waitUntil([&] { return received.count() == 2; }));
    EXPECT_EQ(received.at(1).at(1).toString(), "");
}

TEST(SingleInstance, DeepLinksAreExactPrefixesOnly) {
    const struct {
        QStringList arguments;
        QString link;
    } cases[] = {
        {{"ov-im://s/1", "https://b"}, "ov-im://s/1"},
        {{"ORVANEIM://chat/1", "Https://a", "open=https://a", "https:/"}, ""},
        {{"x", "http://h"}, "http://h"},
    };
    for (const auto& c : cases) EXPECT_EQ(SingleInstance::deepLinkFrom(c.arguments), c.link) << c.arguments.join(' ').toStdString();
}

TEST(SingleInstance, WithNobodyRunningTheStartListensAndTakesOverAStaleSocket) {
    QTemporaryDir dir;
    const QString name = dir.filePath("instance");
    SingleInstance first(name);
    // False tells the caller that no instance took the arguments and that it should go on as the
    // running one.
    EXPECT_FALSE(first.handOver({"orvaneim://a"}));

    QFile stale(name);  // left by an instance that ended without closing it
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_TRUE(first.listen());

    // The name is taken again, this time by a live listener. Taking it over as well would cut the
    // first instance off from later starts.
    SingleInstance second(name);
    EXPECT_FALSE(second.listen());  // the first answers: not stale
}

// Without a runtime folder the socket goes into a folder of the user's own, made private; a
// folder of that name open to others is not used, and a socket outside a private folder gets
// rights for the user alone.
TEST(SingleInstance, TheSocketIsReachableByItsUserOnly) {
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Removing XDG_RUNTIME_DIR below forces the fallback folder, and TMPDIR places that folder
    // inside this test's own directory.
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    qunsetenv("XDG_RUNTIME_DIR");
    const auto othersMay = [](const QString& path) {
        return QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    };
    const QString folder = tmp.filePath(QStringLiteral("orvaneim-%1").arg(::getuid()));
    const QString name = SingleInstance::defaultServerName();
    EXPECT_EQ(name, folder + "/instance");
    EXPECT_FALSE(othersMay(folder));
    {
        // The inner block ends this listener before the folder is opened to others, so that
        // `shared` can listen on the same name later.
        SingleInstance first(name);
        ASSERT_TRUE(first.listen());
        EXPECT_TRUE(othersMay(name));  // the folder keeps others out; the socket needs nothing more
        EXPECT_TRUE(handOverFromAnotherThread(name, {"orvaneim://a"}));
    }

    ASSERT_TRUE(QFile::setPermissions(
        folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    // With the folder refused, the result is a bare name that carries the user id, no longer a
    // path inside the folder.
    EXPECT_EQ(SingleInstance::defaultServerName(), QStringLiteral("orvaneim-instance-%1").arg(::getuid()));
    // Uses the old path on purpose: the folder around it no longer keeps others out, so the
    // socket's own rights have to.
    SingleInstance shared(name);
    ASSERT_TRUE(shared.listen());
    EXPECT_FALSE(othersMay(name));

    for (const auto& [variable, value] :
         {std::pair{"TMPDIR", oldTmp}, std::pair{"XDG_RUNTIME_DIR", oldRuntime}}) {
        // A null array means the variable was not set at all; writing it back would leave it set
        // but empty.
        if (value.isNull()) {
            qunsetenv(variable);
        } else {
            qputenv(variable, value);
        }
    }
}

TEST(SingleInstance, MalformedOrOversizedMessagesAreDroppedAndTheServerGoesOn) {
    QTemporaryDir dir;
    const QString name = dir.filePath("instance");
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::handedOver);

    auto sendRaw = [&](const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(bytes);
        socket.flush();
        // The server lives on this thread, so waiting here is also what lets it read the message.
        // Its closing of the connection shows that the message was dealt with.
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 10000));
    };
    QByteArray wrongTag;
    // Eight bytes are announced and eight follow, so only the tag is wrong.
    QDataStream(&wrongTag, QIODevice::WriteOnly) << quint32(8) << quint32(0x12345678) << quint32(0);
    sendRaw(wrongTag);
    QByteArray huge;
    // Announces 2147483647 bytes and sends 64. A server that waited for the rest would keep the
    // connection open and the wait in sendRaw would run out.
    QDataStream(&huge, QIODevice::WriteOnly) << quint32(0x7fffffff);
    sendRaw(huge + QByteArray(64, 'x'));
    QByteArray truncatedList;  // the right tag, then a list that claims more than it holds
    // The announced 12 bytes are all there (three numbers of four), but the list claims 1000
    // entries with only four bytes left for them.
    QDataStream(&truncatedList, QIODevice::WriteOnly) << quint32(12) << quint32(0x4F56484F) << quint32(1000) << quint32(0);
    sendRaw(truncatedList);
    EXPECT_EQ(received.count(), 0);

    EXPECT_TRUE(handOverFromAnotherThread(name, {"orvaneim://ok"}));
    EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }));
}

// The real host: a second start with a link ends at once and the running one says it got it.
TEST(SingleInstance, ASecondHostStartHandsOverAndEnds) {
    QTemporaryDir dir;
    const QString exe = dir.filePath("OrvaneIM");
    ASSERT_TRUE(QFile::copy(ORVANE_HOST_EXE, exe));
    QFile::setPermissions(exe, QFile::permissions(ORVANE_HOST_EXE));
    ASSERT_TRUE(QFile::link(QFileInfo(ORVANE_HOST_EXE).absolutePath() + "/data", dir.filePath("data")));
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ORVANE_HOST_EXIT_AFTER_MS", "30000");
    env.insert("ORVANE_PREFERENCES_FILE", dir.filePath("prefs.ini"));
    env.insert("ORVANE_DATA_DIR", dir.filePath("store"));
    env.insert("XDG_DATA_HOME", dir.filePath("xdg-data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("xdg-config"));
    // Both processes inherit this folder and so arrive at the same socket name, apart from any
    // instance in the user's own session.
    env.insert("XDG_RUNTIME_DIR", dir.path());
    const QString logPath = dir.filePath("log/startup.log");
    // Reads the file anew on each call and gives an empty text while it doesn't exist yet, so it
    // can be polled from the start.
    auto log = [&] {
        QFile file(logPath);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    };

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe, {});
    ASSERT_TRUE(waitUntil([&] { return log().contains("application started"); }, 30000)) << log().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(exe, {"--flag", "orvaneim://chat/7"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(log().contains("another instance running; activating existing")) << log().toStdString();
    EXPECT_TRUE(waitUntil([&] { return log().contains("a later start handed over its arguments"); }, 10000))
        << log().toStdString();
    // Both processes write to this log, so a single entry shows that the second start ended before
    // it brought up the application.
    EXPECT_EQ(log().count("application started"), 1);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
}

// A listener of another user on the socket's name never receives this user's arguments.
TEST(SingleInstance, ArgumentsGoOnlyToAnInstanceOfTheSameUser) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    QTemporaryDir dir;
    // Everyone may write here because the listener, once it has given up root, still has to create
    // its socket and its output file in this folder.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString name = dir.filePath("instance");
    const QString received = dir.filePath("received");
    QProcess stranger;  // listens as "nobody" and keeps whatever it is sent
    // The group is given up before the user, as setgid would be refused afterwards. "ready" is
    // printed only after listen(), so the hand-over can't come too early.
    stranger.start("python3", {"-c", "import os,socket,sys\n"
                                     "os.setgid(65534); os.setuid(65534)\n"
                                     "s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(1)\n"
                                     "print('ready', flush=True)\n"
                                     "c,_=s.accept(); c.settimeout(5)\n"
                                     "data=c.recv(65536)\n"
                                     "open(sys.argv[2],'wb').write(data)\n",
                                     name, received});
    ASSERT_TRUE(stranger.waitForReadyRead(10000)) << stranger.readAllStandardError().toStdString();

    SingleInstance later(name);
    EXPECT_FALSE(later.handOver({"orvaneim://secret"}));
    stranger.kill();
    stranger.waitForFinished(5000);
    // An empty file is fine: the script also writes one when the connection closes without sending
    // anything.
    EXPECT_FALSE(QFile::exists(received) && QFile(received).size() > 0);
}

}  // namespace
