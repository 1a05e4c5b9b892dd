/*
 * Keeps the graph of live provider instances up to date by marking first and rebuilding later. An
 * invalidation runs the element's clean-ups at once, marks what depends on it as maybe stale and
 * queues a refresh; the refresh, or an earlier read, rebuilds only what really changed. Listener
 * calls, coroutine wake-ups and refreshes share one queue, which is run when the outermost
 * OperationScope closes, so code that enqueues work should have one open. Each ref carries the
 * generation of its build, and every invalidation, rebuild or disposal raises that number, which
 * is how leftovers of an older build are recognised.
 */
#include "core/state/provider_element.h"

#include "core/state/state_errors.h"
#include "core/utils/async.h"

#include <QObject>

#include <algorithm>

namespace orvane {

// ---- ProviderRef (non-template part) ----

detail::ContainerCore& ProviderRef::core() const {
    // The generation is deliberately not compared here: a ref of a superseded build may still read
    // and write, and only disposal stops it.
    auto element = element_.lock();
    if (!element || element->isDisposed()) {
        throw StateError(QStringLiteral("a provider was used after its container was disposed"));
    }
    return element->core();
}

detail::ElementBase& ProviderRef::mountedElement() const {
    auto element = element_.lock();
    // Stricter than core(): watching or listening adds edges and clean-ups to the element, and
    // those of an old build would otherwise end up on the current one.
    if (!element || element->isDisposed() || element->generation() != generation_) {
        throw StateError(QStringLiteral("the ref of a rebuilt or disposed provider was used to watch or listen"));
    }
    return *element;
}

bool ProviderRef::mounted() const {
    auto element = element_.lock();
    return element && !element->isDisposed() && element->generation() == generation_;
}

const QString& ProviderRef::providerName() const {
    static const QString kGone = QStringLiteral("(disposed)");
    auto element = element_.lock();
    return element ? element->name() : kGone;
}

void ProviderRef::onDispose(std::function<void()> cleanup) const {
    if (!mounted()) {
        // The build is already over: nothing else would ever run it.
        guarded(QStringLiteral("onDispose"), cleanup);
        return;
    }
    element_.lock()->addDisposer(std::move(cleanup));
}

void ProviderRef::invalidateSelf() const {
    if (!mounted()) return;
    auto element = element_.lock();
    detail::OperationScope scope(element->core());
    element->invalidate();
}

void ProviderRef::resetPerUser() const {
    detail::ContainerCore& container = core();
    detail::OperationScope scope(container);
    container.resetScope(ProviderScope::perUser);
}

namespace detail {

// Must be called from inside a catch block, because it picks up the error through
// std::current_exception().
void reportListenerError(const QString& providerName) {
    reportUncaughtError(std::current_exception(), QStringLiteral("listener of ") + providerName);
}

// ---- ListenerEntry ----

ListenerEntry::~ListenerEntry() { QObject::disconnect(contextConnection_); }

void ListenerEntry::cancel() {
    if (!active_) return;
    // Cleared before anything else, so deliveries already queued for this entry skip it.
    active_ = false;
    QObject::disconnect(contextConnection_);
    // Run from a local, because removing the entry from its element may release the last reference
    // to it, and detach with it.
    if (auto detachFn = std::move(detach)) detachFn();
}

void ListenerEntry::bindContext(const QObject* context) {
    if (!context) return;
    // The entry may outlive neither its context nor itself: the lambda holds no strong ref.
    contextConnection_ = QObject::connect(context, &QObject::destroyed, [this] { cancel(); });
}

// ---- ElementBase ----

ElementBase::ElementBase(ContainerCore& core, QString name) : core_(&core), name_(std::move(name)) {}

ElementBase::~ElementBase() = default;

// Pulls the element up to date. Say C watches B and B watches A, and A is invalidated: B and C
// become MaybeStale. C.ensureFresh() descends to A, which rebuilds. If A publishes no change, B
// and C return to Fresh without running their bodies; if it does, publishChange() makes B Dirty
// during the loop, so B rebuilds and then decides the same for C.
void ElementBase::ensureFresh() {
    if (disposed_) {
        // The core may already be gone: do not touch it.
        throw StateError(QStringLiteral("the provider container has been disposed"));
    }
    // Tested before the freshness, because rebuild() sets Fresh ahead of the body, and an element
    // reached again from its own build would pass as up to date.
    if (building_) core_->throwCycle(*this);
    if (freshness_ == Freshness::MaybeStale) {
        // A copy, because a dependency that changes invalidates this element, which empties
        // dependencies_ in the middle of the loop.
        const auto dependencies = dependencies_;
        for (ElementBase* dependency : dependencies) {
            dependency->ensureFresh();
            if (freshness_ == Freshness::Dirty) break;  // a dependency really changed
        }
        if (freshness_ == Freshness::MaybeStale) freshness_ = Freshness::Fresh;
    }
    if (freshness_ == Freshness::Dirty) rebuild();
}

void ElementBase::rebuild() {
    // After an invalidation both lists are usually empty already. The repeat catches what a
    // clean-up itself registered, since the ref still counts as mounted while invalidate() runs
    // the clean-ups.
    runDisposers();
    detachDependencies();
    ++generation_;
    // Set before the body runs, so that a stale mark arriving during the build is not overwritten
    // afterwards.
    freshness_ = Freshness::Fresh;
    building_ = true;
    core_->pushBuild(*this);
    // Declared before the guard and therefore released after it: the guard's destructor still
    // writes to the element.
    auto self = shared_from_this();
    struct BuildGuard {
        ElementBase& element;
        ~BuildGuard() {
            element.building_ = false;
            element.core_->popBuild();
        }
    } guard{*this};
    build();
}

void ElementBase::invalidate() {
    if (disposed_) return;
    if (building_) {
        // Invalidated from its own build: finish the build, then start over.
        std::weak_ptr<ElementBase> weak = weak_from_this();
        core_->enqueue([weak] {
            if (auto self = weak.lock()) self->invalidate();
        });
        return;
    }
    runDisposers();
    detachDependencies();
    ++generation_;  // a load still running for the old build is dropped
    freshness_ = Freshness::Dirty;
    // Dependents are only marked, not queued. If the rebuilt value differs, publishChange()
    // invalidates them; if not, they stay MaybeStale until their next use clears them.
    markDependentsMaybeStale();
    core_->enqueueRefresh(*this);
}

void ElementBase::markDependentsMaybeStale() {
    for (ElementBase* dependent : dependents_) {
        // Keeps a Dirty element from being weakened to MaybeStale, and ends the walk where paths
        // meet: with D below both B and C, D is marked through B and skipped through C.
        if (dependent->freshness_ != Freshness::Fresh) continue;
        dependent->freshness_ = Freshness::MaybeStale;
        dependent->markDependentsMaybeStale();
    }
}

void ElementBase::addDependency(ElementBase& dependency) {
    // Watching the same provider twice in one body leaves a single edge. Both directions are
    // recorded together and must be removed together, as the pointers own nothing.
    if (std::find(dependencies_.begin(), dependencies_.end(), &dependency) != dependencies_.end()) return;
    dependencies_.push_back(&dependency);
    dependency.dependents_.push_back(this);
}

void ElementBase::addDisposer(std::function<void()> cleanup) { disposers_.push_back(std::move(cleanup)); }

bool ElementBase::isWatched() const { return !dependents_.empty() || !waiters_.empty() || hasListeners(); }

void ElementBase::publishChange(std::function<void()> notifyListeners) {
    // Listeners and waiters are queued before the dependents are invalidated, so they run ahead of
    // the refreshes this change causes.
    if (notifyListeners) core_->enqueue(std::move(notifyListeners));
    if (!waiters_.empty()) {
        std::weak_ptr<ElementBase> weak = weak_from_this();
        core_->enqueue([weak] {
            if (auto self = weak.lock()) self->resumeWaiters();
        });
    }
    // A copy, because invalidate() detaches each dependent from this very list.
    const auto dependents = dependents_;
    for (ElementBase* dependent : dependents) dependent->invalidate();
}

void ElementBase::resumeWaiters() {
    // The list is emptied first, because a resumed coroutine that still finds the value loading
    // adds itself again and must wait for the next change.
    const auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto waiter : waiters) waiter.resume();
}

void ElementBase::runDisposers() {
    // Newest first, like the destruction of locals.
    auto disposers = std::move(disposers_);
    disposers_.clear();
    for (auto it = disposers.rbegin(); it != disposers.rend(); ++it) {
        guarded(QStringLiteral("clean-up of ") + name_, *it);
    }
}

void ElementBase::detachDependencies() {
    for (ElementBase* dependency : dependencies_) {
        std::erase(dependency->dependents_, this);
    }
    dependencies_.clear();
}

void ElementBase::disposeForContainer() {
    if (disposed_) return;
    runDisposers();
    // Set only after the clean-ups, so their refs can still reach the core and count as mounted.
    disposed_ = true;
    ++generation_;
    detachDependencies();
    dropListeners();
    // Removes the back pointers, so a dependent disposed later does not reach into this element.
    for (ElementBase* dependent : dependents_) std::erase(dependent->dependencies_, this);
    dependents_.clear();
}

// ---- ContainerCore ----

ContainerCore::ContainerCore(std::vector<Override> overrides) {
    for (auto& item : overrides) overrides_[item.origin].push_back(std::move(item));
}

ContainerCore::~ContainerCore() { dispose(); }

void ContainerCore::throwIfDisposed() const {
    if (disposed_) throw StateError(QStringLiteral("the provider container has been disposed"));
}

const Override* ContainerCore::overrideFor(const ProviderBase& provider) const {
    auto it = overrides_.find(provider.origin());
    if (it == overrides_.end()) return nullptr;
    // With overrides for the whole family and for key 7, a request for 7 gets the key's override
    // in whichever order they were given, and 8 gets the family's. Among several for the whole
    // family, the last one counts.
    const Override* wholeFamily = nullptr;
    for (const Override& item : it->second) {
        if (!item.key) {
            wholeFamily = &item;
        } else if (provider.familyKey() && !item.key->lessThan(*provider.familyKey()) &&
                   !provider.familyKey()->lessThan(*item.key)) {
            return &item;  // one key wins over the whole family
        }
    }
    return wholeFamily;
}

ElementPtr ContainerCore::find(const ProviderBase& provider) const {
    if (provider.familyKey()) {
        auto family = families_.find(provider.origin());
        if (family == families_.end()) return nullptr;
        auto it = family->second.find(provider.familyKey());
        return it == family->second.end() ? nullptr : it->second;
    }
    auto it = singles_.find(provider.origin());
    return it == singles_.end() ? nullptr : it->second;
}

ElementPtr ContainerCore::elementFor(const ProviderBase& provider) {
    throwIfDisposed();
    if (auto existing = find(provider)) return existing;
    const Override* item = overrideFor(provider);
    ElementPtr element = item ? item->make(*this, provider) : provider.createElement(*this);
    // Numbers follow creation, not completion: a provider whose body is the first to watch another
    // gets 0 and the watched one 1.
    element->sequence = nextSequence_++;
    element->scope = provider.scope();  // an override stays in the scope of what it replaces
    if (provider.familyKey()) {
        families_[provider.origin()].emplace(provider.familyKey(), element);
    } else {
        singles_.emplace(provider.origin(), element);
    }
    return element;
}

void ContainerCore::invalidateFamily(const void* family, bool keepRunningLoads) {
    auto it = families_.find(family);
    if (it == families_.end()) return;
    // Collected first, because invalidating runs clean-ups, and these may add keys to the same
    // table.
    std::vector<ElementPtr> members;
    for (const auto& [key, element] : it->second)
        if (!keepRunningLoads || !element->loadRunning()) members.push_back(element);
    for (const auto& element : members) element->invalidate();
}

void ContainerCore::resetScope(ProviderScope scope) {
    throwIfDisposed();
    std::vector<ElementPtr> members;
    for (const auto& [origin, element] : singles_) {
        if (element->scope == scope) members.push_back(element);
    }
    for (const auto& [origin, table] : families_) {
        for (const auto& [key, element] : table) {
            if (element->scope == scope) members.push_back(element);
        }
    }
    // The tables are ordered by address and key, so creation order has to be restored from the
    // sequence.
    std::sort(members.begin(), members.end(),
              [](const ElementPtr& a, const ElementPtr& b) { return a->sequence < b->sequence; });
    // All are forgotten before any rebuilds, so no rebuild reads another's old value.
    for (const auto& element : members) {
        // An element in the middle of its build keeps its value here; its invalidate() below is
        // put off until that build is over.
        if (!element->isBuilding()) element->forgetValue();
    }
    for (const auto& element : members) element->invalidate();
}

void ContainerCore::enqueueRefresh(ElementBase& element) {
    std::weak_ptr<ElementBase> weak = element.weak_from_this();
    enqueue([weak] {
        auto self = weak.lock();
        // Checked when the task runs, not when it is queued. Three invalidations in one operation
        // queue three tasks; normally the first rebuilds and the others find the element fresh. An
        // unwatched element stays dirty until it is next used.
        if (!self || self->isDisposed() || !self->needsRebuild() || !self->isWatched()) return;
        self->ensureFresh();
        if (auto error = self->buildError()) {
            // Watchers keep the last value; make the failure visible rather than silent.
            reportUncaughtError(error, QStringLiteral("rebuild of ") + self->name());
        }
    });
}

void ContainerCore::endOperation() {
    if (--depth_ == 0) flush();
}

void ContainerCore::flush() {
    // Tasks run at depth zero, so an operation inside one ends up here again. Returning leaves its
    // work to the outer loop, behind what is already queued.
    if (flushing_ || disposed_) return;
    auto keepAlive = shared_from_this();  // a task may dispose the container's owner
    flushing_ = true;
    while (!queue_.empty() && !disposed_) {
        // Taken off the queue before it runs, because the task may append to the queue or clear it
        // by disposing the container.
        auto task = std::move(queue_.front());
        queue_.pop_front();
        guarded(QStringLiteral("state container"), task);
    }
    flushing_ = false;
}

void ContainerCore::pushBuild(ElementBase& element) { buildStack_.push_back(&element); }

void ContainerCore::throwCycle(const ElementBase& element) const {
    QStringList chain;
    // Starts at the first occurrence, leaving out what merely led to the cycle: with A, B, C on
    // the stack and C watching B, the message reads "B -> C -> B".
    auto start = std::find(buildStack_.begin(), buildStack_.end(), &element);
    for (auto it = start; it != buildStack_.end(); ++it) chain << (*it)->name();
    chain << element.name();
    throw ProviderCycleError(QStringLiteral("dependency cycle: ") + chain.join(QStringLiteral(" -> ")));
}

void ContainerCore::dispose() {
    if (disposed_) return;
    // Set before the clean-ups run, so elementFor() throws for them instead of creating elements
    // during the teardown.
    disposed_ = true;
    queue_.clear();
    // Keeps the elements alive after the tables are cleared, since their waiters are resumed last,
    // and directly: flush() runs nothing once the core is disposed.
    std::vector<ElementPtr> elements;
    for (const auto& [origin, element] : singles_) elements.push_back(element);
    for (const auto& [origin, table] : families_) {
        for (const auto& [key, element] : table) elements.push_back(element);
    }
    std::sort(elements.begin(), elements.end(),
              [](const ElementPtr& a, const ElementPtr& b) { return a->sequence > b->sequence; });
    for (const auto& element : elements) element->disposeForContainer();
    singles_.clear();
    families_.clear();
    // Pending futures wake up and fail with "disposed".
    for (const auto& element : elements) element->resumeWaiters();
}

}  // namespace detail
}  // namespace orvane
