/*
 * Checks what the container's providers give out as the inputs under them change: the sign-in
 * state, the stored company choice, the conversation list, the unread count and realtime packets.
 * A test sets inputs through the fixture's auth_ and preferences_ or through overrides, calls
 * make() and reads a provider. It then publishes or invalidates and reads again, so reactions are
 * seen without building a new container. Effects that land on a later turn of the event loop are
 * reached with drainEvents() or waitUntil().
 */
#include "composition_fixture.h"

#include "core/state/state_test_helpers.h"

#include <QSignalSpy>

using namespace composition_test;
using testing_support::await;

namespace {

Conversation conversation(const QString& serverId, const QString& target, qint64 unread, qint64 mentions = 0,
                          bool muted = false, bool strong = false) {
    ConversationFields fields;
    fields.serverId = serverId;
    fields.targetId = target;
    fields.unreadCount = unread;
    fields.mentionUnreadCount = mentions;
    fields.isMuted = muted;
    fields.isStrongNotify = strong;
    return Conversation(fields);
}

QCoro::Task<QList<CompanySummary>> companies(QStringList ids) {
    QList<CompanySummary> list;
    for (const auto& id : ids) {
        CompanySummary company;
        company.id = id;
        list.append(company);
    }
    co_return list;
}

}  // namespace

