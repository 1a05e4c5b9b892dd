#pragma once

#include "core/utils/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QSize>

#include <functional>
#include <optional>

class DesktopWindowManager;

enum class DesktopWindowMode { login, workspace };

// The window's shape for one mode.
struct DesktopWindowChrome {
    QSize size;
    QSize minimumSize;
    bool resizable = false;
    bool maximizable = false;

    static DesktopWindowChrome forMode(DesktopWindowMode mode);
};

// Remembers the last requested mode and counts the changes, so that an application of a
// mode that a newer request has overtaken stops early.
class DesktopWindowModeGate {
public:
    // None when `mode` is the stored one; otherwise the new generation.
    std::optional<int> update(DesktopWindowMode mode);
    std::optional<DesktopWindowMode> mode() const { return mode_; }
    int generation() const { return generation_; }

private:
    std::optional<DesktopWindowMode> mode_;
    int generation_ = 0;
};

// Applies window modes strictly one after another, after the frame that requested them and
// only once the first window has been prepared, giving up at its next step once a newer mode
// has been requested.
class DesktopWindowModeApplier {
public:
    using ReadySource = std::function<QFuture<void>()>;

    DesktopWindowModeApplier(DesktopWindowManager* window, ReadySource initialWindowReady);
    ~DesktopWindowModeApplier();

    // Asks for `mode`; a mode equal to the last requested one changes nothing.
    void request(DesktopWindowMode mode);
    const DesktopWindowModeGate& gate() const { return gate_; }
    // Applications that have not finished yet.
    int pending() const { return pending_; }

private:
    void chain(DesktopWindowMode mode, int generation);
    QCoro::Task<void> apply(DesktopWindowMode mode, int generation);

    QPointer<DesktopWindowManager> window_;
    ReadySource initialWindowReady_;
    DesktopWindowModeGate gate_;
    orvane::SerialQueue queue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int pending_ = 0;
};
