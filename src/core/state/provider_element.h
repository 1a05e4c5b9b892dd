#pragma once

// Internals of the state container: the graph node behind every live provider instance,
// the container's core (element table, overrides, notification queue) and listener
// bookkeeping. Code outside core/state uses provider.h and provider_container.h.

#include "core/errors/app_errors.h"

#include <QMetaObject>
#include <QString>

#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {

class ProviderRef;

// Whose value a provider holds. A per-user provider holds what one signed-in user loaded or
// chose (his server data, selections, pending requests); ProviderContainer::resetPerUser
// drops every such value at a change of user, so each one says so where it is defined
// rather than in a list kept beside the reset.
enum class ProviderScope { app, perUser };

namespace detail {

class ContainerCore;
class ElementBase;
using ElementPtr = std::shared_ptr<ElementBase>;

// Key of one family instance, compared through the family's own ordering.
class FamilyKeyBase {
public:
    virtual ~FamilyKeyBase() = default;
    virtual bool lessThan(const FamilyKeyBase& other) const = 0;
};
using FamilyKeyPtr = std::shared_ptr<const FamilyKeyBase>;

// What a family hands to the provider it makes for one key.
struct FamilyMember {
    const void* family;
    FamilyKeyPtr key;
    QString name;
    ProviderScope scope = ProviderScope::app;
};

// Identity and element factory shared by every kind of provider.
class ProviderBase {
public:
    virtual ~ProviderBase() = default;
    const QString& name() const { return name_; }
    // The provider itself, or its family for a family instance.
    const void* origin() const { return origin_; }
    const FamilyKeyPtr& familyKey() const { return familyKey_; }
    ProviderScope scope() const { return scope_; }
    virtual ElementPtr createElement(ContainerCore& core) const = 0;

protected:
    explicit ProviderBase(QString name, ProviderScope scope = ProviderScope::app)
        : name_(std::move(name)), origin_(this), scope_(scope) {}
    explicit ProviderBase(const FamilyMember& member)
        : name_(member.name), origin_(member.family), familyKey_(member.key), scope_(member.scope) {}
    ProviderBase(const ProviderBase&) = default;  // copies keep the original's identity

private:
    QString name_;
    const void* origin_;
    FamilyKeyPtr familyKey_;
    ProviderScope scope_;
};

}  // namespace detail

// Replaces a provider (or a whole family) in one container: by value or by another body.
struct Override {
    const void* origin = nullptr;
    detail::FamilyKeyPtr key;  // empty: the provider, or every key of the family
    std::function<detail::ElementPtr(detail::ContainerCore&, const detail::ProviderBase& requested)> make;
};

struct ListenOptions {
    // The subscription ends when this object is destroyed.
    const QObject* context = nullptr;
    // Call back once at once with no previous value and the current one.
    bool fireImmediately = false;
};

namespace detail {

// One registered listener; the element keeps it until it is cancelled.
class ListenerEntry {
public:
    virtual ~ListenerEntry();
    bool active() const { return active_; }
    void cancel();
    void bindContext(const QObject* context);
    std::function<void()> detach;  // removes the entry from its element

private:
    bool active_ = true;
    QMetaObject::Connection contextConnection_;
};

}  // namespace detail

// Keeps a listener registered; destroying it (or the listener's context object) ends it.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<detail::ListenerEntry> entry) : entry_(std::move(entry)) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            entry_ = std::move(other.entry_);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    bool active() const { return entry_ && entry_->active(); }
    void cancel() {
        if (entry_) entry_->cancel();
        entry_.reset();
    }

private:
    std::shared_ptr<detail::ListenerEntry> entry_;
};

// A provider body's handle on the container: watch (value plus rebuild on change), read,
// listen, clean-ups. Cheap to copy; a copy kept after the build (in a callback or a
// coroutine) stays safe: once its build is superseded it is no longer mounted, and once
// the container is gone every use throws StateError.
class ProviderRef {
public:
    ProviderRef(std::weak_ptr<detail::ElementBase> element, uint64_t generation)
        : element_(std::move(element)), generation_(generation) {}

    // These are defined in provider_container.h.
    template <typename P> typename P::Value watch(const P& provider) const;
    template <typename P> typename P::Value read(const P& provider) const;
    template <typename P, typename F> void listen(const P& provider, F&& callback, bool fireImmediately = false) const;
    template <typename P> void invalidate(const P& provider) const;
    template <typename P> void reloadSettled(const P& provider) const;
    template <typename P, typename V> void set(const P& provider, V&& value) const;
    template <typename P, typename F> void update(const P& provider, F&& transform) const;
    template <typename P> auto holder(const P& provider) const;
    template <typename P> auto future(const P& provider) const;

