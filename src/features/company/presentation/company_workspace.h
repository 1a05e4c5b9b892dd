#pragma once

// The company section of the shell: a navigation of the views the user's rights in the
// selected company offer, the pane of the current view beside it (rebuilt whenever the
// company or the view changes), the switch and create dialogs, and the one-shot requests
// other screens leave for it (create or discover, focus a company, focus a view), taken after
// its first frame. Only the session's access entry unlocks a gated view.

#include "core/state/provider_container.h"
#include "domain/auth/auth_session.h"
#include "domain/company/company_models.h"
#include "features/company/presentation/company_workspace_dialogs.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class AppSelect;
class AppAvatar;

namespace orvane {

class CompanyStateArea;

class CompanyWorkspace : public QWidget {
    Q_OBJECT
public:
    enum class Shown { Loading, Error, Empty, Workspace };
    static constexpr int kHeaderHeight = 52;
    static constexpr int kNavigationWidth = 236;

    explicit CompanyWorkspace(ProviderContainer& container, QWidget* parent = nullptr);

    // The dialogs, replaceable for tests.
    std::function<QCoro::Task<std::optional<QString>>(QWidget*, QList<CompanySummary>, QString)> switchDialog;
    // Shows the create form running `submit` from inside it; true once it succeeded.
    std::function<QCoro::Task<bool>(QWidget*, CompanyCreateDialog::Submit)> createDialog;
    std::function<QCoro::Task<void>(QWidget*, ProviderContainer&)> discoverDialog;

    QCoro::Task<void> createCompany();
    QCoro::Task<void> showSwitchCompany();
    void showDiscover();
    // A navigation row or a shortcut: the view becomes current, then its data is reloaded.
    void selectView(const QString& view);
    // A "我的公司" row or the drop-down: select without waiting, back to the overview.
    void chooseCompany(const QString& companyId);
    void refresh();

    Shown shown() const { return shown_; }
    QString currentView() const { return view_; }
    QStringList availableViews() const { return available_; }
    QStringList navigationLabels() const;
    QString selectedCompanyId() const { return selected_.id; }
    QString paneIdentity() const { return paneKey_; }
    QWidget* pane() const { return pane_; }
    CompanyStateArea* stateArea() const { return state_; }
    QString cardRole() const;
    QString cardCount() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void buildNavigation();
    QWidget* buildPane();
    void afterFrame(std::function<void()> work);
    void consumeAll();
    void consumeOrgAction();
    void consumeFocusCompany();
    void consumeFocusView();
    void watchAccess(const QString& companyId);
    QList<CompanySummary> loadedCompanies() const;

    ProviderContainer& container_;
    QString view_ = QStringLiteral("overview");
    AsyncValue<QList<CompanySummary>> companies_;
    CompanySummary selected_;
    std::optional<CompanyRoleAccess> access_;
    QString accessFor_;
    QStringList available_;
    QString paneKey_;
    bool firstFrameDone_ = false;
    Shown shown_ = Shown::Loading;

    QStackedWidget* stack_;
    CompanyStateArea* state_;
    QWidget* empty_;
    QWidget* main_;
    AppSelect* picker_ = nullptr;
    QWidget* pickerHolder_;
    AppAvatar* cardAvatar_;
    QLabel* cardRole_;
    QLabel* cardCount_;
    QVBoxLayout* navRows_;
    QList<QPushButton*> navButtons_;
    QVBoxLayout* paneHolder_;
    QWidget* pane_ = nullptr;
    Subscription accessSubscription_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
