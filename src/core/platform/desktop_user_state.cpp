/*
 * Remembers the selected company of each user, the theme mode and the rail width. Each controller
 * loads its value on construction and then answers from memory. Changes are the reverse of a
 * store-first scheme: the new value is set and signalled at once and written afterwards, so it
 * stays in effect even when the write fails. Company and theme writes report failure through their
 * coroutine, while width writes are delayed and merged.
 */
#include "core/platform/desktop_user_state.h"

#include "core/platform/preferences_store.h"
#include "core/platform/preferences_write_error.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr auto kCompanyKeyPrefix = "selected_company_id:";
constexpr auto kThemeModeKey = "desktop_theme_mode";
constexpr auto kRailWidthKey = "desktop_rail_width_v3";

// Makes empty text and no text the same, so later comparisons see a single form of "none".
std::optional<QString> nonEmpty(std::optional<QString> text) {
    if (text && text->isEmpty()) return std::nullopt;
    return text;
}
}  // namespace

// --- SelectedCompanyController ---

SelectedCompanyController::SelectedCompanyController(PreferencesStore& preferences, CurrentUser currentUser,
                                                     QObject* parent)
    : QObject(parent), preferences_(preferences), currentUser_(std::move(currentUser)) {
    // The user callback may be unset, which counts as having no user.
    value_ = readFor(currentUser_ ? currentUser_() : std::nullopt);
}

QString SelectedCompanyController::keyFor(const QString& userId) {
    return QLatin1String(kCompanyKeyPrefix) + userId;
}

std::optional<QString> SelectedCompanyController::readFor(const std::optional<QString>& userId) const {
    if (!userId || userId->isEmpty()) return std::nullopt;
    return nonEmpty(preferences_.getString(keyFor(*userId)));
}

QCoro::Task<void> SelectedCompanyController::select(std::optional<QString> companyId) {
    companyId = nonEmpty(std::move(companyId));
    if (companyId == value_) co_return;
    value_ = companyId;
    Q_EMIT changed(value_);

    const std::optional<QString> userId = currentUser_ ? currentUser_() : std::nullopt;
    // Without a user there is no key to write under, so the selection lives in memory only.
    if (!userId || userId->isEmpty()) co_return;
    const QString key = keyFor(*userId);
    // Selecting none removes the key, and readFor then gives none again.
    requirePreferenceWrite(companyId ? preferences_.setString(key, *companyId) : preferences_.remove(key), key);
}

// Fits the selection to the available companies. With "b" selected, the list a, b keeps it, the
// list a, c selects "a", and an empty list clears it.
QCoro::Task<void> SelectedCompanyController::reconcile(QStringList companyIds) {
    if (companyIds.isEmpty()) {
        co_await select(std::nullopt);
        co_return;
    }
    if (value_ && companyIds.contains(*value_)) co_return;
    co_await select(companyIds.first());
}

// Reads only: the value comes from that user's own key, so nothing needs writing back.
void SelectedCompanyController::reloadForUser(const std::optional<QString>& userId) {
    const std::optional<QString> next = readFor(userId);
    if (next == value_) return;
    value_ = next;
    Q_EMIT changed(value_);
}

// --- ThemeModeController ---

ThemeModeController::ThemeModeController(PreferencesStore& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences), value_(parseMode(preferences.getString(kThemeModeKey))) {}

QString ThemeModeController::modeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::System: return QStringLiteral("system");
    case ThemeMode::Light: return QStringLiteral("light");
    case ThemeMode::Dark: return QStringLiteral("dark");
    }
    // Reached only by a value outside the enumerators; light is also what parseMode falls back to.
    return QStringLiteral("light");
}

// The match is exact, and missing or unknown text gives light.
ThemeMode ThemeModeController::parseMode(const std::optional<QString>& text) {
    if (text == u"dark") return ThemeMode::Dark;
    if (text == u"system") return ThemeMode::System;
    return ThemeMode::Light;
}

QCoro::Task<void> ThemeModeController::setMode(ThemeMode mode) {
    value_ = mode;
    Q_EMIT changed(mode);
    requirePreferenceWrite(preferences_.setString(kThemeModeKey, modeName(mode)), kThemeModeKey);
    co_return;
}

// --- RailWidthController ---

RailWidthController::RailWidthController(PreferencesStore& preferences, std::shared_ptr<orvane::Clock> clock,
                                         QObject* parent)
    : QObject(parent), preferences_(preferences), clock_(std::move(clock)) {
    const std::optional<double> stored = preferences_.getDouble(kRailWidthKey);
    // NaN is sorted out first because std::clamp would pass it through.
    value_ = stored && !std::isnan(*stored) ? std::clamp(*stored, kMinWidth, kMaxWidth) : kDefaultWidth;
}

// The scheduled save captures this object, so it must be cancelled before the members go.
RailWidthController::~RailWidthController() { dispose(); }

void RailWidthController::setWidth(double width) {
    if (std::isnan(width)) return;
    const double clamped = std::clamp(width, kMinWidth, kMaxWidth);
    // Dragging on beyond a limit clamps to the same width and neither signals nor reschedules.
    if (clamped == value_) return;
    value_ = clamped;
    Q_EMIT changed(value_);

    // Each change restarts the delay, so a drag ends in one write, with the width current when the
    // timer fires.
    if (pendingSave_) pendingSave_->cancel();
    pendingSave_ = clock_->schedule(kSaveDelayMs, [this] {
        // Nobody waits for this save; a failure only loses the remembered width.
        preferences_.setDouble(kRailWidthKey, value_);
    });
}

void RailWidthController::dispose() {
    if (pendingSave_) pendingSave_->cancel();
    pendingSave_.reset();
}

#include "moc_desktop_user_state.cpp"
