/*
 * Pins down the order in which providers are built, cleaned up and announced. Bodies, clean-ups
 * and listeners write entries to a shared journal that the fixture owns, and the tests compare the
 * sequence after invalidating, writing or disposing. Tests often clear the journal after the first
 * build, so only the effects of the step under test remain. Families, cycles, listeners that act
 * during a notification and failing rebuilds are driven the same way through a local container.
 */
#include "core/state/provider_container.h"
#include "core/utils/async.h"

#include <gtest/gtest.h>

#include <QObject>

using namespace orvane;

namespace {

std::vector<QString>* journal = nullptr;
void note(const QString& entry) {
    // The pointer is set only between SetUp and TearDown, so an entry noted outside a test is
    // dropped.
    if (journal) journal->push_back(entry);
}

inline const StateProvider<int> sourceProvider{"sourceProvider", 0};
// Its clean-up entry marks its place in the order of disposal; the watcher's body below reads it
// and so builds it if needed.
inline const ServiceProvider<int> firstServiceProvider{"firstServiceProvider", [](ProviderRef& ref) {
                                                           ref.onDispose([] { note("dispose first"); });
                                                           return std::make_shared<int>(1);
                                                       }};
inline const DerivedProvider<int> watcherProvider{"watcherProvider", [](ProviderRef& ref) {
                                                      const int v = ref.watch(sourceProvider);
                                                      note(QStringLiteral("build watcher %1").arg(v));
                                                      // Captures the value of this build, so the entry
                                                      // names the build that is ending: after a write of 3
                                                      // it still says "dispose watcher 0".
                                                      ref.onDispose([v] { note(QStringLiteral("dispose watcher %1").arg(v)); });
                                                      // Adds the service's 1, so source 0 gives 1 and
                                                      // source 1 gives 2.
                                                      return v + *ref.read(firstServiceProvider);
                                                  }};

// Families: one instance per key.
int familyBuilds = 0;
inline const DerivedFamily<QString, int> labelProvider{"labelProvider", [](ProviderRef& ref, const int& key) {
                                                            ++familyBuilds;
                                                            // The key arrives as a reference and the clean-up
                                                            // runs long after the body, so it is copied.
                                                            ref.onDispose([key] { note(QStringLiteral("dispose label %1").arg(key)); });
                                                            return QStringLiteral("%1/%2").arg(key).arg(ref.watch(sourceProvider));
                                                        }};
// The body computes the initial value from the key, so "b" starts as "b-draft"; later writes
// replace it for that key alone.
inline const StateFamily<QString, QString> draftProvider{"draftProvider",
                                                         [](ProviderRef&, const QString& key) { return key + "-draft"; }};

// Cycles.
extern const DerivedProvider<int> cycleBProvider;
// The other provider is looked up when the body runs, not when this constant is made, so naming it
// before its definition works.
inline const DerivedProvider<int> cycleAProvider{"cycleAProvider", [](ProviderRef& ref) { return ref.watch(cycleBProvider) + 1; }};
inline const DerivedProvider<int> cycleBProvider{"cycleBProvider", [](ProviderRef& ref) { return ref.watch(cycleAProvider) + 1; }};

inline const StateProvider<int> otherProvider{"otherProvider", 0};

// Listens (without watching) like a change-of-user reset: resets otherProvider whenever
// the source changes, without being rebuilt itself.
int resetBuilds = 0;
inline const DerivedProvider<NoValue> resetProvider{"resetProvider", [](ProviderRef& ref) {
                                                        ++resetBuilds;
                                                        // The listener outlives the body's call, so it holds
                                                        // its own copy of ref. The listen belongs to this
                                                        // build and ends with it.
                                                        ref.listen(sourceProvider, [ref](const std::optional<int>& prev, const int& next) {
                                                            if (prev != next) ref.set(otherProvider, -1);
                                                        });
                                                        return NoValue{};
                                                    }};

// Owns the journal's storage. A container local to a test body goes before TearDown, so its last
// clean-ups still find the journal.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal = &entries;
        familyBuilds = 0;
        resetBuilds = 0;
    }
    void TearDown() override { journal = nullptr; }
    std::vector<QString> entries;
};

}  // namespace

TEST_F(LifecycleTest, CleanUpRunsAtOnceOnInvalidateAndRebuildFollowsWhileWatched) {
    ProviderContainer container;
    auto sub = container.listen(watcherProvider, [](const auto&, const int&) {});
    entries.clear();
    // Both steps happen within this call because a listener keeps the provider in use, and the old
    // build is cleaned up before the new body runs.
    container.invalidate(watcherProvider);
    EXPECT_EQ(entries, (std::vector<QString>{"dispose watcher 0", "build watcher 0"}));
    entries.clear();
    container.set(sourceProvider, 3);
    EXPECT_EQ(entries, (std::vector<QString>{"dispose watcher 0", "build watcher 3"}));
}

