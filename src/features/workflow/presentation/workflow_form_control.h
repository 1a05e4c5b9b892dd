#pragma once

// The input of one approval form field. The value always lives as text in a controller the
// owner creates, fills and deletes, so a control rebuilt for the same field shows the same
// value. Selects, date, time and date-time pickers, numbers (only digits and "." survive
// typing and pasting), multi-line and one-line texts, by the field's options and type.

#include "domain/workflow/workflow_models.h"
#include "features/workflow/presentation/workflow_rules.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QValidator>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

class AppSelect;

namespace orvane {

// The text of one field; owned by the form.
class WorkflowFieldController : public QObject {
    Q_OBJECT
public:
    explicit WorkflowFieldController(QString text = {}, QObject* parent = nullptr)
        : QObject(parent), text_(std::move(text)) {}
    const QString& text() const { return text_; }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        Q_EMIT textChanged(text_);
    }
Q_SIGNALS:
    void textChanged(const QString& text);

private:
    QString text_;
};

// Keeps only the digits and "." of what is typed or pasted into a number field.
class WorkflowNumberFilter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// The date and time pickers the controls open; tests answer for the user. None is a cancel.
struct WorkflowPickers {
    std::function<QCoro::Task<std::optional<QDate>>(QWidget*, QDate initial, QDate first, QDate last)> pickDate;
    std::function<QCoro::Task<std::optional<QTime>>(QWidget*, QTime initial)> pickTime;
    static WorkflowPickers& current();
};

// The tap row of the picker types: the value, or the placeholder in grey, and a trailing icon.
class WorkflowPickerField : public QWidget {
    Q_OBJECT
public:
    WorkflowPickerField(WorkflowFieldController* controller, QString placeholder, std::function<void()> onTap,
                        QWidget* parent = nullptr);
    // What the row shows and whether it is the grey placeholder.
    QString shownText() const;
    bool showsPlaceholder() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<WorkflowFieldController> controller_;
    QString placeholder_;
    std::function<void()> onTap_;
};

class WorkflowFormControl : public QWidget {
    Q_OBJECT
public:
    WorkflowFormControl(WorkflowFormField field, WorkflowFieldController* controller, QWidget* parent = nullptr);

    WorkflowControlKind kind() const { return kind_; }
    QString placeholder() const { return workflowControlPlaceholder(field_); }
    // The input for the kind (null where the kind has another): for tests and focus.
    QLineEdit* lineEdit() const { return line_; }
    QPlainTextEdit* textArea() const { return area_; }
    AppSelect* select() const { return select_; }
    WorkflowPickerField* pickerField() const { return picker_; }

    // Runs the kind's picker as a tap would.
    void openPicker();

private:
    static QCoro::Task<void> runPicker(QPointer<WorkflowFormControl> self);

    WorkflowFormField field_;
    QPointer<WorkflowFieldController> controller_;
    WorkflowControlKind kind_;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* area_ = nullptr;
    AppSelect* select_ = nullptr;
    WorkflowPickerField* picker_ = nullptr;
    bool picking_ = false;
};

}  // namespace orvane
