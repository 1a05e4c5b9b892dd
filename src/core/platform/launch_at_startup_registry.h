#pragma once

#include <string>

// The Windows form of start at login, on standard types so it builds without Qt: the
// command under the current user's Run key, and the StartupApproved mark that Windows'
// start-up apps page reads and writes (first byte even: switched on).
namespace launch_at_startup_registry {

// Writes the command and the "switched on" mark; an empty name does nothing.
void enable(const std::wstring& name, const std::wstring& command);
// Removes both values; missing ones are fine.
void disable(const std::wstring& name);
// Whether the Run value holds exactly `command` and the user has not switched the entry
// off in Windows' settings.
bool isEnabled(const std::wstring& name, const std::wstring& command);

}  // namespace launch_at_startup_registry
