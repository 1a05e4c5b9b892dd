#pragma once

// The relay batch: a Windows command script that waits for the client's process to end
// (killing it after about 20 seconds), runs the installer silently and starts the old client
// again only when the installer fails. The script outlives the client, so no application
// file is replaced while the process is alive.
//
// Every value pasted into the script is checked first (relay_batch.h): the process id must be
// positive, the paths and the executable's name may hold only ASCII letters and digits,
// blanks, ( ) [ ] { } \ / : . _ - + = , ; ~ # @ $ ' and non-ASCII characters that are not
// controls or invisible marks — no quote, percent sign, exclamation mark, caret, ampersand,
// pipe, angle bracket or control character, which the command interpreter would read as
// syntax even inside double quotes. The script starts with "chcp 65001" and is written in
// UTF-8, so a temporary or install folder with Chinese characters works under any OEM code
// page.

#include <QString>

namespace orvane {

class InstallerLaunch {
public:
    InstallerLaunch() = delete;

    static constexpr int kLineCount = 22;
    static const QString kUnsafeValueText;  // "更新路径包含不支持的字符"

    // Throws UpgradeError kUnsafeValueText when a value fails the check.
    static QString windowsRelayBatch(const QString& executableName, const QString& executablePath, qint64 processId,
                                     const QString& installerPath);
};

}  // namespace orvane
