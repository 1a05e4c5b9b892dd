/*
 * Drives DesktopNotificationService against fakes for the toast facility, the window manager and
 * the window-attention host, and checks when a message becomes a toast, a flash or nothing. The
 * fixture gives the service a clock that tests move by hand, which makes toast ids predictable.
 * Each test initializes the service, then shows messages or acts as the user by clicking and
 * closing through the fake. Click signals reach listeners later than the click itself, so they are
 * counted after drainEvents.
 */
#include "core/lifecycle/fake_desktop_window_manager.h"
#include "core/lifecycle/fake_window_attention_host.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/notifications/fake_toast_facility.h"
#include "support/test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::drainEvents;

namespace {

class NotificationServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<FakeToastFacility>();
        // Ownership moves into the service on the next line, so this raw pointer is good only
        // while the service lives.
        toasts = owned.get();
        service = std::make_unique<DesktopNotificationService>(&messenger, std::move(owned), &window,
                                                               [this] { return now; });
    }
    // Runs the coroutine to its end and returns whether a toast was shown; a flash alone gives
    // false.
    bool show(const QString& body, const QString& key, bool muted, const QString& title, bool strong = false) {
        return await(service->showMessage(body, key, muted, title, strong));
    }

    // Declaration order matters: members are destroyed in reverse, so the service goes first,
    // while the messenger and window it points to still exist.
    LocalBinaryMessenger messenger;
    FakeWindowAttentionHost host{messenger};
    FakeDesktopWindowManager window;
    FakeToastFacility* toasts = nullptr;
    // Microseconds, used as the last part of a toast id. The value stands still unless a test
    // moves it.
    qint64 now = 1700000000000000;
    std::unique_ptr<DesktopNotificationService> service;
};

}  // namespace

TEST_F(NotificationServiceTest, SetsUpWithTheApplicationsIdentity) {
    await(service->initialize());
    // setupWith stays empty until setup is called, so stop here rather than dereference nothing.
    ASSERT_TRUE(toasts->setupWith);
    EXPECT_EQ(toasts->setupWith->appName, "ziz");
    EXPECT_EQ(toasts->setupWith->appUserModelId, "dud.ovudizodeda.zedezor");
    EXPECT_EQ(toasts->setupWith->shortcutPolicy, "requireCreate");
    EXPECT_TRUE(service->isInitialized());
    EXPECT_FALSE(service->lastError());
}

TEST_F(NotificationServiceTest, AFailedSetupIsKeptAndLaterMessagesOnlyFlash) {
    toasts->setupAnswer = false;
    await(service->initialize());
    EXPECT_FALSE(service->isInitialized());
    EXPECT_EQ(service->lastError(), QStringLiteral("AppError: Windows toast initialization failed"));

    // A second initialize after a failure runs setup again: the stored error changes from the
    // refused answer to the thrown one.
    toasts->setupThrows = true;
    await(service->initialize());
    EXPECT_EQ(service->lastError(), QStringLiteral("AppError: no session bus"));

    EXPECT_FALSE(show(QStringLiteral("hi"), QStringLiteral("1:u1"), false, QStringLiteral("Ann")));
    EXPECT_EQ(host.methods, QStringList{"flash"});
    EXPECT_TRUE(toasts->shown.isEmpty());
}

TEST_F(NotificationServiceTest, MutedStrongAndFocusRules) {
    await(service->initialize());

    // muted, not strong: nothing at all
    EXPECT_FALSE(show(QStringLiteral("hi"), QStringLiteral("1:u1"), true, QStringLiteral("Ann")));
    EXPECT_TRUE(host.methods.isEmpty());
    EXPECT_TRUE(toasts->shown.isEmpty());

    // muted and strong, unfocused: flash and a prefixed toast
    EXPECT_TRUE(show(QStringLiteral("hi"), QStringLiteral("1:u1"), true, QStringLiteral("Ann"), true));
    EXPECT_EQ(host.methods, QStringList{"flash"});
    ASSERT_EQ(toasts->shown.size(), 1);
    EXPECT_EQ(toasts->shown[0].title, QStringLiteral("【强通知】Ann"));
    EXPECT_EQ(toasts->shown[0].body, QStringLiteral("hi"));

    // focused: a toast but no flash
    window.focusedState = true;
    EXPECT_TRUE(show(QStringLiteral("yo"), QStringLiteral("2:g7"), false, QStringLiteral("Team")));
    // Calls pile up in the fake and were not cleared, so the single flash is the earlier one and
    // the focused message added none.
    EXPECT_EQ(host.methods, QStringList{"flash"});
    EXPECT_EQ(toasts->shown.size(), 2);
}

