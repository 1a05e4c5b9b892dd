#pragma once

// Two read-mostly views of a company: its former members with how and when they left, and
// the member fields (required, who may see them) with the company-wide range of the contact
// directory. Field saves run one at a time, each built on the rows as the saves before it
// left them, so two quick changes never undo each other.

#include "core/state/provider_container.h"
#include "domain/company/company_extended_models.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <vector>

class QCheckBox;
class QToolButton;
class QVBoxLayout;
class AppSelect;

namespace orvane {

class CompanyTable;

class CompanyMemberHistoryPane : public CompanyPaneFrame {
    Q_OBJECT
public:
    CompanyMemberHistoryPane(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);
    QString bodyText() const;
    CompanyTable* table() const { return table_; }

private:
    ProviderContainer& container_;
    CompanyStateArea* area_;
    CompanyTable* table_;
    std::vector<Subscription> subscriptions_;
};

class CompanyFieldConfigPane : public CompanyPaneFrame {
    Q_OBJECT
public:
    CompanyFieldConfigPane(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);

    // Changes one row: the save goes after those still running, built on their rows.
    void saveField(int index, CompanyFieldConfig changed);
    QCoro::Task<void> setRange(QString value);

    // What a user sees.
    QString bodyText() const;
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QString rowTitle(int index) const;
    QString rowSubtitle(int index) const;
    QCheckBox* requiredBox(int index) const;
    AppSelect* visibilitySelect(int index) const;
    QToolButton* rangeButton() const { return range_; }
    bool isSaving() const { return saving_; }

private:
    struct Row {
        QWidget* widget;
        QCheckBox* required;
        AppSelect* visibility;
        QString title;
        QString subtitle;
    };
    void rebuild();
    bool allows(const char* code) const;
    QCoro::Task<void> runSaves();

    ProviderContainer& container_;
    QString companyId_;
    AsyncValue<QList<CompanyFieldConfig>> loaded_;
    // The rows as the last queued change leaves them; what the next change builds on.
    QList<CompanyFieldConfig> latest_;
    std::deque<QList<CompanyFieldConfig>> queue_;
    bool saving_ = false;
    QToolButton* range_;
    CompanyStateArea* area_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    std::vector<Row> rows_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