TEST_F(LifecycleTest, UnwatchedProviderRebuildsOnlyWhenNeeded) {
    ProviderContainer container;
    container.read(watcherProvider);
    entries.clear();
    // Without a watcher the old build is cleaned up at once, but the body waits for the read
    // below, which gives 1 + 1 = 2.
    container.set(sourceProvider, 1);
    EXPECT_EQ(entries, std::vector<QString>{"dispose watcher 0"}) << "clean-up at once, body not yet";
    EXPECT_EQ(container.read(watcherProvider), 2);
    EXPECT_EQ(entries.back(), "build watcher 1");
}

TEST_F(LifecycleTest, DisposeRunsEveryCleanUpNewestFirst) {
    auto container = std::make_unique<ProviderContainer>();
    // Reading the service first fixes the build order as service, watcher, label 1, label 2; the
    // expected clean-ups are exactly the reverse. A provider is thus cleaned up before the service
    // it reads.
    container->read(firstServiceProvider);
    container->read(watcherProvider);
    container->read(labelProvider(1));
    container->read(labelProvider(2));
    entries.clear();
    container->dispose();
    EXPECT_EQ(entries, (std::vector<QString>{"dispose label 2", "dispose label 1", "dispose watcher 0", "dispose first"}));
    // A disposed container refuses reads, even of a plain state value that was never built.
    EXPECT_THROW(container->read(sourceProvider), StateError);
    entries.clear();
    // The destructor must notice that disposal already happened, or the entries would appear a
    // second time.
    container.reset();
    EXPECT_TRUE(entries.empty()) << "clean-ups run once";
}

TEST_F(LifecycleTest, FamilyKeepsOneInstancePerKey) {
    ProviderContainer container;
    EXPECT_EQ(container.read(labelProvider(1)), "1/0");
    EXPECT_EQ(container.read(labelProvider(2)), "2/0");
    EXPECT_EQ(container.read(labelProvider(1)), "1/0");
    // Three reads but two builds: the second read of key 1 finds the instance made by the first.
    EXPECT_EQ(familyBuilds, 2);

    container.set(draftProvider("a"), QStringLiteral("edited"));
    EXPECT_EQ(container.read(draftProvider("a")), "edited");
    EXPECT_EQ(container.read(draftProvider("b")), "b-draft");
}

TEST_F(LifecycleTest, InvalidateOneKeyOrTheWholeFamily) {
    ProviderContainer container;
    auto s1 = container.listen(labelProvider(1), [](const auto&, const QString&) {});
    auto s2 = container.listen(labelProvider(2), [](const auto&, const QString&) {});
    entries.clear();
    // Only key 2 is cleaned up and rebuilt, which takes the count from 2 to 3.
    container.invalidate(labelProvider(2));
    EXPECT_EQ(entries, std::vector<QString>{"dispose label 2"});
    EXPECT_EQ(familyBuilds, 3);
    entries.clear();
    // Passing the family instead of one key reaches each instance built so far: two more builds, 3
    // + 2 = 5.
    container.invalidate(labelProvider);
    EXPECT_EQ(entries, (std::vector<QString>{"dispose label 1", "dispose label 2"}));
    EXPECT_EQ(familyBuilds, 5);
}

TEST_F(LifecycleTest, FamilyOverridesPerKeyAndForEveryKey) {
    // The first override gives every key a new body, the second a fixed value for key 7, and the
    // one for the single key wins.
    ProviderContainer container({
        labelProvider.overrideWith([](ProviderRef&, const int& key) { return QStringLiteral("fake %1").arg(key); }),
        labelProvider(7).overrideWithValue(QStringLiteral("seven")),
    });
    EXPECT_EQ(container.read(labelProvider(1)), "fake 1");
    EXPECT_EQ(container.read(labelProvider(7)), "seven");
}

TEST_F(LifecycleTest, CycleIsReportedNotRecursed) {
    ProviderContainer container;
    try {
        // Building A watches B, whose body watches A again while A is still being built. The error
        // lists that path up to the repeated name.
        container.read(cycleAProvider);
        FAIL() << "expected a cycle error";
    } catch (const ProviderCycleError& error) {
        EXPECT_EQ(error.message(), "dependency cycle: cycleAProvider -> cycleBProvider -> cycleAProvider");
    }
}

TEST_F(LifecycleTest, ListenerThatWritesAnotherProviderIsServedInOrder) {
    ProviderContainer container;
    auto a = container.listen(sourceProvider, [&](const auto&, const int& v) {
        note(QStringLiteral("source %1 first").arg(v));
        // The new value is stored at once, so the read on the next line sees 10, while the news of
        // it waits until both source listeners have been served. That is why "other 10" comes
        // last.
        container.set(otherProvider, v * 10);  // queued behind the remaining listeners
        note(QStringLiteral("other now %1").arg(container.read(otherProvider)));
    });
    auto b = container.listen(sourceProvider, [&](const auto&, const int& v) { note(QStringLiteral("source %1 second").arg(v)); });
    auto c = container.listen(otherProvider, [&](const auto&, const int& v) { note(QStringLiteral("other %1").arg(v)); });
    container.set(sourceProvider, 1);
    EXPECT_EQ(entries, (std::vector<QString>{"source 1 first", "other now 10", "source 1 second", "other 10"}));
}

