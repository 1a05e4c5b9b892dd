#include "core/widgets/app_text_prompt.h"

#include "core/theme/app_theme.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_form_submit.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_dialog_buttons.h"
#include "core/utils/async.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

QCoro::Task<bool> runAppTextPrompt(QWidget* parent, AppTextPrompt prompt,
                                   std::function<QCoro::Task<void>(QString text)> submit) {
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("appTextPrompt"));
    dialog->setWindowTitle(prompt.title);
    dialog->setFixedWidth(prompt.width);
    auto* layout = new QVBoxLayout(dialog);
    if (!prompt.hint.isEmpty()) {
        auto* hint = plainLabel(prompt.hint, dialog);
        hint->setObjectName(QStringLiteral("appTextPromptHint"));
        hint->setWordWrap(true);
        layout->addWidget(hint);
    }
    QLineEdit* line = nullptr;
    QPlainTextEdit* lines = nullptr;
    if (prompt.multiline) {
        lines = new QPlainTextEdit(dialog);
        lines->setObjectName(QStringLiteral("appTextPromptField"));
        lines->setPlaceholderText(prompt.placeholder);
        lines->setFixedHeight(lines->fontMetrics().lineSpacing() * 3 + 16);
        layout->addWidget(lines);
    } else {
        line = new QLineEdit(dialog);
        line->setObjectName(QStringLiteral("appTextPromptField"));
        line->setPlaceholderText(prompt.placeholder);
        layout->addWidget(line);
    }
    auto* error = new QLabel(dialog);
    error->setObjectName(QStringLiteral("appTextPromptError"));
    QPalette red = error->palette();
    red.setColor(QPalette::WindowText, AppTheme::of(dialog).colors().error);
    error->setPalette(red);
    layout->addWidget(error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("appTextPromptCancel"));
    cancel->setAutoDefault(false);
    auto* confirm = new QPushButton(prompt.confirmLabel, dialog);
    confirm->setObjectName(QStringLiteral("appTextPromptConfirm"));
    // Enter in the field presses it.
    confirm->setDefault(true);
    styleDialogButtons(cancel, confirm);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    QList<QWidget*> controls{confirm, cancel};
    controls.append(line ? static_cast<QWidget*>(line) : lines);
    auto* form = new AppFormSubmit(dialog, error, controls);
    if (prompt.describe) form->setDescribe(prompt.describe);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    const QString emptyText = prompt.emptyText;
    const auto start = [form, line, lines, emptyText, submit] {
        if (form->isBusy()) return;
        const QString text = line ? line->text().trimmed() : lines->toPlainText();
        if (!emptyText.isEmpty() && text.trimmed().isEmpty()) {
            form->showError(emptyText);
            return;
        }
        // The dialog runs the request; the form keeps the text until it succeeded.
        fireAndForget(form->submit([submit, text] { return submit(text); }), QStringLiteral("AppTextPrompt.submit"));
    };
    QObject::connect(confirm, &QPushButton::clicked, form, start);
    (line ? static_cast<QWidget*>(line) : lines)->setFocus();
    const int result = co_await awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

}  // namespace orvane
