/*
 * Checks what happens to the state of one user when the sign-in state changes to another user or
 * to nobody. Tests publish states through auth_, and authSessionCleanupProvider, read once before
 * the change under test, makes the container react. What decides is the user id: a new session for
 * the same user keeps everything, while a different user or a sign-out clears it. Screen state is
 * compared value by value, and reloading of server data is seen from counters that grow when a
 * provider is built again.
 */
#include "composition_fixture.h"

using namespace composition_test;

namespace {

// The target "1" gives the server id "c1", so one short text is enough for a whole conversation.
Conversation conversation(const QString& target) {
    ConversationFields fields;
    fields.serverId = "c" + target;
    fields.targetId = target;
    return Conversation(fields);
}

// Adds list providers that count their subscriptions, and a matching set of fill and check
// helpers, to the common fixture.
class UserChangeTest : public CompositionTest {
protected:
    // Replaces both live lists with streams that answer at once and need no started engine. The
    // lambdas write to members of the fixture through this, so the fixture has to outlive the
    // container.
    ProviderContainer& makeWithLists() {
        auto& c = make({conversationsProvider.overrideWith([this](ProviderRef&, StreamSink<QList<Conversation>> sink) {
                            ++conversationSubscriptions;
                            sink.add({conversation("1")});
                        }),
                        messagesProvider.overrideWith([this](ProviderRef&, const QString&,
                                                             StreamSink<QList<ChatMessage>> sink) {
                            ++messageSubscriptions;
                            sink.add({});
                        })});
        // Read for its effect only, the value is dropped: from here on the container reacts to a
        // change of user. A test that skips this read would see nothing cleared.
        c.read(authSessionCleanupProvider);
        return c;
    }

    // Gives each piece of state a value that differs from its start value, for example the
    // workflow section instead of chats; otherwise a reset could not be told from no reset. State
    // added here needs a line in expectCleared() and in expectKept() too.
    void fillEverything(ProviderContainer& c) {
        // These two reads make the first subscription to each list, so both counters stand at 1
        // after the first fill.
        c.read(conversationsProvider);
        c.read(messagesProvider("0:1"));
        c.set(selectedConversationProvider, std::optional<Conversation>(conversation("1")));
        c.set(desktopSectionProvider, DesktopSection::workflow);
        c.set(profilePageProvider, ProfilePage::devices);
        c.set(companyFocusCompanyIdProvider, OneShotText("c1"));
        c.set(companyFocusViewProvider, OneShotText("approvals"));
        c.set(companyOrgActionProvider, CompanyOrgAction::discover);
        c.set(pendingShareShortCodeProvider, OneShotText("share"));
        c.set(pendingChatLocateProvider, PendingChatLocate(ChatLocate{"0:1", "m1"}));
        c.set(workflowFocusInstanceIdProvider, OneShotText("w1"));
        c.set(workflowStartDraftProvider, std::optional<WorkflowStartDraft>(WorkflowStartDraft{"c1", "Co", {}, "t", {}}));
    }

    // Whether everything that the reset clears is back at its start value; a share code that
    // came while nobody was signed in waits for the one who signs in.
    static void expectCleared(ProviderContainer& c, bool shareCodeWaits = false) {
        EXPECT_FALSE(c.read(selectedConversationProvider).has_value());
        EXPECT_EQ(c.read(desktopSectionProvider), DesktopSection::chats);
        EXPECT_EQ(c.read(profilePageProvider), ProfilePage::account);
        EXPECT_FALSE(c.read(companyFocusCompanyIdProvider).has_value());
        EXPECT_FALSE(c.read(companyFocusViewProvider).has_value());
        EXPECT_EQ(c.read(companyOrgActionProvider), CompanyOrgAction::none);
        // The code waits only if nobody was signed in before the change. After a switch from one
        // user to another, or a sign-out, it has to be gone like the rest.
        if (shareCodeWaits)
            EXPECT_EQ(c.read(pendingShareShortCodeProvider), OneShotText("share"));
        else
            EXPECT_FALSE(c.read(pendingShareShortCodeProvider).has_value());
        EXPECT_FALSE(c.read(pendingChatLocateProvider).has_value());
        EXPECT_FALSE(c.read(workflowFocusInstanceIdProvider).has_value());
        EXPECT_FALSE(c.read(workflowStartDraftProvider).has_value());
    }

