// The settings panes offscreen: the capture dialog's key table, the shortcut rows, the byte
// formatter and the folder walk, and the order of clearing the local messages.
#include "features/account/presentation/settings_panes.h"
#include "account_test_support.h"
#include "core/widgets/app_dialog_buttons.h"
#include "core/widgets/app_dialog_width.h"
#include "core/widgets/ui_snapshot.h"
#include "features/account/presentation/feedback_pane.h"
#include "features/account/presentation/settings_kit.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

using namespace account_test;
using testing_support::await;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Adds nothing to PaneFixture and only gives the TEST_F cases below their own suite. They work
// through its container_, window_, confirmation answer and repository, while the plain TEST cases
// need none of these.
class SettingsPanesTest : public PaneFixture {};

// The event carries no text, so what the dialog decides in these tests can rest only on the key,
// the modifiers and the repeat flag.
QKeyEvent press(int key, Qt::KeyboardModifiers modifiers = {}, bool repeat = false) {
    return QKeyEvent(QEvent::KeyPress, key, modifiers, QString(), repeat);
}

}  // namespace

TEST(ShortcutCaptureTest, KeyTable) {
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* prompt;  // nullptr: finishes
    } rows[] = {
        {Qt::Key_Control, Qt::ControlModifier, "请继续按下字母或功能键…"},
        {Qt::Key_K, {}, "请配合 Ctrl / Shift / Alt 使用"},
        {Qt::Key_K, Qt::MetaModifier, "请配合 Ctrl / Shift / Alt 使用"},
        {Qt::Key_Return, Qt::ControlModifier, "该按键不可用作快捷键，请换一组"},
        {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, "该按键不可用作快捷键，请换一组"},
        {Qt::Key_Tab, Qt::ControlModifier, "该按键不可用作快捷键，请换一组"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "该按键不可用作快捷键，请换一组"},
        {Qt::Key_Backspace, Qt::ControlModifier, "该按键不可用作快捷键，请换一组"},
    };
    for (const Row& row : rows) {
        // A new dialog for each row: several rows expect the same prompt, and one left over from
        // the row before would let a broken case pass.
        ShortcutCaptureDialog dialog;
        EXPECT_EQ(dialog.prompt(), ShortcutCaptureDialog::kInitialPrompt);
        const QKeyEvent event = press(row.key, row.modifiers);
        // True even for a refused key: the dialog takes the press as handled and stays open for
        // another try.
        EXPECT_TRUE(dialog.handleKey(event));
        EXPECT_EQ(dialog.prompt(), QString::fromUtf8(row.prompt)) << row.key;
        EXPECT_FALSE(dialog.finished()) << row.key;
    }
    // Ctrl first, then Ctrl+K finishes with Ctrl+K; a later key changes nothing.
    ShortcutCaptureDialog dialog;
    dialog.handleKey(press(Qt::Key_Control, Qt::ControlModifier));
    dialog.handleKey(press(Qt::Key_K, Qt::ControlModifier));
    // Stops the test here if nothing was captured, since result() is dereferenced below.
    ASSERT_TRUE(dialog.finished());
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(dialog.result()->label(), "Ctrl+K");
    dialog.handleKey(press(Qt::Key_J, Qt::ControlModifier));
    EXPECT_EQ(dialog.result()->label(), "Ctrl+K");
    // Keypad Enter and Return are told apart (both refused above, each as its own key).
    EXPECT_NE(DesktopShortcutBinding::fromKeyEvent(press(Qt::Key_Enter, Qt::KeypadModifier)).key(),
              DesktopShortcutBinding::fromKeyEvent(press(Qt::Key_Return)).key());
    // Escape cancels whatever is held; repeats are ignored.
    ShortcutCaptureDialog escaped;
    // The same Ctrl+K finished the dialog above. Only the repeat flag differs here, so that flag
    // alone must keep the capture open.
    escaped.handleKey(press(Qt::Key_K, Qt::ControlModifier, true));
    EXPECT_FALSE(escaped.finished());
    escaped.handleKey(press(Qt::Key_Escape, Qt::ControlModifier));
    EXPECT_TRUE(escaped.finished());
    // Finished without a result is how a cancel is told from a captured shortcut.
    EXPECT_FALSE(escaped.result());
}

