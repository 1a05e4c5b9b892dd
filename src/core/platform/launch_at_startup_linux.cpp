/*
 * Makes the XDG autostart entry this platform's way to start at login.
 */
#include "core/platform/launch_at_startup.h"
#include "core/platform/xdg_launch_at_startup.h"

std::unique_ptr<LaunchAtStartup> LaunchAtStartup::createPlatform() { return std::make_unique<XdgLaunchAtStartup>(); }
