/*
 * Checks which providers a visit to a section or one of its tabs loads again. The shared method is
 * after(): it reads everything, runs one refresh function, reads everything again and returns the
 * names whose load count rose. Because the overrides finish at once and tests compare the full
 * list of names, a refresh that reaches too far fails just as one that misses a provider. Tests
 * about the open conversation, loads still running and workflow requests use the chat repository,
 * gates and a recording repository instead.
 */
#include "composition_fixture.h"

#include "core/state/state_test_helpers.h"

#include <QSignalSpy>

using namespace composition_test;

namespace {

class SectionsTest : public CompositionTest {
protected:
    // Nothing is read here; after() makes the first loads. The overrides return ready values
    // because a refresh may leave a load that is still running alone, as the first-visit test
    // shows, and such a provider would not appear as reloaded.
    ProviderContainer& makeCounting() {
        auto& c = make({countingPlain(friendsProvider), countingPlain(groupsProvider),
                        countingPlain(friendRequestsProvider), countingPlain(sentFriendRequestsProvider),
                        countingPlain(favoritesProvider), countingPlain(companyPermissionsProvider),
                        countingPlain(myCompanyInvitesProvider), countingPlain(accountDevicesProvider),
                        countingPlain(accountAboutProvider), countingPlain(myFeedbackProvider),
                        counting(workflowListProvider), counting(workflowBusinessHistoryProvider),
                        counting(companyWorkflowTemplatesProvider), counting(companyScopeWorkflowTemplatesProvider),
                        counting(companyDetailProvider), counting(companyStatisticsProvider),
                        counting(companyInvitesProvider), counting(companyRolesProvider),
                        counting(interactionNoticesProvider),
                        currentUserProfileProvider.overrideWith([this](ProviderRef&) {
                            ++counts_.counts["currentUserProfileProvider"];
                            return readyProfile();
                        })});
        return c;
    }
    static QCoro::Task<std::optional<UserProfile>> readyProfile() { co_return std::nullopt; }

    // Reads each named provider and returns the names whose load ran again.
    QStringList reloadedAfter(const std::function<void()>& action, const std::function<void()>& readAll) {
        // The first pass gives each provider its initial load, so only the action can make a count
        // rise afterwards. With favoritesProvider at 1, a second plain read leaves it at 1 and it
        // is not listed; invalidated by the action, it reaches 2 and is.
        readAll();
        auto before = counts_.counts;
        action();
        readAll();
        QStringList reloaded;
        for (const auto& [name, count] : counts_.counts) {
            if (count != before[name]) reloaded.append(name);
        }
        reloaded.sort();
        return reloaded;
    }

    // Some families are read with two keys, such as companyDetailProvider for c1 and c2, so that a
    // test can tell a refresh of one key from a refresh of the whole family.
    void readEverything() {
        auto& c = *container_;
        c.read(friendsProvider);
        c.read(groupsProvider);
        c.read(friendRequestsProvider);
        c.read(sentFriendRequestsProvider);
        c.read(favoritesProvider);
        c.read(companyPermissionsProvider);
        c.read(myCompanyInvitesProvider);
        c.read(accountDevicesProvider);
        c.read(accountAboutProvider);
        c.read(myFeedbackProvider);
        c.read(currentUserProfileProvider);
        c.read(workflowListProvider("todo"));
        c.read(workflowListProvider("initiated"));
        c.read(workflowBusinessHistoryProvider(std::nullopt));
        c.read(workflowBusinessHistoryProvider(QString("c1")));
        c.read(companyWorkflowTemplatesProvider("c1"));
        c.read(companyScopeWorkflowTemplatesProvider("c1"));
        c.read(companyDetailProvider("c1"));
        c.read(companyDetailProvider("c2"));
        c.read(companyStatisticsProvider("c1"));
        c.read(companyInvitesProvider("c1"));
        c.read(companyRolesProvider("c1"));
        c.read(interactionNoticesProvider(-1));
    }
    // Only what readEverything() reads can be relied on to appear in the result, so a provider
    // newly overridden in makeCounting() needs a read there as well.
    QStringList after(const std::function<void()>& action) {
        return reloadedAfter(action, [this] { readEverything(); });
    }
};

QStringList sortedProviders(QStringList list) {
    list.sort();
    return list;
}

}  // namespace

