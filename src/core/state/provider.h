#pragma once

// The kinds of providers. Each is a typed, named constant:
//
//   const ServiceProvider<ImApiClient> apiClientProvider{
//       "apiClientProvider", [](ProviderRef&) { return std::make_shared<ImApiClient>(); }};
//
// Providers that many files use are declared `extern const` in their header and defined in
// its source file: defining one builds its whole element machinery in every file that sees
// the definition, which made each screen's compile several times slower.
//
// A provider describes how to make a value; a ProviderContainer holds the live values.

#include "core/state/async_value.h"
#include "core/state/provider_element.h"
#include "core/state/state_errors.h"
#include "core/state/state_holder.h"

#include <QCoro/QCoroTask>

#include <concepts>
#include <type_traits>
#include <variant>

namespace orvane {

// The value of a derived provider that exists only for its side effects.
using NoValue = std::monostate;

namespace detail {

// Service, fixed, state and derived values: the body's result is the value.
template <typename V>
class ComputedElement : public ValueElement<V> {
public:
    using Body = std::function<V(ProviderRef&)>;
    ComputedElement(ContainerCore& core, QString name, Body body)
        : ValueElement<V>(core, std::move(name)), body_(std::move(body)) {}

protected:
    void build() override {
        ProviderRef ref = this->makeRef();
        try {
            this->setValue(body_(ref));
        } catch (...) {
            this->setError(std::current_exception());
        }
    }

private:
    Body body_;
};

// A state holder: the holder object is kept, its state is the value.
template <typename H>
class HolderElement : public ValueElement<typename H::State> {
public:
    using Body = std::function<std::shared_ptr<H>(ProviderRef&)>;
    HolderElement(ContainerCore& core, QString name, Body body)
        : ValueElement<typename H::State>(core, std::move(name)), body_(std::move(body)) {}

    std::shared_ptr<H> holder() const {
        if (this->error_) std::rethrow_exception(this->error_);
        return holder_;
    }

protected:
    void build() override {
        ProviderRef ref = this->makeRef();
        try {
            std::shared_ptr<H> holder = body_(ref);
            if (!holder) throw StateError(this->name() + QStringLiteral(" made no state holder"));
            std::weak_ptr<HolderElement> weak = std::static_pointer_cast<HolderElement>(this->shared_from_this());
            const uint64_t generation = this->generation();
            const int id = holder->addStateListener([weak, generation] {
                if (auto self = weak.lock()) self->holderChanged(generation);
            });
            this->addDisposer([holder, id] { holder->removeStateListener(id); });
            holder_ = holder;
            this->setValue(holder->state());
        } catch (...) {
            holder_.reset();
            this->setError(std::current_exception());
        }
    }

private:
    void holderChanged(uint64_t generation) {
        if (this->isDisposed() || generation != this->generation() || !holder_) return;
        OperationScope scope(this->core());
        this->setValue(holder_->state());
    }

    Body body_;
    std::shared_ptr<H> holder_;
};

// Shared by asynchronous and stream values: results arrive later and only the current
// build's results count.
template <typename T>
class AsyncElementBase : public ValueElement<AsyncValue<T>> {
public:
    AsyncElementBase(ContainerCore& core, QString name, std::optional<AsyncValue<T>> fixed)
        : ValueElement<AsyncValue<T>>(core, std::move(name)), fixed_(std::move(fixed)) {}

    void forgetValue() override {
        this->value_.reset();
        this->error_ = nullptr;
    }
    bool loadRunning() const override { return !this->error_ && this->value_ && this->value_->isLoading(); }

