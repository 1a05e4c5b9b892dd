#pragma once

#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QStringList>

namespace orvane {

// What a file dialog is for: the folder it starts in follows it.
enum class FileDialogUse { pickToSend, saveDownload };

// The places a start folder is chosen among; a folder that is empty or gone does not count.
struct FileDialogFolders {
    QString lastUsed;   // where the user last chose a file for this use, this run
    QString documents;
    QString downloads;
    QString home;
};

// The last folder used when it still exists, else the documents folder (picking to send) or
// the downloads folder (saving), else the home folder.
QString chooseStartFolder(FileDialogUse use, const FileDialogFolders& folders);
// The start folder for `use` from the system's standard folders and this run's last choice.
QString fileDialogStartFolder(FileDialogUse use);
// Remembers the folder of the first chosen path as the last one used for `use`.
void rememberFileDialogChoice(FileDialogUse use, const QStringList& chosen);
void forgetFileDialogChoicesForTesting();

// A file dialog awaited like every other dialog (never a static `QFileDialog::get*` call, whose
// nested loop runs on the stack of a screen a sign-out may delete): the chosen paths, empty when
// cancelled or when the dialog went away with its parent.
QCoro::Task<QStringList> awaitFileDialog(QWidget* parent, QString title, QString directory, QString filter,
                                         QFileDialog::AcceptMode acceptMode, QFileDialog::FileMode fileMode);

}  // namespace orvane
