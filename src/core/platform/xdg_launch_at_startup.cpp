/*
 * Turns launch at login on and off by writing or deleting one desktop entry, and reads that file
 * back to tell the state. configure comes first: with an empty entry name enable and disable do
 * nothing and isEnabled answers false. enable and isEnabled both build the command through
 * execValue, so the comparison is between escaped texts. No result is cached, so an edit made to
 * the file from outside shows at the next isEnabled.
 */
#include "core/platform/xdg_launch_at_startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace {

constexpr auto kAutostartFolder = "/autostart/";
constexpr auto kEntryGroup = "[Desktop Entry]";

// Quoting inside a double-quoted Exec argument: these four characters take a backslash.
QString escapeQuoted(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
        if (c == u'%') out += u'%';  // a literal percent is doubled (field codes)
        out += c;
    }
    return out;
}

// Escapes of every desktop-entry string value.
QString escapeValue(const QString& text) {
    QString out;
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

struct EntryFields {
    std::optional<QString> exec;
    bool hidden = false;
    bool switchedOff = false;
};

// Reads just the keys isEnabled needs, from the "[Desktop Entry]" group alone. A repeated key
// takes its last value. A file that cannot be opened leaves `exec` unset, which equals no command
// and so reads as disabled.
EntryFields readEntry(const QString& path) {
    EntryFields fields;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fields;
    bool inEntry = false;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String(kEntryGroup);
            continue;
        }
        // Splits at the first '=', so a value may hold more of them; 0 or less means an empty key
        // or no '=' at all.
        const qsizetype eq = line.indexOf(u'=');
        if (!inEntry || line.startsWith(u'#') || eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // Kept with its escapes, since isEnabled compares it with escaped text.
        if (key == u"Exec") fields.exec = value;
        if (key == u"Hidden") fields.hidden = value == u"true";
        if (key == u"X-GNOME-Autostart-enabled") fields.switchedOff = value == u"false";
    }
    return fields;
}

}  // namespace

XdgLaunchAtStartup::XdgLaunchAtStartup(QString configHome) : configHome_(std::move(configHome)) {
    if (configHome_.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
        // A relative XDG_CONFIG_HOME is passed over just like an unset one.
        configHome_ = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config");
    }
}

void XdgLaunchAtStartup::configure(const QString& entryName, const QString& command) {
    entryName_ = entryName;
    command_ = command;
}

QString XdgLaunchAtStartup::entryFilePath() const {
    return configHome_ + QLatin1String(kAutostartFolder) + entryName_ + QStringLiteral(".desktop");
}

QString XdgLaunchAtStartup::execValue(const QString& command) {
    QString path = command;
    // One surrounding pair of quotes is taken off first, or a command that came quoted would be
    // quoted twice.
    if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"')) path = path.mid(1, path.size() - 2);
    // The order matters: argument quoting first, then the escapes of the file format over the
    // result. A '$' in the path becomes \$ and then \\$ in the file.
    return escapeValue(u'"' + escapeQuoted(path) + u'"');
}

QCoro::Task<void> XdgLaunchAtStartup::enable() {
    if (entryName_.isEmpty()) co_return;
    const QString path = entryFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) co_return;
    // QSaveFile replaces the target only on commit, so a write that fails leaves the earlier entry
    // whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) co_return;
    const QString content = QLatin1String(kEntryGroup) + QStringLiteral("\nType=Application\nName=") +
                            escapeValue(entryName_) + QStringLiteral("\nExec=") + execValue(command_) +
                            QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    file.write(content.toUtf8());
    file.commit();  // a failed write shows up in isEnabled()
}

QCoro::Task<void> XdgLaunchAtStartup::disable() {
    if (entryName_.isEmpty()) co_return;
    QFile::remove(entryFilePath());
    co_return;
}

QCoro::Task<bool> XdgLaunchAtStartup::isEnabled() {
    if (entryName_.isEmpty()) co_return false;
    const EntryFields fields = readEntry(entryFilePath());
    co_return fields.exec == execValue(command_) && !fields.hidden && !fields.switchedOff;
}
