/*
 * Checks how each synchronous kind of provider makes, keeps, shares and announces its value. The
 * providers are shared constants, while their values live in the container that each test creates,
 * so tests do not see one another's state. Much of it hangs on one counter: derived values and a
 * state holder watch it, and a write to it travels through them to the listeners. Overrides given
 * to the constructor replace a value or a body before anything is built.
 */
#include "core/state/provider_container.h"

#include <gtest/gtest.h>

#include <QObject>

using namespace orvane;

namespace {

struct Api {
    int id;
};
// Doubles as the id of the instance being made, and as a global it has to be reset by a test that
// checks exact counts.
int apiBuilds = 0;
inline const ServiceProvider<Api> apiProvider{"apiProvider", [](ProviderRef&) {
                                                  ++apiBuilds;
                                                  return std::make_shared<Api>(Api{apiBuilds});
                                              }};

struct Database {};
// Has no body: the second argument is the message of the error thrown when no override supplies a
// value.
inline const FixedValueProvider<std::shared_ptr<Database>> databaseProvider{"databaseProvider",
                                                                            "LocalDatabase must be overridden"};
inline const ServiceProvider<Database> repositoryProvider{
    "repositoryProvider", [](ProviderRef& ref) { return ref.watch(databaseProvider); }};

inline const StateProvider<int> counterProvider{"counterProvider", 1};
inline const DerivedProvider<int> doubledProvider{"doubledProvider",
                                                  [](ProviderRef& ref) { return ref.watch(counterProvider) * 2; }};
// Changes less often than the counter it watches: going from 1 to 3 rebuilds it but gives false
// again.
inline const DerivedProvider<bool> isEvenProvider{"isEvenProvider",
                                                  [](ProviderRef& ref) { return ref.watch(counterProvider) % 2 == 0; }};

// Has no operator==, so the container cannot tell whether a write changed anything.
struct NoEquality {
    int value;
};
inline const StateProvider<NoEquality> noEqualityProvider{"noEqualityProvider", NoEquality{0}};

// Publishes through setState, which tells the container that holds it; setting an equal state
// notifies nobody.
class CounterController : public StateHolder<int> {
public:
    explicit CounterController(int start) : StateHolder<int>(start) {}
    void increment() { setState(state() + 1); }
    void reset() { setState(0); }
};
// The body watches the counter, so a change there makes a new holder instead of updating the old
// one. The start value is 1 * 10 = 10.
inline const StateHolderProvider<CounterController> controllerProvider{
    "controllerProvider", [](ProviderRef& ref) { return std::make_shared<CounterController>(ref.watch(counterProvider) * 10); }};

}  // namespace

TEST(ProviderKinds, ServiceIsMadeOnceAndSharedUntilInvalidated) {
    apiBuilds = 0;
    ProviderContainer container;
    EXPECT_FALSE(container.exists(apiProvider));
    // Holding the first pointer keeps that object alive, so the second one cannot get the same
    // address and the comparison below means something.
    auto first = container.read(apiProvider);
    EXPECT_EQ(first, container.read(apiProvider));
    EXPECT_EQ(apiBuilds, 1);
    container.invalidate(apiProvider);
    EXPECT_EQ(apiBuilds, 1) << "nothing watches it: rebuilt on next use only";
    EXPECT_NE(first, container.read(apiProvider));
    EXPECT_EQ(apiBuilds, 2);
}

TEST(ProviderKinds, ContainersAreIndependent) {
    ProviderContainer a;
    ProviderContainer b;
    a.set(counterProvider, 5);
    EXPECT_EQ(b.read(counterProvider), 1);
    EXPECT_NE(a.read(apiProvider), b.read(apiProvider));
}

TEST(ProviderKinds, MissingFixedValueFailsWithItsMessage) {
    ProviderContainer container;
    try {
        // The error starts in the database provider and passes through the repository's body to
        // this caller with its type and message intact.
        container.read(repositoryProvider);  // through a dependency too
        FAIL() << "expected MissingOverrideError";
    } catch (const MissingOverrideError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("LocalDatabase must be overridden"));
    }
    EXPECT_THROW(container.read(databaseProvider), MissingOverrideError) << "every read fails, not only the first";
}

TEST(ProviderKinds, FixedValueComesFromTheOverride) {
    auto db = std::make_shared<Database>();
    ProviderContainer container({databaseProvider.overrideWithValue(db)});
    EXPECT_EQ(container.read(repositoryProvider), db);
}

TEST(ProviderKinds, StateValueWritesNotifyWithPreviousAndNext) {
    ProviderContainer container;
    std::vector<std::pair<std::optional<int>, int>> seen;
    // Unlike a watch, a listen does not report the current value, so the first entry is the first
    // change, from 1 to 2.
    auto sub = container.listen(counterProvider,
                                [&](const std::optional<int>& prev, const int& next) { seen.emplace_back(prev, next); });
    container.set(counterProvider, 2);
    container.set(counterProvider, 2);  // equal: nobody hears of it
    // The function gets the current value, so 2 + 3 = 5 is written and announced like any other
    // write.
    container.update(counterProvider, [](int v) { return v + 3; });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::optional<int>(1), 2));
    EXPECT_EQ(seen[1], std::make_pair(std::optional<int>(2), 5));
    container.invalidate(counterProvider);
    EXPECT_EQ(container.read(counterProvider), 1) << "invalidating a state value restores its initial value";
}

