/*
 * Sends packets and repository signals into the container and checks which providers load again,
 * and how often. The sync providers have to be read first, since they are what turns an incoming
 * event into invalidations. For packets, load counts are compared before and after one delivery;
 * for bursts of relation events, watched friend lists must reload once for the whole burst.
 * Counting happens in the overrides, which answer at once without a server.
 */
#include "composition_fixture.h"

using namespace composition_test;
using testing_support::await;

namespace {

// makeCounting() must run before deliver(): it builds the container, starts the sync providers and
// gives each provider its first load, so that a later rise in a count means a reload.
class RealtimeSyncTest : public CompositionTest {
protected:
    ProviderContainer& makeCounting() {
        auto& c = make({counting(groupDetailProvider), counting(interactionNoticesProvider),
                        countingPlain(myCompanyInvitesProvider), counting(companyJoinRequestsProvider),
                        counting(companyAnnouncementsProvider), counting(companyStatisticsProvider),
                        counting(workflowListProvider),
                        interactionUnreadCountProvider.overrideWith([this](ProviderRef&) {
                            ++counts_.counts["interactionUnreadCountProvider"];
                            return readyInt(0);
                        }),
                        companiesProvider.overrideWith([this](ProviderRef&) {
                            ++counts_.counts["companiesProvider"];
                            return readyCompanies();
                        })});
        // These reads are made for their effect, not their value: they set the two syncs going, so
        // that they are listening when deliver() emits.
        c.read(groupAnnouncementSyncProvider);
        c.read(workflowRealtimeSyncProvider);
        // Everything in use once.
        c.read(groupDetailProvider("42"));
        c.read(interactionNoticesProvider(-1));
        c.read(interactionNoticesProvider(0));
        c.read(interactionUnreadCountProvider);
        c.read(myCompanyInvitesProvider);
        c.read(companiesProvider);
        c.read(companyJoinRequestsProvider("c1"));
        c.read(companyAnnouncementsProvider("c1"));
        c.read(companyStatisticsProvider("c1"));
        c.read(workflowListProvider("todo"));
        c.read(workflowListProvider("initiated"));
        return c;
    }
    static QCoro::Task<int> readyInt(int value) { co_return value; }
    static QCoro::Task<QList<CompanySummary>> readyCompanies() { co_return QList<CompanySummary>{}; }

    // Delivers one packet and reads everything again; returns the names that reloaded.
    QStringList deliver(const Json& packet) {
        // A copy, not a reference, since the reads below change the counts in place.
        auto before = counts_.counts;
        Q_EMIT container_->read(realtimeClientProvider)->packetReceived(packet);
        auto& c = *container_;
        // The comparison comes after these reads so that a load which starts only when its
        // provider is next read is counted too. A provider missing from this list could be
        // invalidated without showing up in the result.
        c.read(groupDetailProvider("42"));
        c.read(interactionNoticesProvider(-1));
        c.read(interactionNoticesProvider(0));
        c.read(interactionUnreadCountProvider);
        c.read(myCompanyInvitesProvider);
        c.read(companiesProvider);
        c.read(companyJoinRequestsProvider("c1"));
        c.read(companyAnnouncementsProvider("c1"));
        c.read(companyStatisticsProvider("c1"));
        c.read(workflowListProvider("todo"));
        c.read(workflowListProvider("initiated"));
        QStringList reloaded;
        for (const auto& [name, count] : counts_.counts) {
            // Any change counts, so a name is listed once even if it loaded twice; this tells
            // which providers reloaded, not how often.
            if (count != before[name]) reloaded.append(name);
        }
        return reloaded;
    }
};

// Two keys of the same family are expected because a notice reloads every notice list in use, not
// just one filter.
const QStringList kNotices = {"interactionNoticesProvider(-1)", "interactionNoticesProvider(0)",
                              "interactionUnreadCountProvider"};

// deliver() walks a std::map and so returns names in key order, while the expected lists are
// joined from pieces. Sorting both sides keeps the order in which they are written from mattering.
QStringList sortedNames(QStringList list) {
    list.sort();
    return list;
}

}  // namespace

