/*
 * Drives a DesktopIncomingNotificationCoordinator with JSON packets and checks which toasts and
 * stored notices come out. The fixture builds it from coroutine lambdas that record their
 * arguments in its lists and take their answers from its fields, so a test changes `settings`,
 * `conversations` or a throw flag and then awaits `handlePacket`. One test also emits the realtime
 * client's signal to cover the subscription. The lambdas capture the fixture, which outlives each
 * coordinator because the tests hold it as a local.
 */
#include "features/chat/data/notifications/desktop_incoming_notification_coordinator.h"

#include "core/errors/app_errors.h"
#include "core/utils/clock.h"
#include "data/remote/realtime/im_realtime_client.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>

using testing_support::await;

namespace {
using Json = nlohmann::ordered_json;

// Holds stored notices as well as toasts. The three strings are filled by position, so a changed
// member order would still compile and mix up the texts.
struct Toast {
    QString body, key, title;
};

Conversation stored(const QString& target, ConversationType type, bool muted, bool strong) {
    ConversationFields f;
    f.serverId = target;
    f.targetId = target;
    f.type = type;
    f.isMuted = muted;
    f.isStrongNotify = strong;
    return Conversation(std::move(f));
}

Json privateFrom(const QString& sender, const QString& id) {
    return {{"messageType", "single"}, {"id", id.toStdString()}, {"senderId", sender.toStdString()}, {"contentText", "hi"}};
}

Json groupPacket(const QString& id, bool atAll) {
    Json packet = {{"messageType", "group"}, {"id", id.toStdString()}, {"senderId", "u2"}, {"groupId", "g"},
                   {"contentText", "hi"}};
    if (atAll) packet["atAll"] = true;
    return packet;
}

class CoordinatorTest : public ::testing::Test {
protected:
    // An empty user id stands for no session: the notice writer and the conversation finder are
    // then passed as nullopt, while toasts, settings and the realtime client stay.
    std::unique_ptr<DesktopIncomingNotificationCoordinator> make(const QString& userId = QStringLiteral("me")) {
        DesktopIncomingNotificationCoordinator::ToastShower toast = [this](QString body, QString key, bool muted,
                                                                           QString title) -> QCoro::Task<bool> {
            // Muting has to be settled before a toast is asked for. EXPECT works in a coroutine;
            // an ASSERT would not compile, as it expands to a plain return.
            EXPECT_FALSE(muted);
            // Thrown before the append, so a failed toast leaves nothing in `toasts`.
            if (toastThrows) throw AppError(QStringLiteral("no toasts"));
            toasts.append({body, key, title});
            co_return true;
        };
        DesktopIncomingNotificationCoordinator::SystemNoticeWriter writer = [this](QString title, QString body,
                                                                                   QString key) -> QCoro::Task<void> {
            notices.append({body, key, title});
            co_return;
        };
        DesktopIncomingNotificationCoordinator::SettingsLoader settingsLoader =
            [this]() -> QCoro::Task<std::optional<Json>> {
            if (settingsThrow) throw AppError(QStringLiteral("offline"));
            // A copy: GCC moves a member named in co_return.
            const std::optional<Json> copy = settings;
            co_return copy;
        };
        DesktopIncomingNotificationCoordinator::ConversationFinder finder =
            [this](QString key) -> QCoro::Task<std::optional<Conversation>> {
            // Recorded before the search, so lookups that find nothing are listed too.
            lookedUp.append(key);
            const auto it = conversations.find(key);
            co_return it == conversations.end() ? std::nullopt : std::optional(it->second);
        };
        const bool session = !userId.isEmpty();
        return std::make_unique<DesktopIncomingNotificationCoordinator>(
            userId, toast, session ? std::optional(writer) : std::nullopt, realtime, settingsLoader,
            session ? std::optional(finder) : std::nullopt);
    }

    std::shared_ptr<orvane::ImRealtimeClient> realtime = std::make_shared<orvane::ImRealtimeClient>();
    QList<Toast> toasts;
    QList<Toast> notices;
    QStringList lookedUp;
    std::map<QString, Conversation> conversations;
    // Empty at first; the loader then reports no settings, and messages are still shown.
    std::optional<Json> settings;
    bool settingsThrow = false;
    bool toastThrows = false;
};

TEST_F(CoordinatorTest, TheSubscriptionShowsEachMessageOnceUntilItIsForgotten) {
    auto coordinator = make();
    Q_EMIT realtime->packetReceived(privateFrom("u2", "m1"));
    Q_EMIT realtime->packetReceived(privateFrom("u2", "m1"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return !toasts.isEmpty(); }));
    // Gives a wrongly repeated toast for the second "m1" time to arrive before the count.
    testing_support::drainEvents();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].key, "0:u2");
    EXPECT_EQ(toasts[0].body, "hi");

    // 499 more ids keep "m1" in memory; the 500th pushes it out.
    for (int i = 0; i < 499; ++i) await(coordinator->handlePacket(privateFrom("u2", QString::number(i))));
    // The memory now holds "m1" and the ids "0" to "498", 500 in all, after 1 + 499 toasts.
    // Sending "m1" again adds none and does not renew its place: the next new id, "x", still drops
    // it as the oldest. So "x" gives toast 501 and the returning "m1" toast 502.
    await(coordinator->handlePacket(privateFrom("u2", "m1")));
    EXPECT_EQ(toasts.size(), 500);
    await(coordinator->handlePacket(privateFrom("u2", "x")));
    await(coordinator->handlePacket(privateFrom("u2", "m1")));
    EXPECT_EQ(toasts.size(), 502);

    // The coordinator object stays alive after this, so the unchanged count shows that dispose
    // itself ends the subscription, not the destructor.
    await(coordinator->dispose());
    Q_EMIT realtime->packetReceived(privateFrom("u2", "after"));
    testing_support::drainEvents();
    EXPECT_EQ(toasts.size(), 502);
}

