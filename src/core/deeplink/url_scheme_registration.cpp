#include "core/deeplink/url_scheme_registration.h"

QString url_scheme_registration::windowsOpenCommand(const QString& executablePath) {
    QString path = executablePath;
    path.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + path + QStringLiteral("\" \"%1\"");
}

std::optional<QString> url_scheme_registration::desktopEntry(const QString& executablePath) {
    if (executablePath.isEmpty()) return std::nullopt;
    for (const QChar c : executablePath) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;  // no control characters
    }
    // Exec quoting: inside double quotes, '"', '`', '$' and '\' take a backslash; '%' is
    // doubled so the launcher does not read it as a field code. The value is then escaped
    // once more as a desktop-entry string, which doubles every backslash.
    QString quoted;
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
        if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=OrvaneIM\n"
                          "Exec=\"") +
           quoted +
           QStringLiteral("\" %u\n"
                          "NoDisplay=true\n"
                          "Terminal=false\n"
                          "MimeType=x-scheme-handler/orvaneim;\n");
}
