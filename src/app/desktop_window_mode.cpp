#include "app/desktop_window_mode.h"

#include "core/platform/desktop_window_manager.h"
#include "core/utils/async.h"

#include <QCoro/QCoroFuture>
#include <QTimer>

DesktopWindowChrome DesktopWindowChrome::forMode(DesktopWindowMode mode) {
    if (mode == DesktopWindowMode::workspace) return {QSize(1180, 760), QSize(920, 620), true, true};
    return {QSize(450, 720), QSize(430, 680), false, false};
}

std::optional<int> DesktopWindowModeGate::update(DesktopWindowMode mode) {
    if (mode_ == mode) return std::nullopt;
    mode_ = mode;
    return ++generation_;
}

DesktopWindowModeApplier::DesktopWindowModeApplier(DesktopWindowManager* window, ReadySource initialWindowReady)
    : window_(window), initialWindowReady_(std::move(initialWindowReady)) {}

DesktopWindowModeApplier::~DesktopWindowModeApplier() { *alive_ = false; }

void DesktopWindowModeApplier::request(DesktopWindowMode mode) {
    const auto generation = gate_.update(mode);
    if (!generation) return;
    ++pending_;
    auto alive = alive_;
    // After the current frame, chained behind the applications before it.
    QTimer::singleShot(0, [this, alive, mode, generation = *generation] {
        if (*alive) chain(mode, generation);
    });
}

void DesktopWindowModeApplier::chain(DesktopWindowMode mode, int generation) {
    auto alive = alive_;
    orvane::fireAndForget(
        [](DesktopWindowModeApplier* self, std::shared_ptr<bool> alive, DesktopWindowMode mode,
           int generation) -> QCoro::Task<void> {
            // Each application waits for the one before it; a failure of either is swallowed.
            // Job and task are named locals: GCC 12 destroys temporaries of co_await
            // expressions twice.
            auto job = [self, alive, mode, generation]() -> QCoro::Task<void> {
                if (!*alive) co_return;
                co_await self->apply(mode, generation);
            };
            try {
                auto turn = self->queue_.run(job);
                co_await turn;
            } catch (...) {
            }
            if (*alive) --self->pending_;
        }(this, alive, mode, generation),
        QStringLiteral("window mode"));
}

QCoro::Task<void> DesktopWindowModeApplier::apply(DesktopWindowMode mode, int generation) {
    auto alive = alive_;
    QFuture<void> ready = initialWindowReady_ ? initialWindowReady_() : QFuture<void>();
    if (ready.isValid()) {
        try {
            co_await ready;
            ready.waitForFinished();  // rethrows a failed preparation
        } catch (...) {
            co_return;  // the first window was never shown: leave the window alone
        }
    }
    auto current = [&] { return *alive && window_ && gate_.generation() == generation; };
    const DesktopWindowChrome chrome = DesktopWindowChrome::forMode(mode);
    // Resizable and maximisable go both before and after the size, so the size change is
    // never refused by the previous mode's flags and the final flags stick.
    const std::function<void()> steps[] = {
        [&] { window_->setMinimumSize(chrome.minimumSize); },
        [&] { window_->setResizable(chrome.resizable); },
        [&] { window_->setMaximizable(chrome.maximizable); },
        [&] { window_->setSize(chrome.size); },
        [&] { window_->setResizable(chrome.resizable); },
        [&] { window_->setMaximizable(chrome.maximizable); },
        [&] { window_->center(); },
        [&] {
            window_->show();
            window_->focus();
        },
    };
    for (const auto& step : steps) {
        if (!current()) co_return;
        step();
    }
}
