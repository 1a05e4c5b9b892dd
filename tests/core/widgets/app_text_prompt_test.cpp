// The one-field prompt (a code, a remark) as the client shows it, with the application's style
// sheet: a failure shown under the field never takes the field's room.
#include "core/widgets/app_text_prompt.h"
#include "core/errors/app_errors.h"
#include "core/theme/app_theme.h"
#include "support/test_support.h"
#include "support/visible_top_level.h"
#include "ui_snapshot.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using testing_support::drainEvents;
using testing_support::startTask;
using testing_support::waitUntil;

// The field's height is measured before anything goes wrong, a submit that fails is driven through
// the confirm button, and the same field is measured again with the message below it. Both themes
// go through the whole course, because each applies its own style sheet.
TEST(AppTextPrompt, AFailureShownUnderTheFieldLeavesTheFieldItsHeight) {
    ui_test::ApplicationThemeScope scope;
    // One scope spans both rounds, so its destructor brings back the look from before the first
    // apply().
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        scope.apply(*theme);
        SCOPED_TRACE(theme->isDark() ? "dark" : "light");
        QWidget parent;
        parent.resize(920, 640);
        parent.show();
        orvane::AppTextPrompt prompt;
        prompt.title = QStringLiteral("绑定客户档案助手");
        prompt.hint = QStringLiteral(
            "请先在客户档案助手「个人中心 → 绑定 IM」生成一次性授权码，再粘贴到下方完成绑定。");
        prompt.placeholder = QStringLiteral("授权码，如 ABCD-1234");
        prompt.confirmLabel = QStringLiteral("绑定");
        // The exception is ignored: the label must show this text, without the "[400]" that the
        // thrown one carries.
        prompt.describe = [](std::exception_ptr) { return QStringLiteral("授权码无效或已过期"); };
        // The unreachable co_return makes the lambda a coroutine. Without it the body would throw
        // at the call itself instead of inside the returned task.
        auto asking = startTask(orvane::runAppTextPrompt(&parent, prompt, [](QString) -> QCoro::Task<void> {
            throw ImApiException(QStringLiteral("[400] 授权码无效或已过期"));
            co_return;
        }));
        QDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = testing_support::visibleTopLevel<QDialog>();
            return dialog != nullptr;
        }));
        drainEvents();
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("appTextPromptField"));
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("appTextPromptError"));
        ASSERT_TRUE(field && error);
        const int fieldHeight = field->height();
        // Guards the baseline: a field already squeezed at the start would pass the later equality
        // check.
        EXPECT_GE(fieldHeight, field->sizeHint().height());
        testing_support::commitText(field, QStringLiteral("WRONG-1"));
        dialog->findChild<QPushButton*>(QStringLiteral("appTextPromptConfirm"))->click();
        ASSERT_TRUE(waitUntil([&] { return error->text() == QStringLiteral("授权码无效或已过期"); }));
        drainEvents();
        dialog->grab().save(ui_test::snapshotDir() + "/app-text-prompt-failure-" +
                            (theme->isDark() ? "dark" : "light") + ".png");
        EXPECT_EQ(field->height(), fieldHeight) << "the field was squeezed by the failure under it";
        EXPECT_TRUE(error->isVisible());
        // The failure reads in the error colour, on the application's style sheet too.
        const QImage shown = error->grab().toImage();
        // A tolerance of 40 per channel also counts softened glyph edges, and more than 20 hits
        // rule out a few stray pixels.
        int red = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (ui_test::near(shown.pixelColor(x, y), theme->colors().error, 40)) ++red;
        EXPECT_GT(red, 20) << "the failure is not drawn in the error colour";
        EXPECT_GE(error->height(), error->sizeHint().height());
        EXPECT_LE(error->geometry().bottom(),
                  dialog->findChild<QPushButton*>(QStringLiteral("appTextPromptConfirm"))->geometry().top());
        // The failure leaves the dialog open, so it is rejected here, and the task must end before
        // `parent` is destroyed with this round.
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return asking->done; }));
    }
}
