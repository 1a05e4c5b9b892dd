/*
 * Builds a calendar dialog and a 24-hour clock dialog and offers each as a coroutine that opens it
 * and yields the choice. The builders give their value widgets fixed object names and the readers
 * look them up by those names, so the dialog carries the whole state and both sides must use the
 * same strings. The coroutines pass the matching reader to awaitDialog, which runs it while the
 * accepted dialog is finishing; a cancel skips the reader and gives nullopt.
 */
#include "core/widgets/app_date_time_picker.h"

#include "core/theme/app_icons.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_dialog_buttons.h"
#include "core/widgets/app_icon_button.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kClockFieldWidth = 76;
constexpr int kClockFontPixels = 24;
constexpr int kArrowSide = 32;
constexpr int kArrowIcon = 20;

// Hours and minutes always as two digits.
class TwoDigitSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // Only the shown text is padded: 7 reads "07" and 12 stays "12", while value() remains the
    // plain number.
    QString textFromValue(int value) const override { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
};

// "取消" and the filled default "确定" at the dialog's foot, in the look of every dialog.
void addPickerButtons(QDialog* dialog, QVBoxLayout* layout) {
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("appPickerCancel"));
    // An auto-default button becomes the default when it takes the focus, so Enter after tabbing
    // here would cancel. With it off, Enter still goes to "确定".
    cancel->setAutoDefault(false);
    auto* confirm = new QPushButton(QStringLiteral("确定"), dialog);
    confirm->setObjectName(QStringLiteral("appPickerConfirm"));
    confirm->setDefault(true);
    layout->addLayout(makeDialogButtonRow(cancel, confirm));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
}

// One unit of the clock: the arrow up, the two digits, the arrow down.
QSpinBox* addClockUnit(QHBoxLayout* row, const QString& name, int maximum, int value, const QString& unit,
                       QWidget* parent) {
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* spin = new TwoDigitSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(0, maximum);
    // Stepping up from the maximum gives 0 and down from 0 gives the maximum. Nothing carries
    // between units: 10:59 with a minute step up becomes 10:00, not 11:00.
    spin->setWrapping(true);
    spin->setValue(value);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setAlignment(Qt::AlignCenter);
    spin->setFixedWidth(kClockFieldWidth);
    spin->setAccessibleName(unit);
    QFont font = spin->font();
    font.setPixelSize(kClockFontPixels);
    spin->setFont(font);
    auto* up = makeAppIconButton(AppIcons::kChevronUp, QStringLiteral("增加") + unit, parent, kArrowIcon, kArrowSide);
    up->setObjectName(name + QStringLiteral("Up"));
    // Clicking an arrow leaves the keyboard focus where it was, and Tab skips the arrows.
    up->setFocusPolicy(Qt::NoFocus);
    // Holding the button down emits clicked repeatedly, and each of those moves the value one
    // step.
    up->setAutoRepeat(true);
    auto* down =
        makeAppIconButton(AppIcons::kChevronDown, QStringLiteral("减少") + unit, parent, kArrowIcon, kArrowSide);
    down->setObjectName(name + QStringLiteral("Down"));
    down->setFocusPolicy(Qt::NoFocus);
    down->setAutoRepeat(true);
    QObject::connect(up, &QToolButton::clicked, spin, &QSpinBox::stepUp);
    QObject::connect(down, &QToolButton::clicked, spin, &QSpinBox::stepDown);
    column->addWidget(up, 0, Qt::AlignHCenter);
    column->addWidget(spin, 0, Qt::AlignHCenter);
    column->addWidget(down, 0, Qt::AlignHCenter);
    row->addLayout(column);
    return spin;
}

}  // namespace

