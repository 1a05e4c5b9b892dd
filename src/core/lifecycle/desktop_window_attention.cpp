#include "core/lifecycle/desktop_window_attention.h"

const QString DesktopWindowAttention::kChannelName = QStringLiteral("dud.ovudizodeda.zedezor/window_attention");

namespace {

// True when the host answered success; false when it answered an error or nobody handles
// the channel. Anything else propagates.
QCoro::Task<bool> invokeHost(MethodChannel channel, QString method) {
    try {
        co_await channel.invokeMethod(method);
        co_return true;
    } catch (const PlatformException&) {
        co_return false;
    } catch (const MissingPluginException&) {
        co_return false;
    }
}

QCoro::Task<void> invokeIgnoringHostFailure(MethodChannel channel, QString method) {
    co_await invokeHost(std::move(channel), std::move(method));
}

QCoro::Task<void> activateWindow(MethodChannel channel, QPointer<DesktopWindowManager> explicitWindow,
                                 bool hasExplicitWindow) {
    const bool hostActivated = co_await invokeHost(std::move(channel), QStringLiteral("activate"));
    if (hostActivated) co_return;
    DesktopWindowManager* window = hasExplicitWindow ? explicitWindow.data() : desktopWindowManager();
    if (!window) co_return;
    if (window->isMinimized()) window->restore();
    window->show();
    window->focus();
}

}  // namespace

DesktopWindowAttention::DesktopWindowAttention(BinaryMessenger* messenger, DesktopWindowManager* window)
    : channel_(kChannelName, messenger), window_(window), hasWindow_(window != nullptr) {}

QCoro::Task<void> DesktopWindowAttention::flash() const {
    return invokeIgnoringHostFailure(channel_, QStringLiteral("flash"));
}

QCoro::Task<void> DesktopWindowAttention::stop() const {
    return invokeIgnoringHostFailure(channel_, QStringLiteral("stop"));
}

QCoro::Task<void> DesktopWindowAttention::activate() const {
    // A window given at construction that has since gone is not replaced by the global one.
    return activateWindow(channel_, window_, hasWindow_);
}
