#include "core/notifications/desktop_toast_facility.h"

#include "core/notifications/windows_toast_setup.h"

#include <stdexcept>

namespace {

// Set-up checks that the system can show toasts; showing them is not built yet, so a show
// fails with the reason and the service still flashes the window.
class WindowsToastFacility : public DesktopToastFacility {
public:
    QCoro::Task<bool> setup(DesktopToastSetup setup) override {
        co_return windows_toast_setup::setUp(setup.appUserModelId.toStdWString());
    }
    QCoro::Task<void> show(QString, QString, QString) override {
        throw std::runtime_error("Windows toasts are not available");
        co_return;
    }
    QCoro::Task<void> close(QString) override { co_return; }
};

}  // namespace

std::unique_ptr<DesktopToastFacility> createDesktopToastFacility() { return std::make_unique<WindowsToastFacility>(); }