TEST_F(SettingsPanesTest, ShortcutRowsConflictAndReset) {
    auto* pane = show<ShortcutSettingsPane>();
    EXPECT_EQ(pane->row(DesktopShortcutAction::globalSearch)->subtitle(), "Ctrl+K");
    EXPECT_EQ(pane->row(DesktopShortcutAction::conversationSearch)->subtitle(), "Ctrl+F");
    // This is Ctrl+F, which conversation search already holds. The override reads this variable by
    // reference, so assigning it again further down changes what the next capture returns.
    std::optional<DesktopShortcutBinding> next = DesktopShortcutBinding('f', true);
    pane->captureOverride = [&]() -> QCoro::Task<std::optional<DesktopShortcutBinding>> { co_return next; };
    await(pane->capture(DesktopShortcutAction::globalSearch));  // refused: the other's binding
    // Lets any pending row update run first, so the unchanged subtitle shows a refusal and not
    // merely a late refresh.
    drainEvents();
    EXPECT_EQ(pane->row(DesktopShortcutAction::globalSearch)->subtitle(), "Ctrl+K");
    next = DesktopShortcutBinding('g', true, true);
    await(pane->capture(DesktopShortcutAction::globalSearch));
    ASSERT_TRUE(waitUntil([&] { return pane->row(DesktopShortcutAction::globalSearch)->subtitle() == "Ctrl+Shift+G"; }));
    pane->resetButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pane->row(DesktopShortcutAction::globalSearch)->subtitle() == "Ctrl+K"; }));
}

