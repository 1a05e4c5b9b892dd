#pragma once

// The company workspace's own dialogs: switching the selected company, creating a company,
// and the discovery pane in a dialog.

#include "core/state/provider_container.h"
#include "domain/company/company_models.h"

#include <QDialog>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orvane {

struct CompanyCreateInput {
    QString name;
    QString description;
    QString industry;
    QString scale;
    QString address;
    bool isPublic = true;
};

class CompanySwitchDialog : public QDialog {
    Q_OBJECT
public:
    CompanySwitchDialog(QList<CompanySummary> companies, QString selectedId, QWidget* parent = nullptr);
    std::optional<QString> chosen() const { return chosen_; }
    void choose(int row);
    QStringList rowTexts() const;  // "name | role | ✓"

private:
    QList<CompanySummary> companies_;
    QString selectedId_;
    std::optional<QString> chosen_;
    QStringList rows_;
};

class AppFormSubmit;

// Creates the company from inside the dialog: busy while the request runs, a refusal shown in
// the dialog with every field kept, closed once the company exists.
class CompanyCreateDialog : public QDialog {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<void>(CompanyCreateInput)>;
    // The server's own limit: a longer name is refused and would only cost the user the form.
    static constexpr int kNameMax = 50;
    static constexpr int kDescriptionMax = 1000;
    explicit CompanyCreateDialog(Submit submit, QWidget* parent = nullptr);
    // The input of the last request started (the five texts trimmed, and the check box).
    std::optional<CompanyCreateInput> input() const { return input_; }
    void create();
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    QLineEdit* industryField() const { return industry_; }
    QLineEdit* scaleField() const { return scale_; }
    QLineEdit* addressField() const { return address_; }
    QCheckBox* publicBox() const { return public_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* cancelButton() const { return cancel_; }
    AppFormSubmit* form() const { return form_; }

private:
    Submit submit_;
    QLineEdit* name_;
    QPlainTextEdit* description_;
    QLineEdit* industry_;
    QLineEdit* scale_;
    QLineEdit* address_;
    QCheckBox* public_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* create_;
    AppFormSubmit* form_;
    std::optional<CompanyCreateInput> input_;
};

QCoro::Task<std::optional<QString>> showCompanySwitchDialog(QWidget* context, QList<CompanySummary> companies,
                                                            QString selectedId);
// Shows the create dialog; true once `submit` succeeded, false when it was closed otherwise.
QCoro::Task<bool> showCompanyCreateDialog(QWidget* context, CompanyCreateDialog::Submit submit);
// The discovery pane in a dialog of 760 by 620; nothing is reloaded when it closes.
QCoro::Task<void> showCompanyDiscoverDialog(QWidget* context, ProviderContainer& container);

}  // namespace orvane
