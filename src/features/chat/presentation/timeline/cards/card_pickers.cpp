#include "features/chat/presentation/timeline/cards/card_pickers.h"

#include "core/widgets/app_date_time_picker.h"

namespace orvane {

namespace {

QCoro::Task<std::optional<QDate>> pickDateWithDialog(QWidget* parent, DatePickerStart start) {
    return pickAppDate(parent, start.initial, start.first, start.last);
}

QCoro::Task<std::optional<QTime>> pickTimeWithDialog(QWidget* parent, QTime start) {
    return pickAppTime(parent, start);
}

}  // namespace

QDialog* makeDatePickerDialog(QWidget* parent, const DatePickerStart& start) {
    return makeAppDatePicker(parent, start.initial, start.first, start.last);
}

QDate pickedDate(QDialog* dialog) { return appPickerDate(dialog); }

QDialog* makeTimePickerDialog(QWidget* parent, const QTime& start) { return makeAppTimePicker(parent, start); }

QTime pickedTime(QDialog* dialog) { return appPickerTime(dialog); }

CardPickers dialogCardPickers() {
    return {&pickDateWithDialog, &pickTimeWithDialog};
}

}  // namespace orvane
