#pragma once

// Public companies found by a keyword, each with the one step the user's relation allows:
// apply (again), look at the invitation, or open the public profile. Only the newest
// search's answer is shown, and a failed search shows as a failure, not as "nothing found".

#include "core/state/provider_container.h"
#include "domain/company/company_extended_models.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QDialog>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace orvane {

class CompanyTable;

class CompanyDiscoverPane : public CompanyPaneFrame {
    Q_OBJECT
public:
    CompanyDiscoverPane(ProviderContainer& container, QWidget* parent = nullptr);

    // Tests answer for the user; defaults are the real dialogs.
    std::function<QCoro::Task<void>(QWidget*, ProviderContainer&)> openInvites;
    std::function<QCoro::Task<void>(QWidget*, ProviderContainer&, QString companyId)> openProfile;

    QCoro::Task<void> search();
    QCoro::Task<void> apply(PublicCompany company);
    // The received invitations, then the search again with the relations they left.
    QCoro::Task<void> viewInvites();
    void pressRow(int row);

    // What a user sees.
    QString keyword() const { return keyword_; }
    bool isLoading() const { return loading_; }
    QString bodyText() const;
    const QList<PublicCompany>& results() const { return results_; }
    CompanyTable* table() const { return table_; }
    QLineEdit* searchField() const { return field_; }
    QPushButton* searchButton() const { return searchButton_; }
    QProgressBar* progress() const { return progress_; }

private:
    void redraw();

    ProviderContainer& container_;
    QString keyword_;
    QList<PublicCompany> results_;
    QString failure_;
    bool loading_ = false;
    bool searched_ = false;
    quint64 searchSerial_ = 0;
    QString applying_;
    QLineEdit* field_;
    QPushButton* searchButton_;
    QProgressBar* progress_;
    CompanyStateArea* area_;
    CompanyTable* table_;
};

// The public profile of one company and the one next step the user's relation allows.
class PublicCompanyProfileDialog : public QDialog {
    Q_OBJECT
public:
    PublicCompanyProfileDialog(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);
    std::function<QCoro::Task<void>(QWidget*, ProviderContainer&)> openInvites;

    QCoro::Task<void> load();
    QCoro::Task<void> pressPrimary();

    // What a user sees.
    bool isLoading() const { return loading_; }
    const std::optional<PublicCompanyDetail>& detail() const { return detail_; }
    QString errorText() const { return error_; }
    QString statusText() const;
    QStringList metaRows() const;  // "label: value" per property row
    QPushButton* primaryButton() const { return primary_; }
    QPushButton* retryButton() const { return retry_; }
    bool hintShown() const;

private:
    void redraw();
    QCoro::Task<void> applyNow();

    ProviderContainer& container_;
    QString companyId_;
    std::optional<PublicCompanyDetail> detail_;
    bool loading_ = true;
    bool submitting_ = false;
    QString error_;
    QWidget* content_;
    QPushButton* primary_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* hint_ = nullptr;
    QStringList meta_;
};

QCoro::Task<void> showPublicCompanyProfileDialog(QWidget* context, ProviderContainer& container,
                                                 QString companyId);

}  // namespace orvane
