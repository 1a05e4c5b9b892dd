/*
 * Supplies the toasts here as a FreedesktopToastFacility that creates its own D-Bus connection
 * object.
 */
#include "core/notifications/freedesktop_toast_facility.h"

std::unique_ptr<DesktopToastFacility> createDesktopToastFacility() {
    return std::make_unique<FreedesktopToastFacility>();
}
