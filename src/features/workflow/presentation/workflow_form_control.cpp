/*
 * Turns one approval form field into the input its kind calls for and keeps that input in step
 * with the field's controller. Edits go from the widget to the controller, and the controller's
 * textChanged comes back to the widget, so a text set from elsewhere shows as well. The circle
 * ends because the controller drops a text equal to its own and the editors compare before they
 * write. Picker kinds have no editor: a tap starts a coroutine that asks for a date, a time or
 * both, writes the formatted answer to the controller, and the row repaints from there.
 */
#include "features/workflow/presentation/workflow_form_control.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_date_time_picker.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_search_field.h"
#include "core/widgets/app_select.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>

namespace orvane {

namespace {

// Shared by the one-line editor and the picker row; the select below is given the same 40 as a
// literal, so a change here has to be made there too.
constexpr int kControlPickerHeight = 40;

// As high as the pickers and selects beside it whatever it holds: the theme's form padding
// would ask for more than that height, and a squeezed form would shrink the field to it.
QLineEdit* controlDenseLine(QWidget* parent) {
    auto* line = new QLineEdit(parent);
    line->setFrame(false);
    makeCompactField(line);
    line->setMinimumHeight(kControlPickerHeight);
    return line;
}

}  // namespace

// Repairs the input in place instead of refusing it, which is why the state is Acceptable whatever
// came in: "12a.5" becomes "12.5" and the edit goes through.
QValidator::State WorkflowNumberFilter::validate(QString& input, int& pos) const {
    // Typing and pasting both pass here: what is not a digit or "." goes, the cursor with it.
    const QString kept = filterWorkflowNumber(input);
    if (kept != input) {
        // Has to run before input is overwritten, as it counts what survives to the left of the
        // old cursor: in "12a.5" with the cursor at 3, "12a" keeps two characters, so the cursor
        // moves to 2.
        pos = int(filterWorkflowNumber(input.left(pos)).size());
        input = kept;
    }
    return Acceptable;
}

// Hands out a reference to one process-wide set, so assigning to it changes the pickers for every
// control that opens one afterwards.
WorkflowPickers& WorkflowPickers::current() {
    static WorkflowPickers pickers{
        [](QWidget* c, QDate initial, QDate first, QDate last) { return pickAppDate(c, initial, first, last); },
        [](QWidget* c, QTime initial) { return pickAppTime(c, initial); }};
    return pickers;
}

WorkflowPickerField::WorkflowPickerField(WorkflowFieldController* controller, QString placeholder,
                                         std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), controller_(controller), placeholder_(std::move(placeholder)), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kControlPickerHeight);
    if (controller_) connect(controller_, &WorkflowFieldController::textChanged, this, [this] { update(); });
}

// A text of nothing but spaces counts as empty, by the same test as showsPlaceholder(), so wording
// and colour agree.
QString WorkflowPickerField::shownText() const {
    const QString value = controller_ ? controller_->text().trimmed() : QString();
    return value.isEmpty() ? placeholder_ : value;
}

bool WorkflowPickerField::showsPlaceholder() const { return !controller_ || controller_->text().trimmed().isEmpty(); }

QSize WorkflowPickerField::sizeHint() const { return QSize(200, kControlPickerHeight); }

void WorkflowPickerField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppTheme& theme = AppTheme::of(this);
    painter.setFont(theme.font(AppTextRole::BodyMedium));
    painter.setPen(showsPlaceholder() ? kCompanyGrey : theme.colors().onSurface);
    // The text area and the elision width must match: both leave out 2 pixels on the left and 28
    // on the right. At a width of 200 the text ends at 172 and the icon box starts at 178.
    painter.drawText(rect().adjusted(2, 0, -28, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     elidedShownLine(painter.fontMetrics(), shownText(), Qt::ElideRight, width() - 30));
    AppIcon::paint(painter, QRectF(width() - 22, (height() - 18) / 2.0, 18, 18), AppIcons::kCalendar, 16,
                   kCompanyGrey);
}

void WorkflowPickerField::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that took the press even if the pointer has left it, so
    // the rect test lets a user slide off the row to cancel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// kind_ is worked out from field_, not from the parameter, which has been moved from by then; this
