#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

// What the toast service is set up with.
struct DesktopToastSetup {
    QString appName;
    QString appUserModelId;
    QString shortcutPolicy;
};

// The platform's desktop notifications. Toasts are named by the caller's id.
class DesktopToastFacility : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopToastFacility() override = default;

    // False when the platform has no toasts; may also throw with the reason.
    virtual QCoro::Task<bool> setup(DesktopToastSetup setup) = 0;
    // Shows a toast (not silent); throws when it cannot be shown.
    virtual QCoro::Task<void> show(QString id, QString title, QString body) = 0;
    // Withdraws the toast and forgets it: no events follow for `id`.
    virtual QCoro::Task<void> close(QString id) = 0;

Q_SIGNALS:
    void clicked(const QString& id);
    void closed(const QString& id, int reason);
};

// The platform's facility: freedesktop notifications over D-Bus on Linux.
std::unique_ptr<DesktopToastFacility> createDesktopToastFacility();
