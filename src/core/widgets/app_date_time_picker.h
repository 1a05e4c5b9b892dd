#pragma once

// The date picker and the time picker of every form: a calendar, or a 24-hour clock of hours
// and minutes with an arrow button above and below each, in a small dialog with "取消" and the
// filled "确定" at its foot. Enter confirms (the calendar's Enter or a double-click on a day
// chooses that day), Escape cancels; the arrow keys move the day, hour or minute.

#include <QCoro/QCoroTask>
#include <QDate>
#include <QTime>

#include <optional>

class QDialog;
class QWidget;

namespace orvane {

// A calendar limited to `first` … `last`, on `initial` (clamped into the range).
QDialog* makeAppDatePicker(QWidget* parent, QDate initial, QDate first, QDate last);
// The day the date picker holds.
QDate appPickerDate(const QDialog* picker);

// A 24-hour clock at `initial`'s hour and minute.
QDialog* makeAppTimePicker(QWidget* parent, QTime initial);
// The time the clock holds (seconds 0).
QTime appPickerTime(const QDialog* picker);

// The pickers above, opened and awaited: the chosen day or time, none when cancelled or when
// the picker went without an answer.
QCoro::Task<std::optional<QDate>> pickAppDate(QWidget* parent, QDate initial, QDate first, QDate last);
QCoro::Task<std::optional<QTime>> pickAppTime(QWidget* parent, QTime initial);

}  // namespace orvane
