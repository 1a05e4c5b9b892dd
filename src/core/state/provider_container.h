#pragma once

// The state container: holds one live instance per provider (per key for families),
// created on first use and kept until the container is disposed.
//
//   ProviderContainer container({localDatabaseProvider.overrideWithValue(db)});
//   auto api = container.read(apiClientProvider);
//   container.set(desktopSectionProvider, DesktopSection::contacts);
//   Subscription sub = container.watch(friendsProvider, this, [this](const auto& friends) { ... });
//   container.invalidate(userProfileProvider);  // every key of the family
//
// Changes are delivered synchronously on the calling (UI) thread, in the order they
// happened, after the outermost container operation returns; a listener that writes
// another provider is queued behind the current notifications rather than nested in them.

#include "core/state/provider.h"

#include <QObject>

namespace orvane {

namespace detail {

template <typename P>
std::shared_ptr<typename P::Element> typedElement(ContainerCore& core, const P& provider) {
    return std::static_pointer_cast<typename P::Element>(core.elementFor(provider));
}

template <typename P>
std::shared_ptr<typename P::Element> freshElement(ContainerCore& core, const P& provider) {
    auto element = typedElement(core, provider);
    element->ensureFresh();
    return element;
}

template <typename P>
typename P::Value readValue(ContainerCore& core, const P& provider) {
    OperationScope scope(core);
    return freshElement(core, provider)->get();
}

template <typename P, typename F>
Subscription listenTo(ContainerCore& core, const P& provider, F&& callback, const ListenOptions& options) {
    using V = typename P::Value;
    OperationScope scope(core);
    auto element = freshElement(core, provider);
    V current = element->get();  // a failed build fails the listen, like a read
    auto entry = element->addListener(typename ValueElement<V>::Listener(std::forward<F>(callback)));
    entry->bindContext(options.context);
    Subscription subscription(entry);
    if (options.fireImmediately) {
        std::weak_ptr<ListenerEntry> weak = entry;
        auto self = element;
        // Delivered like any change: after this operation, in order. The value is moved into the
        // task: a large value (a list's JSON) copied into the closure and again into the
        // std::function was most of a screen's first paint.
        core.enqueue([weak, self, current = std::move(current)] {
            auto live = weak.lock();
            if (live && live->active()) self->deliverTo(*live, std::nullopt, current);
        });
    }
    return subscription;
}

template <typename P, typename V>
void writeState(ContainerCore& core, const P& provider, V&& value) {
    static_assert(std::is_base_of_v<StateProvider<typename P::Value>, P>, "only state values can be written");
    OperationScope scope(core);
    freshElement(core, provider)->setValue(typename P::Value(std::forward<V>(value)));
}

template <typename P, typename F>
void updateState(ContainerCore& core, const P& provider, F&& transform) {
    static_assert(std::is_base_of_v<StateProvider<typename P::Value>, P>, "only state values can be written");
    OperationScope scope(core);
    auto element = freshElement(core, provider);
    element->setValue(transform(element->get()));
}

template <typename P>
void invalidateProvider(ContainerCore& core, const P& provider) {
    OperationScope scope(core);
    if constexpr (std::is_base_of_v<ProviderBase, P>) {
        core.throwIfDisposed();
        if (auto element = core.find(provider)) element->invalidate();
    } else {
        core.invalidateFamily(&provider);  // a Family: every key
    }
}

// invalidateProvider, except that an element whose load is still running keeps it: that load
// started no earlier than a new one would.
template <typename P>
void reloadSettledProvider(ContainerCore& core, const P& provider) {
    OperationScope scope(core);
    if constexpr (std::is_base_of_v<ProviderBase, P>) {
        core.throwIfDisposed();
        if (auto element = core.find(provider); element && !element->loadRunning()) element->invalidate();
    } else {
        core.invalidateFamily(&provider, true);
    }
}

template <typename P>
auto holderOf(ContainerCore& core, const P& provider) {
    OperationScope scope(core);
    return freshElement(core, provider)->holder();
}

// Resumes the awaiting coroutine after the element's next change. Holds a plain pointer
// and is used as a named local: GCC 12 destroys temporaries of co_await expressions twice.
struct ChangeAwaiter {
    ElementBase* element;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { element->addWaiter(handle); }
    void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<T> awaitSettled(std::shared_ptr<AsyncElementBase<T>> element) {
    for (;;) {
        AsyncValue<T> current;
        {
            OperationScope scope(element->core());
            element->ensureFresh();
            current = element->get();
        }
        if (!current.isLoading()) co_return current.value();  // rethrows a failed load
        ChangeAwaiter nextChange{element.get()};
        co_await nextChange;
        if (element->isDisposed()) throw StateError(element->name() + QStringLiteral(" was disposed while loading"));
    }
}

}  // namespace detail

class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The current value, built on first use; rethrows a failed build's error.
    template <typename P>
    typename P::Value read(const P& provider) {
        return detail::readValue(*core_, provider);
    }

