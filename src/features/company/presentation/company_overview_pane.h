#pragma once

// The first view of the company workspace: who the user is in the selected company, the entry
// to the approvals with the number waiting, the user's companies and shortcuts to the views
// used most. A failed to-do list says so with a retry instead of reading as nothing pending.

#include "core/state/provider_container.h"
#include "domain/auth/auth_session.h"
#include "domain/company/company_admin_models.h"
#include "domain/company/company_models.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;
class AppAvatar;
class AppElidedLabel;

namespace orvane {

struct CompanyOverviewActions {
    std::function<void(const QString& view)> openView;
    std::function<void(const QString& companyId)> selectCompany;
    std::function<void()> discover;
    std::function<void()> create;
    std::function<void()> broadcast;  // empty when the user may not broadcast
};

class CompanyOverviewPane : public QWidget {
    Q_OBJECT
public:
    CompanyOverviewPane(ProviderContainer& container, QString companyId, QList<CompanySummary> companies,
                        std::optional<CompanyRoleAccess> access, CompanyOverviewActions actions,
                        QWidget* parent = nullptr);

    QString identityName() const;
    QString identitySubtitle() const;
    QString oaText() const;
    QString badgeText() const;  // "" while the badge is hidden
    QStringList shortcutLabels() const;
    QStringList companyRowNames() const;
    QStringList companyRowTags() const;
    QStringList companyRowSubtitles() const;

    void clickIdentity();
    void clickOaCard();
    bool clickShortcut(const QString& label);
    bool clickCompanyRow(int row);
    QPushButton* oaRetryButton() const { return oaRetry_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawIdentity();
    void drawTodo();

    ProviderContainer& container_;
    QString companyId_;
    QList<CompanySummary> companies_;
    std::optional<CompanyRoleAccess> access_;
    CompanyOverviewActions actions_;
    AsyncValue<CompanyDetail> detail_;
    AsyncValue<Json> todo_;
    QWidget* identity_;
    AppElidedLabel* identityName_;
    AppElidedLabel* identitySub_;
    AppAvatar* identityAvatar_;
    QWidget* oaCard_;
    QLabel* oaText_;
    QLabel* badge_;
    QPushButton* oaRetry_;
    QList<QWidget*> companyRows_;
    QStringList rowNames_, rowTags_, rowSubs_;
    QList<QPushButton*> shortcuts_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
