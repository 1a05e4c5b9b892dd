/*
 * Builds a modal form dialog from field descriptions and runs a caller's request from inside it.
 * runCompanyForm creates the dialog and waits for it; a click on the confirm button enters submit,
 * which collects the typed texts and passes them through submitCompanyForm to an AppFormSubmit
 * owned by the dialog. The dialog's result code then becomes the bool that runCompanyForm returns.
 */
#include "features/company/presentation/company_text_dialog.h"

#include "core/errors/api_error_text.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_form_submit.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

CompanyFormDialog::CompanyFormDialog(const QString& title, QList<CompanyFormField> fields,
                                     const QString& confirmLabel, int width, Submit onSubmit, QWidget* parent)
    : QDialog(parent), submit_(std::move(onSubmit)) {
    setObjectName(QStringLiteral("companyFormDialog"));
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(title, this));
    for (const CompanyFormField& f : fields) {
        layout->addWidget(plainLabel(f.label, this));
        auto* edit = new QLineEdit(f.initial, this);
        edit->setFixedWidth(width);
        edit->setPlaceholderText(f.hint);
        if (f.maxLength > 0) {
            edit->setMaxLength(f.maxLength);
            // Starts at the initial text's length: three characters with a limit of 20 read
            // "3/20". QString counts UTF-16 units, so many emoji count as two.
            auto* counter = plainLabel(QStringLiteral("%1/%2").arg(f.initial.size()).arg(f.maxLength), this);
            counter->setAlignment(Qt::AlignRight);
            counter->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
            const int max = f.maxLength;
            connect(edit, &QLineEdit::textChanged, counter, [counter, max](const QString& t) {
                counter->setText(QStringLiteral("%1/%2").arg(t.size()).arg(max));
            });
            layout->addWidget(edit);
            layout->addWidget(counter);
        } else {
            layout->addWidget(edit);
        }
        // Same order as the given fields, so an index into values() matches the caller's list.
        fields_.append(edit);
    }
    error_ = plainLabel({}, this);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(companyRed().name()));
    error_->hide();
    layout->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("companyFormCancel"));
    // Push buttons in a QDialog are auto-default; without this, Enter could press cancel.
    cancel_->setAutoDefault(false);
    ok_ = companyFilledButton(confirmLabel, this);
    ok_->setObjectName(QStringLiteral("companyFormOk"));
    styleDialogButtons(cancel_, ok_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this,
            [this] { fireAndForget(submit(), QStringLiteral("CompanyFormDialog.submit")); });
    if (!fields_.isEmpty()) fields_.first()->setFocus();
}

QStringList CompanyFormDialog::values() const {
    QStringList texts;
    for (const QLineEdit* f : fields_) texts << f->text();
    return texts;
}

QString CompanyFormDialog::errorText() const {
    // isHidden reports the label's own flag, so the text can be read even while the dialog itself
    // is not on screen.
    return error_->isHidden() ? QString() : error_->text();
}

QCoro::Task<void> CompanyFormDialog::submit() {
    // The request and the texts are copied into the lambda, so it does not read the dialog's
    // members later.
    auto run = submit_;
    const QStringList typed = values();
    // ok_ must come first: submitCompanyForm takes the first control's enabled state as its sign
    // that nothing is running.
    QList<QWidget*> controls{ok_, cancel_};
    for (QLineEdit* f : std::as_const(fields_)) controls << f;
    auto submitting = submitCompanyForm(this, controls, error_, [run, typed] { return run(typed); });
    co_await submitting;
}

QCoro::Task<void> submitCompanyForm(QDialog* dialog, QList<QWidget*> controls, QLabel* error,
                                    std::function<QCoro::Task<void>()> request) {
    if (controls.isEmpty() || !controls.first()->isEnabled()) co_return;
    // One AppFormSubmit serves the dialog for repeated tries. It keeps the controls and label of
    // the first call, so later calls for the same dialog should pass the same ones.
    auto* form = dialog->findChild<AppFormSubmit*>(QString(), Qt::FindDirectChildrenOnly);
    if (!form) {
        form = new AppFormSubmit(dialog, error, controls);
        form->setDescribe([](std::exception_ptr failure) { return companyErrorText(failure); });
    }
    auto submitting = form->submit(std::move(request));
    co_await submitting;
}

QCoro::Task<bool> runCompanyForm(QWidget* context, QString title, QList<CompanyFormField> fields,
                                 QString confirmLabel, int width, CompanyFormDialog::Submit submit) {
    // The context is the dialog's parent and may destroy it during the wait; the QPointer then
    // turns null and deleteLater is skipped.
    QPointer<CompanyFormDialog> dialog =
        new CompanyFormDialog(title, std::move(fields), confirmLabel, width, std::move(submit), context);
    const int result = co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

}  // namespace orvane

#include "moc_company_text_dialog.cpp"
