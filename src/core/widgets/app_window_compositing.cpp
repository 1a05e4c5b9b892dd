/*
 * Answers from a replaceable probe when one is set, otherwise from the platform's own function.
 */
#include "core/widgets/app_window_compositing.h"

namespace orvane {

bool platformWindowsComposited();  // per platform

namespace {
// One static shared by the reader and the setter, created on first use.
std::function<bool()>& probeOverride() {
    static std::function<bool()> probe;
    return probe;
}
}  // namespace

bool windowsComposited() {
    if (const auto& probe = probeOverride()) return probe();
    return platformWindowsComposited();
}

void setWindowsCompositedProbe(std::function<bool()> probe) { probeOverride() = std::move(probe); }

}  // namespace orvane
