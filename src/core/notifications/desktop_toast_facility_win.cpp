#include "core/notifications/desktop_toast_facility.h"

namespace {

// Windows toasts are not built yet: set-up reports that there are none, so the service
// still flashes the window and reports why no toast appears.
class UnavailableToastFacility : public DesktopToastFacility {
public:
    QCoro::Task<bool> setup(DesktopToastSetup) override { co_return false; }
    QCoro::Task<void> show(QString, QString, QString) override { co_return; }
    QCoro::Task<void> close(QString) override { co_return; }
};

}  // namespace

std::unique_ptr<DesktopToastFacility> createDesktopToastFacility() {
    return std::make_unique<UnavailableToastFacility>();
}