    // A result of the build `generation`; a superseded build's result is dropped.
    void receive(uint64_t generation, AsyncValue<T> next) {
        if (this->isDisposed() || generation != this->generation()) return;
        if (capturing_) {  // arrived before the body returned
            captured_ = std::move(next);
            return;
        }
        OperationScope scope(this->core());
        this->setValue(std::move(next));
    }

protected:
    void build() override {
        if (fixed_) {
            this->setValue(*fixed_);
            return;
        }
        capturing_ = true;
        captured_.reset();
        try {
            start(this->generation());
        } catch (...) {
            captured_ = AsyncValue<T>::error(std::current_exception());
        }
        capturing_ = false;
        if (captured_) {
            this->setValue(std::move(*captured_));
        } else {
            this->setValue(initialValue());
        }
        captured_.reset();
    }
    virtual void start(uint64_t generation) = 0;
    virtual AsyncValue<T> initialValue() const = 0;
    // The previous data, if any, marked as loading.
    AsyncValue<T> reloadingValue() const {
        return this->value_ && this->value_->hasValue() ? this->value_->asReloading() : AsyncValue<T>::loading();
    }
    std::weak_ptr<AsyncElementBase> weakSelf() {
        return std::static_pointer_cast<AsyncElementBase>(this->shared_from_this());
    }

private:
    std::optional<AsyncValue<T>> fixed_;
    std::optional<AsyncValue<T>> captured_;
    bool capturing_ = false;
};

// Runs one load and hands its outcome back; runs detached (nobody awaits it). It keeps its own
// copy of the body: a coroutine body reads its captures from its closure, and the element (with
// its body) may go while the load is suspended.
template <typename T>
QCoro::Task<void> runLoad(std::weak_ptr<AsyncElementBase<T>> element, uint64_t generation,
                          std::function<QCoro::Task<T>(ProviderRef&)> body,
                          std::shared_ptr<ProviderRef> ref) {
    AsyncValue<T> outcome;
    try {
        QCoro::Task<T> load = body(*ref);
        outcome = AsyncValue<T>::data(co_await std::move(load));
    } catch (...) {
        outcome = AsyncValue<T>::error(std::current_exception());
    }
    ref.reset();
    if (auto self = element.lock()) {
        try {
            self->receive(generation, std::move(outcome));
        } catch (...) {
            reportListenerError(self->name());
        }
    }
}

template <typename T>
class AsyncElement : public AsyncElementBase<T> {
public:
    using Body = std::function<QCoro::Task<T>(ProviderRef&)>;
    AsyncElement(ContainerCore& core, QString name, Body body, std::optional<AsyncValue<T>> fixed = {})
        : AsyncElementBase<T>(core, std::move(name), std::move(fixed)), body_(std::move(body)) {}

protected:
    void start(uint64_t generation) override {
        // The body may take its ref by reference across suspensions: keep it alive
        // until the load ends.
        auto ref = std::make_shared<ProviderRef>(this->makeRef());
        runLoad<T>(this->weakSelf(), generation, body_, ref);
    }
    AsyncValue<T> initialValue() const override { return this->reloadingValue(); }

private:
    Body body_;
};

}  // namespace detail

// Where a stream value's events go. Events of a superseded subscription are dropped.
template <typename T>
class StreamSink {
public:
    StreamSink(std::weak_ptr<detail::AsyncElementBase<T>> element, uint64_t generation)
        : element_(std::move(element)), generation_(generation) {}
    void add(T value) const { deliver(AsyncValue<T>::data(std::move(value))); }
    void addError(std::exception_ptr error) const { deliver(AsyncValue<T>::error(std::move(error))); }
    bool active() const {
        auto element = element_.lock();
        return element && !element->isDisposed() && element->generation() == generation_;
    }

private:
    void deliver(AsyncValue<T> value) const {
        if (auto element = element_.lock()) element->receive(generation_, std::move(value));
    }
    std::weak_ptr<detail::AsyncElementBase<T>> element_;
    uint64_t generation_;
};

namespace detail {

template <typename T>
class StreamElement : public AsyncElementBase<T> {
public:
    using Body = std::function<void(ProviderRef&, StreamSink<T>)>;
    StreamElement(ContainerCore& core, QString name, Body body, std::optional<AsyncValue<T>> fixed = {})
        : AsyncElementBase<T>(core, std::move(name), std::move(fixed)), body_(std::move(body)) {}

protected:
    void start(uint64_t generation) override {
        ProviderRef ref = this->makeRef();
        body_(ref, StreamSink<T>(this->weakSelf(), generation));
    }
    // A new subscription starts empty: nothing of the previous one survives.
    AsyncValue<T> initialValue() const override { return AsyncValue<T>::loading(); }

private:
    Body body_;
};

// Makes an override whose element is built by `make(core, name)`.
template <typename Make>
Override makeOverride(const ProviderBase& target, Make make) {
    return Override{target.origin(), target.familyKey(),
                    [make = std::move(make)](ContainerCore& core, const ProviderBase& requested) -> ElementPtr {
                        return make(core, requested.name());
                    }};
}

// Common part of the kinds whose body returns the value.
template <typename V>
class ComputedProvider : public ProviderBase {
public:
    using Value = V;
    using Body = std::function<V(ProviderRef&)>;
    using Element = ComputedElement<V>;

