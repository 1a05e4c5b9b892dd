#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Registers the application's URL scheme "orvaneim" for the current user, so that links of
// the scheme start the application with the link as argument. Runs at every start; never
// throws: a failed registration only means such links do not start the application.
//
// Windows: the scheme's keys under HKCU\Software\Classes, written through the registry API.
// Elsewhere: a desktop entry "orvaneim-handler.desktop" in the user's applications folder,
// made the scheme's default handler with xdg-mime when that tool exists; written on a pool
// thread, so the caller's thread (the start-up's first frame) never waits for it.
QCoro::Task<void> ensureWindowsDevProtocolRegistration(const QString& executablePath);

namespace url_scheme_registration {

inline constexpr char kScheme[] = "orvaneim";
inline constexpr char kDesktopEntryName[] = "orvaneim-handler.desktop";

// The registry's command for the scheme: the executable path in double quotes with every
// backslash doubled, a blank, and "%1" in double quotes.
QString windowsOpenCommand(const QString& executablePath);

// The desktop entry's text, or none when the path cannot be put safely into an Exec line.
std::optional<QString> desktopEntry(const QString& executablePath);

struct LinuxOptions {
    QString applicationsDir;   // empty: $XDG_DATA_HOME/applications
    QString xdgMimeProgram;    // empty: "xdg-mime" from PATH, when present
    bool runXdgMime = true;
};

// Writes the desktop entry and sets it as the scheme's default handler. Returns whether
// the entry was written; never throws.
QCoro::Task<bool> registerLinuxHandler(QString executablePath, LinuxOptions options);

}  // namespace url_scheme_registration
