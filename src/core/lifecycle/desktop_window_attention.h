#pragma once

#include "core/channel/method_channel.h"
#include "core/platform/desktop_window_manager.h"

#include <QCoro/QCoroTask>
#include <QPointer>

// Draws the user's eye to the main window (taskbar flash), stops that, and brings the
// window to the front. The host owns the window and does the work; without a host handler
// flashing does nothing and activation falls back to the window manager.
//
// Cheap to copy; every running call works on its own copy of the channel, so a caller may
// start a call and go away.
class DesktopWindowAttention {
public:
    static const QString kChannelName;

    // `window` null means the process's window manager, looked up at each call.
    explicit DesktopWindowAttention(BinaryMessenger* messenger, DesktopWindowManager* window = nullptr);

    QCoro::Task<void> flash() const;
    QCoro::Task<void> stop() const;
    QCoro::Task<void> activate() const;

private:
    MethodChannel channel_;
    QPointer<DesktopWindowManager> window_;
    bool hasWindow_ = false;
};
