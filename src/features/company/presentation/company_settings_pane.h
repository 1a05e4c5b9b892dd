#pragma once

// The settings of a company, as far as the user's role allows: editing its information,
// handing the boss role to another member, dissolving it, and leaving it. Transfer, leaving
// and dissolving ask first; after each the session's rights and the company list are read
// again, so the pane never offers what the user may no longer do. One action at a time.

#include "core/state/provider_container.h"
#include "domain/auth/auth_session.h"
#include "domain/company/company_admin_models.h"
#include "features/company/presentation/company_member_picker.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QDialog>
#include <QPair>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace orvane {

// One row of the settings list: icon square, title, description, chevron; red when destructive.
class CompanySettingAction : public QWidget {
    Q_OBJECT
public:
    CompanySettingAction(char32_t icon, const QString& title, const QString& description, bool destructive,
                         std::function<void()> onTap, QWidget* parent = nullptr);
    QString title() const { return title_; }
    bool isDestructive() const { return destructive_; }
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    bool destructive_;
    std::function<void()> onTap_;
};

// "编辑公司信息": the fields filled from the detail; "保存" runs `save` while the dialog
// stays open, and a failure stays in the dialog with what was typed.
class CompanyEditDialog : public QDialog {
    Q_OBJECT
public:
    struct Values {
        QString name, industry, scale, address, contactPhone, description;
        bool isPublic = false;
    };
    CompanyEditDialog(const CompanyDetail& detail, std::function<QCoro::Task<void>(Values)> save,
                      QWidget* parent = nullptr);
    Values values() const;
    QLineEdit* field(const QString& label) const;
    QPlainTextEdit* descriptionField() const { return description_; }
    QCheckBox* publicSwitch() const { return public_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString errorText() const;
    QCoro::Task<void> submit();

private:
    std::function<QCoro::Task<void>(Values)> onSave_;
    QList<QPair<QString, QLineEdit*>> fields_;
    QPlainTextEdit* description_;
    QCheckBox* public_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* save_;
};

// The leave and dissolve confirmations with their four consequences; true only for the red button.
QCoro::Task<bool> showLeaveCompanyDialog(QWidget* context);
QCoro::Task<bool> showDissolveCompanyDialog(QWidget* context);

class CompanySettingsPane : public CompanyPaneFrame {
    Q_OBJECT
public:
    CompanySettingsPane(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);

    // Tests answer for the user; the defaults are the real dialogs and the session renewal.
    std::function<QCoro::Task<std::optional<QList<CompanyMemberRecord>>>(QWidget*, ProviderContainer&,
                                                                         CompanyMemberPickerOptions)>
        pickMember;
    std::function<QCoro::Task<bool>(QWidget*)> confirmLeave;
    std::function<QCoro::Task<bool>(QWidget*)> confirmDissolve;
    std::function<QCoro::Task<bool>(QWidget*, QString memberName)> confirmTransfer;
    std::function<QCoro::Task<void>(ProviderContainer&)> renewRights;

    QCoro::Task<void> edit();
    QCoro::Task<void> transfer();
    QCoro::Task<void> leave();
    QCoro::Task<void> dissolve();

    // What a user sees: the headings and action titles in order.
    QStringList shownTexts() const;
    CompanySettingAction* action(const QString& title) const;
    QString errorText() const;
    bool isBusy() const { return busy_; }

private:
    void rebuild();
    bool allows(const char* code) const;
    bool isBoss() const;
    // Leaving or dissolving: asks, sends, reports and refreshes the rights.
    QCoro::Task<void> endMembership(std::function<QCoro::Task<bool>(QWidget*)> confirm,
                                    std::function<QCoro::Task<void>()> send, QString done);
    // Re-reads the session's rights and the company list after a change of membership.
    QCoro::Task<void> refreshRights();

    ProviderContainer& container_;
    QString companyId_;
    AsyncValue<CompanyDetail> detail_;
    bool busy_ = false;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QLabel* error_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
