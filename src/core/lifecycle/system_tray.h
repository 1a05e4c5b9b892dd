#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

// One entry of the tray's context menu; the controller tells clicked items by `key`.
struct TrayMenuItem {
    enum class Kind { Normal, Separator };
    QString key;
    Kind kind = Kind::Normal;
    QString label;
    bool enabled = true;
};

// The notification-area icon with its context menu.
class SystemTray : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemTray() override = default;

    // Throws AppError when the icon cannot be loaded from `path`.
    virtual void setIcon(const QString& path) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setContextMenu(const QList<TrayMenuItem>& items) = 0;
    // Pops the context menu up at the pointer.
    virtual void popUpContextMenu() = 0;
    // Removes the icon from the notification area.
    virtual void destroy() = 0;
    // Whether the icon stands in a notification area the user can reach: without one, a
    // window hidden to the tray could never be brought back.
    virtual bool isAvailable() const = 0;

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button);
    void mouseUp(Qt::MouseButton button);
    void menuItemClicked(const QString& key);
};

// The tray over QSystemTrayIcon and a QMenu.
class QtSystemTray : public SystemTray {
    Q_OBJECT
public:
    explicit QtSystemTray(QObject* parent = nullptr);
    ~QtSystemTray() override;

    void setIcon(const QString& path) override;
    void setToolTip(const QString& text) override;
    void setContextMenu(const QList<TrayMenuItem>& items) override;
    void popUpContextMenu() override;
    void destroy() override;
    bool isAvailable() const override;

private:
    QSystemTrayIcon* icon_ = nullptr;
    std::unique_ptr<QMenu> menu_;
};
