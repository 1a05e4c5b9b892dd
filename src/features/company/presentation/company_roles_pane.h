#pragma once

// The roles of a company: built-in and custom roles in a table, a row opening below the
// table with its data scope and permission chips. With ROLE_MANAGE the user creates roles
// (from scratch or from a template), edits the permission points of custom roles and deletes
// them after a question; built-in roles are never changed here. Dialogs keep what was typed
// when their request fails.

#include "core/state/provider_container.h"
#include "domain/company/company_admin_models.h"
#include "domain/company/company_extended_models.h"
#include "features/company/presentation/company_org_rules.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QDialog>
#include <QSet>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class AppSelect;

namespace orvane {

class CompanyTable;

using CompanyRoleAsk = std::function<QCoro::Task<bool>(QWidget* context, QString confirmLabel, bool destructive,
                                                       QString message, QString title)>;

// Chips in a wrapping row, painted; bounded by the permission catalogue.
class CompanyChipRow : public QWidget {
    Q_OBJECT
public:
    explicit CompanyChipRow(QWidget* parent = nullptr);
    void setChips(QStringList chips);
    const QStringList& chips() const { return chips_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QRect> layoutChips(int width) const;
    QStringList chips_;
};

// The permission points of one custom role: a check row per catalogue entry. "保存" sends the
// role's codes in their order, then those ticked here in ticking order.
class CompanyRolePermissionsDialog : public QDialog {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<void>(QStringList codes)>;
    CompanyRolePermissionsDialog(const CompanyRoleRecord& role, QList<CompanyPermission> catalogue, Submit submit,
                                 QWidget* parent = nullptr);
    void setTicked(const QString& code, bool ticked);
    const QStringList& selection() const { return selection_; }
    QListWidget* list() const { return list_; }
    QPushButton* saveButton() const { return ok_; }
    QString errorText() const;

private:
    QStringList selection_;
    QListWidget* list_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

// "新建角色": a template drop-down that fills the form, code, name, level, scope, description
// and the permission points. A blank code or name keeps the dialog open with its error.
class CompanyNewRoleDialog : public QDialog {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<void>(CompanyRoleForm form)>;
    CompanyNewRoleDialog(QList<CompanyRoleTemplate> templates, QList<CompanyPermission> catalogue, Submit submit,
                         QWidget* parent = nullptr);
    void chooseTemplate(const QString& code);
    void chooseScope(const QString& scope);
    void setTicked(const QString& code, bool ticked);
    CompanyRoleForm form() const;
    QLineEdit* codeField() const { return code_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* levelField() const { return level_; }
    QLineEdit* descriptionField() const { return description_; }
    AppSelect* templateSelect() const { return template_; }
    AppSelect* scopeSelect() const { return scope_; }
    QListWidget* list() const { return list_; }
    QPushButton* createButton() const { return ok_; }
    QString errorText() const;
    QCoro::Task<void> submit();

private:
    void showForm(const CompanyRoleForm& form);

    QList<CompanyRoleTemplate> templates_;
    Submit submit_;
    QStringList selection_;
    QString scopeValue_;
    QString templateCode_;
    AppSelect* template_;
    QLineEdit* code_;
    QLineEdit* name_;
    QLineEdit* level_;
    AppSelect* scope_;
    QLineEdit* description_;
    QListWidget* list_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

class CompanyRolesPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 52;

    CompanyRolesPane(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);

    CompanyRoleAsk confirm;

    bool canManageRoles() const;
    QCoro::Task<void> createRole();
    QCoro::Task<void> editPermissions(CompanyRoleRecord role);
    QCoro::Task<void> deleteRole(CompanyRoleRecord role);
    // Opens or closes the row of the role.
    void toggleRow(int row);

    // What a user sees.
    QPushButton* createButton() const { return create_; }
    CompanyTable* table() const { return table_; }
    CompanyStateArea* area() const { return area_; }
    const QList<CompanyRoleRecord>& roles() const { return shown_; }
    QString expandedId() const { return expanded_; }
    QWidget* expandedPanel() const { return panel_; }
    QString scopeText() const;
    // The chips of the open row, or "暂无权限点".
    QStringList chipTexts() const;
    QPushButton* editButton() const { return edit_; }

private:
    void redraw();

    ProviderContainer& container_;
    QString companyId_;
    AsyncValue<QList<CompanyRoleRecord>> roles_;
    QHash<QString, QString> labels_;
    QList<CompanyRoleRecord> shown_;
    QString expanded_;
    QSet<QString> deleting_;
    PaneToolbar* toolbar_;
    QPushButton* create_;
    CompanyStateArea* area_;
    CompanyTable* table_;
    QWidget* panel_;
    QLabel* scope_;
    CompanyChipRow* chips_;
    QLabel* none_;
    QPushButton* edit_;
    bool creating_ = false;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
