#pragma once

// The notification and privacy switches stored on the server, and the theme mode kept on
// this machine.

#include "core/state/provider_container.h"
#include "domain/account/account_models.h"

#include <QWidget>

#include <memory>
#include <optional>

class QRadioButton;

namespace orvane {

class NotificationSettingsSaver;
class PaneFrame;
class SwitchRow;

class NotificationSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit NotificationSettingsPane(ProviderContainer& container, QWidget* parent = nullptr);
    PaneFrame* frame() const { return frame_; }
    // The row of a switch; null while the settings are not shown.
    SwitchRow* row(AccountSettings::Switch which) const;
    void turn(AccountSettings::Switch which, bool value);

private:
    QWidget* rows(const AccountSettings& settings);

    ProviderContainer& container_;
    PaneFrame* frame_;
    std::optional<AccountSettings> shown_;
    std::shared_ptr<NotificationSettingsSaver> saver_;
    Subscription subscription_;
};

class AppearancePane : public QWidget {
    Q_OBJECT
public:
    explicit AppearancePane(ProviderContainer& container, QWidget* parent = nullptr);
    PaneFrame* frame() const { return frame_; }
    QRadioButton* choice(int index) const;

private:
    ProviderContainer& container_;
    PaneFrame* frame_;
    QList<QRadioButton*> choices_;
    Subscription subscription_;
};

}  // namespace orvane
