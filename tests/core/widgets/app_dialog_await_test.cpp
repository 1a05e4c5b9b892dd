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

using namespace Qt::StringLiterals;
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

// C++ text with its comments removed and the contents of its string and character literals
// blanked (the quotes stay), read as the compiler reads them: "//" inside a string is text,
// a quote inside a comment is not, raw strings end at their own delimiter and a digit separator
// (1'000) opens no character literal. Line breaks are kept.
QString codeWithoutCommentsAndLiterals(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    const auto at = [&](qsizetype i) { return i < n ? text[i] : QChar(); };
    const auto identifierChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    // The identifier that ends right before `i` (a literal's prefix such as u8, L or R).
    const auto wordBefore = [&](qsizetype i) {
        qsizetype b = i;
        while (b > 0 && identifierChar(text[b - 1])) --b;
        return text.mid(b, i - b);
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'/' && at(i + 1) == u'/') {
            while (i < n && text[i] != u'\n') ++i;
            out += u' ';
        } else if (c == u'/' && at(i + 1) == u'*') {
            const qsizetype close = text.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = close < 0 ? n : close + 2;
            out += u' ';
            for (qsizetype k = i; k < stop; ++k)
                if (text[k] == u'\n') out += u'\n';
            i = stop;
        } else if (c == u'"' && wordBefore(i).endsWith(u'R') &&
                   QStringList{u"R"_s, u"u8R"_s, u"uR"_s, u"UR"_s, u"LR"_s}.contains(wordBefore(i))) {
            const qsizetype open = text.indexOf(u'(', i + 1);
            const QString delimiter = open < 0 ? QString() : text.mid(i + 1, open - i - 1);
            const QString end = u')' + delimiter + u'"';
            const qsizetype close = open < 0 ? -1 : text.indexOf(end, open + 1);
            const qsizetype stop = close < 0 ? n : close + end.size();
            out += QStringLiteral("\"\"");
            for (qsizetype k = i; k < stop; ++k)
                if (text[k] == u'\n') out += u'\n';
            i = stop;
        } else if (c == u'"' ||
                   (c == u'\'' && !(i > 0 && identifierChar(text[i - 1]) &&
                                    !QStringList{u"u8"_s, u"u"_s, u"U"_s, u"L"_s}.contains(wordBefore(i))))) {
            ++i;
            while (i < n && text[i] != c && text[i] != u'\n') i += text[i] == u'\\' ? 2 : 1;
            ++i;
            out += c;
            out += c;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Every source file of src/ as codeWithoutCommentsAndLiterals reads it, by path relative to src/.
std::vector<std::pair<QString, QString>> sourcesWithoutComments() {
    const QDir src(testing_support::sourceDir() + QStringLiteral("/src"));
    std::vector<std::pair<QString, QString>> files;
    if (!src.exists()) return files;
    QDirIterator it(src.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        files.emplace_back(src.relativeFilePath(path),
                           codeWithoutCommentsAndLiterals(QString::fromUtf8(file.readAll())));
    }
    return files;
}

// Each place in `code` (as codeWithoutCommentsAndLiterals gives it) that runs or hands over a
// nested event loop: an exec call or a pointer to an exec member, processEvents, a static
// message box or file choice. An exec given a string literal runs SQL text.
QStringList nestedLoopsIn(const QString& code) {
    static const QRegularExpression nested(QStringLiteral(
        R"((?<![\w:])(?:\w+(?:\.|->|::))?exec\s*\(\s*+(?!")|&\s*(?:\w+\s*::\s*)+exec\b|processEvents\s*\(|)"
        R"(Q(?:MessageBox|InputDialog|ColorDialog|FontDialog)::\w+\s*\(|QFileDialog::get\w+\s*\()"));
    QStringList found;
    auto matches = nested.globalMatch(code);
    while (matches.hasNext()) {
        const QString match = matches.next().captured().simplified();
        if (match.startsWith(QStringLiteral("QMessageBox::StandardButton"))) continue;
        found << match;
    }
    return found;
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

// The scan reads code as code: what a string or a comment holds is never taken for a call, and
// nothing after a string is hidden by what the string holds.
TEST(AwaitDialog, TheNestedLoopScanReadsStringsAsStrings) {
    const struct {
        const char* code;
        QStringList found;
    } cases[] = {
        {R"c(open(QStringLiteral("https://example.com")); menu->exec(pos);)c", {u"menu->exec("_s}},
        {R"c(auto url = "a//b"; QMessageBox::warning(this, t, m);)c", {u"QMessageBox::warning("_s}},
        {R"c(connect(b, &QPushButton::clicked, dialog, &QDialog::exec);)c", {u"&QDialog::exec"_s}},
        {R"c(QTimer::singleShot(0, &loop, & QEventLoop :: exec);)c", {u"& QEventLoop :: exec"_s}},
        {R"c(const char* sql = "exec(1)"; // loop.exec()
            /* dialog.exec(); */ int n = 1'000; char q = '"'; app.processEvents();)c",
         {u"processEvents("_s}},
        {R"c(auto text = R"x(")" QFileDialog::getOpenFileName()x"; dialog->execute(); e.exec ();)c",
         {u"e.exec ("_s}},
        {R"c(auto w = L'\''; auto u = u8"\"//"; QEventLoop loop; loop.exec();)c", {u"loop.exec("_s}},
        {R"c(db.exec("VACUUM"); query.exec( "PRAGMA x" ); loop->exec( ); )c", {u"loop->exec("_s}},
        {R"c(QMessageBox::StandardButton b = QMessageBox::StandardButton::Ok; executor.run();)c", {}},
    };
    for (const auto& c : cases) {
        const QString code = QString::fromUtf8(c.code);
        EXPECT_EQ(nestedLoopsIn(codeWithoutCommentsAndLiterals(code)).join(u'|').toStdString(),
                  c.found.join(u'|').toStdString())
            << c.code;
    }
}

// A loop run inside a handler (a menu's or a dialog's exec, a static message box or file
// choice) keeps running on a screen that a sign-out deletes under it. The SQLite layer's own
// exec runs SQL text; the shutdown wait runs after the host's loop has returned.
TEST(AwaitDialog, NoSourceRunsANestedEventLoop) {
    const auto files = sourcesWithoutComments();
    ASSERT_FALSE(files.empty());
    const QStringList sqlite = {QStringLiteral("data/local/")};
    const QStringList shutdownWait = {QStringLiteral("app/desktop_bootstrap.cpp")};
    QStringList offenders;
    for (const auto& [path, text] : files) {
        if (std::any_of(sqlite.begin(), sqlite.end(), [&](const QString& p) { return path.startsWith(p); }))
            continue;
        for (const QString& found : nestedLoopsIn(text)) {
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
