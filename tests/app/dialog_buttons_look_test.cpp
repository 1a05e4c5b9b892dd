// One look and one order for the closing buttons of every dialog, whatever feature opens it:
// "取消" plain and first, then the confirm, filled (red for a destructive action). A destructive
// dialog gives the Enter key to "取消": Enter closes it unconfirmed, also with the red button focused.
#include "app/composition/app_container.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/platform/preferences_store.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_buttons.h"
#include "core/widgets/app_text_prompt.h"
#include "data/local/local_database.h"
#include "features/account/presentation/account_panes.h"
#include "features/account/presentation/settings_kit.h"
#include "features/chat/presentation/timeline/kinds/message_dialogs.h"
#include "features/company/presentation/company_announcements_pane.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/company/presentation/company_settings_pane.h"
#include "features/company/presentation/company_text_dialog.h"
#include "features/company/presentation/company_workspace_dialogs.h"
#include "features/contacts/presentation/contact_prompts.h"
#include "features/workflow/presentation/workflow_detail_panel.h"
#include "shell/shell_widgets.h"
#include "support/offline_endpoints.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;
using testing_support::waitUntil;

namespace dialog_buttons_look_test {

namespace {

// Returns the first visible top-level dialog, or null when there is none, so it serves to wait for
// opening and for closing alike. It relies on one dialog being open at a time. The host window is
// no QDialog and is passed over.
QDialog* visibleDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// Looks through all levels below the dialog for a visible button with exactly this text. Null
// means that there is none, and callers have to check for it.
QPushButton* buttonNamed(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isVisible() && button->text() == text) return button;
    return nullptr;
}

}  // namespace