    // The counterpart of fillEverything(): the same values are expected back. The conversation and
    // the workflow draft are checked for presence only.
    static void expectKept(ProviderContainer& c) {
        EXPECT_TRUE(c.read(selectedConversationProvider).has_value());
        EXPECT_EQ(c.read(desktopSectionProvider), DesktopSection::workflow);
        EXPECT_EQ(c.read(profilePageProvider), ProfilePage::devices);
        EXPECT_EQ(c.read(companyFocusCompanyIdProvider), OneShotText("c1"));
        EXPECT_EQ(c.read(companyFocusViewProvider), OneShotText("approvals"));
        EXPECT_EQ(c.read(companyOrgActionProvider), CompanyOrgAction::discover);
        EXPECT_EQ(c.read(pendingShareShortCodeProvider), OneShotText("share"));
        EXPECT_EQ(c.read(pendingChatLocateProvider), PendingChatLocate(ChatLocate{"0:1", "m1"}));
        EXPECT_EQ(c.read(workflowFocusInstanceIdProvider), OneShotText("w1"));
        EXPECT_TRUE(c.read(workflowStartDraftProvider).has_value());
    }

    // Raised when a stream is set up, not when it is read, so a second read of a list that was
    // kept leaves the number as it is.
    int conversationSubscriptions = 0;
    int messageSubscriptions = 0;
};

}  // namespace

TEST_F(UserChangeTest, SigningInClearsWhatWasRequestedWhileSignedOutButTheShareLink) {
    auto& c = makeWithLists();
    fillEverything(c);
    auth_->publish(AuthState::working());  // still nobody: nothing happens
    expectKept(c);
    // No wait stands between this and the checks, so the reset has to be complete when publish()
    // returns.
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    expectCleared(c, true);
    // The lists of the previous user were dropped and are subscribed anew on next use.
    c.read(conversationsProvider);
    c.read(messagesProvider("0:1"));
    // One subscription from the fill and one from the read after the reset; a list that had been
    // kept would still show 1.
    EXPECT_EQ(conversationSubscriptions, 2);
    EXPECT_EQ(messageSubscriptions, 2);
}

TEST_F(UserChangeTest, ATokenRefreshKeepsEverything) {
    // Published before the container is made, so u1 is the user it starts with and his sign-in
    // does not count as a change.
    auth_->publish(AuthState::signedIn(sessionFor("u1", "old")));
    auto& c = makeWithLists();
    fillEverything(c);
    // The same user id with another token: a comparison of whole sessions would take this for a
    // new user and clear his work.
    auth_->publish(AuthState::signedIn(sessionFor("u1", "renewed")));
    expectKept(c);
    c.read(conversationsProvider);
    // Still the subscription from the fill; the read above found the list in place.
    EXPECT_EQ(conversationSubscriptions, 1);
}

TEST_F(UserChangeTest, SwitchingAccountsAndSigningOutEachClear) {
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    auto& c = makeWithLists();
    fillEverything(c);
    auth_->publish(AuthState::signedIn(sessionFor("u2")));
    // The share code goes as well, because it was requested while u1 was signed in and must not
    // open for u2.
    expectCleared(c);

    // The switch has emptied everything, so it is filled again; otherwise the sign-out would have
    // nothing to clear.
    fillEverything(c);
    auth_->publish(AuthState::signedOut());
    expectCleared(c);

    // A failed sign-in after signing out keeps nobody signed in: nothing to clear.
    fillEverything(c);
    auth_->publish(AuthState::failed("wrong password"));
    // From nobody to nobody: the state object is new, but there was no user before it and there is
    // none after it.
    expectKept(c);

    // Then one signs in: what the signed-out client was asked is cleared, but a share link
    // clicked at the sign-in window opens for him.
    auth_->publish(AuthState::signedIn(sessionFor("u3")));
    expectCleared(c, true);
}

TEST_F(UserChangeTest, ScreensThatRebuildForTheNewUserAlreadySeeTheClearedState) {
    auto& c = makeWithLists();
    fillEverything(c);
    std::optional<DesktopSection> seenSection;
    // Neither the expected code nor an empty value, so the last check can pass only if the
    // listener has overwritten it.
    OneShotText seenShare = OneShotText("unset");
    // Reads the other providers from inside the notification, as a rebuilding screen would. If the
    // reset ran after the listeners, it would find the old workflow section here.
    auto subscription = c.listen(authControllerProvider, [&](const auto&, const AuthState& state) {
        if (!state.isSignedIn()) return;
        seenSection = c.read(desktopSectionProvider);
        seenShare = c.read(pendingShareShortCodeProvider);
    });
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    ASSERT_TRUE(seenSection.has_value());
    EXPECT_EQ(*seenSection, DesktopSection::chats);
    EXPECT_EQ(seenShare, OneShotText("share"));  // the link that started the client
}