TEST_F(RealtimeSyncTest, GroupAnnouncementPacketsReloadThatGroupOnly) {
    makeCounting();
    const Json announcement = {{"type", "group"}, {"msgType", "system"}, {"groupId", 42},
                               {"content", "{\"type\":\"group_announcement\"}"}};
    EXPECT_EQ(deliver(announcement), QStringList{"groupDetailProvider(42)"});

    // The same event in its other accepted shape: messageType for type, msg_type for msgType, the
    // group id as text instead of a number, and content as an object instead of JSON text.
    Json viaMap = {{"messageType", "group"}, {"msg_type", "system"}, {"groupId", "42"},
                   {"content", {{"type", "group_announcement"}}}};
    EXPECT_EQ(deliver(viaMap), QStringList{"groupDetailProvider(42)"});

    // Each packet from here on spoils one part of the accepted one: the message type, the form of
    // the content, then the group id. Each alone is enough for nothing to reload.
    Json text = announcement;
    text["msgType"] = "text";
    EXPECT_TRUE(deliver(text).isEmpty());
    Json list = announcement;
    list["content"] = Json::array({"group_announcement"});
    EXPECT_TRUE(deliver(list).isEmpty());
    Json noGroup = announcement;
    noGroup.erase("groupId");
    EXPECT_TRUE(deliver(noGroup).isEmpty());
}

TEST_F(RealtimeSyncTest, NoticePacketsReloadByBusinessType) {
    makeCounting();
    const Json invite = {{"messageType", "system_notice"}, {"payload", {{"bizType", "company_invite"}}}};
    EXPECT_EQ(sortedNames(deliver(invite)),
              sortedNames(kNotices + QStringList{"myCompanyInvitesProvider", "companiesProvider"}));

    const Json join = {{"type", "interaction_notice"}, {"payload", {{"bizType", "company_join_request"}}}};
    EXPECT_EQ(sortedNames(deliver(join)),
              sortedNames(kNotices + QStringList{"companyJoinRequestsProvider(c1)", "companiesProvider"}));
    // As the server writes it.
    const Json shouted = {{"type", "interaction_notice"}, {"payload", {{"bizType", "COMPANY_JOIN_REQUEST"}}}};
    EXPECT_EQ(sortedNames(deliver(shouted)),
              sortedNames(kNotices + QStringList{"companyJoinRequestsProvider(c1)", "companiesProvider"}));

    // Here bizType sits at the top level rather than inside payload, and is still found.
    const Json announcement = {{"type", "system_notice"}, {"bizType", "announcement"}};
    EXPECT_EQ(sortedNames(deliver(announcement)),
              sortedNames(kNotices + QStringList{"companyAnnouncementsProvider(c1)", "companyStatisticsProvider(c1)"}));

    const Json other = {{"type", "system_notice"}, {"payload", {{"bizType", "friend"}}}};
    EXPECT_EQ(sortedNames(deliver(other)), sortedNames(kNotices));

    EXPECT_TRUE(deliver(Json{{"type", "chat"}}).isEmpty());
    // A packet that is not an object at all has to pass through the syncs without effect.
    EXPECT_TRUE(deliver(Json::array()).isEmpty());
}

TEST_F(RealtimeSyncTest, WorkflowUpdatesReloadNoticesAndEveryWorkflowList) {
    makeCounting();
    // The bizType is there to be ignored: in a notice company_invite would reload the invites and
    // companies, but for a workflow update the type alone decides.
    const Json update = {{"type", "workflow_update"}, {"bizType", "company_invite"}};
    EXPECT_EQ(sortedNames(deliver(update)),
              sortedNames(kNotices + QStringList{"workflowListProvider(todo)", "workflowListProvider(initiated)"}));
}

TEST_F(RealtimeSyncTest, BroadcastNoticeResubscribesTheConversationList) {
    int subscriptions = 0;
    auto& c = make({conversationsProvider.overrideWith([&](ProviderRef&, StreamSink<QList<Conversation>> sink) {
        // Runs once per subscription: the first read makes it 1, and the read after the broadcast
        // packet makes it 2.
        ++subscriptions;
        sink.add({});
    })});
    c.read(workflowRealtimeSyncProvider);
    c.read(conversationsProvider);
    Q_EMIT c.read(realtimeClientProvider)->packetReceived(
        Json{{"type", "system_notice"}, {"payload", {{"bizType", "company_broadcast"}}}});
    c.read(conversationsProvider);
    EXPECT_EQ(subscriptions, 2);
}