TEST(StorageTest, FormatBytesTable) {
    // The rows sit on the unit borders: 1023 is still bytes and 1024 is the first KB. The unit is
    // picked before rounding, so 1048575 / 1024 = 1023.999 shows as "1024.0 KB" and not as "1.0
    // MB". KB and MB have one decimal, GB has two.
    const std::pair<qint64, const char*> rows[] = {
        {0, "0 B"},           {512, "512 B"},        {1023, "1023 B"},         {1024, "1.0 KB"},
        {1536, "1.5 KB"},     {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},    {1073741824, "1.00 GB"},
        {1610612736, "1.50 GB"}};
    for (const auto& [bytes, text] : rows) EXPECT_EQ(formatStorageBytes(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(StorageTest, TheWalkCountsRegularFilesAndNoLinks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder that does not exist counts as empty and is not an error.
    EXPECT_EQ(directorySize(dir.filePath("missing")), 0);
    QDir(dir.path()).mkpath("data/sub");
    QFile a(dir.filePath("data/a.bin"));
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write(QByteArray(1000, 'x'));
    // Closing flushes QFile's buffer, so the walk finds the full size on disk.
    a.close();
    QFile b(dir.filePath("data/sub/b.bin"));
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(QByteArray(24, 'y'));
    b.close();
    // Lies outside "data", so it can be reached only through the links made below. Following
    // either one would add 1048576 bytes to the sum.
    QFile big(dir.filePath("big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(1 << 20, 'z'));
    big.close();
    ASSERT_TRUE(QFile::link(dir.filePath("big.bin"), dir.filePath("data/link.bin")));
    // Points back at the folder that holds "data", so a walk that followed it would enter "data"
    // again and again.
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath("data/sub/loop")));
    // 1000 + 24 bytes from the two regular files, the nested one included.
    EXPECT_EQ(directorySize(dir.filePath("data")), 1024);
}

// Calls clearLocalData() three times on one pane: declined, failing in clearAccount, then
// succeeding. The fake services write to steps, which shows both the order and how far each round
// came.
TEST_F(SettingsPanesTest, ClearingRunsInOrderAndAFailureKeepsTheOpenConversation) {
    QTemporaryDir data;
    QStringList steps;
    std::optional<QString> clearFailure;
    AccountStoragePane::Services services;
    services.dataFolder = data.path();
    services.clearAccount = [&](QString userId) -> QCoro::Task<void> {
        // Notes whether a conversation is selected at the moment of the call. "none" in the log
        // shows that it was deselected before the clearing began.
        steps << QStringLiteral("clear ") + userId +
                     (container_->read(selectedConversationProvider) ? QStringLiteral(" open") : QStringLiteral(" none"));
        if (clearFailure) throw StateError(*clearFailure);
        co_return;
    };
    services.compact = [&]() -> QCoro::Task<void> {
        steps << "compact";
        co_return;
    };
    services.syncConversations = [&]() -> QCoro::Task<void> {
        steps << "sync";
        // Fails after logging its step. The last round still expects "compact" after "sync", so a
        // failed sync must not stop the clearing.
        throw ImApiException(QStringLiteral("离线"));
    };
    ConversationFields fields;
    fields.targetId = QStringLiteral("10002");
    const Conversation open(fields);
    container_->set(selectedConversationProvider, std::optional<Conversation>(open));
    auto* pane = new AccountStoragePane(*container_, services, &window_);
    pane->show();
    // The folder is still empty. Waiting for this first reading keeps it from being confused with
    // the one made after the file is written below.
    ASSERT_TRUE(waitUntil([&] { return pane->sizeText() == "0 B"; }));

    confirmAnswer_ = false;
    await(pane->clearLocalData());
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_TRUE(container_->read(selectedConversationProvider).has_value());

    confirmAnswer_ = true;
    clearFailure = QStringLiteral("磁盘已满");
    await(pane->clearLocalData());
    // A failed clear ends the round, with neither sync nor compact. The conversation was
    // deselected during the call, so finding it selected afterwards means it was put back.
    EXPECT_EQ(steps, QStringList{"clear 10001 none"});
    EXPECT_TRUE(container_->read(selectedConversationProvider).has_value());
    EXPECT_TRUE(pane->frame()->errorText().contains(QStringLiteral("磁盘已满"))) << pane->frame()->errorText().toStdString();

    clearFailure.reset();
    steps.clear();
    // Written after the first reading, and the fake clearAccount deletes nothing. The size can
    // therefore become 1536 / 1024 = 1.5 KB only if the pane measures the folder again.
    QFile file(data.filePath("orvane_im.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1536, 'x'));
    file.close();
    await(pane->clearLocalData());
    EXPECT_EQ(steps, (QStringList{"clear 10001 none", "sync", "compact"}));
    EXPECT_FALSE(container_->read(selectedConversationProvider).has_value());
    EXPECT_EQ(pane->sizeText(), "1.5 KB");
    // One question for each call, the declined one included.
    EXPECT_EQ(confirmations_, (QStringList{"清除本地消息", "清除本地消息", "清除本地消息"}));
}

// The panes' own confirmations as the real dialogs: what cannot be undone or ends something
// (closing a ticket, clearing the local messages, signing out) has a red confirm and Enter
// presses "取消" there.
TEST_F(SettingsPanesTest, AConfirmationThatCannotBeUndoneIsRedAndEnterCancelsIt) {
    // With the override emptied, the questions open as real dialogs, which the loop below finds
    // and answers.
    paneConfirmOverride() = {};
    QTemporaryDir data;
    QStringList steps;
    AccountStoragePane::Services services;
    services.dataFolder = data.path();
    services.clearAccount = [&](QString) -> QCoro::Task<void> {
        steps << "clear";
        co_return;
    };
    auto* storage = new AccountStoragePane(*container_, services, &window_);
    storage->show();
    auto* feedback = show<FeedbackPane>();
    struct Case {
        const char* title;
        const char* confirm;
        bool destructive;
        std::function<QCoro::Task<void>()> ask;
    };
    const std::vector<Case> cases{
        {"关闭反馈", "关闭", true, [&] { return feedback->closeTicket(QStringLiteral("1")); }},
        {"清除本地消息", "清除", true, [&] { return storage->clearLocalData(); }},
        {"退出登录", "退出", true, [&] { return storage->logout(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Started and not awaited, because the task ends only once the dialog is answered, and
        // that happens further down in this same pass.
        auto asking = testing_support::startTask(c.ask());
        QDialog* dialog = nullptr;
        // The condition also stores the dialog it finds, so the pointer can be used after the
        // wait.
        ASSERT_TRUE(
            waitUntil([&] { return (dialog = dialogOf<QDialog>()) != nullptr && dialog->isVisible(); }));
        drainEvents();
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.title));
        // As wide as the same question from the account menu.
        EXPECT_GE(dialog->width(), kAppDialogMinimumWidth);
        dialog->grab().save(ui_test::snapshotDir() + QStringLiteral("/pane-confirm-%1.png").arg(QString::fromUtf8(c.title)));
        QPushButton* cancel = nullptr;
        QPushButton* confirm = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("取消")) cancel = button;
            if (button->text() == QString::fromUtf8(c.confirm)) confirm = button;
        }
        ASSERT_TRUE(cancel && confirm);
        EXPECT_EQ(dialogButtonLook(confirm),
                  c.destructive ? QStringLiteral("danger") : QStringLiteral("filled"));
        if (c.destructive) {
            dialog->activateWindow();
            // The key goes to the window and not to a chosen button, so the dialog itself decides
            // which button Enter presses.
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
        } else {
            cancel->click();
        }
        // The task must be over before the next pass, or the search for a dialog could find this
        // one again.
        ASSERT_TRUE(waitUntil([&] { return asking->done; }));
        drainEvents();
    }
    // Neither the ticket nor the messages were touched, so Enter did not confirm those questions.
    EXPECT_EQ(repository_->count("closeFeedback"), 0);
    EXPECT_TRUE(steps.isEmpty());
}

// The general pane talks to users: what a switch does for them, never how it is built.
TEST_F(SettingsPanesTest, TheGeneralPaneSaysWhatStartAtLoginDoes) {
    auto* pane = show<GeneralSettingsPane>();
    SwitchRow* launch = nullptr;
    for (auto* row : pane->findChildren<SwitchRow*>())
        if (row->title() == QStringLiteral("开机时自动启动")) launch = row;
    ASSERT_NE(launch, nullptr);
    QStringList texts;
    for (auto* label : launch->findChildren<QLabel*>()) texts << label->text();
    // Comparing the whole list also rules out any further label in the row.
    EXPECT_EQ(texts, (QStringList{"开机时自动启动", "登录电脑后自动打开，及时收到新消息"}));
    // Covers the labels of the whole pane, not just this row: none may speak of debugging, builds,
    // paths or startup entries.
    for (auto* label : pane->findChildren<QLabel*>()) {
        for (const char* word : {"调试", "构建", "路径", "启动项"})
            EXPECT_FALSE(label->text().contains(QString::fromUtf8(word))) << label->text().toStdString();
    }
}
