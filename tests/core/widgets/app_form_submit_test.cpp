/*
 * Drives a form's submit helper through busy, failure, retry, success and the loss of its dialog.
 * The test plays the server: a submit starts a request that hangs on a promise, the busy form is
 * checked, and settling the promise lets the request return or throw. Whether the dialog closed is
 * read from the task awaiting it. Another round needs a fresh promise first, since a settled one
 * would let the request through at once.
 */
#include "core/errors/app_errors.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_form_submit.h"
#include "support/test_support.h"

#include <QCoro/QCoroFuture>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using orvane::AppFormSubmit;
using testing_support::drainEvents;
using testing_support::startTask;
using testing_support::U;
using testing_support::waitUntil;

namespace {

// A request the test answers: it waits until `answer` is settled, then succeeds or throws.
struct Gate {
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    std::exception_ptr failure;
    int started = 0;
    QStringList sent;

    Gate() { promise->start(); }
    // Nothing is counted or recorded until the returned callable runs, so a refused submit leaves
    // no trace. The coroutine reaches the gate through the callable's captures, also after its
    // wait, so both must outlive the run.
    AppFormSubmit::Request request(QString value) {
        return [this, value]() -> QCoro::Task<void> {
            ++started;
            sent << value;
            // The local copy keeps this run's promise alive when rearm() puts a new one in its
            // place.
            auto p = promise;
            co_await p->future();
            if (failure) std::rethrow_exception(failure);
        };
    }
    void settle(std::exception_ptr error = nullptr) {
        // Set before finish(), because the resumed request reads it; the null default also clears
        // the failure of an earlier round.
        failure = error;
        promise->finish();
    }
    void rearm() {
        promise = std::make_shared<QPromise<void>>();
        promise->start();
    }
};

// A form like the client's: one field, an error label, "取消" and "确定".
struct Form {
    // Members are built in this order: the dialog comes first as parent of the rest, the submit
    // helper last because it takes the label and buttons.
    QPointer<QDialog> dialog = new QDialog;
    QLineEdit* name = new QLineEdit(dialog);
    QLabel* error = new QLabel(dialog);
    QPushButton* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    QPushButton* ok = new QPushButton(QStringLiteral("确定"), dialog);
    QLabel* spinner = new QLabel(QStringLiteral("…"), dialog);
    AppFormSubmit* submit = new AppFormSubmit(dialog, error, {ok, cancel}, U("创建失败"));

    explicit Form(Gate& gate) {
        auto* layout = new QVBoxLayout(dialog);
        for (QWidget* w : std::initializer_list<QWidget*>{name, error, spinner, cancel, ok}) layout->addWidget(w);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        submit->setBusyIndicator(spinner);
        // The field is read when the request is made, not when it is bound, so a retry sends the
        // corrected text. `gate` is held by reference and must be declared before the form.
        submit->bind(ok, [this, &gate] { return gate.request(name->text()); });
    }
    // The QPointer is null if a test has already deleted the dialog, and deleting null does
    // nothing.
    ~Form() { delete dialog; }
    void type(const QString& text) { name->setText(text); }
    void pressEscape() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // A key the field does not accept travels up to the dialog, where Escape means reject.
        QApplication::sendEvent(name, &press);
    }
};

}  // namespace

TEST(AppFormSubmit, BusyWhileRunningThenClosesOnSuccessOnly) {
    Gate gate;
    Form form(gate);
    auto shown = startTask(orvane::awaitDialog(form.dialog));
    form.type(U("星河科技"));
    ASSERT_TRUE(waitUntil([&] { return form.dialog->isVisible(); }));

    QTest::mouseClick(form.ok, Qt::LeftButton);
    drainEvents();
    // Busy: nothing to click twice, no way to close it, the indicator shows.
    EXPECT_TRUE(form.submit->isBusy());
    EXPECT_FALSE(form.ok->isEnabled());
    EXPECT_FALSE(form.cancel->isEnabled());
    EXPECT_TRUE(form.spinner->isVisible());
    form.ok->click();  // a disabled button does not click; the helper ignores a second submit too
    // Calls the helper directly, past the disabled button: it must answer false at once, without
    // starting "again".
    auto second = startTask(form.submit->submit(gate.request(QStringLiteral("again"))));
    ASSERT_TRUE(waitUntil([&] { return second->done; }));
    EXPECT_FALSE(*second->value);
    form.pressEscape();
    form.dialog->close();
    drainEvents();
    EXPECT_TRUE(form.dialog->isVisible());
    EXPECT_FALSE(shown->done);
    EXPECT_EQ(gate.started, 1);

    gate.settle();
    ASSERT_TRUE(waitUntil([&] { return shown->done; }));
    EXPECT_EQ(*shown->value, QDialog::Accepted);
    EXPECT_FALSE(form.dialog->isVisible());
    EXPECT_EQ(gate.sent, QStringList{U("星河科技")});
}