TEST_F(SectionsTest, LeavingChatsClearsTheOpenConversationAndChatsStartsOneSync) {
    auto& c = makeCounting();
    auto chat = c.read(chatRepositoryProvider);
    chat->applySession(sessionFor("u1"));
    // The spy is attached before the conversation is opened, so the count of 1 below also shows
    // that opening it starts no sync of its own.
    QSignalSpy syncs(chat.get(), &ChatRepository::conversationSyncStarted);

    openWithoutServer(*chat, "7");
    refreshDesktopSection(c, DesktopSection::chats);
    EXPECT_EQ(syncs.count(), 1);
    // Refreshing the chats section keeps the open conversation; only the move to contacts further
    // down clears it, and that move starts no second sync.
    EXPECT_EQ(chat->openConversationKey(), std::optional<QString>("0:7"));

    EXPECT_EQ(after([&] { refreshDesktopSection(c, DesktopSection::contacts); }),
              sortedProviders({"friendsProvider", "groupsProvider", "friendRequestsProvider", "sentFriendRequestsProvider"}));
    EXPECT_FALSE(chat->openConversationKey().has_value());
    EXPECT_EQ(syncs.count(), 1);
}

TEST_F(SectionsTest, EachSectionReloadsItsOwnProviders) {
    auto& c = makeCounting();
    EXPECT_EQ(after([&] { refreshDesktopSection(c, DesktopSection::favorites); }), QStringList{"favoritesProvider"});
    EXPECT_EQ(after([&] { refreshDesktopSection(c, DesktopSection::notifications); }),
              QStringList{"interactionNoticesProvider(-1)"});
    EXPECT_EQ(after([&] { refreshDesktopSection(c, DesktopSection::profile); }),
              sortedProviders({"currentUserProfileProvider", "accountDevicesProvider", "myFeedbackProvider"}));
    // No company is selected, yet both c1 and c2 reload: the section refreshes the families for
    // every key in use. The company-scope templates are left out, although they were read too.
    EXPECT_EQ(after([&] { refreshDesktopSection(c, DesktopSection::company); }),
              sortedProviders({"companyPermissionsProvider", "myCompanyInvitesProvider", "companyWorkflowTemplatesProvider(c1)",
                      "companyDetailProvider(c1)", "companyDetailProvider(c2)", "companyStatisticsProvider(c1)",
                      "companyInvitesProvider(c1)", "companyRolesProvider(c1)"}));
}

// The screen's first read starts the load; the visit's refresh after the frame keeps that load
// rather than asking a second time. A later visit reloads what an earlier one loaded.
TEST_F(SectionsTest, AFirstVisitLoadsTheListOnceAndALaterVisitReloadsIt) {
    // The gates stay closed until open() is called, which holds the first loads in progress while
    // the two refreshes run. With ready values the loads would be over and the refreshes would
    // start new ones.
    auto favorites = std::make_shared<Gate<MessageFavoritePage>>();
    auto notices = std::make_shared<Gate<InteractionNoticePage>>();
    auto& c = make({favoritesProvider.overrideWith([this, favorites](ProviderRef&) {
                        ++counts_.counts["favoritesProvider"];
                        return favorites->wait();
                    }),
                    interactionNoticesProvider.overrideWith([this, notices](ProviderRef&, const int&) {
                        ++counts_.counts["interactionNoticesProvider"];
                        return notices->wait();
                    })});
    c.read(favoritesProvider);
    c.read(interactionNoticesProvider(-1));
    refreshDesktopSection(c, DesktopSection::favorites);
    refreshDesktopSection(c, DesktopSection::notifications);
    EXPECT_EQ(counts_.counts["favoritesProvider"], 1);
    EXPECT_EQ(counts_.counts["interactionNoticesProvider"], 1);
    favorites->open(MessageFavoritePage{});
    notices->open(InteractionNoticePage{});
    // The load must be over at this point, since the refreshes that follow are expected to start a
    // second one.
    EXPECT_FALSE(c.read(favoritesProvider).isLoading());

    refreshDesktopSection(c, DesktopSection::favorites);
    refreshDesktopSection(c, DesktopSection::notifications);
    c.read(favoritesProvider);
    c.read(interactionNoticesProvider(-1));
    EXPECT_EQ(counts_.counts["favoritesProvider"], 2);
    EXPECT_EQ(counts_.counts["interactionNoticesProvider"], 2);
    favorites->open(MessageFavoritePage{});
    notices->open(InteractionNoticePage{});
}

TEST_F(SectionsTest, WorkflowSectionWithoutACompanyReloadsListsAndHistoryButNoTemplates) {
    auto& c = makeCounting();
    // Only the history with the key none reloads. The c1 history and templates were read as well,
    // but without a selected company the section has no reason to touch them.
    EXPECT_EQ(after([&] { refreshDesktopSection(c, DesktopSection::workflow); }),
              sortedProviders({"workflowListProvider(todo)", "workflowListProvider(initiated)",
                      "workflowBusinessHistoryProvider(none)"}));
}