    // Calls back with (previous, next) on every change until the subscription ends.
    template <typename P, typename F>
    Subscription listen(const P& provider, F&& callback, ListenOptions options = {}) {
        return detail::listenTo(*core_, provider, std::forward<F>(callback), options);
    }

    // For screens: calls back with the current value (after this call returns) and with
    // every later one, until the subscription or `context` goes.
    template <typename P, typename F>
    Subscription watch(const P& provider, const QObject* context, F&& onValue) {
        return listen(
            provider,
            [onValue = std::forward<F>(onValue)](const std::optional<typename P::Value>&,
                                                 const typename P::Value& next) { onValue(next); },
            ListenOptions{context, true});
    }

    // Writes a state value; an equal value notifies nobody.
    template <typename P, typename V>
    void set(const P& provider, V&& value) {
        detail::writeState(*core_, provider, std::forward<V>(value));
    }
    template <typename P, typename F>
    void update(const P& provider, F&& transform) {
        detail::updateState(*core_, provider, std::forward<F>(transform));
    }

    // The controller object of a state holder.
    template <typename P>
    auto holder(const P& provider) {
        return detail::holderOf(*core_, provider);
    }

    // Awaits the current load of an asynchronous or stream value.
    template <typename P>
    auto future(const P& provider) {
        return detail::awaitSettled<typename P::Value::ValueType>(detail::typedElement(*core_, provider));
    }

    // Runs the clean-ups now and rebuilds (at once while watched). Takes a provider, a
    // family instance, or a whole family.
    template <typename P>
    void invalidate(const P& provider) {
        detail::invalidateProvider(*core_, provider);
    }

    // invalidate(), except for a load still running: it is kept rather than started again.
    template <typename P>
    void reloadSettled(const P& provider) {
        detail::reloadSettledProvider(*core_, provider);
    }

    // Drops the value of every per-user provider (ProviderScope::perUser) and rebuilds it as
    // it is first built: state values go back to their initial value, asynchronous values
    // load again without the previous data. At a change of the signed-in user.
    void resetPerUser() {
        detail::OperationScope scope(*core_);
        core_->resetScope(ProviderScope::perUser);
    }

    // Whether the provider has been created in this container.
    bool exists(const detail::ProviderBase& provider) const { return core_->find(provider) != nullptr; }

    // Runs every clean-up, newest provider first; later use throws StateError.
    void dispose();
    bool isDisposed() const { return core_->isDisposed(); }

private:
    std::shared_ptr<detail::ContainerCore> core_;
};

// ---- ProviderRef templates ----

template <typename P>
typename P::Value ProviderRef::watch(const P& provider) const {
    detail::ElementBase& self = mountedElement();
    detail::OperationScope scope(self.core());
    auto element = detail::freshElement(self.core(), provider);
    self.addDependency(*element);
    return element->get();
}

template <typename P>
typename P::Value ProviderRef::read(const P& provider) const {
    return detail::readValue(core(), provider);
}

template <typename P, typename F>
void ProviderRef::listen(const P& provider, F&& callback, bool fireImmediately) const {
    detail::ElementBase& self = mountedElement();
    auto subscription = std::make_shared<Subscription>(
        detail::listenTo(self.core(), provider, std::forward<F>(callback), ListenOptions{nullptr, fireImmediately}));
    self.addDisposer([subscription] { subscription->cancel(); });
}

template <typename P>
void ProviderRef::invalidate(const P& provider) const {
    detail::invalidateProvider(core(), provider);
}

template <typename P>
void ProviderRef::reloadSettled(const P& provider) const {
    detail::reloadSettledProvider(core(), provider);
}

template <typename P, typename V>
void ProviderRef::set(const P& provider, V&& value) const {
    detail::writeState(core(), provider, std::forward<V>(value));
}

template <typename P, typename F>
void ProviderRef::update(const P& provider, F&& transform) const {
    detail::updateState(core(), provider, std::forward<F>(transform));
}

template <typename P>
auto ProviderRef::holder(const P& provider) const {
    return detail::holderOf(core(), provider);
}

template <typename P>
auto ProviderRef::future(const P& provider) const {
    return detail::awaitSettled<typename P::Value::ValueType>(detail::typedElement(core(), provider));
}

}  // namespace orvane