    Override overrideWith(Body body) const {
        return makeOverride(*this, [body = std::move(body)](ContainerCore& core, const QString& name) {
            return std::make_shared<Element>(core, name, body);
        });
    }
    Override overrideWithValue(V value) const {
        return overrideWith([value = std::move(value)](ProviderRef&) { return value; });
    }
    ElementPtr createElement(ContainerCore& core) const override {
        return std::make_shared<Element>(core, name(), body_);
    }

protected:
    ComputedProvider(QString name, Body body, ProviderScope scope)
        : ProviderBase(std::move(name), scope), body_(std::move(body)) {}
    ComputedProvider(const FamilyMember& member, Body body) : ProviderBase(member), body_(std::move(body)) {}

private:
    Body body_;
};

}  // namespace detail

// One long-lived object made by its body (a client, a repository).
template <typename T>
class ServiceProvider : public detail::ComputedProvider<std::shared_ptr<T>> {
public:
    using Body = typename detail::ComputedProvider<std::shared_ptr<T>>::Body;
    ServiceProvider(QString name, Body body, ProviderScope scope = ProviderScope::app)
        : detail::ComputedProvider<std::shared_ptr<T>>(std::move(name), std::move(body), scope) {}
    ServiceProvider(const detail::FamilyMember& member, Body body)
        : detail::ComputedProvider<std::shared_ptr<T>>(member, std::move(body)) {}
};

// A value handed in when the container is created (overrideWithValue); reading it from a
// container made without it fails with `missingMessage`.
template <typename T>
class FixedValueProvider : public detail::ComputedProvider<T> {
public:
    FixedValueProvider(QString name, QString missingMessage)
        : detail::ComputedProvider<T>(std::move(name), [missingMessage](ProviderRef&) -> T {
              throw MissingOverrideError(missingMessage);
          }, ProviderScope::app) {}
};

// A plain value with an initial value; anyone may write it (set/update). Invalidating it
// returns it to its initial value.
template <typename T>
class StateProvider : public detail::ComputedProvider<T> {
public:
    using Body = typename detail::ComputedProvider<T>::Body;
    StateProvider(QString name, Body initial, ProviderScope scope = ProviderScope::app)
        : detail::ComputedProvider<T>(std::move(name), std::move(initial), scope) {}
    StateProvider(QString name, T initial, ProviderScope scope = ProviderScope::app)
        : detail::ComputedProvider<T>(
              std::move(name), [initial = std::move(initial)](ProviderRef&) { return initial; }, scope) {}
    StateProvider(const detail::FamilyMember& member, Body initial)
        : detail::ComputedProvider<T>(member, std::move(initial)) {}
};

// A value computed from other providers; recomputed whenever one it watches changes.
template <typename T>
class DerivedProvider : public detail::ComputedProvider<T> {
public:
    using Body = typename detail::ComputedProvider<T>::Body;
    DerivedProvider(QString name, Body body, ProviderScope scope = ProviderScope::app)
        : detail::ComputedProvider<T>(std::move(name), std::move(body), scope) {}
    DerivedProvider(const detail::FamilyMember& member, Body body)
        : detail::ComputedProvider<T>(member, std::move(body)) {}
};

// A controller (deriving from StateHolder<S>) whose state is the provider's value; the
// controller itself is reached with holder().
template <typename H>
class StateHolderProvider : public detail::ProviderBase {
public:
    using Value = typename H::State;
    using Body = std::function<std::shared_ptr<H>(ProviderRef&)>;
    using Element = detail::HolderElement<H>;

    StateHolderProvider(QString name, Body body, ProviderScope scope = ProviderScope::app)
        : ProviderBase(std::move(name), scope), body_(std::move(body)) {}
    StateHolderProvider(const detail::FamilyMember& member, Body body) : ProviderBase(member), body_(std::move(body)) {}

    Override overrideWith(Body body) const {
        return detail::makeOverride(*this, [body = std::move(body)](detail::ContainerCore& core, const QString& name) {
            return std::make_shared<Element>(core, name, body);
        });
    }
    Override overrideWithValue(std::shared_ptr<H> holder) const {
        return overrideWith([holder = std::move(holder)](ProviderRef&) { return holder; });
    }
    detail::ElementPtr createElement(detail::ContainerCore& core) const override {
        return std::make_shared<Element>(core, name(), body_);
    }

private:
    Body body_;
};

namespace detail {

// A provider whose element is built from a body and can be overridden by another body or
// pinned to a value: what asynchronous and stream values share.
template <typename E, typename B, typename V>
class BodyProvider : public ProviderBase {
public:
    using Value = V;
    using Body = B;
    using Element = E;

    BodyProvider(QString name, Body body, ProviderScope scope = ProviderScope::app)
        : ProviderBase(std::move(name), scope), body_(std::move(body)) {}
    BodyProvider(const FamilyMember& member, Body body) : ProviderBase(member), body_(std::move(body)) {}

