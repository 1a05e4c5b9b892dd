/*
 * Checks that DesktopBootstrapView starts the app's services in order, shows a failure screen with
 * a working retry, and closes what it opened on failure or quit. The fixture supplies factories
 * with fakes for lifecycle, notifications and deep links, but opens a real LocalDatabase and
 * preferences store in a temporary folder. The database factory and two of the fakes write to one
 * Trace, whose order the tests compare. The factories read the fixture's flags when they are
 * called, so a test can fail one attempt and let the next succeed. The last test runs in a process
 * of its own, because it checks state that earlier tests may already have loaded.
 */
#include "app/desktop_bootstrap.h"
#include "core/platform/startup_log.h"
#include "core/theme/app_theme.h"
#include "core/widgets/ui_snapshot.h"
#include "support/test_support.h"

#include <QCoro/QCoroFuture>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using testing_support::waitUntil;

namespace {

// One list shared by pointer, so events of different services keep their relative order. It
// belongs to the fixture and outlives the views, which are locals of the test bodies.
struct Trace {
    QStringList events;
};

class FakeLifecycle : public StartupLifecycle {
public:
    FakeLifecycle(Trace* trace, bool failInit) : trace_(trace), failInit_(failInit) {}
    QCoro::Task<void> initialize() override {
        trace_->events << "lifecycle.init";
        if (failInit_) throw std::runtime_error("tray unavailable");
        // Makes the function a coroutine, so the exception above is stored in the task and reaches
        // whoever awaits it instead of leaving the call itself.
        co_return;
    }
    void dispose() override { trace_->events << "lifecycle.dispose"; }

private:
    Trace* trace_;
    bool failInit_;
};

class FakeNotifications : public StartupNotifications {
public:
    FakeNotifications(Trace* trace, bool failInit) : trace_(trace), failInit_(failInit) {}
    QCoro::Task<void> initialize() override {
        trace_->events << "notifications.init";
        if (failInit_) throw std::runtime_error("no session bus");
        co_return;
    }
    QCoro::Task<void> dispose() override {
        trace_->events << "notifications.dispose";
        co_return;
    }

private:
    Trace* trace_;
    bool failInit_;
};

class FakeDeepLinks : public StartupDeepLinks {
public:
    explicit FakeDeepLinks(QStringList args) : args_(std::move(args)) {}
    QStringList arguments() const override { return args_; }
    void dispose() override {}

private:
    QStringList args_;
};

class BootstrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests compare the complete list of log messages, so nothing of an earlier test may
        // remain.
        StartupLog::resetForTesting();
        StartupLog::setExecutablePathForTesting(dir.path() + "/OrvaneIM");
        StartupLog::ensureInitialized();
        dbPath = dir.path() + "/data/RevovuZeriz/orvane_im.sqlite";
    }
    void TearDown() override {
        // A view going away starts its services' disposal; let it end (the store closed and
        // freed) so that nothing of this test is left suspended.
        std::vector<std::weak_ptr<LocalDatabase>> stores(opened.begin(), opened.end());
        // The fixture's own references go first, since no store could expire while they exist; the
        // weak pointers then watch the other holders let go. With no store opened the condition is
        // true at once.
        opened.clear();
        EXPECT_TRUE(waitUntil([&] {
            return std::all_of(stores.begin(), stores.end(), [](const auto& store) { return store.expired(); });
        }));
        StartupLog::resetForTesting();
    }

    StartupServiceFactories factories() {
        StartupServiceFactories f;
        // A coroutine lambda reads its captures from the lambda object, so the factories must stay
        // alive for as long as an open is suspended.
        f.openDatabase = [this]() -> QCoro::Task<std::shared_ptr<LocalDatabase>> {
            // Recorded before any waiting: the event means that an open has begun, not that it is
            // done.
            trace.events << "db.open";
            if (holdOpen) {
                QFuture<void> released = holdOpen->future();
                co_await released;
            }
            auto db = co_await LocalDatabase::openAt(dbPath);
            opened.push_back(db);
            co_return db;
        };
        f.loadPreferences = [this]() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
            co_return std::make_shared<PreferencesStore>(dir.path() + "/prefs.ini");
        };
        f.createLifecycle = [this](PreferencesStore&) {
            return std::make_unique<FakeLifecycle>(&trace, failLifecycle);
        };
        // The flag is read when the service is created, so a change between attempts takes effect
        // at the next retry.
        f.createNotifications = [this]() { return std::make_unique<FakeNotifications>(&trace, failNotifications); };
        f.createDeepLinks = [](const QStringList& args) { return std::make_unique<FakeDeepLinks>(args); };
        return f;
    }

    QStringList logMessages() {
        QFile file(StartupLog::filePath());
        file.open(QIODevice::ReadOnly);
        QStringList out;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            // Keeps what follows the first "] ": "[x] local database opened" becomes "local
            // database opened". A line without that mark gives an empty entry.
            out << line.section("] ", 1);
        }
        return out;
    }

    // Declared first and so destroyed last, after the members that may still use files in it.
    QTemporaryDir dir;
    QString dbPath;
    Trace trace;
    bool failLifecycle = false;
    bool failNotifications = false;
    // When set, opening the database waits until the test finishes it.
    std::shared_ptr<QPromise<void>> holdOpen;
    // Strong references let a test ask isOpen after the view has dropped the store. They also keep
    // it alive, so a test for its release has to clear them first.
    std::vector<std::shared_ptr<LocalDatabase>> opened;
};

