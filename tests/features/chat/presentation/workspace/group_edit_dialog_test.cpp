/*
 * Follows a group edit from the input check to the saved answer. The check is tried first as a
 * plain function; the fixture then opens the dialog on a container with fake repositories, and the
 * tests fill its fields, click save and compare the recorded update call with what the dialog
 * shows. The last test starts the picture pick and deletes the dialog under it.
 */
#include "features/chat/presentation/workspace/group_edit_dialog.h"

#include "group_dialogs_fakes.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace workspace_test {
namespace {

TEST(GroupEditInput, NameAndMemberLimitChecks) {
    struct Case {
        // For an accepted row error is empty, and sent is the limit to pass on, empty for no
        // limit.
        QString name, limit;
        std::optional<QString> error;
        std::optional<qint64> sent;
    };
    const QString noName = QStringLiteral("请输入群名称");
    const QString range = QStringLiteral("人数上限需在 1-10000 之间");
    // A number outside 1 to 10000 is refused, but text that isn't a whole number, such as abc or
    // 12人, is accepted as no limit at all. Spaces around a number are ignored, so " 10000 " gives
    // 10000, while a name made of spaces counts as missing.
    const std::vector<Case> cases = {
        {"   ", "", noName, std::nullopt},
        {"研发部", "0", range, std::nullopt},
        {"研发部", "10001", range, std::nullopt},
        {"研发部", "-3", range, std::nullopt},
        {"研发部", "1", std::nullopt, 1},
        {"研发部", " 10000 ", std::nullopt, 10000},
        {"研发部", "", std::nullopt, std::nullopt},
        {"研发部", "abc", std::nullopt, std::nullopt},
        {"研发部", "12人", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + "/" + c.limit.toStdString());
        const GroupEditInput input = checkGroupEditInput(c.name, c.limit);
        EXPECT_EQ(input.error, c.error);
        // After an error the name and limit are left unchecked, as a refused input isn't sent.
        if (!c.error) {
            EXPECT_EQ(input.maxMemberCount, c.sent);
            EXPECT_EQ(input.name, c.name.trimmed());
        }
    }
    EXPECT_EQ(groupJoinTypeText(1), QStringLiteral("可直接加入"));
    EXPECT_EQ(groupJoinTypeText(3), QStringLiteral("需审核"));
}

class GroupEditDialogTest : public ::testing::Test {
protected:
    void SetUp() override { container = groupDialogsContainer(contacts, chat); }
    // The dialog was built on the container, so it is destroyed first. In the picture test the
    // pointer is already empty here, and reset() does nothing.
    void TearDown() override {
        dialog.reset();
        container->dispose();
        drainEvents();
    }
    // Needs no wait after show(), since the fields are filled from the group handed in.
    GroupEditDialog& open(GroupContact group) {
        dialog = std::make_unique<GroupEditDialog>(*container, std::move(group));
        dialog->show();
        return *dialog;
    }
    std::shared_ptr<GroupContactsFake> contacts = std::make_shared<GroupContactsFake>();
    std::shared_ptr<SettingsChatFake> chat = std::make_shared<SettingsChatFake>();
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<GroupEditDialog> dialog;
};

TEST_F(GroupEditDialogTest, OpensWithTheGroupsValuesAndAnEmptyLimitForNone) {
    GroupContact g = groupOf(QStringLiteral("30001"), QStringLiteral("产品研发部"));
    g.announcement = QStringLiteral("周五发版");
    g.joinType = 3;
    // Zero stands for no limit set. The field must stay empty for it, as a shown 0 would fail the
    // range check on the next save.
    g.maxMemberCount = 0;
    g.searchType = 1;
    auto& d = open(g);
    EXPECT_EQ(d.nameField()->text(), QStringLiteral("产品研发部"));
    EXPECT_EQ(d.announcementField()->toPlainText(), QStringLiteral("周五发版"));
    EXPECT_TRUE(d.limitField()->text().isEmpty());
    EXPECT_EQ(d.limitField()->placeholderText(), QStringLiteral("默认 500"));
    EXPECT_EQ(d.joinTypeText(), QStringLiteral("需审核"));
    // Compares the value stored with the chosen item, not its position in the box.
    EXPECT_EQ(d.searchModeBox()->currentData().toLongLong(), 1);
    EXPECT_EQ(d.errorText(), QString());
}

TEST_F(GroupEditDialogTest, AFailedCheckSendsNothingAndAGoodSaveSendsTheFieldsAndCloses) {
    GroupContact g = groupOf(QStringLiteral("30001"), QStringLiteral("产品研发部"));
    g.maxMemberCount = 200;
    auto& d = open(g);
    // One above the highest allowed limit, so the save has to stop before it reaches the
    // repository.
    d.limitField()->setText(QStringLiteral("10001"));
    d.saveButton()->click();
    // Gives a call started by mistake the time to show up in the log before the log is checked for
    // being empty.
    drainEvents();
    EXPECT_EQ(d.errorText(), QStringLiteral("人数上限需在 1-10000 之间"));
    EXPECT_TRUE(contacts->calls.isEmpty());
    EXPECT_FALSE(d.isBusy());

    // The name is trimmed before it is sent, so 新名字 is logged without its spaces. The group opened
    // with a limit of 200; emptying that field must send no limit, logged as -, and not the old
    // number.
    d.nameField()->setText(QStringLiteral("  新名字 "));
    d.announcementField()->setPlainText(QStringLiteral(" 第一行\n第二行 "));
    d.limitField()->setText(QString());
    // The item is found by its stored value, wrapped as qint64, so the test doesn't depend on the
    // order of the items.
    d.searchModeBox()->setCurrentIndex(d.searchModeBox()->findData(QVariant::fromValue<qint64>(1)));
    GroupContact answer = groupOf(QStringLiteral("30001"), QStringLiteral("新名字"));
    contacts->updated = answer;
    d.saveButton()->click();
    // The save finishes on the event loop, so the recorded call and the result are read after
    // saved() is filled.
    ASSERT_TRUE(waitUntil([&] { return d.saved().has_value(); }));
    // The announcement goes as typed (the service trims it); no avatar, no limit.
    EXPECT_EQ(contacts->calls, QStringList({QStringLiteral("update:30001/新名字/ 第一行\n第二行 /-/1/-")}));
    EXPECT_EQ(d.saved()->name, QStringLiteral("新名字"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(GroupEditDialogTest, AFailedSaveKeepsTheFieldsAndShowsTheFailure) {
    // record() logs the call first and throws afterwards, so this save appears in calls even
    // though it fails.
    contacts->failing.insert(QStringLiteral("update"));
    auto& d = open(groupOf(QStringLiteral("30001"), QStringLiteral("产品研发部")));
    d.limitField()->setText(QStringLiteral("1"));
    d.saveButton()->click();
    // Both conditions are needed: the dialog isn't busy before the save starts either, and a
    // logged call alone doesn't mean that the failure has been handled.
    ASSERT_TRUE(waitUntil([&] { return !contacts->calls.isEmpty() && !d.isBusy(); }));
    // The limit is the last part of the logged call, so a valid limit of 1 is seen to be sent as
    // 1.
    EXPECT_EQ(contacts->calls.first().section(QLatin1Char('/'), -1), QStringLiteral("1"));
    // This is the text of the exception thrown by record(), shown unchanged.
    EXPECT_EQ(d.errorText(), QStringLiteral("update 失败"));
    EXPECT_FALSE(d.saved().has_value());
    // The typed limit stays and the save button works again, so the user can retry without filling
    // in the form anew.
    EXPECT_EQ(d.limitField()->text(), QStringLiteral("1"));
    EXPECT_TRUE(d.saveButton()->isEnabled());
}

// The picture's file dialog is awaited on the edit dialog: a sign-out deleting the edit dialog
// while it is open ends the pick without an upload.
TEST_F(GroupEditDialogTest, ThePictureDialogIsAwaitedAndEndsWithTheEditDialog) {
    auto& d = open(groupOf(QStringLiteral("30001"), QStringLiteral("产品研发部")));
    auto picking = testing_support::startTask(d.pickAvatar());
    // A QPointer turns null when its object is deleted, which lets the test check at the end that
    // the file dialog is gone.
    QPointer<QFileDialog> files;
    ASSERT_TRUE(waitUntil([&] {
        files = d.findChild<QFileDialog*>();
        return files && files->isVisible();
    }));
    EXPECT_FALSE(picking->done);  // waits on the client's loop, not one of its own
    EXPECT_EQ(files->windowTitle(), QStringLiteral("选择群头像"));
    EXPECT_EQ(files->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(files->nameFilters(), QStringList({QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp)")}));
    // Release gives up ownership before the deferred delete, otherwise TearDown would delete the
    // dialog a second time. From the next event loop pass on, d must not be used.
    dialog.release()->deleteLater();
    ASSERT_TRUE(waitUntil([&] { return picking->done; }));
    // The interrupted pick has to finish normally: done is set, with no exception stored in the
    // task.
    EXPECT_FALSE(picking->failure);
    EXPECT_TRUE(files.isNull());
    drainEvents();
}

}  // namespace
}  // namespace workspace_test
