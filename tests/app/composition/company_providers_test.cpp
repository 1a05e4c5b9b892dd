#include "composition_fixture.h"

#include "app/composition/sync_providers.h"
#include "core/state/state_test_helpers.h"

using namespace composition_test;
using testing_support::await;

namespace {

// The calls of one repository method, each answered when the test says so.
template <typename T>
class Answers {
public:
    QCoro::Task<T> next() {
        if (immediate) co_return T{};
        auto gate = std::make_shared<Gate<T>>();
        gates_.push_back(gate);
        auto waiting = gate->wait();
        co_return co_await std::move(waiting);
    }
    void answer(size_t call, T value) { gates_.at(call)->open(std::move(value)); }
    void fail(size_t call, const QString& message) {
        gates_.at(call)->fail(std::make_exception_ptr(ImApiException(message)));
    }
    size_t count() const { return gates_.size(); }

    bool immediate = false;

private:
    std::vector<std::shared_ptr<Gate<T>>> gates_;
};

QList<CompanySummary> companyList(const QStringList& ids) {
    QList<CompanySummary> list;
    for (const QString& id : ids) {
        CompanySummary company;
        company.id = id;
        company.name = id + QStringLiteral(" Co");
        list.append(company);
    }
    return list;
}

// Records every load as "method(key)"; the company list, the detail, the members and the
// permission catalogue wait for the test unless told to answer at once, the rest answer at
// once with empty records.
class FakeCompanyRepository : public CompanyRepository {
public:
    FakeCompanyRepository() : CompanyRepository(nullptr) {}

    QCoro::Task<QList<CompanySummary>> fetchMine() override {
        calls.append(QStringLiteral("fetchMine"));
        return mine.next();
    }
    QCoro::Task<CompanyDetail> fetchDetail(QString id) override {
        calls.append(QStringLiteral("fetchDetail(%1)").arg(id));
        return detail.next();
    }
    QCoro::Task<QList<CompanyMemberRecord>> fetchMembers(QString id, QString keyword) override {
        calls.append(QStringLiteral("fetchMembers(%1)").arg(id));
        keywords.append(keyword);
        return members.next();
    }
    QCoro::Task<QList<CompanyPermission>> fetchPermissions() override {
        calls.append(QStringLiteral("fetchPermissions"));
        return permissions.next();
    }
    QCoro::Task<QList<CompanyInvite>> fetchMyInvites() override { return empty<QList<CompanyInvite>>("fetchMyInvites"); }
#define ORVANE_EMPTY_LOAD(Type, method) \
    QCoro::Task<Type> method(QString id) override { return empty<Type>(#method, id); }
    ORVANE_EMPTY_LOAD(CompanyContacts, fetchContacts)
    ORVANE_EMPTY_LOAD(QList<CompanyJoinRequest>, fetchJoinRequests)
    ORVANE_EMPTY_LOAD(QList<CompanyRoleRecord>, fetchRoles)
    ORVANE_EMPTY_LOAD(QList<CompanyAnnouncement>, fetchAnnouncements)
    ORVANE_EMPTY_LOAD(CompanyStatistics, fetchStatistics)
    ORVANE_EMPTY_LOAD(QList<CompanyAuditRecord>, fetchAuditLog)
    ORVANE_EMPTY_LOAD(QList<CompanyDepartmentRecord>, fetchDepartments)
    ORVANE_EMPTY_LOAD(QList<CompanySubsidiary>, fetchSubsidiaries)
    ORVANE_EMPTY_LOAD(QList<CompanyInvite>, fetchCompanyInvites)
    ORVANE_EMPTY_LOAD(QList<CompanyMemberHistory>, fetchMemberHistory)
    ORVANE_EMPTY_LOAD(QList<CompanyFieldConfig>, fetchFieldConfig)
#undef ORVANE_EMPTY_LOAD

    void answerEverythingAtOnce() { mine.immediate = detail.immediate = members.immediate = permissions.immediate = true; }

    QStringList calls;
    QStringList keywords;
    Answers<QList<CompanySummary>> mine;
    Answers<CompanyDetail> detail;
    Answers<QList<CompanyMemberRecord>> members;
    Answers<QList<CompanyPermission>> permissions;

private:
    template <typename T>
    QCoro::Task<T> empty(const char* method, QString id = {}) {
        calls.append(id.isEmpty() ? QString::fromLatin1(method) : QStringLiteral("%1(%2)").arg(QLatin1String(method), id));
        co_return T{};
    }
};

class FakeWorkflowRepository : public WorkflowRepository {
public:
    FakeWorkflowRepository() : WorkflowRepository(nullptr) {}
    QCoro::Task<QList<WorkflowTemplate>> fetchCompanyTemplates(QString id) override {
        calls->append(QStringLiteral("fetchCompanyTemplates(%1)").arg(id));
        co_return QList<WorkflowTemplate>{};
    }
    QStringList* calls = nullptr;
};

CompanyDetail detailNamed(const char* name) {
    CompanyDetail detail;
    detail.id = QStringLiteral("c1");
    detail.companyName = QString::fromUtf8(name);
    return detail;
}

CompanyMemberRecord member(const char* userId) {
    CompanyMemberRecord record;
    record.userId = QString::fromLatin1(userId);
    return record;
}

QStringList userIdsOf(const AsyncValue<QList<CompanyMemberRecord>>& value) {
    QStringList ids;
    if (const auto* list = value.valueOrNull()) {
        for (const CompanyMemberRecord& record : *list) ids.append(record.userId);
    }
    return ids;
}

class CompanyProvidersTest : public CompositionTest {
protected:
    ProviderContainer& makeWithFake(std::vector<Override> extra = {}) {
        repository_ = std::make_shared<FakeCompanyRepository>();
        workflows_ = std::make_shared<FakeWorkflowRepository>();
        workflows_->calls = &repository_->calls;
        extra.push_back(companyRepositoryProvider.overrideWithValue(repository_));
        extra.push_back(workflowRepositoryProvider.overrideWithValue(workflows_));
        return make(std::move(extra));
    }
    std::optional<QString> selected() { return container_->read(selectedCompanyIdProvider); }

    std::shared_ptr<FakeCompanyRepository> repository_;
    std::shared_ptr<FakeWorkflowRepository> workflows_;
};

}  // namespace

TEST_F(CompanyProvidersTest, EachFreshListReconcilesTheSelection) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QStringList companies;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"an empty list selects none", QString("A"), {}, std::nullopt},
        {"a selection in the list stays", QString("B"), {"A", "B"}, QString("B")},
        {"a selection not in the list gives the first", QString("X"), {"A", "B"}, QString("A")},
        {"no selection gives the first", std::nullopt, {"A", "B"}, QString("A")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.stored) preferences_->setString(SelectedCompanyController::keyFor("u1"), *test.stored);
        else preferences_->remove(SelectedCompanyController::keyFor("u1"));
        auth_->publish(AuthState::signedIn(sessionFor("u1")));
        auto& c = makeWithFake();
        auto sync = c.listen(selectedCompanySyncProvider, [](const auto&, const auto&) {});
        EXPECT_EQ(selected(), test.stored);
        repository_->mine.answer(0, companyList(test.companies));
        testing_support::drainEvents();
        EXPECT_EQ(selected(), test.expected);
        EXPECT_EQ(preferences_->getString(SelectedCompanyController::keyFor("u1")), test.expected);
    }
}

