/*
 * Answers method calls on the window attention channel by running one of three supplied actions.
 * actionsFor builds those for a real widget, and the constructor's handler picks one by method
 * name.
 */
#include "window_attention_host.h"

#include <QApplication>

WindowAttentionHost::Actions WindowAttentionHost::actionsFor(QWidget* window) {
    // Becomes null when the widget is destroyed, so an action run later does nothing.
    QPointer<QWidget> target(window);
    return Actions{
        [target] {
            // Zero means the alert lasts until the window is activated.
            if (target) QApplication::alert(target, 0);
        },
        [] {},
        [target] {
            if (!target) return;
            if (target->isMinimized()) target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
            target->show();
            target->raise();
            target->activateWindow();
        },
    };
}

WindowAttentionHost::WindowAttentionHost(BinaryMessenger* messenger, Actions actions)
    : channel_(QString::fromLatin1(kWindowAttentionChannel), messenger), actions_(std::move(actions)) {
    channel_.setMethodCallHandler([this](const QString& method, const QVariant&) -> MethodResult {
        const std::function<void()>* action = nullptr;
        if (method == QLatin1String("flash")) action = &actions_.flash;
        if (method == QLatin1String("stop")) action = &actions_.stop;
        if (method == QLatin1String("activate")) action = &actions_.activate;
        if (!action) return MethodResult::notImplemented();
        // An empty action still answers success.
        if (*action) (*action)();
        return MethodResult::success();
    });
}

// The handler captures `this`, so it goes before the members do.
WindowAttentionHost::~WindowAttentionHost() { channel_.setMethodCallHandler({}); }
