#pragma once

// The invitations of a company: with MEMBER_INVITE the user invites someone found by the
// user search, or shares a join link; everyone sees the company's sent invitations and the
// invitations he received, which he accepts or rejects here. A failed invitation or answer
// shows its error in the red bar; an answer in flight disables every answer button.

#include "core/state/provider_container.h"
#include "domain/company/company_extended_models.h"
#include "domain/contacts/contact_models.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QStackedWidget;

namespace orvane {

class CompanyTable;

class CompanyInvitesPane : public CompanyPaneFrame {
    Q_OBJECT
public:
    using UserPicker =
        std::function<QCoro::Task<std::optional<QList<UserSearchResult>>>(QWidget*, ProviderContainer&)>;
    using ShareLinkOpener = std::function<QCoro::Task<void>(QWidget*, ProviderContainer&, QString companyId)>;

    CompanyInvitesPane(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);

    // Tests answer for the user; defaults are the user picker and the share-link dialog.
    UserPicker pickUser;
    ShareLinkOpener openShareLink;

    QCoro::Task<void> invite();
    QCoro::Task<void> shareLink();
    QCoro::Task<void> handle(CompanyInvite invite, bool accept);
    void chooseTab(const QString& tab);  // "sent" or "received"

    // What a user sees.
    QString currentTab() const { return tab_; }
    QString bodyText() const;
    bool tabsShown() const;
    CompanyTable* sentTable() const { return sent_; }
    CompanyTable* receivedTable() const { return received_; }
    QPushButton* inviteButton() const { return inviteButton_; }
    QPushButton* shareButton() const { return shareButton_; }
    QPushButton* tabButton(const QString& tab) const;
    CompanyStateArea* body() const { return body_; }

private:
    void redraw();
    void applyPermission();
    bool mayInvite() const;

    ProviderContainer& container_;
    QString companyId_;
    QString tab_ = QStringLiteral("sent");
    QString answering_;
    bool inviting_ = false;
    AsyncValue<QList<CompanyInvite>> mine_;
    AsyncValue<QList<CompanyInvite>> sentValue_;
    QWidget* actions_;
    QPushButton* inviteButton_;
    QPushButton* shareButton_;
    CompanyStateArea* body_;
    QWidget* listsBox_;
    QPushButton* sentTab_;
    QPushButton* receivedTab_;
    CompanyStateArea* lists_;
    QStackedWidget* tables_;
    CompanyTable* sent_;
    CompanyTable* received_;
    Subscription sentSubscription_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