QString visibleText(QWidget* screen) {
    QStringList texts;
    for (auto* label : screen->findChildren<QLabel*>()) texts << label->text();
    for (auto* button : screen->findChildren<QPushButton*>()) texts << button->text();
    return texts.join('|');
}

}  // namespace

TEST_F(BootstrapTest, SuccessfulStartLogsInOrderAndHandsOverTheArguments) {
    QWidget* builtContent = nullptr;
    DesktopBootstrapView view({"orvaneim://share/AbC123", "--flag"}, factories(),
                              [&](DesktopDependencies& deps, QWidget* parent) {
                                  EXPECT_EQ(deps.deepLinks->arguments(),
                                            QStringList({"orvaneim://share/AbC123", "--flag"}));
                                  builtContent = new QLabel("content", parent);
                                  return builtContent;
                              });
    ASSERT_TRUE(waitUntil([&] { return view.phase() == DesktopBootstrapView::Phase::Ready; }));
    EXPECT_EQ(view.currentScreen(), builtContent);
    EXPECT_EQ(logMessages(), QStringList({"open local database", "local database opened", "preferences store loaded",
                                          "notification service initialized", "startup dependencies ready"}));
    ASSERT_NE(view.dependencies(), nullptr);
    EXPECT_TRUE(view.dependencies()->database->isOpen());
}

TEST_F(BootstrapTest, UnwritableDatabaseFolderShowsFailureAndRetryRecovers) {
    // A plain file where the folder belongs makes the folder unwritable, also for root.
    QDir().mkpath(dir.path() + "/data");
    QFile blocker(dir.path() + "/data/RevovuZeriz");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    DesktopBootstrapView view({}, factories(), nullptr);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.phase() == DesktopBootstrapView::Phase::Failed; }));
    EXPECT_EQ(logMessages(), QStringList({"open local database", "startup dependencies failed"}));
    const QString shown = visibleText(view.currentScreen());
    EXPECT_TRUE(shown.contains("桌面端初始化失败")) << shown.toStdString();
    auto* retry = view.currentScreen()->findChild<QPushButton*>("bootstrapRetryButton");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), "重试");
    EXPECT_TRUE(retry->isEnabled());

    // Still blocked: the retry fails again and the failure screen stays.
    QTest::mouseClick(retry, Qt::LeftButton);
    // The phase is already Failed from the first run, so the wait is on the attempt count and the
    // end of the attempt instead.
    ASSERT_TRUE(waitUntil([&] { return view.attempts() == 2 && !view.attemptRunning(); }));
    EXPECT_EQ(view.phase(), DesktopBootstrapView::Phase::Failed);

    ASSERT_TRUE(QFile::remove(dir.path() + "/data/RevovuZeriz"));
    // Clicks the button found earlier, which works only because the failure screen stays the same
    // widget across the failed retry.
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view.phase() == DesktopBootstrapView::Phase::Ready; }));
    EXPECT_TRUE(QFile::exists(dbPath));
}

