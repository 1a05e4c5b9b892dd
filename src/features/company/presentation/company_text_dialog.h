#pragma once

// A small form dialog of the company panes: a title, one or more text fields, "取消" and a
// confirm button. The confirm button runs the request while the dialog stays open; a
// failure shows its text in the dialog and keeps what was typed. Object name
// "companyFormDialog"; its buttons "companyFormCancel" and "companyFormOk".

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane {

struct CompanyFormField {
    CompanyFormField(QString label, QString initial = {}, QString hint = {}, int maxLength = 0)
        : label(std::move(label)), initial(std::move(initial)), hint(std::move(hint)), maxLength(maxLength) {}
    QString label;
    QString initial;
    QString hint;
    int maxLength = 0;  // with a counter when above 0
};

class CompanyFormDialog : public QDialog {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<void>(QStringList values)>;
    CompanyFormDialog(const QString& title, QList<CompanyFormField> fields, const QString& confirmLabel,
                      int width, Submit submit, QWidget* parent = nullptr);
    // The fields' texts as typed (untrimmed).
    QStringList values() const;
    QLineEdit* field(int index) const { return fields_.value(index); }
    QString errorText() const;
    QPushButton* okButton() const { return ok_; }
    QCoro::Task<void> submit();

private:
    Submit submit_;
    QList<QLineEdit*> fields_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

// Runs a form's request through the UI kit's AppFormSubmit: `controls` (the confirming button
// first, then "取消" and the fields) disabled meanwhile, so the request can be neither sent twice
// nor abandoned half-way; a failure shown in `error` with the dialog left open as typed; success
// accepts it.
QCoro::Task<void> submitCompanyForm(QDialog* dialog, QList<QWidget*> controls, QLabel* error,
                                    std::function<QCoro::Task<void>()> request);

// Shows the dialog; true once its request succeeded, false when it was closed otherwise.
QCoro::Task<bool> runCompanyForm(QWidget* context, QString title, QList<CompanyFormField> fields,
                                 QString confirmLabel, int width, CompanyFormDialog::Submit submit);

}  // namespace orvane
