#pragma once

// The company invitations the signed-in user has received, in two tabs ("待处理" with the
// invitations whose status is exactly "pending", "已处理" with the rest), each pending one
// accepted or rejected here. While one answer runs, every answer button is disabled.

#include "core/state/provider_container.h"
#include "domain/company/company_extended_models.h"

#include <QDialog>

#include <QCoro/QCoroTask>

#include <vector>

class QLabel;
class QPushButton;

namespace orvane {

class CompanyStateArea;
class CompanyTable;

class MyCompanyInvitesDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 720;
    static constexpr int kContentHeight = 420;

    MyCompanyInvitesDialog(ProviderContainer& container, QWidget* parent = nullptr);

    void chooseTab(const QString& tab);  // "pending" or "done"
    QCoro::Task<void> handle(CompanyInvite invite, bool accept);

    // What a user sees.
    QString currentTab() const { return tab_; }
    QString bodyText() const;  // the centred text of the loading, error or empty state
    QString footerText() const;
    CompanyTable* table() const { return table_; }
    CompanyStateArea* body() const { return body_; }
    QPushButton* tabButton(const QString& tab) const;
    const QList<CompanyInvite>& shownInvites() const { return shown_; }
    bool isAnswering() const { return !answering_.isEmpty(); }

private:
    void redraw();

    ProviderContainer& container_;
    QString tab_ = QStringLiteral("pending");
    QString answering_;
    AsyncValue<QList<CompanyInvite>> invites_;
    QList<CompanyInvite> shown_;
    QPushButton* pendingTab_;
    QPushButton* doneTab_;
    CompanyStateArea* body_;
    QWidget* tableBox_;
    CompanyTable* table_;
    QLabel* footer_;
    std::vector<Subscription> subscriptions_;
};

// Shows the dialog over `context`; completes when it closes.
QCoro::Task<void> showMyCompanyInvitesDialog(QWidget* context, ProviderContainer& container);

}  // namespace orvane
