/*
 * Builds a calendar dialog and a clock dialog and wraps each in an awaitable picker that yields
 * the chosen value, or nothing unless the dialog was accepted. The input widget is the only holder
 * of the value: the make functions give it an object name, and the matching picked functions find
 * it again by that name, so both spellings must stay equal.
 */
#include "features/chat/presentation/timeline/cards/card_pickers.h"

#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_dialog_buttons.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace orvane {

namespace {

// `body` arrives without a parent; adding it to the dialog's layout makes the dialog its owner,
// which is also what lets findChild() reach it later.
QDialog* pickerDialog(QWidget* parent, const QString& title, QWidget* body) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(body);
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    auto* ok = new QPushButton(QStringLiteral("确定"), dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addLayout(makeDialogButtonRow(cancel, ok));
    return dialog;
}

// Shows a picker dialog and reads its value when it was confirmed.
template <typename T>
QCoro::Task<std::optional<T>> runPicker(QDialog* made, T (*read)(QDialog*)) {
    // The parent may be destroyed during the wait and take the dialog with it, so both uses after
    // the co_await test this guarded pointer.
    QPointer<QDialog> dialog = made;
    const int result = co_await awaitDialog(dialog);
    std::optional<T> picked;
    if (dialog && result == QDialog::Accepted) picked = read(dialog);
    // The value has been read by now. Deferred deletion lets handlers of the dialog that are still
    // on the stack finish.
    if (dialog) dialog->deleteLater();
    co_return picked;
}

QCoro::Task<std::optional<QDate>> pickDateWithDialog(QWidget* parent, DatePickerStart start) {
    return runPicker<QDate>(makeDatePickerDialog(parent, start), &pickedDate);
}

QCoro::Task<std::optional<QTime>> pickTimeWithDialog(QWidget* parent, QTime start) {
    return runPicker<QTime>(makeTimePickerDialog(parent, start), &pickedTime);
}

}  // namespace

QDialog* makeDatePickerDialog(QWidget* parent, const DatePickerStart& start) {
    auto* calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("cardDateCalendar"));
    // An initial day outside this range ends up on the nearer bound.
    calendar->setDateRange(start.first, start.last);
    calendar->setSelectedDate(start.initial);
    QDialog* dialog = pickerDialog(parent, QStringLiteral("选择日期"), calendar);
    // Double-clicking a day or pressing Enter on it confirms at once; a single click only moves
    // the selection.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    return dialog;
}

// Without the named calendar this gives a null date, which runPicker() would still pass on as a
// picked value.
QDate pickedDate(QDialog* dialog) {
    auto* calendar = dialog->findChild<QCalendarWidget*>(QStringLiteral("cardDateCalendar"));
    return calendar ? calendar->selectedDate() : QDate();
}

QDialog* makeTimePickerDialog(QWidget* parent, const QTime& start) {
    auto* edit = new QTimeEdit(start);
    edit->setObjectName(QStringLiteral("cardTimeEdit"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    return pickerDialog(parent, QStringLiteral("选择时间"), edit);
}

QTime pickedTime(QDialog* dialog) {
    auto* edit = dialog->findChild<QTimeEdit*>(QStringLiteral("cardTimeEdit"));
    return edit ? edit->time() : QTime();
}

CardPickers dialogCardPickers() {
    return {&pickDateWithDialog, &pickTimeWithDialog};
}

}  // namespace orvane