namespace {

// The three friend lists on screen and the relation sync running, as the contacts section
// has them.
std::vector<Subscription> showFriendLists(ProviderContainer& c, QObject& screen) {
    // The caller keeps the returned subscriptions until the test ends, so the lists stay watched
    // and reload by themselves; the burst tests never read them again.
    std::vector<Subscription> shown;
    shown.push_back(c.watch(friendsProvider, &screen, [](const auto&) {}));
    shown.push_back(c.watch(friendRequestsProvider, &screen, [](const auto&) {}));
    shown.push_back(c.watch(sentFriendRequestsProvider, &screen, [](const auto&) {}));
    c.read(peerRelationSyncProvider);
    testing_support::drainEvents();
    return shown;
}

}  // namespace

// A replayed burst of relation events (a reconnect hands them over together) reloads each
// list the events touch once, on the next turn, not once per event; a later event reloads
// again.
TEST_F(RealtimeSyncTest, ABurstOfRelationEventsReloadsEachFriendListOnce) {
    auto& c = make({countingPlain(friendsProvider), countingPlain(friendRequestsProvider),
                    countingPlain(sentFriendRequestsProvider)});
    QObject screen;
    const std::vector<Subscription> shown = showFriendLists(c, screen);
    const QStringList lists = {"friendsProvider", "friendRequestsProvider", "sentFriendRequestsProvider"};
    for (const QString& list : lists) ASSERT_EQ(counts_[list], 1) << list.toStdString();

    auto chat = c.read(chatRepositoryProvider);
    for (int i = 0; i < 50; ++i) {
        ChatPeerRelationSync change;
        // The ids run from 100 to 149, all different, so the single reload cannot come from
        // dropping repeated events for one friend. The count goes from 1 to 2, not to 51.
        change.friendId = QString::number(100 + i);
        change.friendStatus = 1;
        Q_EMIT chat->peerRelationChanged(change);
    }
    testing_support::drainEvents();
    for (const QString& list : lists) EXPECT_EQ(counts_[list], 2) << list.toStdString();

    ChatPeerRelationSync later;
    later.friendId = QStringLiteral("7");
    Q_EMIT chat->peerRelationChanged(later);
    testing_support::drainEvents();
    for (const QString& list : lists) EXPECT_EQ(counts_[list], 3) << list.toStdString();
}

// Relation packets that block (each fails that chat's pending sends, waiting on the store
// before the next packet is handled, so the loop turns between them) came together: each list
// reloads once when they are handled, not once per packet.
TEST_F(RealtimeSyncTest, ABurstOfBlockingRelationPacketsReloadsEachFriendListOnce) {
    auto& c = make({countingPlain(friendsProvider), countingPlain(friendRequestsProvider),
                    countingPlain(sentFriendRequestsProvider)});
    auto chat = c.read(chatRepositoryProvider);
    auto realtime = c.read(realtimeClientProvider);
    realtime->setUrl(QUrl("ws://127.0.0.1:1/ws"));  // refused; the packets come from the test
    chat->apiClient()->setBaseUrl(QStringLiteral("http://127.0.0.1:9/im"));
    await(chat->start(sessionFor("u1")));
    // Packets that starting the session may have left in progress must be finished before the
    // baseline is taken, or they could mix with the burst.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !chat->isHandlingPackets(); }));
    QObject screen;
    const std::vector<Subscription> shown = showFriendLists(c, screen);
    const QStringList lists = {"friendsProvider", "friendRequestsProvider", "sentFriendRequestsProvider"};
    for (const QString& list : lists) ASSERT_EQ(counts_[list], 1) << list.toStdString();

    int handled = 0;
    QObject::connect(chat.get(), &ChatRepository::peerRelationChanged, &screen, [&] { ++handled; });
    constexpr int kBurst = 20;
    for (int i = 0; i < kBurst; ++i) {
        // Even i sends isBlacklist and odd i sends isBlacked, so both directions of a block are in
        // the burst: friend 100 gets the first, 101 the second.
        const Json payload = {{"friendId", std::to_string(100 + i)}, {i % 2 ? "isBlacked" : "isBlacklist", 1}};
        Q_EMIT realtime->packetReceived(
            Json{{"messageType", "sync"}, {"subType", "friend_relation"}, {"payload", payload}});
    }
    // Both conditions are needed: the signal for packet 20 may arrive while the repository is
    // still working on that packet.
    ASSERT_TRUE(testing_support::waitUntil([&] { return handled == kBurst && !chat->isHandlingPackets(); }));
    testing_support::drainEvents();
    for (const QString& list : lists) EXPECT_EQ(counts_[list], 2) << list.toStdString();
    await(chat->stop());
}
