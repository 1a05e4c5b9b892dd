#pragma once

// The join requests of a company in two tabs, pending and handled. A pending request is
// accepted or rejected after a confirmation that names the applicant; one decision runs at a
// time, and every decision button stays disabled until its answer came.

#include "core/state/provider_container.h"
#include "domain/company/company_admin_models.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace orvane {

class CompanyTable;

using CompanyAsk = std::function<QCoro::Task<bool>(QWidget* context, QString confirmLabel, bool destructive,
                                                   QString message, QString title)>;

class CompanyApprovalsPane : public CompanyPaneFrame {
    Q_OBJECT
public:
    static constexpr int kFooterHeight = 40;

    CompanyApprovalsPane(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);

    CompanyAsk confirm;

    QCoro::Task<void> handle(CompanyJoinRequest request, bool accept);
    // The read-only detail of a handled request; modeless so the pane stays usable.
    QDialog* showRequestDetail(const CompanyJoinRequest& request);
    void selectTab(const QString& tab);

    QString tab() const { return tab_; }
    bool handling() const { return !handlingId_.isEmpty(); }
    CompanyTable* table() const { return table_; }
    CompanyStateArea* area() const { return area_; }
    QString footerText() const;
    const QList<CompanyJoinRequest>& shownRequests() const { return shown_; }
    QPushButton* tabButton(const QString& tab) const;

private:
    void redraw();

    ProviderContainer& container_;
    QString companyId_;
    QString tab_ = QStringLiteral("pending");
    QString handlingId_;
    AsyncValue<QList<CompanyJoinRequest>> requests_;
    QList<CompanyJoinRequest> shown_;
    QPushButton* pendingTab_;
    QPushButton* doneTab_;
    CompanyStateArea* area_;
    QWidget* content_;
    CompanyTable* table_;
    QLabel* footer_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
