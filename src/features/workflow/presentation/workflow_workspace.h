#pragma once

// The workflow section of the shell: an optional company selector, a sidebar with the search
// field and up to five entries (start an approval, my to-dos with their count, my requests,
// the company's approval forms for those who may manage them, done) and a main pane by the
// current entry, or the start form while a start draft is open. It takes the two one-shot
// requests of other screens: open an instance (the notice centre) and open the start form
// with a draft (resubmissions). Every visit starts from the initial state.

#include "core/state/provider_container.h"
#include "domain/company/company_models.h"
#include "domain/workflow/workflow_models.h"
#include "features/workflow/presentation/workflow_list_pane.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

class AppSelect;

namespace orvane {

class StartCompanyWorkflowForm;
class WorkflowLaunchPane;

// One entry of the sidebar: glyph box, label and, for the to-dos, the count badge.
class WorkflowNavItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    WorkflowNavItem(QString key, QString label, char32_t glyph, std::function<void()> onTap,
                    QWidget* parent = nullptr);
    const QString& key() const { return key_; }
    const QString& label() const { return label_; }
    void set(bool current, int badge);
    bool isCurrent() const { return current_; }
    QString badgeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString key_;
    QString label_;
    char32_t glyph_;
    std::function<void()> onTap_;
    bool current_ = false;
    int badge_ = 0;
};

// The 52 high strip over the launch and template panes: title, "发起审批" and "刷新".
class WorkflowSectionHeader : public QWidget {
    Q_OBJECT
public:
    WorkflowSectionHeader(const QString& title, std::function<void()> onStart, std::function<void()> onRefresh,
                          QWidget* parent = nullptr);
    QToolButton* refreshButton() const { return refresh_; }

private:
    QToolButton* refresh_;
};

class WorkflowWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 220;

    explicit WorkflowWorkspace(ProviderContainer& container, QWidget* parent = nullptr);
    ~WorkflowWorkspace() override;


    const WorkflowWorkspaceState& state() const { return state_; }

    // What a user sees and does.
    QStringList navLabels() const;  // the visible sidebar entries, in order
    WorkflowNavItem* navItem(const QString& key) const;
    void chooseNav(const QString& key);
    void chooseListTab(const QString& key);
    void chooseCompany(const QString& companyId);
    AppSelect* companySelect() const { return companySelect_; }
    QWidget* companyRow() const { return companyRow_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* launchButton() const { return launchButton_; }
    QWidget* mainPane() const { return main_; }
    WorkflowListArea* listArea() const;
    WorkflowListHeader* listHeader() const;
    WorkflowLaunchPane* launchPane() const;
    StartCompanyWorkflowForm* startForm() const;
    WorkflowSectionHeader* sectionHeader() const;
    int todoCount() const { return todoCount_; }

    // The operations other screens' requests and the panes lead to.
    void startWithTemplate(const WorkflowTemplate& workflowTemplate);
    void applyStartDraft(const WorkflowStartDraft& draft);
    void onStartSubmitted(const WorkflowInstance& instance);
    void clearStartDraft();
    void resizeList(double delta);

private:
    void firstFrame();
    void resolveFocusedInstance(QString id);
    static QCoro::Task<void> runResolve(QPointer<WorkflowWorkspace> self, QString id);
    QString selectedCompanyId() const;  // "" for none
    QString effectiveCompanyId() const;
    bool mayManage(const QString& companyId) const;
    void selectCompany(const QString& companyId);
    void setTab(const QString& tab);
    void rebuild();
    void rebuildSidebar();
    void rebuildMainPane();
    QString mainPaneKey() const;
    QWidget* buildListTab(QWidget* parent);
    QWidget* buildHistoryTab(QWidget* parent);
    QWidget* buildTemplatesTab(QWidget* parent, bool allowed);

    ProviderContainer& container_;
    WorkflowWorkspaceState state_;
    QList<CompanySummary> companies_;
    std::optional<QString> selected_;
    int todoCount_ = 0;
    QString mainKey_;
    bool firstFrameDone_ = false;
    QWidget* companyRow_;
    AppSelect* companySelect_;
    QLineEdit* search_;
    QToolButton* launchButton_;
    QList<WorkflowNavItem*> nav_;
    QVBoxLayout* mainLayout_;
    QWidget* main_ = nullptr;
    std::vector<Subscription> subscriptions_;
    Subscription accessSubscription_;
    QString accessCompany_;
};

// The placeholder bodies of the template administration and the business history tabs.
QWidget* buildTemplatesTabBody(ProviderContainer& container, const QString& companyId, QWidget* parent);
QWidget* buildHistoryTabBody(ProviderContainer& container, const QString& companyId, QWidget* parent);

}  // namespace orvane