TEST_F(NotificationServiceTest, DefaultTitlesAndBodies) {
    await(service->initialize());
    window.focusedState = true;
    // Empty body and title select the built-in texts; the strong flag changes the body and puts
    // its prefix before the default title too.
    show(QString(), QStringLiteral("k"), false, QString(), true);
    show(QString(), QStringLiteral("k"), false, QString(), false);
    ASSERT_EQ(toasts->shown.size(), 2);
    EXPECT_EQ(toasts->shown[0].title, QStringLiteral("【强通知】ziz"));
    EXPECT_EQ(toasts->shown[0].body, QStringLiteral("你收到一条非常重要的消息"));
    EXPECT_EQ(toasts->shown[1].title, QStringLiteral("ziz"));
    EXPECT_EQ(toasts->shown[1].body, QStringLiteral("你收到一条新消息"));
}

TEST_F(NotificationServiceTest, ToastsOfOneConversationAreSeparateAndAClickRemovesOnlyItself) {
    await(service->initialize());
    window.focusedState = true;
    QSignalSpy clicks(service.get(), &DesktopNotificationService::conversationClicked);
    show(QStringLiteral("a"), QStringLiteral("1:g42"), false, QStringLiteral("G"));
    show(QStringLiteral("b"), QStringLiteral("1:g42"), false, QStringLiteral("G"));  // same microsecond
    now += 5;
    show(QStringLiteral("c"), QStringLiteral("1:g42"), false, QStringLiteral("G"));
    // An id is made of "message", the key and the clock value. The second toast finds the value
    // ending in 000 taken and gets 001; after the clock moves by 5 the third gets 005.
    EXPECT_EQ(service->activeToastIds(),
              (QStringList{"message:1:g42:1700000000000000", "message:1:g42:1700000000000001",
                           "message:1:g42:1700000000000005"}));

    host.methods.clear();
    // The middle toast is clicked, so removing the whole conversation, or just its first or last
    // toast, would show up below.
    toasts->click(QStringLiteral("message:1:g42:1700000000000001"));
    EXPECT_EQ(clicks.count(), 0);  // delivered after the click handler returns
    EXPECT_EQ(host.methods, (QStringList{"activate", "stop"}));
    EXPECT_EQ(service->activeToastIds(),
              (QStringList{"message:1:g42:1700000000000000", "message:1:g42:1700000000000005"}));
    drainEvents();
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].toString(), "1:g42");

    toasts->closeByUser(QStringLiteral("message:1:g42:1700000000000000"));
    toasts->click(QStringLiteral("message:1:g42:1700000000000000"));  // gone: ignored
    drainEvents();
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(service->activeToastIds(), QStringList{"message:1:g42:1700000000000005"});
}

TEST_F(NotificationServiceTest, AFailedShowIsReportedAndTheNextSuccessClearsIt) {
    await(service->initialize());
    window.focusedState = true;
    toasts->showThrows = true;
    EXPECT_FALSE(show(QStringLiteral("a"), QStringLiteral("k"), false, QString()));
    EXPECT_EQ(service->lastError(), QStringLiteral("AppError: show failed"));
    EXPECT_TRUE(service->activeToastIds().isEmpty());
    // Only showing failed, not setup, so no second initialize is needed before the next message.
    toasts->showThrows = false;
    EXPECT_TRUE(show(QStringLiteral("a"), QStringLiteral("k"), false, QString()));
    EXPECT_FALSE(service->lastError());
}

TEST_F(NotificationServiceTest, TheTestToastAndItsClick) {
    await(service->initialize());
    window.focusedState = true;
    QSignalSpy clicks(service.get(), &DesktopNotificationService::conversationClicked);
    EXPECT_TRUE(await(service->showTest()));
    ASSERT_EQ(toasts->shown.size(), 1);
    EXPECT_EQ(toasts->shown[0].title, QStringLiteral("ziz"));
    EXPECT_EQ(toasts->shown[0].body, QStringLiteral("系统通知已正常开启"));
    toasts->click(toasts->shown[0].id);
    drainEvents();
    ASSERT_EQ(clicks.count(), 1);
    // The test toast goes through the same click path, with a fixed key in place of a
    // conversation.
    EXPECT_EQ(clicks[0][0].toString(), "notification-test");
}

