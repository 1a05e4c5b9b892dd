#pragma once

// The pickers of the date, time and date-time inputs of a card. The dialogs are made by
// functions of their own so that tests can look at them; the pickers a card uses are
// injectable.

#include "features/chat/presentation/timeline/cards/dynamic_card_model.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>
#include <optional>

class QWidget;

namespace orvane {

struct CardPickers {
    std::function<QCoro::Task<std::optional<QDate>>(QWidget* parent, DatePickerStart start)> pickDate;
    std::function<QCoro::Task<std::optional<QTime>>(QWidget* parent, QTime start)> pickTime;
};

// The shared date picker, limited to the start's range, on its initial day.
QDialog* makeDatePickerDialog(QWidget* parent, const DatePickerStart& start);
// The day a date dialog holds.
QDate pickedDate(QDialog* dialog);
// The shared 24-hour clock at `start`.
QDialog* makeTimePickerDialog(QWidget* parent, const QTime& start);
QTime pickedTime(QDialog* dialog);

// The dialogs above, awaited.
CardPickers dialogCardPickers();

}  // namespace orvane
