// The URL scheme on Windows: a thin Qt adapter over the registry unit.

#include "core/deeplink/url_scheme_registration.h"

#include "core/deeplink/url_scheme_registry.h"

// Awaits nothing, so the registry is written on the caller's thread.
QCoro::Task<void> ensureWindowsDevProtocolRegistration(const QString& executablePath) {
    try {
        if (executablePath.isEmpty()) co_return;
        const std::wstring command = url_scheme_registration::windowsOpenCommand(executablePath).toStdWString();
        const std::wstring key =
            url_scheme_registry::schemeKey(QString::fromLatin1(url_scheme_registration::kScheme).toStdWString());
        // The result is dropped, as a failed registration must not disturb the start-up.
        url_scheme_registry::writeScheme(key, command);
    } catch (...) {
    }
    co_return;
}

// Keeps the shared header's function defined on Windows; false says no entry was written.
QCoro::Task<bool> url_scheme_registration::registerLinuxHandler(QString, LinuxOptions) { co_return false; }