TEST_F(BootstrapTest, RetryWhileAnAttemptRunsDoesNotStartAnother) {
    failNotifications = true;
    DesktopBootstrapView view({}, factories(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return view.phase() == DesktopBootstrapView::Phase::Failed; }));
    failNotifications = false;
    holdOpen = std::make_shared<QPromise<void>>();
    holdOpen->start();
    QWidget* failure = view.currentScreen();
    view.retry();
    // Checked with no turn of the event loop in between, so retry has to start the attempt before
    // it returns.
    ASSERT_TRUE(view.attemptRunning());
    view.retry();  // the first retry is still opening the database
    view.retry();
    testing_support::drainEvents();
    EXPECT_EQ(view.currentScreen(), failure);  // until the new run ends
    holdOpen->finish();
    ASSERT_TRUE(waitUntil([&] { return view.phase() == DesktopBootstrapView::Phase::Ready; }));
    // Gives an attempt queued by the extra calls the chance to run before the counts are taken.
    testing_support::drainEvents();
    EXPECT_EQ(view.attempts(), 2);
    EXPECT_EQ(trace.events.count("db.open"), 2);
}

TEST_F(BootstrapTest, FailedToastServiceClosesWhatWasOpened) {
    failNotifications = true;
    DesktopBootstrapView view({}, factories(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return view.phase() == DesktopBootstrapView::Phase::Failed; }));
    // The lifecycle is disposed because it had come up; the notification service failed to
    // initialise, so no dispose event for it appears.
    EXPECT_EQ(trace.events, QStringList({"db.open", "lifecycle.init", "notifications.init", "lifecycle.dispose"}));
    ASSERT_EQ(opened.size(), 1u);
    // The fixture still holds this store, so it must have been closed explicitly and not by losing
    // its last owner.
    EXPECT_FALSE(opened[0]->isOpen());

    failNotifications = false;
    view.retry();
    ASSERT_TRUE(waitUntil([&] { return view.phase() == DesktopBootstrapView::Phase::Ready; }));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[1]->isOpen());
}

// A lifecycle failure does not stop the start, whereas the same failure in the notification
// service does in the tests above.
TEST_F(BootstrapTest, FailedLifecycleInitialisationIsIgnored) {
    failLifecycle = true;
    DesktopBootstrapView view({}, factories(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return view.phase() == DesktopBootstrapView::Phase::Ready; }));
    EXPECT_TRUE(logMessages().contains("startup dependencies ready"));
}

// Nothing runs the event loop any more, as after the application's loop has returned.
TEST_F(BootstrapTest, QuittingAfterTheLoopHasEndedClosesTheStoreAndEndsItsWorker) {
    DesktopBootstrapView view({}, factories(), [](DesktopDependencies&, QWidget* parent) {
        return new QLabel("content", parent);
    });
    ASSERT_TRUE(waitUntil([&] { return view.phase() == DesktopBootstrapView::Phase::Ready; }));
    QPointer<QWidget> content = view.currentScreen();
    std::weak_ptr<LocalDatabase> store = opened.at(0);
    // Drops the fixture's reference, so that the view's side alone decides when the store goes.
    opened.clear();
    // SQLite keeps this write-ahead log beside the database while a connection is open; seeing it
    // now gives meaning to its absence later.
    ASSERT_TRUE(QFile::exists(dbPath + "-wal"));

    // Called straight from the test with a limit of 30 seconds: shutDown has to drive the
    // remaining asynchronous work itself before it returns true.
    EXPECT_TRUE(view.shutDown(std::chrono::seconds(30)));
    EXPECT_TRUE(store.expired());  // closed, its worker joined, nobody holds it
    EXPECT_FALSE(QFile::exists(dbPath + "-wal"));  // SQLite's own end of a clean close
    // Cuts off the start-up events and leaves exactly the disposals, in order.
    EXPECT_EQ(trace.events.mid(trace.events.indexOf("lifecycle.dispose")),
              QStringList({"lifecycle.dispose", "notifications.dispose"}));
    EXPECT_TRUE(content.isNull());
    EXPECT_TRUE(logMessages().endsWith("startup dependencies disposed"));
}

