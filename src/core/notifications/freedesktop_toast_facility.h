#pragma once

#include "core/notifications/desktop_toast_facility.h"

#include <QFuture>
#include <QHash>
#include <QStringList>
#include <QVariantMap>

#include <exception>

// The org.freedesktop.Notifications service, reduced to what toasts use.
class FreedesktopNotificationsBus : public QObject {
    Q_OBJECT
public:
    struct Notification {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    using QObject::QObject;
    ~FreedesktopNotificationsBus() override = default;

    // The server's capabilities; throws AppError with the reason when no notification
    // server can be reached.
    virtual QCoro::Task<QStringList> connectToServer() = 0;
    // The server's id of the new notification; throws when the server refuses it.
    virtual QCoro::Task<quint32> notify(Notification notification) = 0;
    virtual QCoro::Task<void> closeNotification(quint32 id) = 0;

Q_SIGNALS:
    void actionInvoked(quint32 id, const QString& actionKey);
    void notificationClosed(quint32 id, quint32 reason);
};

// The session bus.
class QtDBusNotificationsBus : public FreedesktopNotificationsBus {
    Q_OBJECT
public:
    explicit QtDBusNotificationsBus(QObject* parent = nullptr);
    QCoro::Task<QStringList> connectToServer() override;
    QCoro::Task<quint32> notify(Notification notification) override;
    QCoro::Task<void> closeNotification(quint32 id) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    bool subscribed_ = false;
};

// Toasts as freedesktop notifications: the body's default action is the click.
class FreedesktopToastFacility : public DesktopToastFacility {
    Q_OBJECT
public:
    explicit FreedesktopToastFacility(std::unique_ptr<FreedesktopNotificationsBus> bus = nullptr,
                                      QObject* parent = nullptr);

    QCoro::Task<bool> setup(DesktopToastSetup setup) override;
    QCoro::Task<void> show(QString id, QString title, QString body) override;
    QCoro::Task<void> close(QString id) override;

private:
    void onActionInvoked(quint32 serverId, const QString& actionKey);
    void onNotificationClosed(quint32 serverId, quint32 reason);

    std::unique_ptr<FreedesktopNotificationsBus> bus_;
    QString appName_;
    bool bodyIsMarkup_ = false;
    // The server's first answer while it is still awaited, and its error once it failed.
    QFuture<void> connected_;
    std::exception_ptr connectFailure_;
    QHash<quint32, QString> idsByServerId_;
};