TEST(ProviderKinds, ValueWithoutEqualityAlwaysNotifies) {
    ProviderContainer container;
    int calls = 0;
    auto sub = container.listen(noEqualityProvider, [&](const auto&, const NoEquality&) { ++calls; });
    // Equal content still counts as a change here, so two writes give two calls.
    container.set(noEqualityProvider, NoEquality{0});
    container.set(noEqualityProvider, NoEquality{0});
    EXPECT_EQ(calls, 2);
}

TEST(ProviderKinds, StateIsKeptWithoutWatchers) {
    ProviderContainer container;
    container.set(counterProvider, 7);
    EXPECT_EQ(container.read(counterProvider), 7);
    { auto sub = container.listen(counterProvider, [](const auto&, const int&) {}); }
    EXPECT_EQ(container.read(counterProvider), 7) << "the last watcher going does not discard it";
}

TEST(ProviderKinds, DerivedValueFollowsWhatItWatches) {
    ProviderContainer container;
    std::vector<int> seen;
    // The watch delivers 1 * 2 = 2 at once; the two writes add 8 and 10.
    auto sub = container.watch(doubledProvider, nullptr, [&](int value) { seen.push_back(value); });
    container.set(counterProvider, 4);
    container.set(counterProvider, 5);
    EXPECT_EQ(seen, (std::vector<int>{2, 8, 10}));
}

TEST(ProviderKinds, DerivedValueThatComesOutEqualNotifiesNobody) {
    ProviderContainer container;
    int calls = 0;
    auto sub = container.listen(isEvenProvider, [&](const auto&, const bool&) { ++calls; });
    container.set(counterProvider, 3);  // still odd
    EXPECT_EQ(calls, 0);
    // From 3 to 4 the result turns from false to true, the one change the listener hears of.
    container.set(counterProvider, 4);
    EXPECT_EQ(calls, 1);
}

TEST(ProviderKinds, UnwatchedDerivedValueIsFreshOnRead) {
    ProviderContainer container;
    EXPECT_EQ(container.read(doubledProvider), 2);
    // The read above left 2 stored. This write makes it stale, so the next read computes 21 * 2 =
    // 42.
    container.set(counterProvider, 21);
    EXPECT_EQ(container.read(doubledProvider), 42);
}

TEST(ProviderKinds, StateHolderPublishesItsState) {
    ProviderContainer container;
    std::vector<int> seen;
    // Watching the provider delivers the holder's state, while holder() hands out the object whose
    // methods change it.
    auto sub = container.watch(controllerProvider, nullptr, [&](int value) { seen.push_back(value); });
    auto controller = container.holder(controllerProvider);
    controller->increment();
    controller->reset();
    controller->reset();  // equal state
    EXPECT_EQ(container.read(controllerProvider), 0);
    EXPECT_EQ(seen, (std::vector<int>{10, 11, 0}));

    // A change of what it watches makes a new holder; the old one no longer reaches anyone.
    container.set(counterProvider, 2);
    auto replacement = container.holder(controllerProvider);
    EXPECT_NE(replacement, controller);
    // The test's own pointer keeps the old holder alive. Its state goes from 0 to 1, but the
    // container now follows the replacement, which started at 2 * 10 = 20.
    controller->increment();
    EXPECT_EQ(container.read(controllerProvider), 20);
    EXPECT_EQ(seen.back(), 20);
}

TEST(ProviderKinds, StateHolderCanBeReplacedByAFake) {
    auto fake = std::make_shared<CounterController>(99);
    // The override takes the holder object, not a state value, so read() gives its 99 and holder()
    // returns the fake itself.
    ProviderContainer container({controllerProvider.overrideWithValue(fake)});
    EXPECT_EQ(container.read(controllerProvider), 99);
    EXPECT_EQ(container.holder(controllerProvider), fake);
}

TEST(ProviderKinds, OverridesReplaceAnyProviderByValueOrBody) {
    ProviderContainer container({
        counterProvider.overrideWithValue(10),
        apiProvider.overrideWith([](ProviderRef&) { return std::make_shared<Api>(Api{-1}); }),
    });
    // The derived provider is not overridden, yet it sees the replaced counter: 10 * 2 = 20.
    EXPECT_EQ(container.read(doubledProvider), 20);
    EXPECT_EQ(container.read(apiProvider)->id, -1);
    container.set(counterProvider, 11);  // an overridden state value stays writable
    EXPECT_EQ(container.read(doubledProvider), 22);
}