TEST_F(CompanyProvidersTest, AFailedListLeavesTheSelection) {
    preferences_->setString(SelectedCompanyController::keyFor("u1"), "X");
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    auto& c = makeWithFake();
    auto sync = c.listen(selectedCompanySyncProvider, [](const auto&, const auto&) {});
    repository_->mine.fail(0, "[500] 服务器错误");
    testing_support::drainEvents();
    EXPECT_EQ(selected(), QString("X"));
    EXPECT_FALSE(c.read(currentCompanyProvider).has_value());
}

// A company just created is selected and the list reloaded: the reloading value still holds
// the previous list without it, and must not move the selection away.
TEST_F(CompanyProvidersTest, ANewlyCreatedCompanyStaysSelectedWhileTheListReloads) {
    preferences_->setString(SelectedCompanyController::keyFor("u1"), "A");
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    auto& c = makeWithFake();
    auto current = c.listen(currentCompanyProvider, [](const auto&, const auto&) {});
    repository_->mine.answer(0, companyList({"A", "B"}));
    testing_support::drainEvents();
    ASSERT_EQ(selected(), QString("A"));

    await(c.holder(selectedCompanyIdProvider)->controller().select(QString("N")));
    c.invalidate(companiesProvider);
    ASSERT_TRUE(c.read(companiesProvider).isReloading());
    testing_support::drainEvents();
    EXPECT_EQ(selected(), QString("N"));

    repository_->mine.answer(1, companyList({"A", "B", "N"}));
    testing_support::drainEvents();
    EXPECT_EQ(selected(), QString("N"));
    EXPECT_EQ(c.read(currentCompanyProvider)->id, "N");
}

