/*
 * Turns activations of a Qt tray icon into mouseDown signals, and clicks in a separately owned
 * menu into menuItemClicked with the item's key. Listeners decide what those mean, including when
 * popUpContextMenu() is called. destroy() clears icon_, after which setting the icon or tooltip
 * does nothing and isAvailable() is false.
 */
#include "core/lifecycle/system_tray.h"

#include "core/errors/app_errors.h"

#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

QtSystemTray::QtSystemTray(QObject* parent) : SystemTray(parent), icon_(new QSystemTrayIcon(this)) {
    // Qt reports a press of the icon as Trigger or Context; the menu is popped up by the
    // listener, so it is not attached to the icon (that would show it twice).
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::DoubleClick:
            Q_EMIT mouseDown(Qt::LeftButton);
            break;
        case QSystemTrayIcon::Context:
            Q_EMIT mouseDown(Qt::RightButton);
            break;
        default:
            break;
        }
    });
}

// Defined here because the header only forward-declares QMenu, and destroying menu_ needs the full
// type.
QtSystemTray::~QtSystemTray() = default;

void QtSystemTray::setIcon(const QString& path) {
    if (!icon_) return;
    QIcon icon(path);
    // QIcon reports no error for a missing or undecodable file, so the path and the sizes are
    // checked before the current icon is replaced.
    if (!QFileInfo::exists(path) || icon.availableSizes().isEmpty()) {
        throw AppError(QStringLiteral("Tray icon could not be loaded: ") + path);
    }
    icon_->setIcon(icon);
    icon_->show();
}

void QtSystemTray::setToolTip(const QString& text) {
    if (icon_) icon_->setToolTip(text);
}

void QtSystemTray::setContextMenu(const QList<TrayMenuItem>& items) {
    auto menu = std::make_unique<QMenu>();
    for (const TrayMenuItem& item : items) {
        if (item.kind == TrayMenuItem::Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.label);
        action->setEnabled(item.enabled);
        connect(action, &QAction::triggered, this, [this, key = item.key] { Q_EMIT menuItemClicked(key); });
    }
    menu_ = std::move(menu);
}

void QtSystemTray::popUpContextMenu() {
    if (menu_) menu_->popup(QCursor::pos());
}

void QtSystemTray::destroy() {
    if (!icon_) return;
    icon_->hide();
    // Deletion waits for the event loop, since the call may come from a handler of the icon's own
    // signal.
    icon_->deleteLater();
    icon_ = nullptr;
}

bool QtSystemTray::isAvailable() const {
    return icon_ && icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

#include "moc_system_tray.cpp"