TEST_F(NotificationServiceTest, ClickWithoutAHostStillBringsTheWindowForward) {
    // An empty handler takes the host off the channel, so the service has to fall back on the
    // window manager.
    messenger.setMessageHandler(DesktopWindowAttention::kChannelName, {});
    await(service->initialize());
    // Minimized, so that restore has to come before show and focus.
    window.minimizedState = true;
    show(QStringLiteral("a"), QStringLiteral("k"), false, QString());
    toasts->click(toasts->shown[0].id);
    drainEvents();
    EXPECT_EQ(window.calls, (QStringList{"restore", "show", "focus"}));
}

TEST_F(NotificationServiceTest, DisposeWithdrawsActiveToastsInOrderAndEndsTheClickStream) {
    await(service->initialize());
    window.focusedState = true;
    QSignalSpy ended(service.get(), &DesktopNotificationService::conversationClicksClosed);
    show(QStringLiteral("a"), QStringLiteral("x"), false, QString());
    now += 1;
    show(QStringLiteral("b"), QStringLiteral("y"), false, QString());
    // Taken before dispose, which empties the active list that the closing order is compared with.
    const QStringList ids = service->activeToastIds();
    await(service->dispose());
    EXPECT_EQ(toasts->closedIds, ids);
    EXPECT_TRUE(service->activeToastIds().isEmpty());
    drainEvents();
    EXPECT_EQ(ended.count(), 1);
}

// Toasts whose time ran out are never closed by the platform: read or opened, a conversation's
// toasts stop being active (dispose leaves them in the notification centre), a later click on
// one still opens the chat, and however many come, only the newest are kept.
TEST_F(NotificationServiceTest, ToastsOfAReadConversationAreForgottenButStillOpenItsChatAndTheirNumberIsBounded) {
    await(service->initialize());
    window.focusedState = true;
    QSignalSpy clicks(service.get(), &DesktopNotificationService::conversationClicked);
    show(QStringLiteral("a"), QStringLiteral("1:g42"), false, QString());
    show(QStringLiteral("b"), QStringLiteral("0:u7"), false, QString());
    show(QStringLiteral("c"), QStringLiteral("1:g42"), false, QString());
    const QString first = toasts->shown[0].id, other = toasts->shown[1].id;

    // Two of the three toasts belong to this key, so only the one for 0:u7 stays active.
    service->forgetConversation(QStringLiteral("1:g42"));
    EXPECT_EQ(service->activeToastIds(), QStringList{other});
    toasts->click(first);
    drainEvents();
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].toString(), "1:g42");
    // Forgotten toasts are still kept for a later click: three were shown and the clicked one is
    // gone, which leaves two.
    EXPECT_EQ(service->keptToastCount(), 2);

    await(service->dispose());
    EXPECT_EQ(toasts->closedIds, QStringList{other});  // the read conversation's toast stays

    // Every conversation read at once; then a long run of toasts nobody touches.
    auto fresh = std::make_unique<FakeToastFacility>();
    FakeToastFacility* facility = fresh.get();
    // This clock advances on each reading, so no two toasts ask for the same time.
    DesktopNotificationService later(&messenger, std::move(fresh), &window, [this] { return ++now; });
    await(later.initialize());
    for (int i = 0; i < 3; ++i) await(later.showMessage(QStringLiteral("m"), QString::number(i), false, QString()));
    later.forgetAllConversations();
    EXPECT_TRUE(later.activeToastIds().isEmpty());
    EXPECT_EQ(later.keptToastCount(), 3);
    for (int i = 0; i < 500; ++i) await(later.showMessage(QStringLiteral("m"), QStringLiteral("k"), false, QString()));
    EXPECT_EQ(later.keptToastCount(), DesktopNotificationService::kMaxKeptToasts);
    EXPECT_EQ(later.activeToastIds().size(), DesktopNotificationService::kMaxKeptToasts);
    // 3 + 500 toasts were shown, so the oldest one still kept sits at index 503 minus the limit;
    // those before it were dropped.
    EXPECT_EQ(later.activeToastIds().constFirst(), facility->shown[503 - DesktopNotificationService::kMaxKeptToasts].id);
    QSignalSpy laterClicks(&later, &DesktopNotificationService::conversationClicked);
    facility->click(facility->shown[0].id);  // long gone from the notification centre
    facility->click(facility->shown.constLast().id);
    drainEvents();
    // Two clicks but one signal: the dropped toast is ignored, and only the newest still leads to
    // its conversation.
    ASSERT_EQ(laterClicks.count(), 1);
    EXPECT_EQ(laterClicks[0][0].toString(), "k");
}