// A list that loaded but was replaced by a reload before its reconcile ran is not applied.
TEST_F(CompanyProvidersTest, AListSupersededBeforeItsReconcileRanIsNotApplied) {
    preferences_->setString(SelectedCompanyController::keyFor("u1"), "A");
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    auto& c = makeWithFake();
    auto sync = c.listen(selectedCompanySyncProvider, [](const auto&, const auto&) {});
    await(c.holder(selectedCompanyIdProvider)->controller().select(QString("N")));
    repository_->mine.answer(0, companyList({"A", "B"}));  // its reconcile is queued
    c.invalidate(companiesProvider);                         // and the company list reloads at once
    testing_support::drainEvents();
    EXPECT_EQ(selected(), QString("N"));
    repository_->mine.answer(1, companyList({"A", "N"}));
    testing_support::drainEvents();
    EXPECT_EQ(selected(), QString("N"));
}

TEST_F(CompanyProvidersTest, CurrentCompanyTable) {
    using List = AsyncValue<QList<CompanySummary>>;
    const List ab = List::data(companyList({"A", "B"}));
    struct Case {
        const char* name;
        List list;
        std::optional<QString> selected;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"no data yet", List::loading(), QString("A"), std::nullopt},
        {"a failure", List::error(std::make_exception_ptr(ImApiException("boom"))), QString("A"), std::nullopt},
        {"an empty list", List::data({}), QString("A"), std::nullopt},
        {"nothing selected", ab, std::nullopt, std::nullopt},
        {"the selected company", ab, QString("B"), QString("B")},
        {"a selection not in the list gives the first", ab, QString("X"), QString("A")},
        {"a reloading list still gives the selected company", ab.asReloading(), QString("B"), QString("B")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.selected) preferences_->setString(SelectedCompanyController::keyFor("u1"), *test.selected);
        else preferences_->remove(SelectedCompanyController::keyFor("u1"));
        auth_->publish(AuthState::signedIn(sessionFor("u1")));
        // Without the reconcile, which would change the selection under the test.
        auto& c = make({companiesProvider.overrideWithValue(test.list),
                        selectedCompanySyncProvider.overrideWithValue(NoValue{})});
        const std::optional<CompanySummary> current = c.read(currentCompanyProvider);
        EXPECT_EQ(current ? std::optional<QString>(current->id) : std::nullopt, test.expected);
    }
}

TEST_F(CompanyProvidersTest, AReloadKeepsTheDetailVisibleAndAFailureIsHeldUntilInvalidated) {
    auto& c = makeWithFake();
    std::vector<AsyncValue<CompanyDetail>> seen;
    auto watching = c.listen(companyDetailProvider("c1"), [&](const auto&, const auto& next) { seen.push_back(next); });
    repository_->detail.answer(0, detailNamed("一号公司"));
    ASSERT_EQ(c.read(companyDetailProvider("c1")).value().companyName, "一号公司");

    seen.clear();
    c.invalidate(companyDetailProvider("c1"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].isLoading());
    ASSERT_TRUE(seen[0].hasValue());
    EXPECT_EQ(seen[0].valueOrNull()->companyName, "一号公司");

    repository_->detail.fail(1, "[500] 查询失败");
    const AsyncValue<CompanyDetail> failed = c.read(companyDetailProvider("c1"));
    EXPECT_FALSE(failed.isLoading());
    ASSERT_TRUE(failed.hasError());
    try {
        std::rethrow_exception(failed.error());
    } catch (const ImApiException& error) {
        EXPECT_EQ(error.message(), "[500] 查询失败");
    }
    // Held: reading again asks nothing; an invalidation asks again.
    c.read(companyDetailProvider("c1"));
    EXPECT_EQ(repository_->detail.count(), 2u);
    c.invalidate(companyDetailProvider("c1"));
    repository_->detail.answer(2, detailNamed("一号公司（新）"));
    EXPECT_EQ(c.read(companyDetailProvider("c1")).value().companyName, "一号公司（新）");
}

// Two loads of one key overlap (a reload while the first is still out): only the newest
// answer applies, whichever arrives last.
TEST_F(CompanyProvidersTest, OnlyTheNewestMembersAnswerApplies) {
    auto& c = makeWithFake();
    auto watching = c.listen(companyMembersProvider("c1"), [](const auto&, const auto&) {});
    c.invalidate(companyMembersProvider("c1"));
    ASSERT_EQ(repository_->members.count(), 2u);
    EXPECT_EQ(repository_->keywords, (QStringList{"", ""}));

    repository_->members.answer(1, {member("new")});
    repository_->members.answer(0, {member("old")});
    EXPECT_EQ(userIdsOf(c.read(companyMembersProvider("c1"))), QStringList{"new"});
    EXPECT_FALSE(c.read(companyMembersProvider("c1")).isLoading());
}

