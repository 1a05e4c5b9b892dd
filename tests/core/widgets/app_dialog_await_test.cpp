#include "core/widgets/app_dialog_await.h"
#include "support/test_support.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using orvane::awaitDialog;
using orvane::kDialogGone;
using testing_support::drainEvents;
using testing_support::startTask;
using testing_support::waitUntil;

namespace {

// A dialog as the screens build them: asks to be deleted on close, a field and "确定"/"取消".
struct AskDialog {
    QPointer<QDialog> dialog;
    QLineEdit* field = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;

    explicit AskDialog(QWidget* parent) : dialog(new QDialog(parent)) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(dialog);
        field = new QLineEdit(dialog);
        ok = new QPushButton(QStringLiteral("确定"), dialog);
        cancel = new QPushButton(QStringLiteral("取消"), dialog);
        layout->addWidget(field);
        layout->addWidget(ok);
        layout->addWidget(cancel);
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    }
};

// Waits the way the screens read an answer after the wait: the dialog's widget right after resuming.
QCoro::Task<QString> readAfterWait(AskDialog ask) {
    const int code = co_await awaitDialog(ask.dialog);
    if (code != QDialog::Accepted) co_return QStringLiteral("<%1>").arg(code);
    co_return ask.field->text();
}

}  // namespace

// The client's loop runs the close's deferred deletion before the wait resumes; the dialog
// must still be there to be read, and be gone once the loop has run again.
TEST(AwaitDialog, DeleteOnCloseDialogIsReadableWhenTheWaitResumesAndDeletedAfter) {
    QWidget parent;
    AskDialog ask(&parent);
    auto waiting = startTask(readAfterWait(ask));
    ASSERT_TRUE(waitUntil([&] { return ask.dialog->isVisible(); }));
    testing_support::commitText(ask.field, QStringLiteral("同意"));
    QTest::mouseClick(ask.ok, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return waiting->done; }));
    EXPECT_EQ(*waiting->value, QStringLiteral("同意"));
    EXPECT_TRUE(waitUntil([&] { return ask.dialog.isNull(); })) << "the dialog asked to be deleted on close";
}

TEST(AwaitDialog, AnswerIsReadWhenAcceptedAndNothingOtherwise) {
    for (const bool accept : {true, false}) {
        QWidget parent;
        AskDialog ask(&parent);
        auto waiting = startTask(awaitDialog(ask.dialog, [&ask] { return ask.field->text(); }));
        ASSERT_TRUE(waitUntil([&] { return ask.dialog->isVisible(); }));
        testing_support::commitText(ask.field, QStringLiteral("备注"));
        QTest::mouseClick(accept ? ask.ok : ask.cancel, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return waiting->done; })) << accept;
        if (accept)
            EXPECT_EQ(*waiting->value, std::optional<QString>(QStringLiteral("备注")));
        else
            EXPECT_EQ(*waiting->value, std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return ask.dialog.isNull(); })) << accept;
    }
}

// The dialog's owner goes away: while the dialog is open, or after "确定" but before the wait
// resumed. A code never claims a dialog that is gone; a captured answer survives it.
TEST(AwaitDialog, OwnerDeletedDuringTheWait) {
    {
        auto* parent = new QWidget;
        AskDialog ask(parent);
        auto code = startTask(awaitDialog(ask.dialog));
        ASSERT_TRUE(waitUntil([&] { return ask.dialog->isVisible(); }));
        delete parent;
        ASSERT_TRUE(waitUntil([&] { return code->done; }));
        EXPECT_EQ(*code->value, kDialogGone);
    }
    {
        auto* parent = new QWidget;
        AskDialog ask(parent);
        auto code = startTask(readAfterWait(ask));
        ASSERT_TRUE(waitUntil([&] { return ask.dialog->isVisible(); }));
        ask.ok->click();
        delete parent;  // before the loop resumes the wait
        ASSERT_TRUE(waitUntil([&] { return code->done; }));
        EXPECT_EQ(*code->value, QStringLiteral("<%1>").arg(kDialogGone));
    }
    {
        auto* parent = new QWidget;
        AskDialog ask(parent);
        auto answer = startTask(awaitDialog(ask.dialog, [&ask] { return ask.field->text(); }));
        ASSERT_TRUE(waitUntil([&] { return ask.dialog->isVisible(); }));
        testing_support::commitText(ask.field, QStringLiteral("留下"));
        ask.ok->click();
        delete parent;
        ASSERT_TRUE(waitUntil([&] { return answer->done; }));
        EXPECT_EQ(*answer->value, std::optional<QString>(QStringLiteral("留下")));
    }
    drainEvents();
}