TEST_F(CompositionTest, SystemNoticesBecomeOneConversationWithAnUnreadMessageEach) {
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    auto& c = make();
    auto coordinator = c.read(incomingNotificationCoordinatorProvider);
    EXPECT_EQ(coordinator->userId(), "u1");
    ASSERT_TRUE(coordinator->systemNoticeWriter().has_value());
    ASSERT_TRUE(coordinator->conversationFinder().has_value());

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    await((*coordinator->systemNoticeWriter())("标题", "审批已通过", "system:workflow"));
    auto stored = await((*coordinator->conversationFinder())("0:0"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->serverId(), "system:0");
    // The title handed to the writer does not become the conversation's title: the row is titled
    // for system notices as a whole, and only the notice's text reaches the preview.
    EXPECT_EQ(stored->title(), "系统通知");
    EXPECT_EQ(stored->preview(), "审批已通过");
    EXPECT_EQ(stored->unreadCount(), 1);
    auto messages = await(database_->listMessages("u1", "0:0"));
    ASSERT_EQ(messages.size(), 1u);
    const auto& message = messages[0].fields();
    EXPECT_TRUE(message.localId.startsWith("sys:"));
    // mid(4) drops the four characters of "sys:", and the rest must be a millisecond time no
    // earlier than the clock reading taken before the write. An id without a number there parses
    // as 0 and fails the check.
    EXPECT_GE(message.localId.mid(4).toLongLong(), before);
    EXPECT_EQ(message.senderId, "__system__");
    EXPECT_EQ(message.content, "审批已通过");
    EXPECT_EQ(message.contentText, "审批已通过");
    EXPECT_EQ(message.conversationKey, "0:0");
    EXPECT_EQ(message.syncState, MessageSyncState::Sent);
    EXPECT_FALSE(message.isMine);
    EXPECT_TRUE(await(database_->listConversations("u2")).empty());

    // The row is written whole again, so the count starts over at 1; a second message is added.
    await((*coordinator->systemNoticeWriter())("", "第二条", "system:workflow"));
    stored = await((*coordinator->conversationFinder())("0:0"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->unreadCount(), 1);
    EXPECT_EQ(stored->preview(), "第二条");
    EXPECT_EQ(await(database_->listMessages("u1", "0:0")).size(), 2u);
}

// The result is the clock time or last + 1, whichever is larger, and last is updated through the
// reference. From last = 0, two calls with 100 give 100 and 101; a clock that steps back to 50
// still gives 102, and 500 is taken as it is. Times handed out therefore rise strictly.
TEST(SystemNoticeTime, ANoticeInTheSameMillisecondAsThePreviousOneComesJustAfterIt) {
    qint64 last = 0;
    EXPECT_EQ(composition::nextSystemNoticeTimeMs(100, last), 100);
    EXPECT_EQ(composition::nextSystemNoticeTimeMs(100, last), 101);
    EXPECT_EQ(composition::nextSystemNoticeTimeMs(50, last), 102);
    EXPECT_EQ(composition::nextSystemNoticeTimeMs(500, last), 500);
}

TEST_F(CompositionTest, TheCoordinatorFollowsTheSignInState) {
    auto& c = make();
    auto signedOut = c.read(incomingNotificationCoordinatorProvider);
    EXPECT_EQ(signedOut->userId(), "");
    EXPECT_FALSE(signedOut->systemNoticeWriter().has_value());
    EXPECT_FALSE(signedOut->conversationFinder().has_value());
    EXPECT_TRUE(signedOut->isSubscribed());

    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    testing_support::drainEvents();
    // signedOut still refers to the coordinator built before the sign-in. It is checked before the
    // provider is read again, so the end of its subscription cannot be an effect of that read; two
    // subscribed coordinators would both handle the packet sent below.
    EXPECT_FALSE(signedOut->isSubscribed());
    auto signedIn = c.read(incomingNotificationCoordinatorProvider);
    EXPECT_NE(signedIn, signedOut);
    EXPECT_EQ(signedIn->userId(), "u1");
    // The notice is stored although the account settings cannot be read in this build.
    Q_EMIT c.read(realtimeClientProvider)->packetReceived(
        Json{{"messageType", "system_notice"}, {"id", "n1"}, {"contentText", "审批已通过"}});
    ASSERT_TRUE(testing_support::waitUntil([&] { return await(database_->listMessages("u1", "0:0")).size() == 1; }));
    EXPECT_EQ(await(database_->listMessages("u1", "0:0")).front().contentText(), "审批已通过");
}

TEST_F(CompositionTest, ClickedToastsArriveAsConversationKeys) {
    auto& c = make();
    // The provider has to be read before the click: a Qt signal reaches only connections that
    // exist when it is emitted.
    c.read(notificationConversationClicksProvider);
    Q_EMIT toasts_->conversationClicked("0:42");
    EXPECT_EQ(c.read(notificationConversationClicksProvider).value(), "0:42");
}

TEST_F(CompositionTest, ChatBadgeCountsMentionsOfMutedConversationsAndSkipsClientMadeOnes) {
    // The sum is 3 + 1 + 2 = 6: "a" counts in full, muted "b" counts only its one mention, and
    // muted "c" counts both messages because strong notify is set. The system: and welcome: rows
    // are skipped, and the -2 of "d" adds nothing rather than lowering the total to 4.
    QList<Conversation> list = {conversation("a", "1", 3), conversation("b", "2", 5, 1, true),
                                      conversation("c", "3", 2, 0, true, true), conversation("system:0", "0", 1),
                                      conversation("welcome:0", "0", 4), conversation("d", "4", -2)};
    auto& c = make({conversationsProvider.overrideWithValue(AsyncValue<QList<Conversation>>::data(list))});
    EXPECT_EQ(c.read(chatUnreadBadgeProvider), 6);
}

TEST_F(CompositionTest, ChatBadgeIsZeroWithoutAList) {
    auto& c = make();  // the engine has no session: the list fails
    EXPECT_EQ(c.read(chatUnreadBadgeProvider), 0);
}

TEST_F(CompositionTest, NoticeBadgeIsZeroUntilACountLoadsAndKeepsTheLastCountThroughReloadsAndFailures) {
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    std::shared_ptr<Gate<int>> gate = std::make_shared<Gate<int>>();
    // The override captures gate by reference, so a load waits on the gate that is current when it
    // runs. Each round below therefore installs a new gate before it invalidates; the other way
    // round, the reload could meet the gate already used.
    auto& c = make({interactionUnreadCountProvider.overrideWith([&](ProviderRef&) { return gate->wait(); })});
    EXPECT_EQ(c.read(noticeUnreadBadgeProvider), 0);
    gate->open(7);
    EXPECT_EQ(c.read(noticeUnreadBadgeProvider), 7);
    gate = std::make_shared<Gate<int>>();
    c.invalidate(interactionUnreadCountProvider);
    EXPECT_EQ(c.read(noticeUnreadBadgeProvider), 7);
    gate->fail(std::make_exception_ptr(AppError("boom")));
    EXPECT_EQ(c.read(noticeUnreadBadgeProvider), 7);
    gate = std::make_shared<Gate<int>>();
    c.invalidate(interactionUnreadCountProvider);
    gate->open(3);
    EXPECT_EQ(c.read(noticeUnreadBadgeProvider), 3);

    // Another user's first count failing shows nothing of the previous user's.
    gate = std::make_shared<Gate<int>>();
    auth_->publish(AuthState::signedIn(sessionFor("u2")));
    c.invalidate(interactionUnreadCountProvider);
    gate->fail(std::make_exception_ptr(AppError("boom")));
    EXPECT_EQ(c.read(noticeUnreadBadgeProvider), 0);
}

TEST_F(CompositionTest, CurrentCompanyFallsBackToTheFirstAndTheSelectionFollowsAfterTheReconcile) {
    preferences_->setString(SelectedCompanyController::keyFor("u1"), "C");
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    auto& c = make({companiesProvider.overrideWith([](ProviderRef&) { return companies({"A", "B"}); })});
    // The stored id is given out unchecked, even though C is not among the companies A and B. Only
    // currentCompanyProvider falls back at once; the selection itself is corrected on a later
    // turn, hence the wait below.
    EXPECT_EQ(c.read(selectedCompanyIdProvider), std::optional<QString>("C"));
    auto current = c.read(currentCompanyProvider);
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->id, "A");
    ASSERT_TRUE(testing_support::waitUntil([&] { return c.read(selectedCompanyIdProvider) == "A"; }));
    EXPECT_EQ(c.read(currentCompanyProvider)->id, "A");
}

TEST_F(CompositionTest, NoSelectionMeansNoCurrentCompanyUntilTheReconcile) {
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    auto& c = make({companiesProvider.overrideWith([](ProviderRef&) { return companies({"A", "B"}); })});
    // With nothing stored there is no fallback to the first company, unlike a stored id that
    // matches none.
    EXPECT_FALSE(c.read(currentCompanyProvider).has_value());
    ASSERT_TRUE(testing_support::waitUntil([&] { return c.read(currentCompanyProvider).has_value(); }));
    EXPECT_EQ(c.read(currentCompanyProvider)->id, "A");
}

TEST_F(CompositionTest, SelectionFollowsTheUserButNotATokenRefresh) {
    preferences_->setString(SelectedCompanyController::keyFor("u1"), "A");
    preferences_->setString(SelectedCompanyController::keyFor("u2"), "B");
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    auto& c = make();
    EXPECT_EQ(c.read(selectedCompanyIdProvider), std::optional<QString>("A"));
    auth_->publish(AuthState::signedIn(sessionFor("u2")));
    EXPECT_EQ(c.read(selectedCompanyIdProvider), std::optional<QString>("B"));
    await(c.holder(selectedCompanyIdProvider)->controller().select(QString("X")));
    // The stored selection differs from the one shown (its write failed): a token refresh
    // reloads nothing, so what the user chose stays.
    preferences_->setString(SelectedCompanyController::keyFor("u2"), "Y");
    // User id u2 stays the same and only the token differs. A reload keyed on the whole session
    // would read the preferences again and show Y instead of X.
    auth_->publish(AuthState::signedIn(sessionFor("u2", "renewed")));
    EXPECT_EQ(c.read(selectedCompanyIdProvider), std::optional<QString>("X"));
    auth_->publish(AuthState::signedOut());
    EXPECT_FALSE(c.read(selectedCompanyIdProvider).has_value());
}

TEST_F(CompositionTest, CompanyAccessComesFromTheSessionRoles) {
    CompanyRoleAccess role("c1", "Co", false, {"ADMIN"}, "ALL", {"member.add"});
    auth_->publish(AuthState::signedIn(sessionFor("u1", "t", {role})));
    auto& c = make();
    // The session's roles are searched by company id: c1 is found and c2 gives no value. Signing
    // out empties the result for c1 in the same container.
    EXPECT_EQ(c.read(companyAccessProvider("c1")), std::optional<CompanyRoleAccess>(role));
    EXPECT_FALSE(c.read(companyAccessProvider("c2")).has_value());
    auth_->publish(AuthState::signedOut());
    EXPECT_FALSE(c.read(companyAccessProvider("c1")).has_value());
}
