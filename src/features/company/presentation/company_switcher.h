#pragma once

// The company the user acts for, in the application rail: the glyph and name of the selected
// company (or "未加入企业"), a menu of all the user's companies to switch between, and the way
// to create a company or to discover and join one.

#include "core/state/provider_container.h"
#include "domain/company/company_models.h"
#include "features/providers/state_providers.h"

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class AppElidedLabel;
class QVBoxLayout;
class QScrollArea;

namespace orvane {

// A company's avatar, or a grey rounded square with a building icon without one.
class CompanyGlyph : public QWidget {
    Q_OBJECT
public:
    CompanyGlyph(std::optional<CompanySummary> company, int size, QWidget* parent = nullptr);
    void setCompany(std::optional<CompanySummary> company);
    bool isEmptyGlyph() const { return !company_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<CompanySummary> company_;
    int size_;
    QWidget* avatar_ = nullptr;
};

// "创建或加入企业": closes with create, discover, or none when dismissed.
class CreateOrJoinDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateOrJoinDialog(QWidget* parent = nullptr);
    CompanyOrgAction choice() const { return choice_; }
    QPushButton* discoverButton() const { return discover_; }
    QPushButton* createButton() const { return create_; }

private:
    CompanyOrgAction choice_ = CompanyOrgAction::none;
    QPushButton* discover_;
    QPushButton* create_;
};

class CompanySwitcherMenu;

class CompanySwitcherAnchor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowsMaxHeight = 220;

    CompanySwitcherAnchor(ProviderContainer& container, bool expanded, QWidget* parent = nullptr);
    ~CompanySwitcherAnchor() override;
    void setExpanded(bool expanded);

    // Asks for the create-or-join choice; tests answer for the user.
    std::function<QCoro::Task<CompanyOrgAction>(QWidget* context)> askCreateOrJoin;

    void toggle();
    void selectCompany(const QString& companyId);
    QCoro::Task<void> createOrJoin();

    // What a user sees.
    // The current company's name, "未加入企业" without one, or "企业列表加载失败" when the
    // list could not be loaded (a failure is no "not in a company"). Nothing while the first
    // list loads, and the first company's name while the selection made from it is pending:
    // a user with a company never sees "未加入企业" on the way to its name.
    QString currentName() const;
    bool glyphIsEmpty() const;
    bool listFailed() const { return !failure_.isEmpty(); }
    CompanySwitcherMenu* menu() const { return menu_; }
    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    std::optional<CompanySummary> shownCompany() const;

    ProviderContainer& container_;
    bool expanded_;
    QList<CompanySummary> companies_;
    std::optional<CompanySummary> current_;
    QString failure_;
    bool listLoaded_ = false;  // a list or a failure has come
    CompanyGlyph* glyph_;
    AppElidedLabel* name_;
    QLabel* chevron_;
    QPointer<CompanySwitcherMenu> menu_;
    std::vector<Subscription> subscriptions_;
};

// The menu under the anchor.
class CompanySwitcherMenu : public QFrame {
    Q_OBJECT
public:
    // `failure`: the text of a failed company list, shown with a "重试" row running `onRetry`
    // in place of the rows.
    CompanySwitcherMenu(const QList<CompanySummary>& companies, const std::optional<CompanySummary>& current,
                        std::function<void(const QString&)> onSelect, std::function<void()> onCreateOrJoin,
                        QWidget* parent = nullptr, QString failure = {}, std::function<void()> onRetry = {});
    QString headerName() const;
    QString headerHint() const;
    bool headerChecked() const;
    // Per company row: its name and role line ("" for none), and whether it is marked.
    QStringList rowNames() const;
    QStringList rowRoles() const;
    QList<bool> rowSelected() const;
    void clickRow(int index);
    void clickCreateOrJoin();
    QPushButton* retryButton() const { return retry_; }
    QScrollArea* rowsArea() const { return rowsArea_; }
    QWidget* createOrJoinRow() const { return createRow_; }

private:
    AppElidedLabel* headerName_;
    QLabel* headerHint_;
    QLabel* headerCheck_;
    QPushButton* retry_ = nullptr;
    QScrollArea* rowsArea_ = nullptr;
    QList<QWidget*> rows_;
    QWidget* createRow_;
};

}  // namespace orvane