    // Runs `cleanup` when this build is invalidated or the container is disposed; at once
    // when that has already happened.
    void onDispose(std::function<void()> cleanup) const;
    // Rebuilds this provider (after the current build, when called from its own body).
    void invalidateSelf() const;
    // ProviderContainer::resetPerUser from inside a provider.
    void resetPerUser() const;
    // True while this build is the provider's current one.
    bool mounted() const;
    const QString& providerName() const;

    // Internal: the core this ref works in (throws once the container is gone).
    detail::ContainerCore& core() const;
    // Internal: the element of the current build (throws once superseded).
    detail::ElementBase& mountedElement() const;

private:
    std::weak_ptr<detail::ElementBase> element_;
    uint64_t generation_;
};

namespace detail {

// One live provider instance: its dependencies, dependents, clean-ups and build state.
class ElementBase : public std::enable_shared_from_this<ElementBase> {
public:
    ElementBase(ContainerCore& core, QString name);
    virtual ~ElementBase();
    ElementBase(const ElementBase&) = delete;
    ElementBase& operator=(const ElementBase&) = delete;

    const QString& name() const { return name_; }
    ContainerCore& core() const { return *core_; }
    bool isDisposed() const { return disposed_; }
    uint64_t generation() const { return generation_; }
    bool isBuilding() const { return building_; }

    // Builds when never built or invalidated; a maybe-stale element first refreshes what it
    // watches and rebuilds only when one of them really changed.
    void ensureFresh();
    // Runs the clean-ups now and rebuilds at once when watched, else on next use.
    void invalidate();
    // Whether an asynchronous load of this element is still running.
    virtual bool loadRunning() const { return false; }
    void addDependency(ElementBase& dependency);
    void addDisposer(std::function<void()> cleanup);
    bool isWatched() const;
    bool needsRebuild() const { return freshness_ != Freshness::Fresh; }
    // Resumes `waiter` after the next change of value (or the container's disposal).
    void addWaiter(std::coroutine_handle<> waiter) { waiters_.push_back(waiter); }
    virtual std::exception_ptr buildError() const = 0;
    // Drops a value that a rebuild would otherwise keep (an asynchronous value's previous
    // data while it reloads); the next build starts from nothing.
    virtual void forgetValue() {}

    // Container only.
    uint64_t sequence = 0;
    ProviderScope scope = ProviderScope::app;
    void disposeForContainer();
    void resumeWaiters();

protected:
    // Runs the body; stores its result or its error, never throws.
    virtual void build() = 0;
    virtual bool hasListeners() const = 0;
    virtual void dropListeners() = 0;
    ProviderRef makeRef() { return ProviderRef(weak_from_this(), generation_); }
    // After a change of value: dependents rebuild, listeners hear of it (queued, in order).
    void publishChange(std::function<void()> notifyListeners);

private:
    enum class Freshness { Fresh, MaybeStale, Dirty };
    void rebuild();
    void runDisposers();
    void detachDependencies();
    void markDependentsMaybeStale();

    ContainerCore* core_;
    QString name_;
    Freshness freshness_ = Freshness::Dirty;
    bool building_ = false;
    bool disposed_ = false;
    uint64_t generation_ = 0;
    std::vector<ElementBase*> dependencies_;
    std::vector<ElementBase*> dependents_;
    std::vector<std::function<void()>> disposers_;
    std::vector<std::coroutine_handle<>> waiters_;
};

// The container's state. Shared so that a notification that disposes the container
// (or destroys its owner) finishes safely.
class ContainerCore : public std::enable_shared_from_this<ContainerCore> {
public:
    explicit ContainerCore(std::vector<Override> overrides);
    ~ContainerCore();

    // The element of `provider`, created (or taken from an override) on first use.
    ElementPtr elementFor(const ProviderBase& provider);
    ElementPtr find(const ProviderBase& provider) const;
    // Invalidates every key of `family`; with `keepRunningLoads`, not those still loading.
    void invalidateFamily(const void* family, bool keepRunningLoads = false);
    // Forgets and invalidates every element of `scope`, oldest first.
    void resetScope(ProviderScope scope);
    void dispose();
    bool isDisposed() const { return disposed_; }
    void throwIfDisposed() const;

    // Work done after the outermost operation returns, strictly in order.
    void enqueue(std::function<void()> task) { queue_.push_back(std::move(task)); }
    void enqueueRefresh(ElementBase& element);
    // Operations nest; only the outermost one runs the queue.
    void beginOperation() { ++depth_; }
    void endOperation();

