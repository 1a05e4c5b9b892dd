#pragma once

// The company workspace's own dialogs: switching the selected company, creating a company,
// and the discovery pane in a dialog.

#include "core/state/provider_container.h"
#include "domain/company/company_models.h"

#include <QDialog>

#include <QCoro/QCoroTask>

#include <optional>

class QCheckBox;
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

class CompanyCreateDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kNameMax = 100;
    static constexpr int kDescriptionMax = 1000;
    explicit CompanyCreateDialog(QWidget* parent = nullptr);
    std::optional<CompanyCreateInput> input() const { return input_; }
    void create();
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    QLineEdit* industryField() const { return industry_; }
    QLineEdit* scaleField() const { return scale_; }
    QLineEdit* addressField() const { return address_; }
    QCheckBox* publicBox() const { return public_; }
    QPushButton* createButton() const { return create_; }

private:
    QLineEdit* name_;
    QPlainTextEdit* description_;
    QLineEdit* industry_;
    QLineEdit* scale_;
    QLineEdit* address_;
    QCheckBox* public_;
    QPushButton* create_;
    std::optional<CompanyCreateInput> input_;
};

QCoro::Task<std::optional<QString>> showCompanySwitchDialog(QWidget* context, QList<CompanySummary> companies,
                                                            QString selectedId);
QCoro::Task<std::optional<CompanyCreateInput>> showCompanyCreateDialog(QWidget* context);
// The discovery pane in a dialog of 760 by 620; nothing is reloaded when it closes.
QCoro::Task<void> showCompanyDiscoverDialog(QWidget* context, ProviderContainer& container);

}  // namespace orvane
