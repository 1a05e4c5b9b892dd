/*
 * Exercises the desktop host at two levels: its messaging, window-attention and library-loading
 * classes inside the test process, then the built host executable as a child process. The
 * in-process tests pair a HostMessenger with MethodChannel objects and block on each reply through
 * await. The program tests build a private folder under a QTemporaryDir, run the host there with a
 * redirected environment, and judge the run by its exit code, its log file and the files it leaves
 * behind. The folder has to be set up before the run, and the log can be read only after the
 * process has ended.
 */
#include "app_loader.h"
#include "host_messenger.h"
#include "window_attention_host.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::await;

TEST(WindowAttentionHost, AnswersItsThreeMethodsAndNothingElse) {
    HostMessenger messenger;
    QStringList calls;
    // The callbacks are positional: flash, stop, activate. They capture calls by reference, so
    // calls is declared first and outlives the host.
    WindowAttentionHost host(&messenger, {[&] { calls << "flash"; }, [&] { calls << "stop"; },
                                          [&] { calls << "activate"; }});
    MethodChannel channel(kWindowAttentionChannel, &messenger);
    for (const char* method : {"flash", "stop", "activate"}) {
        // Success without a result arrives as an invalid value, while an unhandled method throws
        // from await.
        EXPECT_FALSE(await(channel.invokeMethod(method)).isValid());
    }
    EXPECT_EQ(calls, QStringList({"flash", "stop", "activate"}));
    EXPECT_THROW(await(channel.invokeMethod("maximize")), MissingPluginException);
    // Still three entries, so the rejected method did not fall through to one of the callbacks.
    EXPECT_EQ(calls.size(), 3);
}

TEST(HostMessenger, CarriesMessagesBothWaysThroughTheCTable) {
    HostMessenger messenger;
    OrvaneHostApi api{};
    messenger.fillHostApi(api);
    // The application's side registers a handler through the table...
    struct Ctx {
        QByteArray seen;
    } ctx;
    // The name is spelled out here while the sending side uses kDeepLinkChannel; if the two ever
    // differ, the message does not reach this handler. The lambda captures nothing, since only
    // then does it convert to a plain function pointer, so its state travels through the context
    // pointer.
    api.set_message_handler(
        api.host_ctx, "dud.ovudizodeda.zedezor/deeplink",
        [](void* c, const unsigned char* data, size_t size, OrvaneReplyFn reply, void* replyCtx) {
            // This constructor copies the bytes, so seen does not depend on the caller's buffer
            // after the handler returns.
            static_cast<Ctx*>(c)->seen = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
            const unsigned char ok[] = {0, 0};
            reply(replyCtx, ok, sizeof ok);
        },
        &ctx);
    // ...and the host calls it.
    MethodChannel deeplink(kDeepLinkChannel, &messenger);
    await(deeplink.invokeMethod("onUri", QStringLiteral("orvaneim://share/AbCd12")));
    EXPECT_FALSE(ctx.seen.isEmpty());
    // A channel without a handler is answered not implemented.
    MethodChannel nobody("nobody", &messenger);
    EXPECT_THROW(await(nobody.invokeMethod("x")), MissingPluginException);
}

TEST(AppLoader, MissingOrBrokenLibraryIsReportedNotFatal) {
    QTemporaryDir dir;
    AppLoader loader;
    QString error;
    EXPECT_EQ(loader.load(AppLoader::libraryPath(dir.path()), &error), nullptr);
    EXPECT_TRUE(error.contains("not found"));
    // Same path as the failed load above, now occupied by a file that is not a library, so the
    // error text must change from "not found" to "failed to load".
    QFile junk(AppLoader::libraryPath(dir.path()));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a shared library");
    // Closing flushes the buffered text to disk before the loader opens the file.
    junk.close();
    EXPECT_EQ(loader.load(junk.fileName(), &error), nullptr);
    EXPECT_TRUE(error.contains("failed to load"));
}

TEST(AppLoader, LoadingOnItsOwnThreadHandsOverTheEntryOrTheError) {
    AppLoader loader;
    loader.startLoading(ORVANE_APP_LIBRARY);
    QString error;
    EXPECT_NE(loader.finish(&error), nullptr) << error.toStdString();

    QTemporaryDir dir;
    AppLoader missing;
    missing.startLoading(AppLoader::libraryPath(dir.path()));
    EXPECT_EQ(missing.finish(&error), nullptr);
    EXPECT_TRUE(error.contains("not found"));
}

namespace {
// Runs the host to its end and returns its stderr, for use in failure messages. A crash is
// reported as -1, which keeps it apart from the exit codes 0 and 2 that the tests expect. The
// checks are EXPECT because a fatal ASSERT needs a function returning void.
QString runHost(const QString& exe, const QProcessEnvironment& env, int* exitCode) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(exe, {});
    EXPECT_TRUE(process.waitForFinished(30000));
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardError());
}