    // Cycle detection over the builds in progress.
    void pushBuild(ElementBase& element);
    void popBuild() { buildStack_.pop_back(); }
    [[noreturn]] void throwCycle(const ElementBase& element) const;

private:
    struct KeyLess {
        bool operator()(const FamilyKeyPtr& a, const FamilyKeyPtr& b) const { return a->lessThan(*b); }
    };
    using FamilyTable = std::map<FamilyKeyPtr, ElementPtr, KeyLess>;

    void flush();
    const Override* overrideFor(const ProviderBase& provider) const;

    std::map<const void*, ElementPtr> singles_;
    std::map<const void*, FamilyTable> families_;
    std::map<const void*, std::vector<Override>> overrides_;
    std::deque<std::function<void()>> queue_;
    std::vector<ElementBase*> buildStack_;
    uint64_t nextSequence_ = 0;
    int depth_ = 0;
    bool flushing_ = false;
    bool disposed_ = false;
};

// Brackets one container operation; the outermost one delivers the queued notifications.
class OperationScope {
public:
    explicit OperationScope(ContainerCore& core) : core_(core.shared_from_this()) { core_->beginOperation(); }
    ~OperationScope() { core_->endOperation(); }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    std::shared_ptr<ContainerCore> core_;
};

// Hands the exception being handled to the uncaught-error handler.
void reportListenerError(const QString& providerName);

template <typename V>
bool valuesEqual(const V& a, const V& b) {
    if constexpr (requires { { a == b } -> std::convertible_to<bool>; }) {
        return a == b;
    } else {
        return false;  // without ==, every write counts as a change
    }
}

// An element with a typed value and typed listeners.
template <typename V>
class ValueElement : public ElementBase {
public:
    using Listener = std::function<void(const std::optional<V>& previous, const V& next)>;
    using ElementBase::ElementBase;

    // The current value; rethrows the build's error.
    const V& get() const {
        if (error_) std::rethrow_exception(error_);
        if (!value_) throw StateError(name() + QStringLiteral(" has no value"));
        return *value_;
    }
    std::exception_ptr buildError() const override { return error_; }

    // Stores `next`; dependents and listeners hear of it unless it equals the old value.
    void setValue(V next) {
        if (!error_ && value_ && valuesEqual(*value_, next)) return;
        error_ = nullptr;
        if (listeners_.empty()) {
            value_ = std::move(next);
            publishChange({});
            return;
        }
        // Only those listening now hear of this change, even if it is delivered later. Both
        // values go straight into the delivery, in this order: GCC 12 warns (wrongly) about
        // moved-from optionals left behind in locals.
        struct Change {
            std::optional<V> previous;
            V current;
        };
        auto self = std::static_pointer_cast<ValueElement>(shared_from_this());
        publishChange([self, listeners = listeners_,
                       change = Change{std::exchange(value_, std::optional<V>(std::move(next))), *value_}] {
            self->notifyListeners(listeners, change.previous, change.current);
        });
    }

    std::shared_ptr<ListenerEntry> addListener(Listener callback) {
        auto entry = std::make_shared<Entry>();
        entry->callback = std::move(callback);
        std::weak_ptr<ValueElement> weak = std::static_pointer_cast<ValueElement>(shared_from_this());
        entry->detach = [weak, raw = entry.get()] {
            if (auto self = weak.lock()) {
                std::erase_if(self->listeners_, [raw](const auto& e) { return e.get() == raw; });
            }
        };
        listeners_.push_back(entry);
        return entry;
    }

    // Calls one listener (a listen with fireImmediately).
    void deliverTo(ListenerEntry& entry, const std::optional<V>& previous, const V& next) {
        if (!entry.active() || isDisposed()) return;
        try {
            static_cast<Entry&>(entry).callback(previous, next);
        } catch (...) {
            reportListenerError(name());
        }
    }

protected:
    void setError(std::exception_ptr error) {
        value_.reset();
        error_ = std::move(error);
        publishChange({});  // dependents see the error on their rebuild; listeners need a value
    }
    bool hasListeners() const override { return !listeners_.empty(); }
    void dropListeners() override {
        const auto entries = std::move(listeners_);
        listeners_.clear();
        for (const auto& entry : entries) entry->cancel();
    }

    std::optional<V> value_;
    std::exception_ptr error_;

private:
    struct Entry : ListenerEntry {
        Listener callback;
    };

    void notifyListeners(const std::vector<std::shared_ptr<Entry>>& listeners, const std::optional<V>& previous,
                         const V& next) {
        for (const auto& entry : listeners) {  // a copy: listeners may (un)subscribe meanwhile
            if (!entry->active() || isDisposed()) continue;
            try {
                entry->callback(previous, next);
            } catch (...) {
                reportListenerError(name());
            }
        }
    }
    std::vector<std::shared_ptr<Entry>> listeners_;
};

}  // namespace detail
}  // namespace orvane