// needs field_ to stay declared before kind_. Exactly one of the four input pointers is set for
// the kind.
WorkflowFormControl::WorkflowFormControl(WorkflowFormField field, WorkflowFieldController* controller,
                                         QWidget* parent)
    : QWidget(parent), field_(std::move(field)), controller_(controller), kind_(workflowControlKind(field_)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString hint = workflowControlPlaceholder(field_);
    const QString current = controller_ ? controller_->text() : QString();
    switch (kind_) {
    case WorkflowControlKind::select: {
        QList<AppSelectOption> options;
        for (const QString& option : field_.options) options.append({option, option});
        // Empty text becomes an invalid QVariant here and in the slot below, meaning no choice; on
        // the way back toString() turns an invalid value into empty text again.
        select_ = new AppSelect(current.isEmpty() ? QVariant() : QVariant(current), options,
                                [this](const QVariant& value) {
                                    if (controller_) controller_->setText(value.toString());
                                },
                                hint, true, 40, std::nullopt, std::nullopt, this);
        layout->addWidget(select_);
        if (controller_)
            connect(controller_, &WorkflowFieldController::textChanged, this, [this](const QString& text) {
                select_->setValue(text.isEmpty() ? QVariant() : QVariant(text));
            });
        break;
    }
    case WorkflowControlKind::date:
    case WorkflowControlKind::time:
    case WorkflowControlKind::dateTime:
        picker_ = new WorkflowPickerField(controller_, hint, [this] { openPicker(); }, this);
        layout->addWidget(picker_);
        break;
    case WorkflowControlKind::textArea: {
        area_ = new QPlainTextEdit(this);
        area_->setFrameShape(QFrame::NoFrame);
        area_->setPlaceholderText(hint);
        area_->setPlainText(current);
        const int line = QFontMetrics(area_->font()).lineSpacing();
        // Grows between three and six lines: with a line spacing of 20 that is 72 to 132 pixels.
        area_->setMinimumHeight(line * 3 + 12);
        area_->setMaximumHeight(line * 6 + 12);
        layout->addWidget(area_);
        connect(area_, &QPlainTextEdit::textChanged, this, [this] {
            if (controller_) controller_->setText(area_->toPlainText());
        });
        if (controller_)
            connect(controller_, &WorkflowFieldController::textChanged, this, [this](const QString& text) {
                // Typing comes back here through the controller with the same text. Without the
                // comparison setPlainText would run on each key, sending the cursor to the start
                // and clearing the undo history.
                if (area_->toPlainText() != text) area_->setPlainText(text);
            });
        break;
    }
    case WorkflowControlKind::number:
    case WorkflowControlKind::text: {
        line_ = controlDenseLine(this);
        line_->setPlaceholderText(hint);
        line_->setText(current);
        if (kind_ == WorkflowControlKind::number) {
            line_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            line_->setValidator(new WorkflowNumberFilter(line_));
        }
        connect(line_, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (controller_) controller_->setText(text);
        });
        if (controller_)
            connect(controller_, &WorkflowFieldController::textChanged, this, [this](const QString& text) {
                if (line_->text() != text) line_->setText(text);
            });
        layout->addWidget(line_);
        break;
    }
    }
}

void WorkflowFormControl::openPicker() {
    // picking_ is set before the coroutine starts, so a second tap while a dialog is open does
    // nothing.
    if (!picker_ || picking_ || !controller_) return;
    picking_ = true;
    fireAndForget(runPicker(QPointer<WorkflowFormControl>(this)), QStringLiteral("WorkflowFormControl.pick"));
}

// Static and holding a QPointer because the control may be deleted while a dialog is open: self is
// tested after each co_await before it is used.
QCoro::Task<void> WorkflowFormControl::runPicker(QPointer<WorkflowFormControl> self) {
    const WorkflowControlKind kind = self->kind_;
    const QString text = self->controller_->text();
    const QDate today = QDate::currentDate();
    // A copy, so replacing the current pickers while a dialog is open does not pull the functions
    // from under this run.
    const WorkflowPickers pickers = WorkflowPickers::current();
    std::optional<QDate> date;
    std::optional<QTime> parsedTime;
    if (kind == WorkflowControlKind::date || kind == WorkflowControlKind::dateTime) {
        std::optional<QDate> parsed;
        if (kind == WorkflowControlKind::date) {
            parsed = tryParseWorkflowDate(text);
        } else if (const auto at = tryParseWorkflowDateTime(text)) {
            parsed = at->date();
            parsedTime = at->time();
        }
        auto ask = pickers.pickDate(self, workflowPickerInitialDate(parsed, today), workflowPickerFirstDate(),
                                    workflowPickerLastDate(today));
        date = co_await std::move(ask);
        if (!self) co_return;
        // A cancelled date ends the whole run, so a date-time field does not go on to ask for the
        // time.
        if (!date || !self->controller_) {
            self->picking_ = false;
            co_return;
        }
        if (kind == WorkflowControlKind::date) {
            self->controller_->setText(date->toString(QStringLiteral("yyyy-MM-dd")));
            self->picking_ = false;
            co_return;
        }
    } else {
        parsedTime = tryParseWorkflowTime(text);
    }
    const QTime initial = parsedTime ? *parsedTime : QTime::currentTime();
    // Seconds are dropped: 14:30:45 opens the picker at 14:30.
    auto ask = pickers.pickTime(self, QTime(initial.hour(), initial.minute()));
    const std::optional<QTime> time = co_await std::move(ask);
    if (!self) co_return;
    self->picking_ = false;
    if (!time || !self->controller_) co_return;
    const QString hhmm = formatWorkflowTime(time->hour(), time->minute());
    // The date kind has returned by now, so a date here means date-time. Nothing is written until
    // both answers are in; cancelling the time keeps the old value.
    self->controller_->setText(date ? date->toString(QStringLiteral("yyyy-MM-dd")) + u' ' + hhmm : hhmm);
}

}  // namespace orvane

#include "moc_workflow_form_control.cpp"
