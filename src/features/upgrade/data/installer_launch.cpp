/*
 * Connects Qt callers to the Qt-free script builder: strings cross in both directions as UTF-8,
 * and the builder's UnsafeValue becomes the UpgradeError that the launch code catches.
 */
#include "features/upgrade/data/installer_launch.h"

#include "features/upgrade/data/relay_batch.h"
#include "features/upgrade/data/desktop_upgrade_repository.h"

namespace orvane {

const QString InstallerLaunch::kUnsafeValueText = QStringLiteral("更新路径包含不支持的字符");

// The count is declared in two headers; changing only one of them stops the build here.
static_assert(InstallerLaunch::kLineCount == relay::kLineCount);

QString InstallerLaunch::windowsRelayBatch(const QString& executableName, const QString& executablePath,
                                           qint64 processId, const QString& installerPath) {
    try {
        const std::string text = relay::windowsRelayBatch(executableName.toStdString(), executablePath.toStdString(),
                                                          processId, installerPath.toStdString());
        return QString::fromStdString(text);
    } catch (const relay::UnsafeValue&) {
        throw UpgradeError(kUnsafeValueText);
    }
}

}  // namespace orvane