// Strong notify lifts the mute of a private chat but not of a group. A mention gets through both a
// muted group and notifyGroup off, as long as notifyGroupAt is on. One coordinator serves all
// rows, so every packet needs an id of its own, or the duplicate check would drop it.
TEST_F(CoordinatorTest, SwitchAndMuteMatrix) {
    struct Row {
        const char* name;
        Json settings;
        std::optional<Conversation> conversation;
        Json packet;
        bool shown;
    };
    // No switch is present here; the rows built on it show that missing message, group and mention
    // switches count as on.
    const Json allOn = Json::object();
    // Switches come as text or number, so "0" and 0 are both off. The text "TRUE" in capitals is
    // off as well, as the last row expects.
    const Row rows[] = {
        {"private unknown conversation", allOn, std::nullopt, privateFrom("u2", "a"), true},
        {"private muted", allOn, stored("u2", ConversationType::Private, true, false), privateFrom("u2", "b"), false},
        {"private muted strong", allOn, stored("u2", ConversationType::Private, true, true), privateFrom("u2", "c"),
         true},
        {"notifyMessage off", {{"notifyMessage", "0"}}, std::nullopt, privateFrom("u2", "d"), false},
        {"group plain", allOn, std::nullopt, groupPacket("e", false), true},
        {"group switch off", {{"notifyGroup", 0}}, std::nullopt, groupPacket("f", false), false},
        {"group switch off, mentioned", {{"notifyGroup", 0}}, std::nullopt, groupPacket("g", true), true},
        {"group muted strong", allOn, stored("g", ConversationType::Group, true, true), groupPacket("h", false), false},
        {"group muted, mentioned", allOn, stored("g", ConversationType::Group, true, false), groupPacket("i", true),
         true},
        {"group muted, mentioned, at switch off", {{"notifyGroupAt", "TRUE"}},
         stored("g", ConversationType::Group, true, false), groupPacket("j", true), false},
    };
    auto coordinator = make();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings = row.settings;
        conversations.clear();
        // The key must match the one the coordinator looks up. A mismatch would turn the row into
        // an unknown conversation, which counts as not muted.
        if (row.conversation)
            conversations.emplace(row.conversation->type() == ConversationType::Group ? "1:g" : "0:u2",
                                  *row.conversation);
        toasts.clear();
        await(coordinator->handlePacket(row.packet));
        EXPECT_EQ(toasts.size(), row.shown ? 1 : 0);
    }
    // The mention prefix stays even where the mention did not count.
    settings = Json{{"notifyGroupAt", false}};
    // The last row left "1:g" muted. With the mention switch off, packet "k" would then be hidden
    // and there would be no body to check.
    conversations.clear();
    toasts.clear();
    await(coordinator->handlePacket(groupPacket("k", true)));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].body, "[有人@你] hi");
}

// The preview switch replaces only the message text in the toast: the sender's name stays as
// title, and a mention prefix still stands before the replacement.
TEST_F(CoordinatorTest, ContentSwitchOffShowsTheSenderWithoutTheText) {
    auto coordinator = make();
    settings = Json{{"notifyMessagePreview", 0}};
    await(coordinator->handlePacket(
        Json{{"messageType", "single"}, {"id", "p1"}, {"senderId", "u2"}, {"senderNickname", "李娜"},
             {"contentText", "工资条在附件"}}));
    await(coordinator->handlePacket(groupPacket("p2", true)));
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_EQ(toasts[0].title, "李娜");
    EXPECT_EQ(toasts[0].body, "你收到一条新消息");
    EXPECT_EQ(toasts[1].body, "[有人@你] 你收到一条新消息");

    // The stored system notice keeps its text; only its toast hides it.
    await(coordinator->handlePacket(
        Json{{"messageType", "system_notice"}, {"id", "p3"}, {"title", "审批"}, {"contentText", "报销已通过"}}));
    ASSERT_EQ(toasts.size(), 3);
    EXPECT_EQ(toasts[2].body, "你收到一条新消息");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].body, "报销已通过");
}

