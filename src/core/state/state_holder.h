#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace orvane {

// Base of controllers whose state is a provider's value (a "state holder"): the
// controller's operations call setState(), and the container republishes the state to
// everyone watching the provider.
template <typename S>
class StateHolder {
public:
    using State = S;

    explicit StateHolder(S initial) : state_(std::move(initial)) {}
    virtual ~StateHolder() = default;
    StateHolder(const StateHolder&) = delete;
    StateHolder& operator=(const StateHolder&) = delete;

    const S& state() const { return state_; }

    // Calls `callback` after every change of state; returns an id for removeStateListener.
    int addStateListener(std::function<void()> callback) {
        listeners_.push_back({++lastListenerId_, std::move(callback)});
        return lastListenerId_;
    }
    void removeStateListener(int id) {
        std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
    }

protected:
    // Replaces the state; an equal state (when S has ==) notifies nobody.
    void setState(S next) {
        if constexpr (requires(const S& s) { { s == s } -> std::convertible_to<bool>; }) {
            if (next == state_) return;
        }
        state_ = std::move(next);
        const auto snapshot = listeners_;  // a listener may remove itself
        for (const auto& listener : snapshot) listener.callback();
    }

private:
    struct Listener {
        int id;
        std::function<void()> callback;
    };
    S state_;
    std::vector<Listener> listeners_;
    int lastListenerId_ = 0;
};

}  // namespace orvane