TEST_F(BootstrapTest, QuittingWhileTheStoreOpensDisposesWhatTheAttemptMade) {
    holdOpen = std::make_shared<QPromise<void>>();
    holdOpen->start();
    bool contentBuilt = false;
    DesktopBootstrapView view({}, factories(), [&](DesktopDependencies&, QWidget* parent) {
        contentBuilt = true;
        return new QWidget(parent);
    });
    // The event is written just before the wait on holdOpen, so the attempt is now in the middle
    // of opening.
    ASSERT_TRUE(waitUntil([&] { return trace.events.contains("db.open"); }));
    QTimer::singleShot(0, [this] { holdOpen->finish(); });  // the store opens during the quit

    EXPECT_TRUE(view.shutDown(std::chrono::seconds(30)));
    EXPECT_FALSE(view.attemptRunning());
    EXPECT_FALSE(contentBuilt);
    EXPECT_EQ(view.dependencies(), nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(opened[0]->isOpen());
    view.retry();
    EXPECT_FALSE(view.attemptRunning());
}

// In a fresh process, as at a real start: nothing else has loaded the icon font, the locale or
// the theme before the start-up screens draw.
TEST(BootstrapFrame, StartupScreensAreLightThemedChineseAndDrawTheIconFont) {
    // The threadsafe style runs the test binary anew for the child; a plain fork would inherit the
    // fonts, locale and theme loaded by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        QTemporaryDir dir;
        StartupLog::setExecutablePathForTesting(dir.path() + "/OrvaneIM");
        StartupServiceFactories factories;
        factories.openDatabase = []() -> QCoro::Task<std::shared_ptr<LocalDatabase>> {
            throw std::runtime_error("store unavailable");
            // Never reached, but its presence makes the lambda a coroutine, so the exception
            // arrives through the task.
            co_return std::shared_ptr<LocalDatabase>();
        };
        DesktopBootstrapView view({}, factories, nullptr);
        view.resize(450, 720);
        view.show();
        // Collected as text, because a failed expectation in the child process would not reach the
        // parent; the exit code and the error output do.
        QStringList problems;
        if (!waitUntil([&] { return view.phase() == DesktopBootstrapView::Phase::Failed; })) problems << "never failed";
        auto* retry = view.findChild<QPushButton*>("bootstrapRetryButton");
        if (!retry) {
            problems << "no retry button";
        } else {
            // The retry glyph as the icon font draws it.
            QPixmap expected(18, 18);
            expected.fill(Qt::transparent);
            {
                QPainter painter(&expected);
                QFont font(AppTheme::iconFontFamily());
                font.setPixelSize(18);
                painter.setFont(font);
                painter.setPen(AppTheme::light().colors().onPrimary);
                const char32_t code = 57669;
                painter.drawText(expected.rect(), Qt::AlignCenter, QString::fromUcs4(&code, 1));
            }
            if (retry->icon().pixmap(18, 18).toImage() != expected.toImage())
                problems << "retry icon not drawn with the icon font";
            const QColor fill = ui_test::pixelOf(retry, QPoint(3, retry->height() / 2));
            if (!ui_test::near(fill, AppTheme::light().colors().primary))
                problems << "retry button not in the theme's primary colour: " + fill.name();
        }
        // The text of this standard button comes from Qt's own translations, not from the app's
        // strings.
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        if (box.button(QDialogButtonBox::Cancel)->text() != QStringLiteral("取消"))
            problems << "Qt's own texts are not Chinese: " + box.button(QDialogButtonBox::Cancel)->text();
        if (QLocale().name() != QStringLiteral("zh_CN")) problems << "locale " + QLocale().name();
        std::fprintf(stderr, "%s\n", qPrintable(problems.join("; ")));
        std::_Exit(problems.isEmpty() ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}
