/*
 * Exercises providers whose value arrives later, from a coroutine or from a stream of events,
 * along with the reset of values that belong to one user. Provider bodies are namespace constants,
 * so each fixture or test points a global at its own gate or event source before the first use. A
 * body then suspends on a gate, and the test decides when it resumes, which fixes the order of
 * superseding, failing, disposing and finishing. The results are read back as AsyncValue through a
 * container local to the test, or awaited through its future.
 */
#include "core/state/provider_container.h"
#include "state_test_helpers.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

using namespace orvane;
using testing_support::await;

namespace {

Gate<int>* gate = nullptr;
// Raised before the wait, so it counts loads that were started, including those that are later
// dropped or fail.
int loads = 0;

inline const StateProvider<int> userIdProvider{"userIdProvider", 1};

// Each load waits for the test's gate; the result is userId * 100 + the gate's value.
inline const AsyncProvider<int> profileProvider{"profileProvider", [](ProviderRef& ref) -> QCoro::Task<int> {
                                                    // The id is watched and copied before the wait. A
                                                    // load started for user 1 therefore still computes 1
                                                    // * 100 + 5 = 105 after the id has become 2, and the
                                                    // container has to drop that result.
                                                    const int userId = ref.watch(userIdProvider);
                                                    ++loads;
                                                    const int value = co_await gate->wait();
                                                    co_return userId * 100 + value;
                                                }};

// The body never suspends, so its task is already finished when the call returns.
inline const AsyncProvider<QString> emptyListProvider{
    "emptyListProvider", [](ProviderRef&) -> QCoro::Task<QString> { co_return QStringLiteral("empty"); }};

// Falls back to 0 only while there is no value at all; a reload that still carries the previous
// data passes that data through.
inline const DerivedProvider<int> badgeProvider{
    "badgeProvider", [](ProviderRef& ref) { return ref.watch(profileProvider).valueOr(0); }};

// Lends its gate to the provider bodies for one test. Containers are locals of the test body, so
// they go before TearDown clears the pointer and before the gate itself is destroyed; a load must
// not be started outside that span.
class AsyncProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        gate = &gate_;
        loads = 0;
    }
    void TearDown() override { gate = nullptr; }
    Gate<int> gate_;
};

}  // namespace

TEST_F(AsyncProviderTest, LoadsOnFirstUseThenHoldsData) {
    ProviderContainer container;
    std::vector<AsyncValue<int>> seen;
    // A watch builds the provider and reports the current value at once, which is why seen[0] is
    // the loading value. The gate's opening adds the second entry.
    auto sub = container.watch(profileProvider, nullptr, [&](const AsyncValue<int>& v) { seen.push_back(v); });
    EXPECT_TRUE(container.read(profileProvider).isLoading());
    EXPECT_FALSE(container.read(profileProvider).hasValue());
    // Opening the gate resumes the waiting load inside this call, so the next read already finds 1
    // * 100 + 7 = 107 without an event loop.
    gate_.open(7);
    const auto value = container.read(profileProvider);
    EXPECT_FALSE(value.isLoading());
    EXPECT_EQ(value.value(), 107);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].isLoading());
    EXPECT_EQ(seen[1].value(), 107);
    EXPECT_EQ(loads, 1);
}

TEST_F(AsyncProviderTest, ReloadKeepsPreviousDataWithALoadingMark) {
    ProviderContainer container;
    // Watching the badge keeps the profile watched through it, and that is what makes the
    // invalidation below reload at once.
    auto sub = container.watch(badgeProvider, nullptr, [](int) {});
    gate_.open(1);
    ASSERT_EQ(container.read(badgeProvider), 101);

    // The gate opened above released only the load then waiting. The reload waits anew, which
    // leaves time to look at the state in between.
    container.invalidate(profileProvider);
    EXPECT_EQ(loads, 2) << "watched: the reload starts at once";
    const auto reloading = container.read(profileProvider);
    EXPECT_TRUE(reloading.isLoading());
    EXPECT_TRUE(reloading.isReloading());
    EXPECT_EQ(reloading.value(), 101);
    EXPECT_EQ(container.read(badgeProvider), 101) << "watchers keep the previous data";
    gate_.open(2);
    EXPECT_EQ(container.read(badgeProvider), 102);
}