    Override overrideWith(Body body) const {
        return makeOverride(*this, [body = std::move(body)](ContainerCore& core, const QString& name) {
            return std::make_shared<Element>(core, name, body);
        });
    }
    // The provider stays at `value` and never loads.
    Override overrideWithValue(Value value) const {
        return makeOverride(*this, [value = std::move(value)](ContainerCore& core, const QString& name) {
            return std::make_shared<Element>(core, name, Body{}, value);
        });
    }
    ElementPtr createElement(ContainerCore& core) const override {
        return std::make_shared<Element>(core, name(), body_);
    }

private:
    Body body_;
};

}  // namespace detail

// The result of a load (a coroutine). Loads on first use; on rebuild the previous data
// stays with a loading mark, and the result of a superseded load is dropped.
template <typename T>
class AsyncProvider : public detail::BodyProvider<detail::AsyncElement<T>,
                                                  std::function<QCoro::Task<T>(ProviderRef&)>, AsyncValue<T>> {
public:
    using detail::BodyProvider<detail::AsyncElement<T>, std::function<QCoro::Task<T>(ProviderRef&)>,
                               AsyncValue<T>>::BodyProvider;
};

// The last event of a stream: loading until the first event, then data or error. The body
// subscribes (to a Qt signal or a callback), feeds the sink and registers the unsubscribe
// with ref.onDispose; invalidation subscribes anew.
template <typename T>
class StreamProvider : public detail::BodyProvider<detail::StreamElement<T>,
                                                   std::function<void(ProviderRef&, StreamSink<T>)>, AsyncValue<T>> {
public:
    using detail::BodyProvider<detail::StreamElement<T>, std::function<void(ProviderRef&, StreamSink<T>)>,
                               AsyncValue<T>>::BodyProvider;
};

namespace detail {

// The body of a family: the provider's body with the key after the ref.
template <typename Body, typename Key>
struct KeyedBody;
template <typename R, typename... Extra, typename Key>
struct KeyedBody<std::function<R(ProviderRef&, Extra...)>, Key> {
    using Type = std::function<R(ProviderRef&, const Key&, Extra...)>;
    static std::function<R(ProviderRef&, Extra...)> bind(Type body, Key key) {
        return [body = std::move(body), key = std::move(key)](ProviderRef& ref, Extra... extra) -> R {
            return body(ref, key, std::forward<Extra>(extra)...);
        };
    }
};

template <typename Key, typename Less>
class FamilyKey : public FamilyKeyBase {
public:
    explicit FamilyKey(Key key) : key(std::move(key)) {}
    bool lessThan(const FamilyKeyBase& other) const override {
        return Less{}(key, static_cast<const FamilyKey&>(other).key);
    }
    Key key;
};

template <typename Key>
QString describeKey(const Key& key) {
    if constexpr (std::is_convertible_v<const Key&, QString>) {
        return QString(key);
    } else if constexpr (std::is_arithmetic_v<Key>) {
        return QString::number(key);
    } else {
        return QStringLiteral("…");
    }
}

}  // namespace detail

// One instance of provider kind P per key: family(key) is the provider for that key.
// Keys are ordered with Less (operator< by default).
template <typename P, typename Key, typename Less = std::less<Key>>
class Family {
    using Traits = detail::KeyedBody<typename P::Body, Key>;

public:
    using Body = typename Traits::Type;

    Family(QString name, Body body, ProviderScope scope = ProviderScope::app)
        : name_(std::move(name)), body_(std::move(body)), scope_(scope) {}
    Family(const Family&) = delete;
    Family& operator=(const Family&) = delete;

    P operator()(Key key) const {
        const QString memberName = name_ + QLatin1Char('(') + detail::describeKey(key) + QLatin1Char(')');
        auto familyKey = std::make_shared<const detail::FamilyKey<Key, Less>>(key);
        return P(detail::FamilyMember{this, std::move(familyKey), memberName, scope_},
                 Traits::bind(body_, std::move(key)));
    }
    const QString& name() const { return name_; }
    ProviderScope scope() const { return scope_; }

    // Replaces the body for every key (one key: family(key).overrideWith...).
    Override overrideWith(Body body) const {
        return Override{this, nullptr,
                        [body = std::move(body)](detail::ContainerCore& core, const detail::ProviderBase& requested) {
                            const auto& key = static_cast<const detail::FamilyKey<Key, Less>&>(*requested.familyKey()).key;
                            P member(detail::FamilyMember{requested.origin(), requested.familyKey(),
                                                          requested.name(), requested.scope()},
                                     Traits::bind(body, key));
                            return member.createElement(core);
                        }};
    }

private:
    QString name_;
    Body body_;
    ProviderScope scope_;
};

template <typename T, typename Key>
using ServiceFamily = Family<ServiceProvider<T>, Key>;
template <typename T, typename Key>
using StateFamily = Family<StateProvider<T>, Key>;
template <typename T, typename Key>
using DerivedFamily = Family<DerivedProvider<T>, Key>;
template <typename T, typename Key>
using AsyncFamily = Family<AsyncProvider<T>, Key>;
template <typename T, typename Key>
using StreamFamily = Family<StreamProvider<T>, Key>;
template <typename H, typename Key>
using StateHolderFamily = Family<StateHolderProvider<H>, Key>;

}  // namespace orvane