TEST_F(CompanyProvidersTest, ThePermissionCatalogueCanBeAwaited) {
    auto& c = makeWithFake();
    auto waiting = testing_support::startTask(c.future(companyPermissionsProvider));
    CompanyPermission permission;
    permission.code = QStringLiteral("member.add");
    repository_->permissions.answer(0, {permission});
    ASSERT_TRUE(testing_support::waitUntil([&] { return waiting->done; }));
    ASSERT_TRUE(waiting->value.has_value());
    ASSERT_EQ(waiting->value->size(), 1);
    EXPECT_EQ(waiting->value->first().code, "member.add");
}

TEST_F(CompanyProvidersTest, RefreshTablesReloadTheirProvidersForTheirKeys) {
    auto& c = makeWithFake();
    repository_->answerEverythingAtOnce();
    const auto readEverything = [&] {
        c.read(companiesProvider);
        c.read(companyPermissionsProvider);
        c.read(myCompanyInvitesProvider);
        for (const QString& id : {QStringLiteral("c1"), QStringLiteral("c2")}) {
            c.read(companyDetailProvider(id));
            c.read(companyContactsProvider(id));
            c.read(companyMembersProvider(id));
            c.read(companyJoinRequestsProvider(id));
            c.read(companyRolesProvider(id));
            c.read(companyAnnouncementsProvider(id));
            c.read(companyStatisticsProvider(id));
            c.read(companyAuditLogProvider(id));
            c.read(companyDepartmentsProvider(id));
            c.read(companySubsidiariesProvider(id));
            c.read(companyInvitesProvider(id));
            c.read(companyMemberHistoryProvider(id));
            c.read(companyFieldConfigProvider(id));
            c.read(companyWorkflowTemplatesProvider(id));
        }
    };
    const auto reloadedBy = [&](const std::function<void()>& refresh) {
        readEverything();
        repository_->calls.clear();
        refresh();
        readEverything();
        QStringList calls = repository_->calls;
        calls.sort();
        return calls;
    };
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };

    struct Case {
        const char* view;
        QStringList reloaded;
    };
    const std::vector<Case> views = {
        {"overview", {"fetchDetail(c1)", "fetchStatistics(c1)"}},
        {"contacts", {"fetchContacts(c1)"}},
        {"members", {"fetchMembers(c1)"}},
        {"approvals", {"fetchJoinRequests(c1)"}},
        {"departments", {"fetchDepartments(c1)"}},
        {"subsidiaries", {"fetchSubsidiaries(c1)"}},
        {"invitations", {"fetchCompanyInvites(c1)", "fetchMyInvites"}},
        {"discover", {}},
        {"roles", {"fetchRoles(c1)", "fetchPermissions"}},
        {"workflows", {"fetchCompanyTemplates(c1)"}},
        {"announcements", {"fetchAnnouncements(c1)"}},
        {"history", {"fetchMemberHistory(c1)"}},
        {"fields", {"fetchFieldConfig(c1)"}},
        {"statistics", {"fetchStatistics(c1)"}},
        {"audit", {"fetchAuditLog(c1)"}},
        {"settings", {"fetchDetail(c1)"}},
    };
    for (const Case& test : views) {
        SCOPED_TRACE(test.view);
        const QString view = QString::fromLatin1(test.view);
        EXPECT_EQ(reloadedBy([&] { refreshCompanySubmodule(c, "c1", view); }), sorted(test.reloaded));
        EXPECT_EQ(reloadedBy([&] { refreshCompanySubmodule(c, "", view); }), QStringList{});
    }

    QStringList everything = {"fetchMine", "fetchPermissions", "fetchMyInvites"};
    for (const char* id : {"c1", "c2"}) {
        for (const char* method : {"fetchDetail", "fetchContacts", "fetchMembers", "fetchJoinRequests", "fetchRoles",
                                   "fetchAnnouncements", "fetchStatistics", "fetchAuditLog", "fetchDepartments",
                                   "fetchSubsidiaries", "fetchCompanyInvites", "fetchMemberHistory",
                                   "fetchFieldConfig", "fetchCompanyTemplates"})
            everything.append(QStringLiteral("%1(%2)").arg(QLatin1String(method), QLatin1String(id)));
    }
    EXPECT_EQ(reloadedBy([&] { refreshAllCompanyProviders(c); }), sorted(everything));
    // Entering the company section reloads all of them.
    EXPECT_EQ(reloadedBy([&] { refreshDesktopSection(c, DesktopSection::company); }), sorted(everything));
}
