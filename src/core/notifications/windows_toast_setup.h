#pragma once

#include <string>

// Set-up of Windows toasts, on standard types so it builds without Qt: names the process
// with its application user model id and checks that the toast manager of the Windows
// runtime can be activated. False when it cannot (older systems, or no toast support).
namespace windows_toast_setup {

bool setUp(const std::wstring& appUserModelId);

}  // namespace windows_toast_setup
