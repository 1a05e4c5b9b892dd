/*
 * Lets the user pick a span of days on two linked calendars and hands it back to a coroutine. The
 * calendars hold the only copy of the choice: the range and the headline are both read from their
 * selected dates. A change on the left calendar raises the minimum of the right one, and a change
 * on either rewrites the headline. The awaiting function creates the dialog, waits for its result,
 * reads the range on acceptance and then disposes of it.
 */
#include "features/chat/presentation/workspace/date_range_picker_dialog.h"

#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_dialog_buttons.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

QCalendarWidget* makeCalendar(QDate first, QDate last, QDate selected, QWidget* parent) {
    auto* calendar = new QCalendarWidget(parent);
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(selected);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    return calendar;
}

}  // namespace

DateRangePickerDialog::DateRangePickerDialog(QDate firstAllowed, QDate lastAllowed,
                                             std::optional<DayRange> initial, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("选择日期范围"));
    // Reversed limits collapse to the single day firstAllowed, since qBound needs its lower bound
    // not to exceed its upper one.
    if (lastAllowed < firstAllowed) lastAllowed = firstAllowed;
    DayRange chosen = initial.value_or(DayRange{lastAllowed, lastAllowed});
    // The order matters: the last day is bounded by the already corrected first day. With 1 to 31
    // March allowed, an initial 20 to 25 February becomes 1 March for both.
    chosen.first = qBound(firstAllowed, chosen.first, lastAllowed);
    chosen.second = qBound(chosen.first, chosen.second, lastAllowed);

    headline_ = new QLabel(this);
    QFont headlineFont = headline_->font();
    headlineFont.setPixelSize(kHeadlinePixelSize);
    headline_->setFont(headlineFont);
    // 18 * 1.2 = 21.6 rounds to 22, plus 4 gives a fixed height of 26 pixels.
    headline_->setFixedHeight(qRound(kHeadlinePixelSize * kHeadlineLineHeight) + 4);

    start_ = makeCalendar(firstAllowed, lastAllowed, chosen.first, this);
    end_ = makeCalendar(firstAllowed, lastAllowed, chosen.second, this);
    end_->setMinimumDate(chosen.first);
    // Connected only after both calendars have their initial dates, so the handlers never run
    // while end_ is still unset.
    connect(start_, &QCalendarWidget::selectionChanged, this, [this] {
        // The last day keeps up with the first; the calendar moves it when it falls below.
        end_->setMinimumDate(start_->selectedDate());
        // Needed even when the last day stays put, because then only the first day in the headline
        // has changed.
        refreshHeadline();
    });
    connect(end_, &QCalendarWidget::selectionChanged, this, [this] { refreshHeadline(); });

    auto* startColumn = new QVBoxLayout;
    startColumn->addWidget(new QLabel(QStringLiteral("开始日期"), this));
    startColumn->addWidget(start_);
    auto* endColumn = new QVBoxLayout;
    endColumn->addWidget(new QLabel(QStringLiteral("结束日期"), this));
    endColumn->addWidget(end_);
    auto* calendars = new QHBoxLayout;
    calendars->addLayout(startColumn);
    calendars->addLayout(endColumn);

    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    confirm_ = new QPushButton(QStringLiteral("确定"), this);
    cancel_->setAutoDefault(false);
    confirm_->setAutoDefault(false);
    styleDialogButtons(cancel_, confirm_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headline_);
    layout->addLayout(calendars);
    layout->addLayout(buttons);
    refreshHeadline();
}

DayRange DateRangePickerDialog::range() const {
    return {start_->selectedDate(), end_->selectedDate()};
}

QString DateRangePickerDialog::headlineText() const {
    return headline_->text();
}

void DateRangePickerDialog::refreshHeadline() {
    const DayRange r = range();
    headline_->setText(r.first.toString(kDayFormat) + QStringLiteral(" – ") + r.second.toString(kDayFormat));
}

QCoro::Task<std::optional<DayRange>> pickDayRange(QWidget* context, QDate firstAllowed, QDate lastAllowed,
                                                  std::optional<DayRange> initial) {
    // The context owns the dialog as its parent and may destroy it during the wait; the QPointer
    // then turns null and the result is empty.
    QPointer<DateRangePickerDialog> dialog =
        new DateRangePickerDialog(firstAllowed, lastAllowed, initial, context);
    const int result = co_await awaitDialog(dialog);
    std::optional<DayRange> chosen;
    if (dialog && result == QDialog::Accepted) chosen = dialog->range();
    // Deletion is deferred because the coroutine may resume inside one of the dialog's own
    // signals.
    if (dialog) dialog->deleteLater();
    co_return chosen;
}

}  // namespace orvane

#include "moc_date_range_picker_dialog.cpp"
