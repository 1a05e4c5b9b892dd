// Where a file dialog starts: the last folder used for the same purpose, else the user's
// documents (picking to send) or downloads (saving) folder, else home; never the program's
// working folder, and never a folder that has gone since.
#include "core/widgets/app_file_dialog.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using orvane::chooseStartFolder;
using orvane::FileDialogFolders;
using orvane::FileDialogUse;

TEST(FileDialogStartFolder, LastUsedThenTheStandardFolderOfItsUseThenHome) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString last = root.filePath("last"), docs = root.filePath("docs"), downloads = root.filePath("dl"),
                  home = root.filePath("home"), gone = root.filePath("gone");
    for (const QString& folder : {last, docs, downloads, home}) QDir().mkpath(folder);
    const auto send = FileDialogUse::pickToSend;
    const auto save = FileDialogUse::saveDownload;
    struct Case {
        FileDialogUse use;
        FileDialogFolders folders;
        QString expected;
    } cases[] = {
        {send, {last, docs, downloads, home}, last},
        {save, {last, docs, downloads, home}, last},
        {send, {{}, docs, downloads, home}, docs},
        {save, {{}, docs, downloads, home}, downloads},
        {send, {gone, docs, downloads, home}, docs},        // the last folder was removed
        {save, {gone, docs, gone, home}, home},             // no downloads folder
        {send, {{}, {}, downloads, home}, home},            // saving's folder is not picking's
        {send, {{}, {}, {}, {}}, QString()},                // nothing: the dialog's own default
    };
    for (const Case& c : cases) EXPECT_EQ(chooseStartFolder(c.use, c.folders), c.expected);
}

TEST(FileDialogStartFolder, EachUseRemembersItsOwnLastFolder) {
    orvane::forgetFileDialogChoicesForTesting();
    QTemporaryDir picked;
    QTemporaryDir saved;
    orvane::rememberFileDialogChoice(FileDialogUse::pickToSend, {picked.filePath("a.txt"), "/elsewhere/b.txt"});
    orvane::rememberFileDialogChoice(FileDialogUse::saveDownload, {saved.filePath("报告.pdf")});
    orvane::rememberFileDialogChoice(FileDialogUse::saveDownload, {});  // a cancel changes nothing
    EXPECT_EQ(orvane::fileDialogStartFolder(FileDialogUse::pickToSend), picked.path());
    EXPECT_EQ(orvane::fileDialogStartFolder(FileDialogUse::saveDownload), saved.path());
    orvane::forgetFileDialogChoicesForTesting();
}