// The dialog belongs to `parent` and is returned unopened. `first` must not be later than `last`,
// since the clamp of `initial` relies on that order.
QDialog* makeAppDatePicker(QWidget* parent, QDate initial, QDate first, QDate last) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("appDatePicker"));
    dialog->setWindowTitle(QStringLiteral("选择日期"));
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("appPickerCalendar"));
    calendar->setDateRange(first, last);
    // With a range of 10 to 20 March, 25 March becomes the 20th and 3 March the 10th. A null date
    // sorts before every valid one, so it lands on `first`.
    calendar->setSelectedDate(qBound(first, initial, last));
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    layout->addWidget(calendar);
    addPickerButtons(dialog, layout);
    // Enter on a day or a double-click on it chooses it, as "确定" does.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    calendar->setFocus();
    return dialog;
}

// Gives a null date when the dialog holds no calendar of that name, so a dialog from the time
// picker yields no day.
QDate appPickerDate(const QDialog* picker) {
    const auto* calendar = picker->findChild<QCalendarWidget*>(QStringLiteral("appPickerCalendar"));
    return calendar ? calendar->selectedDate() : QDate();
}

QDialog* makeAppTimePicker(QWidget* parent, QTime initial) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("appTimePicker"));
    dialog->setWindowTitle(QStringLiteral("选择时间"));
    auto* layout = new QVBoxLayout(dialog);
    auto* clock = new QHBoxLayout;
    clock->addStretch();
    // An invalid QTime reports -1 for its hour and minute, so the clock starts at midnight
    // instead.
    const QTime start = initial.isValid() ? initial : QTime(0, 0);
    QSpinBox* hours = addClockUnit(clock, QStringLiteral("appPickerHour"), 23, start.hour(), QStringLiteral("小时"),
                                   dialog);
    auto* colon = new QLabel(QStringLiteral(":"), dialog);
    QFont font = colon->font();
    font.setPixelSize(kClockFontPixels);
    colon->setFont(font);
    clock->addWidget(colon);
    // The minute field is not kept here; appPickerTime finds it again by this name.
    addClockUnit(clock, QStringLiteral("appPickerMinute"), 59, start.minute(), QStringLiteral("分钟"), dialog);
    clock->addStretch();
    layout->addLayout(clock);
    layout->addSpacing(8);
    addPickerButtons(dialog, layout);
    hours->setFocus();
    // With the digits selected, the first typed number replaces the hour instead of being inserted
    // beside it.
    hours->selectAll();
    return dialog;
}

QTime appPickerTime(const QDialog* picker) {
    const auto* hours = picker->findChild<QSpinBox*>(QStringLiteral("appPickerHour"));
    const auto* minutes = picker->findChild<QSpinBox*>(QStringLiteral("appPickerMinute"));
    // Both fields must be found. Seconds are dropped, so an initial 14:35:50 confirmed untouched
    // comes back as 14:35:00.
    return hours && minutes ? QTime(hours->value(), minutes->value()) : QTime();
}

QCoro::Task<std::optional<QDate>> pickAppDate(QWidget* parent, QDate initial, QDate first, QDate last) {
    QDialog* dialog = makeAppDatePicker(parent, initial, first, last);
    // Must be set before awaitDialog, which reads the attribute as the wait starts and then takes
    // over the deletion. Without it the closed dialog would stay a child of `parent` for as long
    // as that lives.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A QCoro task runs at once up to its first suspension, so the dialog is already open after
    // this call and the co_await only collects the answer.
    auto wait = awaitDialog(dialog, [dialog] { return appPickerDate(dialog); });
    const std::optional<QDate> chosen = co_await std::move(wait);
    co_return chosen;
}

QCoro::Task<std::optional<QTime>> pickAppTime(QWidget* parent, QTime initial) {
    QDialog* dialog = makeAppTimePicker(parent, initial);
    // Set ahead of the wait for the same reason as in pickAppDate.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto wait = awaitDialog(dialog, [dialog] { return appPickerTime(dialog); });
    const std::optional<QTime> chosen = co_await std::move(wait);
    co_return chosen;
}

}  // namespace orvane