TEST_F(CoordinatorTest, NightPeriodSilencesToastsButStillStoresNotices) {
    struct Row {
        const char* name;
        Json settings;
        QTime now;
        bool shown;
    };
    // The default period runs over midnight: 23:00 and 7:59 are silent, 8:00 is not, so the end is
    // excluded. The text "late" and the number 2230 are no times, and 23:30 is silent by the
    // default. Equal start and end silence nothing rather than the whole day.
    const Row rows[] = {
        {"switch off", {{"notifySilentNight", 0}}, QTime(23, 0), true},
        {"default period, late evening", {{"notifySilentNight", 1}}, QTime(23, 0), false},
        {"default period, early morning", {{"notifySilentNight", 1}}, QTime(7, 59), false},
        {"default period ends at its end", {{"notifySilentNight", 1}}, QTime(8, 0), true},
        {"default period, daytime", {{"notifySilentNight", "1"}}, QTime(12, 0), true},
        {"own period within a day",
         {{"notifySilentNight", true}, {"silentNightStart", "12:30"}, {"silentNightEnd", "14:00"}}, QTime(13, 0),
         false},
        {"own period, outside", {{"notifySilentNight", true}, {"silentNightStart", "12:30"}, {"silentNightEnd", "14:00"}},
         QTime(23, 0), true},
        {"unreadable times fall back to the default",
         {{"notifySilentNight", true}, {"silentNightStart", "late"}, {"silentNightEnd", 2230}}, QTime(23, 30), false},
        {"an empty period holds no time",
         {{"notifySilentNight", true}, {"silentNightStart", "9:00"}, {"silentNightEnd", "09:00"}}, QTime(9, 0), true},
    };
    auto coordinator = make();
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings = row.settings;
        // A fixed clock for each row, so the result does not depend on when the test runs.
        coordinator->setLocalTimeSource([now = row.now] { return now; });
        toasts.clear();
        await(coordinator->handlePacket(privateFrom("u2", QString::number(++n))));
        EXPECT_EQ(toasts.size(), row.shown ? 1 : 0);
    }

    settings = Json{{"notifySilentNight", 1}};
    coordinator->setLocalTimeSource([] { return QTime(2, 0); });
    toasts.clear();
    await(coordinator->handlePacket(
        Json{{"messageType", "system_notice"}, {"id", "n1"}, {"title", "审批"}, {"contentText", "已通过"}}));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(notices.size(), 1);
}

// Packet 1 gives a toast and a notice. Packets 2, 3 and 4 lose the toast to a switch, a settings
// error and a toast error, yet each is stored: 1 toast, 4 notices. Neither error leaves
// handlePacket for a notice; await would rethrow it and fail the test.
TEST_F(CoordinatorTest, SystemNoticesAreStoredWhateverHappensToTheToast) {
    auto coordinator = make();
    const Json notice = {{"messageType", "system_notice"}, {"title", "审批"}, {"contentText", "已通过"}};
    auto numbered = [&](const char* id) {
        Json packet = notice;
        packet["id"] = id;
        return packet;
    };
    await(coordinator->handlePacket(numbered("1")));
    ASSERT_EQ(toasts.size(), 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].title, "审批");
    EXPECT_EQ(notices[0].body, "已通过");
    EXPECT_EQ(notices[0].key, "system:workflow");

    settings = Json{{"notifyMessage", false}};
    await(coordinator->handlePacket(numbered("2")));
    // Drops notifyMessage=false, or packet 4 would stop at the switch and never reach the throwing
    // toast shower.
    settings.reset();
    settingsThrow = true;
    await(coordinator->handlePacket(numbered("3")));
    settingsThrow = false;
    toastThrows = true;
    await(coordinator->handlePacket(numbered("4")));
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_EQ(notices.size(), 4);

    // A conversation message is never written as a notice, and a failure ends its handling.
    toastThrows = false;
    settingsThrow = true;
    EXPECT_THROW(await(coordinator->handlePacket(privateFrom("u2", "p"))), AppError);
    settingsThrow = false;
    await(coordinator->handlePacket(privateFrom("u2", "p")));  // remembered even though it failed
    // Settings and toasts both work again here, so a "p" that had not been remembered would have
    // made this 2.
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_EQ(notices.size(), 4);
}

// The writer and the finder are both absent, so handling has to go through without calling either.
TEST_F(CoordinatorTest, WithoutASessionNothingIsLookedUpOrWritten) {
    auto coordinator = make(QString());
    await(coordinator->handlePacket(privateFrom("", "1")));  // sender empty: not taken for an own message
    await(coordinator->handlePacket(Json{{"messageType", "system"}, {"id", "2"}, {"contentText", "x"}}));
    EXPECT_EQ(toasts.size(), 2);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(lookedUp.isEmpty());
}

}  // namespace
