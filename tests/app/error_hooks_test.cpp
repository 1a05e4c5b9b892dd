/*
 * Sends failures through qCritical and through a detached coroutine, then reads the startup log
 * back to check which ones were written and in what form.
 */
#include "app/error_hooks.h"
#include "core/errors/app_errors.h"
#include "core/platform/startup_log.h"
#include "core/utils/async.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Keeps only lines opening with '[' and cuts through the first "] ", so "[x] Qt error: y" gives
// "Qt error: y"; continuation lines are dropped.
QStringList logEntries() {
    QFile file(StartupLog::filePath());
    file.open(QIODevice::ReadOnly);
    QStringList out;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith('[')) out << line.section("] ", 1);
    }
    return out;
}
}  // namespace

TEST(ErrorHooks, DumpsStayOutOfTheLogAndOtherErrorsAreLoggedTwice) {
    QTemporaryDir dir;
    StartupLog::resetForTesting();
    StartupLog::setExecutablePathForTesting(dir.path() + "/OrvaneIM");
    StartupLog::ensureInitialized();
    installDesktopApiErrorHandlers();
    installDesktopApiErrorHandlers();  // a second install keeps one set of hooks

    qCritical("DioException: the request returned status code of 401");
    orvane::fireAndForget([]() -> QCoro::Task<void> {
        throw AppError("Exception: status code of 403 from the server");
        // co_return makes the lambda a coroutine, so the throw lands in the task; without it the
        // exception would escape before fireAndForget was called.
        co_return;
    }());
    EXPECT_TRUE(logEntries().isEmpty()) << logEntries().join('\n').toStdString();

    orvane::fireAndForget([]() -> QCoro::Task<void> {
        throw StateError("widget tree broke");
        co_return;
    }());
    const QStringList entries = logEntries();
    // Asserted because both indexes below need it; hooks stacked by the second install would raise
    // the count.
    ASSERT_EQ(entries.size(), 2) << entries.join('\n').toStdString();
    EXPECT_EQ(entries[0], "platform error: Bad state: widget tree broke");
    EXPECT_EQ(entries[1], "Qt error: Bad state: widget tree broke");

    qCritical("plain toolkit failure");
    EXPECT_EQ(logEntries().last(), "Qt error: plain toolkit failure");
    orvane::setUncaughtErrorHandler({});
    StartupLog::resetForTesting();
}
