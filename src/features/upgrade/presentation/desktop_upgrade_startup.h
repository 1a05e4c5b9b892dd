#pragma once

// The start-up check: once per shell, after its first frame. A forced update that can be
// installed silently downloads in the background; before the window closes a countdown is
// shown over the shell and messages still waiting for their receipt get their time to
// finish or fail. Any other available update opens the upgrade dialog. A failed check is
// written to the start-up log and otherwise changes nothing.

#include "domain/upgrade/app_upgrade_check.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QWidget;

namespace orvane {

class Clock;
class ProviderContainer;

struct UpgradeCountdownOptions {
    int seconds = 5;
    // Longest the countdown waits beyond `seconds` for messages awaiting their receipt (a
    // receipt times out after 20 s, so by then each has finished or failed).
    int maxExtraSeconds = 25;
    int tickMs = 1000;
    std::shared_ptr<Clock> clock;  // the system clock when none
    // Messages sent but not yet confirmed; the chat engine's count by default.
    std::function<int()> sendsInFlight;
};

// Tests shorten the countdown.
UpgradeCountdownOptions& upgradeCountdownOptions();

// Starts the check and returns at once.
void checkDesktopUpgrade(QWidget* shell, ProviderContainer& container);
// The check itself, awaitable for tests.
QCoro::Task<void> runDesktopUpgradeCheck(QWidget* shell, ProviderContainer& container);

// Shows the countdown over `shell` and completes when it ran out and no send is in flight
// (or the extra wait is over); false when the shell went meanwhile.
QCoro::Task<bool> runUpgradeCountdown(QWidget* shell, UpgradeCountdownOptions options);

}  // namespace orvane