TEST_F(AsyncProviderTest, SupersededLoadIsDropped) {
    ProviderContainer container;
    std::vector<int> data;
    auto sub = container.watch(profileProvider, nullptr, [&](const AsyncValue<int>& v) {
        // Loading marks are skipped, so the list holds finished results only and a leaked 105
        // would show up as an extra entry.
        if (!v.isLoading()) data.push_back(v.value());
    });
    ASSERT_EQ(gate_.waiting(), 1);
    container.set(userIdProvider, 2);  // a new load for user 2 while user 1's still runs
    // The superseded load is not cancelled: its coroutine still waits at the gate beside the new
    // one.
    ASSERT_EQ(gate_.waiting(), 2);
    gate_.open(5);  // both finish; the first one's result (105) must not show
    EXPECT_EQ(data, std::vector<int>{205});
    EXPECT_EQ(container.read(profileProvider).value(), 205);
}

TEST_F(AsyncProviderTest, FailedLoadIsAnErrorAndInvalidateRetries) {
    ProviderContainer container;
    auto sub = container.watch(profileProvider, nullptr, [](const AsyncValue<int>&) {});
    // The exception comes out of the body's co_await and ends the load; the provider stores it as
    // an error value.
    gate_.fail(std::make_exception_ptr(ImApiException(QStringLiteral("boom"))));
    const auto failed = container.read(profileProvider);
    EXPECT_TRUE(failed.hasError());
    EXPECT_FALSE(failed.hasValue());
    EXPECT_FALSE(failed.isLoading());
    EXPECT_EQ(failed.errorText(), ImApiException::kFixedText);
    // Asking a failed value for its data throws the stored exception, so callers check hasError
    // first.
    EXPECT_THROW(failed.value(), ImApiException);

    // The provider is watched, so this starts the second load, which must be waiting before the
    // gate opens with 3.
    container.invalidate(profileProvider);
    gate_.open(3);
    EXPECT_EQ(container.read(profileProvider).value(), 103);
}

TEST_F(AsyncProviderTest, FutureAwaitsTheCurrentLoad) {
    ProviderContainer container;
    // Asking for the future is enough to start the load; no read or watch comes before it.
    auto pending = container.future(profileProvider);
    gate_.open(9);
    EXPECT_EQ(await(std::move(pending)), 109);
    EXPECT_EQ(await(container.future(profileProvider)), 109) << "settled: no new load";
    EXPECT_EQ(loads, 1);
}

TEST_F(AsyncProviderTest, FutureFailsWhenTheContainerGoesFirst) {
    auto container = std::make_unique<ProviderContainer>();
    auto pending = container->future(profileProvider);
    container.reset();
    // Destroying the container settles the pending future with an error, so whoever awaits it is
    // not left waiting forever.
    EXPECT_THROW(await(std::move(pending)), StateError);
    // The coroutine outlived its container and still waits at the fixture's gate, so it resumes
    // here with nobody to take its result.
    gate_.open(1);  // the orphaned load ends without touching anything
}

TEST_F(AsyncProviderTest, LoadThatFinishesAtOnceIsNeverLoading) {
    ProviderContainer container;
    const auto value = container.read(emptyListProvider);
    EXPECT_FALSE(value.isLoading());
    EXPECT_EQ(value.value(), QStringLiteral("empty"));
}

TEST_F(AsyncProviderTest, OverrideByValueNeverLoads) {
    // The override stands in for the body, so the gate is never waited on, and the badge derives
    // 42 from the given data.
    ProviderContainer container({profileProvider.overrideWithValue(AsyncValue<int>::data(42))});
    EXPECT_EQ(container.read(badgeProvider), 42);
    EXPECT_EQ(loads, 0);
}

