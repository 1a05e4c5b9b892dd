#include "core/widgets/app_text_prompt.h"

#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_dialog_buttons.h"
#include "core/widgets/app_form_submit.h"
#include "core/widgets/app_plain_text.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// A fixed-width window whose wrapped texts set its height never grows by itself: Qt leaves its
// minimum height at nothing, so a failure shown under the field squeezes the field instead.
// This grows the dialog to what its layout needs at its width after every change of layout.
class GrowToLayout : public QObject {
public:
    GrowToLayout(QDialog* dialog, QLayout* layout) : QObject(dialog), dialog_(dialog), layout_(layout) {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog_ && event->type() == QEvent::LayoutRequest && !pending_) {
            pending_ = true;
            QMetaObject::invokeMethod(
                this, [this] { grow(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void grow() {
        pending_ = false;
        const int needed =
            std::max(layout_->totalHeightForWidth(dialog_->width()), layout_->totalMinimumSize().height());
        if (dialog_->height() < needed) dialog_->resize(dialog_->width(), needed);
    }

    QDialog* dialog_;
    QLayout* layout_;
    bool pending_ = false;
};

}  // namespace

QCoro::Task<bool> runAppTextPrompt(QWidget* parent, AppTextPrompt prompt,
                                   std::function<QCoro::Task<void>(QString text)> submit) {
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("appTextPrompt"));
    dialog->setWindowTitle(prompt.title);
    dialog->setFixedWidth(prompt.width);
    auto* layout = new QVBoxLayout(dialog);
    new GrowToLayout(dialog, layout);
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
    // The application's style sheet colours every label, so a palette alone would leave it black.
    setThemedTextColor(error, &AppColors::error);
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
        fireAndForget(form->submit([submit, text] { return submit(text); }),
                      QStringLiteral("AppTextPrompt.submit"));
    };
    QObject::connect(confirm, &QPushButton::clicked, form, start);
    QWidget* field = line ? static_cast<QWidget*>(line) : lines;
    // The field is disabled while the request runs, which moves the focus on; after a failure
    // it comes back, so the user corrects the text where it is.
    QObject::connect(form, &AppFormSubmit::busyChanged, field, [field, dialog](bool busy) {
        if (!busy && dialog->isVisible()) field->setFocus(Qt::OtherFocusReason);
    });
    field->setFocus();
    const int result = co_await awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

}  // namespace orvane
