#pragma once

// A range of days picked on two calendars side by side: the first day on the left, the last
// on the right, both between the earliest and the latest day allowed. The last day never
// lies before the first: moving the first past it moves the last along.

#include <QDate>
#include <QDialog>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace orvane {

using DayRange = std::pair<QDate, QDate>;

class DateRangePickerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHeadlinePixelSize = 18;
    static constexpr double kHeadlineLineHeight = 1.2;

    DateRangePickerDialog(QDate firstAllowed, QDate lastAllowed, std::optional<DayRange> initial,
                          QWidget* parent = nullptr);

    DayRange range() const;
    QCalendarWidget* startCalendar() const { return start_; }
    QCalendarWidget* endCalendar() const { return end_; }
    QString headlineText() const;
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void refreshHeadline();

    QCalendarWidget* start_;
    QCalendarWidget* end_;
    QLabel* headline_;
    QPushButton* confirm_;
    QPushButton* cancel_;
};

// Shows the picker window-modal; the chosen range, or none when it was cancelled or closed.
QCoro::Task<std::optional<DayRange>> pickDayRange(QWidget* context, QDate firstAllowed, QDate lastAllowed,
                                                  std::optional<DayRange> initial);

}  // namespace orvane