TEST(AppFormSubmit, FailureStaysOpenWithReasonAndValuesAndRetries) {
    struct Case {
        const char* label;
        std::exception_ptr error;
        QString shown;
    };
    const std::vector<Case> cases{
        {"server reason", std::make_exception_ptr(ImApiException(U("公司名称不能超过50个字符"))),
         U("公司名称不能超过50个字符")},
        {"no reason", std::make_exception_ptr(ImApiException(QString())), U("创建失败")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Gate gate;
        Form form(gate);
        auto shown = startTask(orvane::awaitDialog(form.dialog));
        form.type(U("一个很长的公司名称"));
        ASSERT_TRUE(waitUntil([&] { return form.dialog->isVisible(); }));
        QTest::mouseClick(form.ok, Qt::LeftButton);
        gate.settle(c.error);
        ASSERT_TRUE(waitUntil([&] { return !form.submit->isBusy(); }));
        drainEvents();

        EXPECT_TRUE(form.dialog->isVisible());
        EXPECT_FALSE(shown->done);
        EXPECT_EQ(form.submit->errorText(), c.shown);
        EXPECT_TRUE(form.error->isVisible());
        EXPECT_EQ(form.name->text(), U("一个很长的公司名称"));
        EXPECT_TRUE(form.ok->isEnabled());
        EXPECT_TRUE(form.cancel->isEnabled());
        EXPECT_FALSE(form.spinner->isVisible());

        // A corrected retry hides the old error while it runs and closes on success.
        gate.rearm();
        form.type(U("星河"));
        QTest::mouseClick(form.ok, Qt::LeftButton);
        drainEvents();
        // Checked before the gate is settled, so the old error must go when the retry starts, not
        // when it succeeds.
        EXPECT_TRUE(form.submit->errorText().isEmpty());
        gate.settle();
        ASSERT_TRUE(waitUntil([&] { return shown->done; }));
        EXPECT_EQ(*shown->value, QDialog::Accepted);
        EXPECT_EQ(gate.sent, (QStringList{U("一个很长的公司名称"), U("星河")}));
    }
}

TEST(AppFormSubmit, KeepsDisabledButtonsDisabledAndSurvivesTheDialogGoing) {
    Gate gate;
    Form form(gate);
    auto* extra = new QPushButton(QStringLiteral("x"), form.dialog);
    extra->setEnabled(false);
    auto* submit = new AppFormSubmit(form.dialog, form.error, {extra, form.ok});
    auto first = startTask(submit->submit(gate.request(QStringLiteral("a"))));
    // No event loop has run since the submit, so the buttons must be disabled within the call
    // itself.
    EXPECT_FALSE(form.ok->isEnabled());
    gate.settle(std::make_exception_ptr(ImApiException(U("拒绝"))));
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    EXPECT_FALSE(extra->isEnabled());  // its own state comes back, not "enabled"
    EXPECT_TRUE(form.ok->isEnabled());

    // The dialog deleted while the request runs: the submit ends quietly.
    gate.rearm();
    auto second = startTask(submit->submit(gate.request(QStringLiteral("b"))));
    // Takes the field, label and buttons along, so only the gate and the task may be used from
    // here on.
    delete form.dialog;
    gate.settle();
    ASSERT_TRUE(waitUntil([&] { return second->done; }));
    EXPECT_FALSE(second->failure);
    // The request itself succeeded, yet the answer is false, as there was no dialog left to
    // accept.
    EXPECT_FALSE(*second->value);
}
