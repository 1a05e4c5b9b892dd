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

class FakeCompanyRepository : public CompanyRepository {
public:
    FakeCompanyRepository() : CompanyRepository(nullptr) {}

    QCoro::Task<QList<CompanySummary>> fetchMine() override {
        calls.append(QStringLiteral("fetchMine"));
        return mine.next();
    }

    QStringList calls;
    Answers<QList<CompanySummary>> mine;
};

class CompanyProvidersTest : public CompositionTest {
protected:
    ProviderContainer& makeWithFake(std::vector<Override> extra = {}) {
        repository_ = std::make_shared<FakeCompanyRepository>();
        extra.push_back(companyRepositoryProvider.overrideWithValue(repository_));
        return make(std::move(extra));
    }
    std::optional<QString> selected() { return container_->read(selectedCompanyIdProvider); }

    std::shared_ptr<FakeCompanyRepository> repository_;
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
