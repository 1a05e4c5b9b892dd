/*
 * Shows Windows toasts by driving a Notifier and turning its events into the facility's Qt
 * signals. Setup prepares the process first and opens the notifier last; show and close then pass
 * straight through to it. An event travels from a runtime thread through the shared sink into a
 * queued call, so forgetting the toast and emitting the signal happen on the facility's own
 * thread.
 */
#include "core/notifications/desktop_toast_facility.h"

#include "core/notifications/windows_toast_setup.h"
#include "core/notifications/windows_toasts.h"

#include <QMetaObject>

#include <stdexcept>

namespace {

// Windows toasts through the Qt-free notifier. Its events arrive on the runtime's threads
// and are handed to the UI thread; a toast that was clicked or closed is forgotten there.
class WindowsToastFacility : public DesktopToastFacility {
public:
    // Both callbacks copy the id into a QString before queuing, because the referenced string need
    // not outlive the event. Naming this object as the context drops calls still queued when it is
    // destroyed.
    WindowsToastFacility()
        : sink_(std::make_shared<windows_toasts::EventSink>(
              [this](const windows_toasts::LaunchTarget& target) {
                  const QString id = QString::fromStdWString(target.toastId);
                  QMetaObject::invokeMethod(
                      this, [this, id] { onClicked(id); }, Qt::QueuedConnection);
              },
              [this](const std::wstring& toastId, int reason) {
                  const QString id = QString::fromStdWString(toastId);
                  QMetaObject::invokeMethod(
                      this, [this, id, reason] { onClosed(id, reason); }, Qt::QueuedConnection);
              })),
          notifier_(sink_) {}

    // Detaching comes before the members go: it waits for an event in progress, whose callback
    // uses this object, and the sink may outlive the facility through other owners.
    ~WindowsToastFacility() override { sink_->detach(); }

    QCoro::Task<bool> setup(DesktopToastSetup setup) override {
        const std::wstring appId = setup.appUserModelId.toStdWString();
        // An unsupported system gives false and leaves no shortcut behind; failures after this
        // point are thrown instead.
        if (!windows_toast_setup::setUp(appId)) co_return false;
        if (setup.shortcutPolicy == QLatin1String("requireCreate") &&
            !windows_toast_setup::ensureShortcut(
                windows_toast_setup::startMenuShortcutPath(setup.appName.toStdWString()),
                windows_toast_setup::currentProgramPath(), appId)) {
            throw std::runtime_error(
                "the Start-menu shortcut that carries the toasts' user model id could not be written");
        }
        const std::string error = notifier_.open(appId);
        if (!error.empty()) throw std::runtime_error(error);
        co_return true;
    }
    QCoro::Task<void> show(QString id, QString title, QString body) override {
        // The coroutine has no suspension point, so the toast is handed over during the call and
        // an error waits in the task until it is awaited.
        const std::string error =
            notifier_.show(id.toStdWString(), title.toStdWString(), body.toStdWString());
        if (!error.empty()) throw std::runtime_error(error);
        co_return;
    }
    QCoro::Task<void> close(QString id) override {
        notifier_.close(id.toStdWString());
        co_return;
    }

private:
    void onClicked(const QString& id) {
        // Forgotten before the signal, so a receiver that shows or closes toasts meets up-to-date
        // bookkeeping.
        notifier_.forget(id.toStdWString());
        Q_EMIT clicked(id);
    }
    void onClosed(const QString& id, int reason) {
        notifier_.forget(id.toStdWString());
        Q_EMIT closed(id, reason);
    }

    // Declared before the notifier, whose initializer reads it.
    std::shared_ptr<windows_toasts::EventSink> sink_;
    windows_toasts::Notifier notifier_;
};

}  // namespace

std::unique_ptr<DesktopToastFacility> createDesktopToastFacility() {
    return std::make_unique<WindowsToastFacility>();
}
