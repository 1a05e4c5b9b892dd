#pragma once

#include <string>

// Set-up of Windows toasts, on standard types so it builds without Qt: names the process
// with its application user model id and checks that the toast manager of the Windows
// runtime can be activated. False when it cannot (older systems, or no toast support).
namespace windows_toast_setup {

bool setUp(const std::wstring& appUserModelId);

// Windows shows an unpackaged program's toasts only when a Start-menu shortcut carries its
// user model id. Keeps the shortcut at `path` when it carries `appUserModelId`, else writes
// it, pointing at `target`; false when it cannot.
bool ensureShortcut(const std::wstring& path, const std::wstring& target, const std::wstring& appUserModelId);
// The user model id the shortcut at `path` carries; empty when none or unreadable.
std::wstring shortcutAppUserModelId(const std::wstring& path);
// "<the user's Start-menu programs folder>\<appName>.lnk"; empty when the folder is unknown.
std::wstring startMenuShortcutPath(const std::wstring& appName);
// The running program's full path.
std::wstring currentProgramPath();

}  // namespace windows_toast_setup
