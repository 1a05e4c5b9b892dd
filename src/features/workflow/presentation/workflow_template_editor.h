#pragma once

// The modal editor of a company approval template: name, category and description, the chain
// of approval nodes and the fields of the application form. It returns what the user saved as
// a draft; given a save action it runs it while staying open, so that a failed save shows its
// error over the user's work instead of losing it. It refuses, naming the field, a form that
// could never be submitted (two fields with one key, a required select without options).

#include "domain/workflow/workflow_models.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace orvane {

class ProviderContainer;

struct WorkflowTemplateDraft {
    QString name;
    QString description;
    QString category;
    QList<WorkflowNodeDefinition> nodes;
    QList<WorkflowFormField> fields;
};

// The grey line under a node's name: "条件分支" for a branch, else who approves and how.
QString workflowNodeSummary(const WorkflowNodeDefinition& node);
// The line under a field's label: key · type label, and " · 必填" when required.
QString workflowFieldSummary(const WorkflowFormField& field);
// Why a form could never be submitted, naming the field; none when it can be.
std::optional<QString> workflowFormProblem(const QList<WorkflowFormField>& fields);

class WorkflowTemplateEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 720;
    static constexpr int kHeight = 680;
    static constexpr int kSideMargin = 48;
    static constexpr int kVerticalMargin = 32;
    // Sends the draft; a failure keeps the editor open with its error.
    using Save = std::function<QCoro::Task<void>(WorkflowTemplateDraft draft)>;
    using EditNode = std::function<QCoro::Task<std::optional<WorkflowNodeDefinition>>(
        QWidget* context, std::optional<WorkflowNodeDefinition> node)>;
    using EditField = std::function<QCoro::Task<std::optional<WorkflowFormField>>(
        QWidget* context, std::optional<WorkflowFormField> field)>;

    WorkflowTemplateEditor(ProviderContainer& container, const std::optional<CompanyWorkflowTemplateDetail>& detail,
                           Save save = {}, QWidget* parent = nullptr);

    // The node and field dialogs, replaceable in tests.
    EditNode editNodeDialog;
    EditField editFieldDialog;

    const QList<WorkflowNodeDefinition>& nodes() const { return nodes_; }
    const QList<WorkflowFormField>& fields() const { return fields_; }
    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* categoryEdit() const { return category_; }
    QPlainTextEdit* descriptionEdit() const { return description_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QToolButton* closeButton() const { return close_; }
    QToolButton* addNodeButton() const { return addNode_; }
    QToolButton* addFieldButton() const { return addField_; }
    QString titleText() const;
    // The error or refusal under the lists ("" for none).
    QString errorText() const;
    bool saving() const { return saving_; }
    const std::optional<WorkflowTemplateDraft>& answer() const { return result_; }

    // What each row shows, in order.
    struct NodeRow {
        QLabel* badge;
        QLabel* name;
        QLabel* summary;
        QToolButton* edit;
        QToolButton* remove;
    };
    struct FieldRow {
        QLabel* label;
        QLabel* summary;
        QToolButton* edit;
        QToolButton* remove;
    };
    const QList<NodeRow>& nodeRows() const { return nodeRows_; }
    const QList<FieldRow>& fieldRows() const { return fieldRows_; }
    QLabel* noFieldsLabel() const { return noFields_; }

    void changeNode(std::optional<int> position);
    void changeField(std::optional<int> position);
    void removeNode(int position);
    void removeField(int position);
    void save();
    // Closing waits while a save runs.
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<void> runChangeNode(QPointer<WorkflowTemplateEditor> self, EditNode dialog,
                                           std::optional<int> position);
    static QCoro::Task<void> runChangeField(QPointer<WorkflowTemplateEditor> self, EditField dialog,
                                            std::optional<int> position);
    static QCoro::Task<void> runSave(QPointer<WorkflowTemplateEditor> self, Save save, WorkflowTemplateDraft draft);
    void redrawLists();
    void setSaving(bool saving);
    void showError(const QString& text);

    Save saveAction_;
    QList<WorkflowNodeDefinition> nodes_;
    QList<WorkflowFormField> fields_;
    std::optional<WorkflowTemplateDraft> result_;
    bool saving_ = false;
    QLabel* title_;
    QLineEdit* name_;
    QLineEdit* category_;
    QPlainTextEdit* description_;
    QToolButton* close_;
    QToolButton* addNode_;
    QToolButton* addField_;
    QVBoxLayout* nodesLayout_;
    QVBoxLayout* fieldsLayout_;
    QLabel* noFields_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* save_;
    QList<NodeRow> nodeRows_;
    QList<FieldRow> fieldRows_;
};

// Opens the editor over `context`; the saved draft, or none when closed or cancelled. With a
// save action the draft is returned only once that action succeeded.
QCoro::Task<std::optional<WorkflowTemplateDraft>> showWorkflowTemplateEditor(
    QWidget* context, ProviderContainer& container, std::optional<CompanyWorkflowTemplateDetail> detail,
    WorkflowTemplateEditor::Save save = {});

}  // namespace orvane
