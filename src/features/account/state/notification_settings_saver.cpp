/*
 * Sends each switch change as a whole settings object through a serial queue, remembering the last
 * one sent.
 */
#include "features/account/state/notification_settings_saver.h"

#include "features/account/data/account_repository.h"

namespace orvane {

QCoro::Task<void> NotificationSettingsSaver::save(AccountSettings shown, AccountSettings::Switch which, bool value) {
    const AccountSettings next = (lastSent_ ? *lastSent_ : shown).copyWith(which, value);
    // Set before the wait below, so a second change made meanwhile builds on it and keeps this
    // one.
    lastSent_ = next;
    ++inFlight_;
    auto repository = repository_;
    try {
        auto turn = queue_.run([repository, next]() -> QCoro::Task<void> { co_await repository->updateSettings(next); });
        co_await std::move(turn);
    } catch (...) {
        --inFlight_;
        lastSent_.reset();
        throw;
    }
    --inFlight_;
}

void NotificationSettingsSaver::settled() {
    if (inFlight_ == 0) lastSent_.reset();
}

}  // namespace orvane