// Starts from the system environment so that inherited settings survive, then overrides what would
// tie the run to the user's desktop or files. runHost does not stop the process itself, so the
// host has to quit on its own within the 30-second wait.
QProcessEnvironment hostEnvironment(const QTemporaryDir& dir) {
    auto env = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform plugin needs no display server.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ORVANE_HOST_EXIT_AFTER_MS", "1500");
    env.insert("ORVANE_PREFERENCES_FILE", dir.path() + "/prefs.ini");
    env.insert("XDG_DATA_HOME", dir.path() + "/xdg-data");
    env.insert("XDG_CONFIG_HOME", dir.path() + "/xdg-config");
    env.insert("XDG_RUNTIME_DIR", dir.path());  // the single-instance socket, apart from any other run
    return env;
}

// The host in a folder of the test's own, with the built application library as its data
// folder: the start-up log lands beside this copy, never in the build tree that other runs
// (or a client started by scripts/run.sh) share.
QString hostCopy(const QTemporaryDir& dir) {
    const QString exe = dir.path() + "/OrvaneIM";
    EXPECT_TRUE(QFile::copy(ORVANE_HOST_EXE, exe));
    // The copy must be executable, or QProcess could not start it.
    QFile::setPermissions(exe, QFile::permissions(ORVANE_HOST_EXE));
    // Links the whole folder that holds the library, so nothing in it is copied.
    EXPECT_TRUE(QFile::link(QFileInfo(ORVANE_APP_LIBRARY).absolutePath(), dir.path() + "/data"));
    return exe;
}

// Strips each log line to its message by keeping what follows the first "] ": "[x] root view
// started" gives "root view started". A line without that separator becomes an empty entry, and a
// file that cannot be opened gives an empty list.
QStringList logMessages(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QStringList out;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        out << line.section("] ", 1).trimmed();
    }
    return out;
}
}  // namespace

TEST(HostProgram, StartsTheApplicationAndWritesTheStartupLog) {
    QTemporaryDir dir;
    const QString exe = hostCopy(dir);
    const QString logPath = dir.path() + "/log/startup.log";
    auto env = hostEnvironment(dir);
    env.insert("ORVANE_DATA_DIR", dir.path() + "/store");
    int code = 0;
    const QString stderrText = runHost(exe, env, &code);
    EXPECT_EQ(code, 0) << stderrText.toStdString();
    const QStringList log = logMessages(logPath);
    const QStringList expected = {"desktop entry started",       "app identity version loaded",
                                  "window manager initialized", "first window prepare scheduled",
                                  "root view started",          "open local database",
                                  "local database opened",      "preferences store loaded",
                                  "notification service initialized", "startup dependencies ready",
                                  "startup dependencies disposed"};
    // Checks order while allowing other lines in between: a match at index 4 makes the next search
    // begin at 5. A missing line leaves the position unchanged, so the remaining lines are still
    // checked.
    qsizetype at = 0;
    for (const QString& line : expected) {
        const qsizetype found = log.indexOf(line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n"
                            << log.join('\n').toStdString();
        if (found >= 0) at = found + 1;
    }
    EXPECT_TRUE(QFile::exists(dir.path() + "/store/orvane_im.sqlite"));
    // Quitting closed the store: SQLite folds its log back in and removes it on a clean close.
    EXPECT_FALSE(QFile::exists(dir.path() + "/store/orvane_im.sqlite-wal"));

    // With the store's folder blocked, the start fails cleanly and says so.
    QFile::remove(logPath);
    // A regular file takes the name "blocked", so no directory can be created beneath it. The old
    // log is already removed, so the messages read below come from the second run alone.
    QFile blocker(dir.path() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    env.insert("ORVANE_DATA_DIR", dir.path() + "/blocked/store");
    runHost(exe, env, &code);
    // A failed store still ends with code 0; the log is what tells the two runs apart.
    EXPECT_EQ(code, 0);
    const QStringList failedLog = logMessages(logPath);
    EXPECT_TRUE(failedLog.contains("startup dependencies failed")) << failedLog.join('\n').toStdString();
}

TEST(HostProgram, MissingApplicationLibraryExitsNonZeroWithALogLine) {
    QTemporaryDir dir;
    // Copies only the executable, without the "data" link that hostCopy adds, so the host has no
    // application library to find.
    const QString exe = dir.path() + "/OrvaneIM";
    ASSERT_TRUE(QFile::copy(ORVANE_HOST_EXE, exe));
    QFile::setPermissions(exe, QFile::permissions(ORVANE_HOST_EXE));
    int code = 0;
    runHost(exe, hostEnvironment(dir), &code);
    EXPECT_EQ(code, 2);
    // Joined into one string because the text may be just part of a line; contains on the list
    // itself would demand a whole-line match.
    EXPECT_TRUE(logMessages(dir.path() + "/log/startup.log").join('\n').contains("application library not found"));
}