TEST_F(UserChangeTest, EveryUsersServerDataReloadsAndWhatIsTheSameForEveryoneStays) {
    // The counters are kept under the provider's name; one that takes an argument has it in
    // brackets, as in "companyMembersProvider(c1)".
    auto& d = make({countingPlain(friendsProvider), countingPlain(accountDevicesProvider),
                    countingPlain(accountAboutProvider), counting(companyMembersProvider)});
    d.read(authSessionCleanupProvider);
    const auto readAll = [&] {
        d.read(friendsProvider);
        d.read(accountDevicesProvider);
        d.read(accountAboutProvider);
        d.read(companyMembersProvider("c1"));
    };
    // Brings each counter to 1. The second round raises only those whose data was dropped in
    // between, so 2 means reloaded and 1 means kept.
    readAll();
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    readAll();
    EXPECT_EQ(counts_["friendsProvider"], 2);
    EXPECT_EQ(counts_["accountDevicesProvider"], 2);
    EXPECT_EQ(counts_["companyMembersProvider(c1)"], 2);
    EXPECT_EQ(counts_["accountAboutProvider"], 1);
}

// The companies of whoever is signed in when the list loads; read, not watched, like the
// real load, which follows the REST client's session.
QCoro::Task<QList<CompanySummary>> companiesOfSignedInUser(ProviderRef& ref) {
    const AuthState state = ref.read(authControllerProvider);
    // With nobody signed in the user is an empty text, and the ids become "-first" and "-second".
    const QString user = state.session ? state.session->userId() : QString();
    QList<CompanySummary> list;
    // The user's id is part of each company id, as in "u1-first", so a selection shows from whose
    // list it came.
    for (const char* suffix : {"-first", "-second"}) {
        CompanySummary company;
        company.id = user + QLatin1String(suffix);
        list.append(company);
    }
    co_return list;
}

TEST_F(UserChangeTest, TheSelectedCompanyOfOneUserIsNeverStoredForTheNext) {
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    auto& c = make({companiesProvider.overrideWith(companiesOfSignedInUser)});
    c.read(authSessionCleanupProvider);
    // Loads the list while u1 is signed in, so that it is already there when the user changes.
    ASSERT_EQ(testing_support::await(c.future(companiesProvider)).first().id, QStringLiteral("u1-first"));

    // The next user's screens meet the list loaded for the first one.
    auth_->publish(AuthState::signedIn(sessionFor("u2")));
    // Collects each value reported, not just the last one: a company of u1 that was selected for a
    // moment and then corrected would still be found.
    std::vector<std::optional<QString>> selections;
    auto selection = c.watch(selectedCompanyIdProvider, nullptr,
                             [&](const std::optional<QString>& id) { selections.push_back(id); });
    // Watched beside the selection, as a screen would do, although its values are not looked at.
    auto current = c.watch(currentCompanyProvider, nullptr, [](const std::optional<CompanySummary>&) {});
    ASSERT_TRUE(testing_support::waitUntil([&] { return c.read(selectedCompanyIdProvider).has_value(); }));
    // Lets work that is still queued run, so that a late change or a late write to the store shows
    // in the checks below.
    testing_support::drainEvents();
    EXPECT_EQ(c.read(selectedCompanyIdProvider), std::optional<QString>("u2-first"));
    // The key is made from the user id, so each user has a selection of his own in the store.
    EXPECT_EQ(preferences_->getString(SelectedCompanyController::keyFor("u2")), std::optional<QString>("u2-first"));
    // An empty selection is allowed, since there may be none until the new list has loaded.
    for (const auto& id : selections) EXPECT_FALSE(id && id->startsWith("u1")) << id->toStdString();
}

TEST_F(UserChangeTest, TheNoticesAndFavouritesOfThePreviousUserReload) {
    auto& d = make({countingPlain(favoritesProvider), counting(interactionNoticesProvider),
                    countingPlain(interactionUnreadCountProvider)});
    d.read(authSessionCleanupProvider);
    const auto readAll = [&] {
        d.read(favoritesProvider);
        d.read(interactionNoticesProvider(-1));
        d.read(interactionUnreadCountProvider);
    };
    readAll();
    // Nobody was signed in before, and going from nobody to u2 already counts as a change of user.
    auth_->publish(AuthState::signedIn(sessionFor("u2")));
    readAll();
    EXPECT_EQ(counts_["favoritesProvider"], 2);
    // The argument -1 is part of the counter's name, so this counts the loads for that argument
    // alone.
    EXPECT_EQ(counts_["interactionNoticesProvider(-1)"], 2);
    EXPECT_EQ(counts_["interactionUnreadCountProvider"], 2);
}