TEST_F(LifecycleTest, ListenerRemovedDuringNotificationIsNotCalled) {
    ProviderContainer container;
    // Declared before the first listener, whose function refers to it, and assigned only
    // afterwards.
    Subscription second;
    // Listeners are called in the order they were added, so this one cancels the second after the
    // notification has begun but before its turn.
    auto first = container.listen(sourceProvider, [&](const auto&, const int&) { second.cancel(); });
    second = container.listen(sourceProvider, [&](const auto&, const int&) { note("second"); });
    container.set(sourceProvider, 1);
    EXPECT_TRUE(entries.empty());
}

TEST_F(LifecycleTest, DisposalDuringNotificationStopsDeliveryCleanly) {
    auto container = std::make_unique<ProviderContainer>();
    auto first = container->listen(sourceProvider, [&](const auto&, const int&) {
        note("first");
        // The container's own set() is still running further up the stack, so after this listener
        // returns it must not touch the container or go on to the second listener.
        container.reset();  // the owner goes away from inside a notification
    });
    auto second = container->listen(sourceProvider, [&](const auto&, const int&) { note("second"); });
    container->set(sourceProvider, 1);
    EXPECT_EQ(entries, std::vector<QString>{"first"});
    // The handle outlives its container and must be able to say so without reaching into it.
    EXPECT_FALSE(first.active());
}

TEST_F(LifecycleTest, WatchEndsWhenItsContextObjectIsDestroyed) {
    ProviderContainer container;
    std::vector<int> seen;
    auto widget = std::make_unique<QObject>();
    auto sub = container.watch(sourceProvider, widget.get(), [&](int v) { seen.push_back(v); });
    container.set(sourceProvider, 1);
    // The watch ends with its context object although the subscription is still held, so the write
    // of 2 goes unheard.
    widget.reset();
    EXPECT_FALSE(sub.active());
    container.set(sourceProvider, 2);
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST_F(LifecycleTest, WatchEndsWithItsSubscription) {
    ProviderContainer container;
    int calls = 0;
    {
        // The first call comes from the watch itself and the second from the write of 1; the
        // handle's end at the brace stops the rest.
        auto sub = container.watch(sourceProvider, nullptr, [&](int) { ++calls; });
        container.set(sourceProvider, 1);
    }
    container.set(sourceProvider, 2);
    EXPECT_EQ(calls, 2);
}

TEST_F(LifecycleTest, BodyListenerActsWithoutRebuildingItsProvider) {
    ProviderContainer container;
    // The body has to run once for its listener to exist.
    container.read(resetProvider);
    container.set(sourceProvider, 5);
    EXPECT_EQ(container.read(otherProvider), -1);
    EXPECT_EQ(resetBuilds, 1);
    // Ends the first build and its listener. Nothing watches the provider, so the read that
    // follows is what runs the body again.
    container.invalidate(resetProvider);
    container.read(resetProvider);
    // Puts the value back to 0, so the -1 expected below can only come from the new build's
    // listener.
    container.set(otherProvider, 0);
    container.set(sourceProvider, 6);
    EXPECT_EQ(container.read(otherProvider), -1);
    EXPECT_EQ(resetBuilds, 2) << "the old build's listener is gone; only the new one acted";
}

TEST_F(LifecycleTest, FailedRebuildOfAWatchedProviderIsReported) {
    int reported = 0;
    // The handler refers to a local counter, so the previous one has to be put back before the
    // test returns.
    auto previous = setUncaughtErrorHandler([&](const QString&, const QString&) { ++reported; });
    const DerivedProvider<int> fragile{"fragile", [](ProviderRef& ref) {
                                           // The source is watched before the throw, so the failed
                                           // build still depends on it and a later write can bring
                                           // it back.
                                           if (ref.watch(sourceProvider) > 0) throw StateError(QStringLiteral("bad"));
                                           return 0;
                                       }};
    ProviderContainer container;
    auto sub = container.listen(fragile, [](const auto&, const int&) {});
    // The rebuild is set off by this write, not by a read, so no caller asked for the value: the
    // exception goes to the handler and set() returns normally. A read afterwards throws it.
    container.set(sourceProvider, 1);
    EXPECT_EQ(reported, 1);
    EXPECT_THROW(container.read(fragile), StateError);
    container.set(sourceProvider, 0);
    EXPECT_EQ(container.read(fragile), 0) << "recovers when what it watches changes back";
    setUncaughtErrorHandler(std::move(previous));
}
