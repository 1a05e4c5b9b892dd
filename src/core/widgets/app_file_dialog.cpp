/*
 * Finds the folder a file dialog should start in, remembers the last folder for each use in
 * memory, and opens a file dialog as an awaited task. awaitFileDialog neither looks up nor records
 * a folder, so its caller does both around the call.
 */
#include "core/widgets/app_file_dialog.h"

#include "core/widgets/app_dialog_await.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace orvane {

namespace {
// This run's last choices; the main thread alone opens dialogs.
QHash<FileDialogUse, QString>& lastFolders() {
    static QHash<FileDialogUse, QString> folders;
    return folders;
}

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }
}  // namespace

QString chooseStartFolder(FileDialogUse use, const FileDialogFolders& folders) {
    const QString& standard = use == FileDialogUse::saveDownload ? folders.downloads : folders.documents;
    // The order is the priority: a remembered folder that has since been deleted fails isFolder,
    // and the standard one is tried next.
    for (const QString* candidate : {&folders.lastUsed, &standard, &folders.home})
        if (isFolder(*candidate)) return *candidate;
    return {};
}

QString fileDialogStartFolder(FileDialogUse use) {
    FileDialogFolders folders;
    // A use with no choice yet gives an empty string, which isFolder rejects.
    folders.lastUsed = lastFolders().value(use);
    folders.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    folders.downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    folders.home = QDir::homePath();
    return chooseStartFolder(use, folders);
}

void rememberFileDialogChoice(FileDialogUse use, const QStringList& chosen) {
    // A cancelled dialog returns no paths, and the folder remembered earlier then stays.
    if (chosen.isEmpty() || chosen.first().isEmpty()) return;
    // "/home/u/a.pdf" is stored as "/home/u"; the file itself need not exist yet, as when saving.
    lastFolders().insert(use, QFileInfo(chosen.first()).absolutePath());
}

void forgetFileDialogChoicesForTesting() { lastFolders().clear(); }

QCoro::Task<QStringList> awaitFileDialog(QWidget* parent, QString title, QString directory, QString filter,
                                         QFileDialog::AcceptMode acceptMode, QFileDialog::FileMode fileMode) {
    auto* dialog = new QFileDialog(parent, title, directory, filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(acceptMode);
    dialog->setFileMode(fileMode);
    auto waiting = awaitDialog(dialog, [dialog] { return dialog->selectedFiles(); });
    const std::optional<QStringList> answer = co_await std::move(waiting);
    co_return answer.value_or(QStringList());
}

}  // namespace orvane
