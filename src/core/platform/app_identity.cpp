/*
 * Keeps the program's version text and build number in one process-wide state and fills it from a
 * version source. loadVersion asks the source, or the built-in string when none is set, and passes
 * the texts through parseVersion. Until it has run, version() gives "0.0.0" and buildNumber() 0.
 */
#include "core/platform/app_identity.h"

#include <QRegularExpression>

#include <functional>
#include <optional>

namespace {

struct IdentityState {
    QString version = QStringLiteral("0.0.0");
    int buildNumber = 0;
    std::function<std::optional<AppIdentity::VersionInfo>()> source;
};

IdentityState& state() {
    static IdentityState s;
    return s;
}

// The build writes the host's version strings ("0.1.9+9") into the binary.
std::optional<AppIdentity::VersionInfo> builtInVersion() {
    // The build number is left empty because the string carries it after the '+'.
    return AppIdentity::VersionInfo{QStringLiteral(ORVANE_VERSION_STRING), QString()};
}

// A whole-text decimal integer with an optional sign, else none.
std::optional<int> parseDecimal(const QString& text) {
    static const QRegularExpression kDecimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!kDecimal.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    // The pattern does not limit the length: "2147483648" matches but overflows int, and so gives
    // none.
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

const QString& AppIdentity::version() { return state().version; }
int AppIdentity::buildNumber() { return state().buildNumber; }

QCoro::Task<void> AppIdentity::loadVersion() {
    try {
        auto info = state().source ? state().source() : builtInVersion();
        if (!info) co_return;
        // Both values are parsed before either is stored, so an exception here leaves the old pair
        // together.
        auto [version, build] = parseVersion(info->version, info->buildNumber);
        state().version = version;
        state().buildNumber = build;
    } catch (...) {
        // Keep the previous values: the version is informational.
    }
    co_return;
}

// "0.1.9+9" gives ("0.1.9", 9), and "1.2.3" with build text "7" gives ("1.2.3", 7). A build part
// that is not a number becomes 0.
std::pair<QString, int> AppIdentity::parseVersion(const QString& versionText, const QString& buildNumberText) {
    const QString trimmed = versionText.trimmed();
    if (trimmed.isEmpty()) {
        return {QStringLiteral("0.0.0"), parseDecimal(buildNumberText.trimmed()).value_or(0)};
    }
    const qsizetype plus = trimmed.indexOf(u'+');
    const QString base = plus < 0 ? trimmed : trimmed.left(plus);
    QString suffix = plus < 0 ? QString() : trimmed.mid(plus + 1);
    QStringList parts = base.split(u'.');
    if (suffix.isEmpty()) {
        if (parts.size() < 4) {
            suffix = buildNumberText.trimmed();
        } else {
            suffix = parts.takeLast();
        }
    }
    return {parts.join(u'.'), parseDecimal(suffix).value_or(0)};
}

void AppIdentity::setVersionSourceForTesting(std::function<std::optional<VersionInfo>()> source) {
    // An empty function brings back the built-in string.
    state().source = std::move(source);
}

void AppIdentity::setForTesting(const QString& version, int buildNumber) {
    state().version = version;
    state().buildNumber = buildNumber;
}