TEST_F(AsyncProviderTest, UnwatchedInvalidatedValueReloadsOnNextUse) {
    ProviderContainer container;
    // A plain read starts the load but leaves no watcher behind, so the later invalidation only
    // marks the value as stale.
    container.read(profileProvider);
    gate_.open(1);
    container.invalidate(profileProvider);
    EXPECT_EQ(loads, 1);
    // This read starts the second load and still returns the earlier data with the loading mark.
    EXPECT_TRUE(container.read(profileProvider).isReloading());
    EXPECT_EQ(loads, 2);
    gate_.open(2);
}

TEST_F(AsyncProviderTest, StaleRefAfterAwaitIsUnmountedAndItsCleanupRunsAtOnce) {
    // Starts as true, so the false expected below can only come from the body having resumed.
    bool mountedAfterAwait = true;
    bool cleanedUp = false;
    Gate<int> local;
    // The body writes to the test's locals by reference. They are declared before the container
    // and so outlive it.
    const AsyncProvider<int> provider{"staleProvider", [&](ProviderRef& ref) -> QCoro::Task<int> {
                                          const int v = co_await local.wait();
                                          mountedAfterAwait = ref.mounted();
                                          ref.onDispose([&] { cleanedUp = true; });
                                          co_return v;
                                      }};
    ProviderContainer container;
    container.read(provider);
    container.invalidate(provider);  // unwatched: the old load is superseded, no new one yet
    // Resumes the old build after its ref was unmounted. Its clean-up is registered too late for
    // the invalidation, so onDispose has to run it on the spot or it would be lost.
    local.open(1);
    EXPECT_FALSE(mountedAfterAwait);
    EXPECT_TRUE(cleanedUp) << "a clean-up registered by a superseded build runs at once";
}

TEST_F(AsyncProviderTest, ALoadKeepsItsBodyUntilItEndsThoughTheContainerWent) {
    // The body reads its captures after its wait, when the container, its element and the
    // provider (each holding the body) are gone: only the load's own copy is left to read.
    Gate<int> local;
    QString seen;
    {
        // A coroutine lambda reads its captures through the closure object, not from its own
        // frame, so the closure must live until the load ends. The text is captured by value to
        // show that; the two references point outside the block and stay valid.
        const AsyncProvider<int> provider{
            "goneProvider", [&local, &seen, text = QStringLiteral("kept")](ProviderRef&) -> QCoro::Task<int> {
                const int v = co_await local.wait();
                seen = text;
                co_return v;
            }};
        ProviderContainer container;
        EXPECT_TRUE(container.read(provider).isLoading());
    }
    local.open(1);
    EXPECT_EQ(seen, QStringLiteral("kept"));
}

// ---- Stream values ----

namespace {

// A source of events such as the chat engine's conversation list.
class EventSource : public QObject {
    Q_OBJECT
public:
    // QObject keeps receivers() protected, so the count is exposed from inside the class. The
    // SIGNAL text must match the signal's signature, or the count comes out as 0.
    int subscribers() const { return static_cast<int>(receivers(SIGNAL(valueEmitted(int)))); }
signals:
    void valueEmitted(int value);
    void failed(const QString& reason);
};

// Must be set before the stream provider is first used, because its body connects to whatever this
// points to.
EventSource* source = nullptr;

inline const StreamProvider<int> eventsProvider{"eventsProvider", [](ProviderRef& ref, StreamSink<int> sink) {
                                                    // The connection has no context object, so nothing
                                                    // but the sender's end or an explicit disconnect
                                                    // stops it. The body adds no first value, which
                                                    // leaves the provider loading until an event comes.
                                                    auto a = QObject::connect(source, &EventSource::valueEmitted,
                                                                              [sink](int v) { sink.add(v); });
                                                    auto b = QObject::connect(source, &EventSource::failed, [sink](const QString& r) {
                                                        sink.addError(std::make_exception_ptr(StateError(r)));
                                                    });
                                                    // The handles are captured by value because the body
                                                    // returns right after connecting, while this runs
                                                    // much later.
                                                    ref.onDispose([a, b] {
                                                        QObject::disconnect(a);
                                                        QObject::disconnect(b);
                                                    });
                                                }};

}  // namespace