TEST(DialogButtonsLook, EveryDialogShowsCancelPlainBeforeItsFilledConfirm) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Comes before the container is made, so that the services are created with these endpoints in
    // place.
    testing_support::useOfflineEndpoints();
    auto database = await(LocalDatabase::openAt(dir.filePath("db.sqlite")));
    auto preferences = std::make_shared<PreferencesStore>(dir.filePath("prefs.ini"));
    auto toasts = std::make_shared<DesktopNotificationService>(nullptr);
    auto container = makeAppContainer({database, preferences, toasts, nullptr});
    // Declared after the container and so destroyed before it: if an ASSERT leaves the test early,
    // dialogs that are still children of the host go first, while the container they refer to is
    // alive.
    QWidget host;
    host.resize(920, 640);
    host.show();

    // Stands in for the action behind a confirm button, whatever its arguments, and finishes at
    // once. It captures nothing, which matters for a lambda that is a coroutine: captures live in
    // the lambda object and not in the running coroutine.
    const auto never = [](auto...) -> QCoro::Task<void> { co_return; };
    // Starts the question and drops its answer, because the test looks at the dialog itself. The
    // task is moved on, since it has a single owner.
    const auto ask = [](QCoro::Task<bool> asking) {
        fireAndForget(std::move(asking), QStringLiteral("test"));
    };
    // One dialog to open and what to expect of it. The name also becomes the file name of the
    // picture, so it has to be unique; the confirm text has to match the button exactly. open()
    // has to return while the dialog is still up, or the checks would never get to see it.
    struct Case {
        const char* dialog;
        QString confirm;
        DialogConfirm kind;
        std::function<void()> open;
    };
    // The open functions capture the locals of this test by reference, so the list must not be
    // used beyond it.
    const std::vector<Case> cases{
        {"退出登录", QStringLiteral("退出"), DialogConfirm::Destructive,
         [&] {
             fireAndForget(askConfirmation(&host, QStringLiteral("退出登录"), QStringLiteral("确定退出？"),
                                           QStringLiteral("退出"), true),
                           QStringLiteral("test"));
         }},
        {"删除会话", QStringLiteral("删除"), DialogConfirm::Destructive,
         [&] {
             fireAndForget(askConfirmation(&host, QStringLiteral("删除会话"), QStringLiteral("删除？"),
                                           QStringLiteral("删除"), true),
                           QStringLiteral("test"));
         }},
        {"创建公司", QStringLiteral("创建"), DialogConfirm::Normal,
         [&] {
             // The window is cancelled in this test, so the empty task given as the create action
             // only has to satisfy the signature.
             fireAndForget(showCompanyCreateDialog(&host, [](CompanyCreateInput) -> QCoro::Task<void> { co_return; }),
                           QStringLiteral("test"));
         }},
        {"编辑资料", QStringLiteral("保存"), DialogConfirm::Normal,
         [&] {
             // Created on the heap and deleted by its own closing, so the second run, in the other
             // theme, starts with a new dialog.
             auto* dialog = new ProfileEditDialog(*container, UserProfile{}, &host);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->show();
         }},
        {"绑定", QStringLiteral("绑定"), DialogConfirm::Normal,
         [&] {
             AppTextPrompt prompt;
             prompt.title = QStringLiteral("绑定客户档案");
             // The same text as the confirm entry of this case; the search for the button depends
             // on it.
             prompt.confirmLabel = QStringLiteral("绑定");
             fireAndForget(runAppTextPrompt(&host, prompt, [](QString) -> QCoro::Task<void> { co_return; }),
                           QStringLiteral("test"));
         }},
        {"审批通过", QStringLiteral("通过"), DialogConfirm::Normal,
         [&] { fireAndForget(askWorkflowComment(&host, true, never), QStringLiteral("test")); }},
        {"驳回申请", QStringLiteral("驳回"), DialogConfirm::Destructive,
         [&] { fireAndForget(askWorkflowComment(&host, false, never), QStringLiteral("test")); }},
        {"发布公告", QStringLiteral("发布"), DialogConfirm::Normal,
         [&] {
             // Made directly, without a helper that shows it, so showing it and deleting it on
             // close are arranged here.
             auto* dialog = new CompanyPublishAnnouncementDialog(
                 [](QString, QString, bool) -> QCoro::Task<void> { co_return; }, &host);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->show();
         }},
        // What cannot be undone, with the helper and the flag its callers use.
        {"关闭反馈", QStringLiteral("关闭"), DialogConfirm::Destructive,
         [&] {
             // The last argument asks for the destructive look. Left out or false, it would
             // contradict the kind that this case expects.
             ask(confirmPaneAction(&host, QStringLiteral("关闭反馈"),
                                   QStringLiteral("关闭后将无法继续提问，确定关闭吗？"),
                                   QStringLiteral("关闭"), true));
         }},
        {"清除本地消息", QStringLiteral("清除"), DialogConfirm::Destructive,
         [&] {
             ask(confirmPaneAction(&host, QStringLiteral("清除本地消息"),
                                   QStringLiteral("云端消息不受影响。"), QStringLiteral("清除"), true));
         }},
        {"删除好友", QStringLiteral("删除"), DialogConfirm::Destructive,
         [&] {
             // The button text comes before the question here, while confirmPaneAction() takes it
             // after. No flag for the red look is passed, so the helper has to choose it by
             // itself.
             ask(confirmContactAction(&host, QStringLiteral("删除"), QStringLiteral("确定删除好友？"),
                                      QStringLiteral("删除好友"), nullptr));
         }},
        {"解散群聊", QStringLiteral("解散"), DialogConfirm::Destructive,
         [&] {
             ask(confirmContactAction(&host, QStringLiteral("解散"), QStringLiteral("解散后无法恢复。"),
                                      QStringLiteral("解散群聊"), nullptr));
         }},
        {"移除成员", QStringLiteral("移除"), DialogConfirm::Destructive,
         [&] {
             // Here the destructive flag stands between the button text and the question.
             ask(confirmCompanyAction(&host, QStringLiteral("移除"), true, QStringLiteral("确定移除？"),
                                      QStringLiteral("移除成员")));
         }},
        {"退出公司", QStringLiteral("确认退出"), DialogConfirm::Destructive,
         [&] { ask(showLeaveCompanyDialog(&host)); }},
        {"解散公司", QStringLiteral("确认解散"), DialogConfirm::Destructive,
         [&] { ask(showDissolveCompanyDialog(&host)); }},
        {"撤回申请", QStringLiteral("确认撤回"), DialogConfirm::Destructive,
         [&] { ask(confirmWorkflowWithdraw(&host)); }},
        {"删除消息", QStringLiteral("删除"), DialogConfirm::Destructive,
         [&] {
             auto* dialog = new DeleteMessageDialog(&host);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->show();
         }},
        {"新建部门", QStringLiteral("创建"), DialogConfirm::Normal,
         [&] {
             // A form with a single field is enough to bring up the button row; the text "创建"
             // becomes its confirm.
             fireAndForget(runCompanyForm(&host, QStringLiteral("新建部门"), {CompanyFormField(QStringLiteral("部门名称"))},
                                          QStringLiteral("创建"), 360,
                                          [](QStringList) -> QCoro::Task<void> { co_return; }),
                           QStringLiteral("test"));
         }},
    };
    // Written to the build tree in both themes for a person to look at.
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/ui-snapshots/dialogs");
    // Creates missing parent folders too and accepts an existing one. Saving an image does not
    // create folders, so without this no picture would be written.
    QDir().mkpath(shots);
    // Holds pointers into the list of cases, which therefore must stay as it is while the runs are
    // worked through.
    std::vector<std::pair<const AppTheme*, const Case*>> runs;
    // All cases run in the light theme first and then all again in the dark one.
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()})
        for (const Case& c : cases) runs.emplace_back(theme, &c);
    for (const auto& [theme, run] : runs) {
        const Case& c = *run;
        // Puts the dialog and the theme into each failure message of this round; the loop shares
        // its checks, so the line alone would not tell which dialog failed.
        SCOPED_TRACE(std::string(c.dialog) + (theme->isDark() ? " dark" : " light"));
        // Applied before the dialog is opened, so that it is built and painted in this theme from
        // the start.
        theme->applyTo(*qApp);
        c.open();
        QDialog* dialog = nullptr;
        // The condition also stores the dialog it finds, so the pointer is set once the wait has
        // succeeded.
        ASSERT_TRUE(waitUntil([&] { return (dialog = visibleDialog()) != nullptr; }));
        // Lets pending layout and paint work finish, because positions and colours are measured
        // below.
        testing_support::drainEvents();
        QPushButton* cancel = buttonNamed(dialog, QStringLiteral("取消"));
        QPushButton* confirm = buttonNamed(dialog, c.confirm);
        // Both pointers are used from here on, so a missing button ends the test instead of
        // crashing it.
        ASSERT_NE(cancel, nullptr);
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(dialogButtonLook(cancel), QStringLiteral("text"));
        EXPECT_EQ(dialogButtonLook(confirm),
                  c.kind == DialogConfirm::Destructive ? QStringLiteral("danger") : QStringLiteral("filled"));
        // One row, "取消" first.
        const QPoint cancelAt = cancel->mapTo(dialog, QPoint(0, 0));
        const QPoint confirmAt = confirm->mapTo(dialog, QPoint(0, 0));
        // The plain button may touch the confirm but not overlap it. If it ends at 280, a confirm
        // that starts at 280 passes (280 < 281) and one that starts at 279 fails (280 < 280).
        EXPECT_LT(cancelAt.x() + cancel->width(), confirmAt.x() + 1);
        // The centres are compared, not the upper edges, so buttons of different height still
        // count as one row; two pixels of difference are allowed.
        EXPECT_NEAR(cancelAt.y() + cancel->height() / 2, confirmAt.y() + confirm->height() / 2, 2);
        // Drawn as it says: the confirm's fill is not the plain button's.
        const QImage shot = dialog->grab().toImage();
        shot.save(shots + QLatin1Char('/') + QString::fromUtf8(c.dialog) +
                  (theme->isDark() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        // Taken three pixels in from the left edge at half height, to hit the fill and not the
        // outline or the label.
        const QColor cancelFill = shot.pixelColor(cancelAt + QPoint(3, cancel->height() / 2));
        const QColor confirmFill = shot.pixelColor(confirmAt + QPoint(3, confirm->height() / 2));
        EXPECT_NE(cancelFill, confirmFill);
        if (c.kind == DialogConfirm::Destructive) {
            EXPECT_TRUE(cancel->isDefault());
            EXPECT_FALSE(confirm->isDefault());
            // In a dialog, an auto-default button becomes the default one when it gets the focus.
            // With it left on, Enter would confirm as soon as the red button is focused.
            EXPECT_FALSE(confirm->autoDefault());
            // More red than blue is asked for instead of an exact colour, so the same check holds
            // in both themes.
            EXPECT_GT(confirmFill.red(), confirmFill.blue());
            // Enter as the window system sends it, in the dark run with the red button focused.
            std::optional<int> result;
            // The result stays empty until the dialog finishes. The dialog is also the context of
            // the connection, so the connection ends with it and cannot write to the local
            // variable later.
            QObject::connect(dialog, &QDialog::finished, dialog, [&result](int r) { result = r; });
            dialog->activateWindow();
            // The light run leaves the focus where the dialog put it, so both situations are
            // covered.
            if (theme->isDark()) {
                confirm->setFocus(Qt::TabFocusReason);
                testing_support::drainEvents();
                // Without the focus on the red button, the key press below would not test the case
                // it is meant for.
                ASSERT_TRUE(confirm->hasFocus());
            }
            // Sent to the window and not to a button, so that Qt finds the receiver by focus and
            // default button, as with a real key press.
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
            testing_support::drainEvents();
            // Closed unconfirmed; a dialog with a text field may keep the key for the field.
            const bool takesText = !dialog->findChildren<QLineEdit*>().isEmpty() ||
                                   !dialog->findChildren<QPlainTextEdit*>().isEmpty();
            if (!takesText) ASSERT_TRUE(result.has_value());
            // No result counts as rejected, so a dialog that stayed open passes here; only an
            // accepted one fails.
            EXPECT_NE(result.value_or(QDialog::Rejected), QDialog::Accepted);
            // Without a result the dialog is still open. It has to be closed, or the next round
            // would find it in place of its own.
            if (!result) cancel->click();
            ASSERT_TRUE(waitUntil([&] { return visibleDialog() == nullptr; }));
            // This dialog is closed already, so the cancel click for the normal cases must not
            // follow.
            continue;
        }
        // A normal dialog is not sent the Enter key; it is closed by its plain button, so its
        // action does not run.
        cancel->click();
        ASSERT_TRUE(waitUntil([&] { return visibleDialog() == nullptr; }));
    }
    // The theme belongs to the whole application, so it is set back for tests that run later in
    // the same process.
    AppTheme::light().applyTo(*qApp);
    host.close();
    // The order matters: the services go first, the event loop then runs what their disposal left
    // queued, and the database they work on is closed last. Disposing the container does not close
    // it.
    container->dispose();
    testing_support::drainEvents();
    await(database->close());
}

}  // namespace dialog_buttons_look_test