// Every source file of src/ with its comments blanked out, by path relative to src/.
std::vector<std::pair<QString, QString>> sourcesWithoutComments() {
    const QDir src(testing_support::sourceDir() + QStringLiteral("/src"));
    std::vector<std::pair<QString, QString>> files;
    if (!src.exists()) return files;
    const QRegularExpression comments(QStringLiteral(R"(//[^\n]*|/\*.*?\*/)"),
                                      QRegularExpression::DotMatchesEverythingOption);
    QDirIterator it(src.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QString text = QString::fromUtf8(file.readAll());
        text.replace(comments, QStringLiteral(" "));
        files.emplace_back(src.relativeFilePath(path), text);
    }
    return files;
}

// Waiting on a dialog's finish by any other means would bring back the race the helper closes.
TEST(AwaitDialog, NoSourceWaitsForADialogAnotherWay) {
    const auto files = sourcesWithoutComments();
    ASSERT_FALSE(files.empty());
    const QRegularExpression otherWait(QStringLiteral(
        R"(qCoro\s*\([^;]*QDialog::(finished|accepted|rejected)|QCoro::waitFor\s*\(\s*\w*[dD]ialog)"));
    QStringList offenders;
    for (const auto& [path, text] : files) {
        if (path.endsWith(QStringLiteral("app_dialog_await.cpp"))) continue;
        if (otherWait.match(text).hasMatch()) offenders << path;
    }
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(u' ').toStdString();
}

// A loop run inside a handler (a menu's or a dialog's exec, a static message box or file
// choice) keeps running on a screen that a sign-out deletes under it. The SQLite layer's own
// exec runs SQL text; the shutdown wait runs after the host's loop has returned.
TEST(AwaitDialog, NoSourceRunsANestedEventLoop) {
    const auto files = sourcesWithoutComments();
    ASSERT_FALSE(files.empty());
    const QRegularExpression nested(QStringLiteral(
        R"((?<![\w:])(?:\w+(?:\.|->|::))?exec\s*\(\s*+(?!")|processEvents\s*\(|)"
        R"(Q(?:MessageBox|InputDialog|ColorDialog|FontDialog)::\w+\s*\(|QFileDialog::get\w+\s*\()"));
    const QStringList sqlite = {QStringLiteral("data/local/")};
    const QStringList shutdownWait = {QStringLiteral("app/desktop_bootstrap.cpp")};
    QStringList offenders;
    for (const auto& [path, text] : files) {
        if (std::any_of(sqlite.begin(), sqlite.end(), [&](const QString& p) { return path.startsWith(p); })) continue;
        auto matches = nested.globalMatch(text);
        while (matches.hasNext()) {
            const QString found = matches.next().captured().simplified();
            if (found.startsWith(QStringLiteral("QMessageBox::StandardButton"))) continue;
            if (shutdownWait.contains(path) && found == QStringLiteral("loop.exec(")) continue;
            offenders << path + QStringLiteral(": ") + found;
        }
    }
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(u'\n').toStdString();
}

// The test support's waits deliver what the client's loop delivers, in its order: a dialog
// closed by a click is deleted before work posted after its close runs.
TEST(TestEventOrder, ADialogClosedByAClickIsGoneBeforeWorkPostedAfterItsClose) {
    for (const bool mouse : {false, true}) {
        for (const bool untilDone : {false, true}) {
            QWidget parent;
            AskDialog ask(&parent);
            ask.dialog->open();
            drainEvents();
            std::optional<bool> aliveAfterClose;
            QObject::connect(ask.dialog, &QDialog::finished, &parent, [&] {
                QMetaObject::invokeMethod(
                    &parent, [&] { aliveAfterClose = !ask.dialog.isNull(); }, Qt::QueuedConnection);
            });
            if (mouse)
                QTest::mouseClick(ask.ok, Qt::LeftButton);
            else
                ask.ok->click();
            if (untilDone)
                ASSERT_TRUE(waitUntil([&] { return aliveAfterClose.has_value(); }));
            else
                drainEvents();
            ASSERT_TRUE(aliveAfterClose.has_value());
            EXPECT_FALSE(*aliveAfterClose) << "mouse " << mouse << ", waitUntil " << untilDone;
        }
    }
}