TEST_F(SectionsTest, WorkflowTabsOfTheSelectedCompany) {
    // The choice is stored under u1's own key and u1 is signed in before the container is built,
    // so the tabs find c1 selected from the first read.
    preferences_->setString(SelectedCompanyController::keyFor("u1"), "c1");
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    auto& c = makeCounting();
    EXPECT_EQ(after([&] { refreshWorkflowSubmodule(c, "templates"); }),
              sortedProviders({"companyWorkflowTemplatesProvider(c1)", "companyScopeWorkflowTemplatesProvider(c1)"}));
    EXPECT_EQ(after([&] { refreshWorkflowSubmodule(c, "history"); }),
              QStringList{"workflowBusinessHistoryProvider(c1)"});
    EXPECT_EQ(after([&] { refreshWorkflowSubmodule(c, "unknown"); }), QStringList{"workflowListProvider(todo)"});
}

TEST_F(SectionsTest, SubmoduleTables) {
    auto& c = makeCounting();
    struct Case {
        std::function<void()> action;
        QStringList reloaded;
    };
    // An empty company id reloads nothing, even for a tab that does reload with c1. Unrecognised
    // names fall back to one default per section: the company detail, the friends or the profile.
    // "discover", "appearance" and "plugins" are different, as they reload nothing at all.
    const std::vector<Case> cases = {
        {[&] { refreshCompanySubmodule(c, "", "invitations"); }, {}},
        {[&] { refreshCompanySubmodule(c, "c1", "discover"); }, {}},
        {[&] { refreshCompanySubmodule(c, "c1", "overview"); },
         {"companyDetailProvider(c1)", "companyStatisticsProvider(c1)"}},
        {[&] { refreshCompanySubmodule(c, "c1", "invitations"); },
         {"companyInvitesProvider(c1)", "myCompanyInvitesProvider"}},
        {[&] { refreshCompanySubmodule(c, "c1", "roles"); }, {"companyPermissionsProvider", "companyRolesProvider(c1)"}},
        {[&] { refreshCompanySubmodule(c, "c1", "anything"); }, {"companyDetailProvider(c1)"}},
        {[&] { refreshContactsSubmodule(c, "sentRequests"); }, {"sentFriendRequestsProvider"}},
        {[&] { refreshContactsSubmodule(c, "unknown"); }, {"friendsProvider"}},
        {[&] { refreshProfileSubmodule(c, "appearance"); }, {}},
        {[&] { refreshProfileSubmodule(c, "plugins"); }, {}},
        {[&] { refreshProfileSubmodule(c, "about"); }, {"accountAboutProvider"}},
        {[&] { refreshProfileSubmodule(c, "unknown"); }, {"currentUserProfileProvider"}},
    };
    // All cases share one container, which works because after() takes a new baseline each time;
    // the index in the message tells which row failed.
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(after(cases[i].action), sortedProviders(cases[i].reloaded)) << "case " << i;
    }
}

namespace {
// Notes the list type and company of each fetch and answers with an empty list. The override never
// uses what the constructor was given, which is why the test can pass null.
class RecordingWorkflowRepository : public WorkflowRepository {
public:
    using WorkflowRepository::WorkflowRepository;
    QCoro::Task<QList<WorkflowInstance>> fetchMine(QString listType, std::optional<QString> companyId) override {
        calls.append(listType + "@" + companyId.value_or("none"));
        co_return QList<WorkflowInstance>{};
    }
    QStringList calls;
};
}  // namespace

TEST_F(SectionsTest, SelectingAnotherCompanyReloadsEveryWorkflowList) {
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    auto repository = std::make_shared<RecordingWorkflowRepository>(nullptr);
    auto& c = make({workflowRepositoryProvider.overrideWithValue(repository)});
    c.read(workflowListProvider("todo"));
    c.read(workflowListProvider("initiated"));
    // The choice is awaited so that it is in place before the lists are read again. Comparing the
    // whole call list also rules out extra fetches: two without a company, then two for c9, in the
    // order of the reads.
    testing_support::await(c.holder(selectedCompanyIdProvider)->controller().select(QString("c9")));
    c.read(workflowListProvider("todo"));
    c.read(workflowListProvider("initiated"));
    EXPECT_EQ(repository->calls, QStringList({"todo@none", "initiated@none", "todo@c9", "initiated@c9"}));
}
