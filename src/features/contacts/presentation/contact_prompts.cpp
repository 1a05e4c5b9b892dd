/*
 * Builds two modal prompts as coroutines, one asking for a line of text and one asking for a yes
 * or no. Each lays out its widgets under a heap dialog, hands that dialog out through `open`, then
 * suspends in awaitDialog until it ends and turns the result code into an optional text or a bool.
 * A QPointer watches the dialog, since its parent can be destroyed during the wait and take it
 * along.
 */
#include "features/contacts/presentation/contact_prompts.h"

#include "core/theme/app_theme.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_dialog_buttons.h"
#include "core/widgets/app_dialog_width.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kTitleSize = 16;

QLabel* titleLabel(const QString& text, QWidget* parent) {
    auto* l = plainLabel(text, parent);
    QFont font = l->font();
    font.setPixelSize(kTitleSize);
    font.setWeight(QFont::DemiBold);
    l->setFont(font);
    return l;
}

// Adds "取消" and the confirm button at the bottom right; returns the confirm button.
QPushButton* addButtons(QDialog* dialog, QVBoxLayout* layout, const QString& confirmText,
                        DialogConfirm kind = DialogConfirm::Normal) {
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    auto* ok = new QPushButton(confirmText, dialog);
    cancel->setObjectName(QStringLiteral("promptCancel"));
    ok->setObjectName(QStringLiteral("promptConfirm"));
    // QDialog lets Enter press an auto-default button, which would bypass enterSubmits; with both
    // off, Enter acts through the field's returnPressed.
    cancel->setAutoDefault(false);
    ok->setAutoDefault(false);
    layout->addLayout(makeDialogButtonRow(cancel, ok, kind));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    return ok;
}

}  // namespace

QCoro::Task<std::optional<QString>> askContactText(QWidget* parent, TextPrompt prompt,
                                                   QPointer<QDialog>* open) {
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setWindowTitle(prompt.title);
    dialog->setMinimumWidth(kAppDialogMinimumWidth);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(titleLabel(prompt.title, dialog));
    if (!prompt.label.isEmpty()) layout->addWidget(plainLabel(prompt.label, dialog));
    auto* field = new QLineEdit(prompt.initial, dialog);
    field->setObjectName(QStringLiteral("promptField"));
    // A maxLength of 0 leaves QLineEdit's built-in limit, and a fieldWidth of 0 lets the layout
    // stretch the field.
    if (prompt.maxLength > 0) field->setMaxLength(prompt.maxLength);
    if (prompt.fieldWidth > 0) field->setFixedWidth(prompt.fieldWidth);
    field->setPlaceholderText(prompt.hint);
    layout->addWidget(field);
    addButtons(dialog, layout, prompt.confirm);
    if (prompt.enterSubmits) QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    field->setFocus();
    if (open) *open = dialog;
    const int result = co_await awaitDialog(dialog);
    // `field` is a raw pointer to a child of the dialog, so it may be read only after this check.
    if (!dialog) co_return std::nullopt;
    const QString text = field->text();
    dialog->deleteLater();
    // Cancelling gives no value, while confirming an empty field gives an empty string, so callers
    // can tell the two apart.
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return text;
}

QCoro::Task<bool> confirmContactAction(QWidget* parent, QString confirmLabel, QString text, QString title,
                                       QPointer<QDialog>* open) {
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(kAppDialogMinimumWidth);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(titleLabel(title, dialog));
    auto* body = plainLabel(text, dialog);
    body->setObjectName(QStringLiteral("promptText"));
    body->setWordWrap(true);
    layout->addWidget(body);
    addButtons(dialog, layout, confirmLabel, DialogConfirm::Destructive);
    if (open) *open = dialog;
    const int result = co_await awaitDialog(dialog);
    // The answer rests on the result code alone, so a dialog already gone merely skips the
    // deletion.
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

}  // namespace orvane
