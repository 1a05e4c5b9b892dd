#pragma once

// The two small dialogs of the template editor: one approval node (its name, type, who
// approves, by role codes or by chosen members, how many must agree, and an entry condition)
// and one field of the application form (label, key, type, hint, the options of a select,
// required). Each returns the finished item or nothing when cancelled; neither saves anything.
// A missing name, key or label leaves the dialog open without a message.

#include "domain/workflow/workflow_models.h"
#include "features/workflow/presentation/form_field_options_editor.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class AppSelect;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace orvane {

class ProviderContainer;

// The field types in the order offered: value stored and label shown.
const QList<std::pair<QString, QString>>& workflowFieldTypes();
// The label of a type, compared exactly; an unknown type reads "单行文本".
QString workflowFieldTypeLabel(const QString& type);
// Exactly "select" or "multiSelect": the types whose options the field dialog edits.
bool isWorkflowOptionType(const QString& type);
// Role codes typed into one input: split at every run of commas and blanks, empty pieces
// dropped. A full-width comma is part of a code.
QStringList splitWorkflowRoleCodes(const QString& text);
// The node a new template and the node dialog start with.
WorkflowNodeDefinition defaultWorkflowNode();

class WorkflowNodeDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 520;
    // Chooses the approving members: their user ids in the order chosen, or none when cancelled.
    using PickMembers = std::function<QCoro::Task<std::optional<QStringList>>(QWidget* context)>;

    WorkflowNodeDialog(ProviderContainer& container, const std::optional<WorkflowNodeDefinition>& node,
                       QWidget* parent = nullptr);

    PickMembers pickMembers;

    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* rolesEdit() const { return roles_; }
    QLineEdit* conditionEdit() const { return condition_; }
    AppSelect* typeSelect() const { return type_; }
    AppSelect* approverSelect() const { return approverType_; }
    AppSelect* modeSelect() const { return mode_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    // Whether the role input shows (otherwise the chosen-members row).
    bool showsRoles() const;
    QString membersText() const;
    const QStringList& chosenMembers() const { return members_; }
    const std::optional<WorkflowNodeDefinition>& answer() const { return result_; }

    void confirm();
    void chooseMembers();

private:
    static QCoro::Task<void> runChoose(QPointer<WorkflowNodeDialog> self, PickMembers pick);
    void redraw();

    QString nodeType_;
    QString approverKind_;
    QString approvalMode_;
    QStringList members_;
    std::optional<WorkflowNodeDefinition> result_;
    QLineEdit* name_;
    QLineEdit* roles_;
    QLineEdit* condition_;
    AppSelect* type_;
    AppSelect* approverType_;
    AppSelect* mode_;
    QWidget* rolesBox_;
    QWidget* membersBox_;
    QLabel* membersText_;
    QPushButton* choose_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

class WorkflowFieldDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 480;
    static constexpr int kMaxContentHeight = 520;

    explicit WorkflowFieldDialog(const std::optional<WorkflowFormField>& field, QWidget* parent = nullptr);

    QLineEdit* labelEdit() const { return label_; }
    QLineEdit* keyEdit() const { return key_; }
    QLineEdit* placeholderEdit() const { return placeholder_; }
    AppSelect* typeSelect() const { return type_; }
    QCheckBox* requiredSwitch() const { return required_; }
    // The options editor while a select type is chosen, else null.
    FormFieldOptionsEditor* optionsEditor() const { return editor_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    const QString& fieldType() const { return fieldType_; }
    const std::optional<WorkflowFormField>& answer() const { return result_; }

    void confirm();

private:
    void redraw();

    QString fieldType_;
    QStringList options_;
    std::optional<WorkflowFormField> result_;
    QLineEdit* label_;
    QLineEdit* key_;
    QLineEdit* placeholder_;
    AppSelect* type_;
    QCheckBox* required_;
    QVBoxLayout* optionsSlot_;
    QScrollArea* scroll_ = nullptr;
    QPointer<FormFieldOptionsEditor> editor_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

// The user picker titled "选择审批成员", several at once; the chosen users' ids in order.
QCoro::Task<std::optional<QStringList>> pickWorkflowMembers(QWidget* context, ProviderContainer* container);

QCoro::Task<std::optional<WorkflowNodeDefinition>> showWorkflowNodeDialog(QWidget* context,
                                                                          ProviderContainer& container,
                                                                          std::optional<WorkflowNodeDefinition> node);
QCoro::Task<std::optional<WorkflowFormField>> showWorkflowFieldDialog(QWidget* context,
                                                                      std::optional<WorkflowFormField> field);

}  // namespace orvane
