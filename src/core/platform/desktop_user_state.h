#pragma once

#include "core/utils/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class PreferencesStore;

// The company the signed-in user works in, remembered per user under
// "selected_company_id:<user id>". Without a user nothing is read or written.
class SelectedCompanyController : public QObject {
    Q_OBJECT
public:
    using CurrentUser = std::function<std::optional<QString>()>;

    SelectedCompanyController(PreferencesStore& preferences, CurrentUser currentUser, QObject* parent = nullptr);

    const std::optional<QString>& value() const { return value_; }

    // An empty id counts as none. The value changes (and is announced) before the write;
    // a failed write fails the call with the value already set.
    QCoro::Task<void> select(std::optional<QString> companyId);
    // Keeps the selection when it is among `companyIds` (server order), else selects the
    // first; an empty list clears it.
    QCoro::Task<void> reconcile(QStringList companyIds);
    // Shows the remembered selection of another user (none for none); writes nothing.
    void reloadForUser(const std::optional<QString>& userId);

    static QString keyFor(const QString& userId);

Q_SIGNALS:
    void changed(const std::optional<QString>& companyId);

private:
    std::optional<QString> readFor(const std::optional<QString>& userId) const;

    PreferencesStore& preferences_;
    CurrentUser currentUser_;
    std::optional<QString> value_;
};

enum class ThemeMode { System, Light, Dark };

// The colour mode of the whole interface, stored under "desktop_theme_mode".
class ThemeModeController : public QObject {
    Q_OBJECT
public:
    explicit ThemeModeController(PreferencesStore& preferences, QObject* parent = nullptr);

    ThemeMode value() const { return value_; }
    QCoro::Task<void> setMode(ThemeMode mode);

    // "system", "light" or "dark"; any other text reads as light.
    static QString modeName(ThemeMode mode);
    static ThemeMode parseMode(const std::optional<QString>& text);

Q_SIGNALS:
    void changed(ThemeMode mode);

private:
    PreferencesStore& preferences_;
    ThemeMode value_;
};

// The width of the navigation rail, clamped to 64..180 and saved 200 ms after the last
// change, so a drag writes once.
class RailWidthController : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinWidth = 64;
    static constexpr double kMaxWidth = 180;
    static constexpr double kDefaultWidth = 150;
    static constexpr qint64 kSaveDelayMs = 200;

    explicit RailWidthController(PreferencesStore& preferences,
                                 std::shared_ptr<orvane::Clock> clock = orvane::Clock::system(),
                                 QObject* parent = nullptr);
    ~RailWidthController() override;

    double value() const { return value_; }
    void setWidth(double width);
    void resizeBy(double delta) { setWidth(value_ + delta); }
    // Drops a save that is still pending.
    void dispose();

Q_SIGNALS:
    void changed(double width);

private:
    PreferencesStore& preferences_;
    std::shared_ptr<orvane::Clock> clock_;
    std::unique_ptr<orvane::ScheduledCall> pendingSave_;
    double value_;
};
