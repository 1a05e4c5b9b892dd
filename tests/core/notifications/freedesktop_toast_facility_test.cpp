/*
 * Checks FreedesktopToastFacility against a fake notification server, without a real session bus.
 * The facility gets string toast ids from its caller and numeric ids from the server, and the
 * tests follow that mapping through show, click and close. They also check that body text is
 * escaped according to the capabilities the server reports, and that toasts wait for those
 * capabilities while setup does not. The fake bus emits its signals directly, so clicks and closes
 * are counted without draining events.
 */
#include "core/lifecycle/await_error.h"
#include "core/notifications/freedesktop_toast_facility.h"
#include "support/test_support.h"

#include <QSignalSpy>

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <gtest/gtest.h>

using testing_support::await;

namespace {

class FakeNotificationsBus : public FreedesktopNotificationsBus {
public:
    QList<Notification> notified;
    QList<quint32> closedIds;
    QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body-markup")};
    std::optional<QString> connectFailure;
    // Raised before use, so the first notification gets 42 and the second 43, the numbers the
    // tests below use.
    quint32 nextId = 41;

    // When set, the server answers only once the test finishes the promise.
    std::shared_ptr<QPromise<void>> slowAnswer;

    QCoro::Task<QStringList> connectToServer() override {
        if (slowAnswer) {
            QFuture<void> answered = slowAnswer->future();
            co_await answered;
        }
        // Checked after the wait, so a slow server can also end in failure.
        if (connectFailure) throw AppError(*connectFailure);
        co_return capabilities;
    }
    QCoro::Task<quint32> notify(Notification notification) override {
        notified.append(notification);
        co_return ++nextId;
    }
    QCoro::Task<void> closeNotification(quint32 id) override {
        closedIds << id;
        co_return;
    }
    void invoke(quint32 id, const QString& key) { Q_EMIT actionInvoked(id, key); }
    void closeFromServer(quint32 id, quint32 reason) { Q_EMIT notificationClosed(id, reason); }
};

struct Fixture {
    Fixture() {
        auto owned = std::make_unique<FakeNotificationsBus>();
        // Borrowed: the facility owns the bus, so this pointer is good only while the facility
        // exists.
        bus = owned.get();
        facility = std::make_unique<FreedesktopToastFacility>(std::move(owned));
    }
    FakeNotificationsBus* bus;
    std::unique_ptr<FreedesktopToastFacility> facility;
};

}  // namespace

TEST(FreedesktopToastFacility, SetupFailsWithTheReasonWhenNoServerAnswers) {
    Fixture f;
    f.bus->connectFailure = QStringLiteral("No D-Bus session bus: desktop notifications are unavailable");
    // Wraps setup in a void task that drops its bool result; the exception still comes through to
    // awaitError. The lambda has a name because the coroutine uses its captures, which must
    // outlive any suspension.
    auto settingUp = [&]() -> QCoro::Task<void> {
        const DesktopToastSetup setup;
        auto task = f.facility->setup(setup);
        co_await task;
    };
    EXPECT_EQ(awaitError(settingUp()),
              QStringLiteral("AppError: No D-Bus session bus: desktop notifications are unavailable"));
}

TEST(FreedesktopToastFacility, MapsClicksAndClosesToOurToastIdsOnly) {
    Fixture f;
    EXPECT_TRUE(await(f.facility->setup({QStringLiteral("ziz"), QString(), QString()})));
    QSignalSpy clicked(f.facility.get(), &DesktopToastFacility::clicked);
    QSignalSpy closed(f.facility.get(), &DesktopToastFacility::closed);

    await(f.facility->show(QStringLiteral("message:a:1"), QStringLiteral("Ann"), QStringLiteral("<b>x</b> & y")));
    await(f.facility->show(QStringLiteral("message:b:2"), QStringLiteral("Bob"), QStringLiteral("hi")));
    ASSERT_EQ(f.bus->notified.size(), 2);
    EXPECT_EQ(f.bus->notified[0].appName, "ziz");
    EXPECT_EQ(f.bus->notified[0].summary, "Ann");
    EXPECT_EQ(f.bus->notified[0].body, "&lt;b&gt;x&lt;/b&gt; &amp; y");  // the server reads markup
    EXPECT_EQ(f.bus->notified[0].actions.value(0), "default");

    f.bus->invoke(7, QStringLiteral("default"));   // another application's notification
    f.bus->invoke(42, QStringLiteral("other"));    // not the body's action
    f.bus->invoke(43, QStringLiteral("default"));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toString(), "message:b:2");

    f.bus->closeFromServer(42, 1);
    f.bus->closeFromServer(42, 1);  // once only
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed[0][0].toString(), "message:a:1");

    // Only the second toast is still mapped, so the server is asked to close 43 and nothing else;
    // the first was dropped when the server closed it.
    await(f.facility->close(QStringLiteral("message:b:2")));
    await(f.facility->close(QStringLiteral("message:a:1")));  // already gone
    EXPECT_EQ(f.bus->closedIds, QList<quint32>{43});
    f.bus->invoke(43, QStringLiteral("default"));  // forgotten: no event
    EXPECT_EQ(clicked.count(), 1);
}

TEST(FreedesktopToastFacility, PlainTextServersGetTheBodyAsWritten) {
    Fixture f;
    // Without body-markup the server shows the text as it is, and escaping would become visible to
    // the user.
    f.bus->capabilities = {QStringLiteral("actions")};
    await(f.facility->setup({}));
    await(f.facility->show(QStringLiteral("t"), QStringLiteral("T"), QStringLiteral("a < b & c")));
    EXPECT_EQ(f.bus->notified[0].body, "a < b & c");
}

TEST(FreedesktopToastFacility, SetupDoesNotWaitForTheServersAnswerButToastsDo) {
    for (const bool serverFails : {false, true}) {
        Fixture f;
        f.bus->slowAnswer = std::make_shared<QPromise<void>>();
        // The promise is started but not finished, so connectToServer stays suspended until
        // finish() below.
        f.bus->slowAnswer->start();
        if (serverFails) f.bus->connectFailure = QStringLiteral("no notification server");
        auto setup = f.facility->setup({QStringLiteral("ziz"), QString(), QString()});
        // Checked before the await, which could not complete if setup waited for the unfinished
        // promise.
        ASSERT_TRUE(setup.isReady()) << "start-up waited for the server";
        EXPECT_TRUE(await(std::move(setup)));

        auto shown = f.facility->show(QStringLiteral("t"), QStringLiteral("T"), QStringLiteral("<b>"));
        // Gives show the chance to run on, so the empty list means it is really waiting.
        testing_support::drainEvents();
        EXPECT_TRUE(f.bus->notified.isEmpty()) << "a toast went out before the server's capabilities were known";
        f.bus->slowAnswer->finish();
        if (serverFails) {
            // Setup has already reported success, so the late connection failure surfaces from the
            // waiting show instead.
            EXPECT_EQ(awaitError(std::move(shown)), QStringLiteral("AppError: no notification server"));
            EXPECT_TRUE(f.bus->notified.isEmpty());
        } else {
            await(std::move(shown));
            ASSERT_EQ(f.bus->notified.size(), 1);
            EXPECT_EQ(f.bus->notified[0].body, "&lt;b&gt;");
        }
    }
}