TEST(StreamProviderTest, LoadingUntilFirstEventThenLastEvent) {
    EventSource events;
    source = &events;
    ProviderContainer container;
    std::vector<QString> seen;
    auto sub = container.watch(eventsProvider, nullptr, [&](const AsyncValue<int>& v) {
        // The order of the checks matters: value() comes last because it throws on an error.
        seen.push_back(v.isLoading() ? QStringLiteral("loading")
                       : v.hasError() ? QStringLiteral("error")
                                      : QString::number(v.value()));
    });
    emit events.valueEmitted(1);
    emit events.valueEmitted(2);
    emit events.failed(QStringLiteral("gone"));
    // An error does not end the subscription; a later event replaces it with data.
    emit events.valueEmitted(3);
    EXPECT_EQ(seen, (std::vector<QString>{"loading", "1", "2", "error", "3"}));
    source = nullptr;
}

TEST(StreamProviderTest, InvalidateSubscribesAnewWithoutTheOldEvents) {
    EventSource events;
    source = &events;
    ProviderContainer container;
    auto sub = container.watch(eventsProvider, nullptr, [](const AsyncValue<int>&) {});
    emit events.valueEmitted(1);
    ASSERT_EQ(events.subscribers(), 1);
    // While watched, the clean-up and the new body both run within this call, so the count is 1
    // rather than 0 or 2.
    container.invalidate(eventsProvider);
    EXPECT_EQ(events.subscribers(), 1) << "old subscription cancelled, new one made";
    const auto fresh = container.read(eventsProvider);
    EXPECT_TRUE(fresh.isLoading());
    EXPECT_FALSE(fresh.hasValue()) << "nothing of the previous subscription survives";
    emit events.valueEmitted(4);
    EXPECT_EQ(container.read(eventsProvider).value(), 4);
    // Disposing runs the body's clean-up while the source still exists, so the count can be
    // checked.
    container.dispose();
    EXPECT_EQ(events.subscribers(), 0);
    source = nullptr;
}

TEST(StreamProviderTest, FutureAwaitsTheFirstEvent) {
    EventSource events;
    source = &events;
    ProviderContainer container;
    auto first = container.future(eventsProvider);
    // The zero timer fires only once an event loop runs, so the event comes after the future was
    // taken.
    QTimer::singleShot(0, &events, [&] { emit events.valueEmitted(8); });
    EXPECT_EQ(await(std::move(first)), 8);
    source = nullptr;
}

#include "async_provider_test.moc"

namespace {

// A load answers the user who was signed in when it started, once that user's gate opens.
std::map<QString, Gate<bool>>* userGates = nullptr;
QString servedUser;
QCoro::Task<QString> loadServedUser() {
    // The name is copied before the wait, because the tests change servedUser while loads are
    // still suspended.
    const QString user = servedUser;
    // Indexing creates the user's gate on first use. Map entries do not move, so a gate with loads
    // waiting stays in place when another user's is added.
    co_await (*userGates)[user].wait();
    co_return user;
}
inline const StateProvider<int> pageProvider{"pageProvider", 0, ProviderScope::perUser};
inline const StateProvider<int> zoomProvider{"zoomProvider", 0};
inline const AsyncProvider<QString> ownListProvider{
    "ownListProvider", [](ProviderRef&) { return loadServedUser(); }, ProviderScope::perUser};
// Runs the same load as the per-user list but without that scope, so a reset has to leave it
// alone.
inline const AsyncProvider<QString> catalogueProvider{"catalogueProvider",
                                                      [](ProviderRef&) { return loadServedUser(); }};
inline const AsyncFamily<QString, int> ownDetailProvider{
    "ownDetailProvider",
    [](ProviderRef&, const int& key) -> QCoro::Task<QString> {
        const QString user = co_await loadServedUser();
        co_return user + QString::number(key);
    },
    ProviderScope::perUser};
// Has no scope of its own: it changes on a reset because it watches a per-user value, and shows
// "-" while that has no data.
inline const DerivedProvider<QString> ownListTitleProvider{
    "ownListTitleProvider", [](ProviderRef& ref) { return ref.watch(ownListProvider).valueOr(QStringLiteral("-")); }};

class PerUserResetTest : public ::testing::Test {
protected:
    void SetUp() override {
        userGates = &gates_;
        servedUser = QStringLiteral("demo");
    }
    void TearDown() override { userGates = nullptr; }
    // Releases the loads waiting for this user together: list, catalogue and details.
    void open(const char* user) { gates_[QString::fromLatin1(user)].open(true); }
    std::map<QString, Gate<bool>> gates_;
};

}  // namespace

