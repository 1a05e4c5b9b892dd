#pragma once

// Saves the notification switches one after another. Each change is built on the last
// settings sent (not on the ones on screen, which lag until the read-back), so two quick
// switches both reach the server instead of the second undoing the first.

#include "core/utils/serial_queue.h"
#include "domain/account/account_models.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class AccountRepository;

class NotificationSettingsSaver {
public:
    explicit NotificationSettingsSaver(std::shared_ptr<AccountRepository> repository)
        : repository_(std::move(repository)) {}

    // Sends `shown` (the settings on screen) with one switch changed, or the last settings
    // sent with that change while an earlier save has not been read back. Fails as the
    // update fails; a failed save forgets what it sent, so the next change starts from the
    // screen again.
    QCoro::Task<void> save(AccountSettings shown, AccountSettings::Switch which, bool value);
    // The read-back arrived: later changes start from the screen again once no save waits.
    void settled();
    bool saving() const { return inFlight_ > 0; }

private:
    std::shared_ptr<AccountRepository> repository_;
    SerialQueue queue_;
    std::optional<AccountSettings> lastSent_;
    int inFlight_ = 0;
};

}  // namespace orvane
