#pragma once

// The form in which a user starts an approval in a company: one of the company's startable
// templates, a title and the template's typed fields. It picks its template after its first
// frame (the draft's one when the list holds it, else the first), keeps what was typed when
// the list reloads with the template still there, checks the title and the required fields
// and sends one start request per submission.

#include "core/state/provider_container.h"
#include "domain/workflow/workflow_models.h"
#include "features/workflow/presentation/workflow_form_control.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

class AppPrimaryButton;

namespace orvane {

class StartCompanyWorkflowForm : public QWidget {
    Q_OBJECT
public:
    enum class Shown { Loading, Error, Empty, Choosing, Form };
    struct Callbacks {
        std::function<void(WorkflowInstance)> onSubmitted;
        std::function<void()> onCancel;
        std::function<void()> onChangeTemplate;
    };

    StartCompanyWorkflowForm(ProviderContainer& container, WorkflowStartDraft draft, Callbacks callbacks,
                             QWidget* parent = nullptr);
    ~StartCompanyWorkflowForm() override;

    // What a user sees.
    Shown shown() const { return shown_; }
    QString stateText() const;  // the failure or the empty text
    QPushButton* retryButton() const { return retry_; }  // on the failure page
    // The failure of one of the two template lists beside the form ("" when both answered).
    QString partialFailureText() const;
    QPushButton* partialRetryButton() const { return partialRetry_; }
    const std::optional<WorkflowTemplate>& chosenTemplate() const { return chosen_; }
    QLineEdit* titleField() const { return title_; }
    WorkflowFieldController* fieldController(const QString& key) const { return controllers_.value(key); }
    WorkflowFormControl* fieldControl(const QString& key) const;
    QString errorText() const { return error_; }
    // The message shown at a field (at the title for none), null when there is no such field.
    QLabel* fieldError(const std::optional<QString>& key) const { return key ? fieldErrors_.value(*key) : titleError_; }
    QScrollArea* formScroll() const { return scroll_; }
    AppPrimaryButton* submitButton() const { return submit_; }
    QPushButton* changeTemplateButton() const { return change_; }
    bool submitting() const { return submitting_; }

    void submit();

private:
    void onTemplates(const AsyncValue<QList<WorkflowTemplate>>& value);
    void ensureSelection(const QList<WorkflowTemplate>& list);
    void selectTemplate(const WorkflowTemplate& chosen, bool keepTitle);
    void buildForm();
    void setError(const QString& text);
    void clearFieldErrors();
    void showState(Shown state);
    void reloadTemplates();
    static QCoro::Task<void> runSubmit(QPointer<StartCompanyWorkflowForm> self, QList<WorkflowFormValue> values,
                                       WorkflowTemplate chosen, QString title);

    ProviderContainer& container_;
    WorkflowStartDraft draft_;
    Callbacks callbacks_;
    QList<WorkflowTemplate> templates_;
    std::optional<WorkflowTemplate> chosen_;
    QMap<QString, WorkflowFieldController*> controllers_;
    bool submitting_ = false;
    bool scheduled_ = false;
    QString error_;
    Shown shown_ = Shown::Loading;
    QStackedWidget* stack_;
    QLabel* failure_;
    QPushButton* retry_;
    QWidget* partial_;
    QLabel* partialText_;
    QPushButton* partialRetry_;
    QLabel* emptyTitle_;
    QWidget* formPage_;
    QLabel* templateName_;
    QLabel* companyName_;
    QPushButton* change_;
    QLineEdit* title_;
    QVBoxLayout* rows_;
    QLabel* errorLabel_;
    QScrollArea* scroll_;
    QLabel* titleError_ = nullptr;
    QMap<QString, QLabel*> fieldErrors_;
    AppPrimaryButton* submit_;
    QMap<QString, WorkflowFormControl*> controls_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