TEST_F(PerUserResetTest, PerUserValuesStartOverWithoutThePreviousDataAndOthersStay) {
    ProviderContainer container;
    auto title = container.watch(ownListTitleProvider, nullptr, [](const QString&) {});
    container.read(catalogueProvider);
    container.read(ownDetailProvider(1));
    container.read(ownDetailProvider(2));
    open("demo");
    container.set(pageProvider, 3);
    container.set(zoomProvider, 5);
    ASSERT_EQ(container.read(ownListTitleProvider), QStringLiteral("demo"));

    // The name must change before the reset, since the watched list reloads during it and the load
    // reads the name as it starts.
    servedUser = QStringLiteral("lina");
    container.resetPerUser();
    // Nothing of the previous user shows while the new loads run, not even with a loading mark.
    const AsyncValue<QString> list = container.read(ownListProvider);
    EXPECT_TRUE(list.isLoading());
    EXPECT_FALSE(list.hasValue());
    EXPECT_EQ(container.read(ownListTitleProvider), QStringLiteral("-"));
    EXPECT_FALSE(container.read(ownDetailProvider(1)).hasValue());
    EXPECT_FALSE(container.read(ownDetailProvider(2)).hasValue());
    EXPECT_EQ(container.read(pageProvider), 0);
    // What belongs to nobody in particular stays as it was, without a reload.
    EXPECT_EQ(container.read(catalogueProvider).value(), QStringLiteral("demo"));
    EXPECT_EQ(container.read(zoomProvider), 5);

    // Releases the list load started by the reset and the detail loads started by the reads above;
    // key 2 gives "lina2".
    open("lina");
    EXPECT_EQ(container.read(ownListTitleProvider), QStringLiteral("lina"));
    EXPECT_EQ(container.read(ownDetailProvider(2)).value(), QStringLiteral("lina2"));
    EXPECT_EQ(container.read(catalogueProvider).value(), QStringLiteral("demo"));
}

TEST_F(PerUserResetTest, ALoadOfThePreviousUserThatEndsAfterTheResetIsDropped) {
    ProviderContainer container;
    auto title = container.watch(ownListTitleProvider, nullptr, [](const QString&) {});
    // The first user's gate is still closed here, so that load stays suspended across the reset.
    servedUser = QStringLiteral("lina");
    container.resetPerUser();
    open("lina");
    EXPECT_EQ(container.read(ownListTitleProvider), QStringLiteral("lina"));
    open("demo");  // the previous user's load ends last, and is dropped
    EXPECT_EQ(container.read(ownListTitleProvider), QStringLiteral("lina"));
}

TEST_F(PerUserResetTest, AnOverrideKeepsTheScopeOfWhatItReplaces) {
    ProviderContainer container({ownListProvider.overrideWithValue(AsyncValue<QString>::data(QStringLiteral("fixed"))),
                                 pageProvider.overrideWithValue(7)});
    container.set(pageProvider, 9);
    container.resetPerUser();
    // The reset goes back to the override's 7, neither the 9 written since nor the declared 0.
    EXPECT_EQ(container.read(pageProvider), 7);
    EXPECT_EQ(container.read(ownListProvider).value(), QStringLiteral("fixed"));
}
