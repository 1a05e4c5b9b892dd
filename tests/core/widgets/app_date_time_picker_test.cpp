// The one date and time picker of the forms, driven by keyboard and mouse: Enter confirms,
// Escape cancels, a double-click on a day chooses it, and the clock's arrows are buttons of
// the usual size that step and wrap.
#include "core/widgets/app_date_time_picker.h"

#include "core/theme/app_theme.h"
#include "support/layout_guard.h"
#include "support/test_support.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::drainEvents;
using testing_support::startTask;
using testing_support::waitUntil;

namespace {

// Returns null when the wait gives up, so callers assert before they use the result. The
// visibility test matters from a test's second picker on: a closed picker of the same name may
// still be a child of `parent`, and by name alone the stale dialog could be found instead of the
// new one.
QDialog* shownPicker(QWidget& parent, const char* name) {
    QDialog* found = nullptr;
    waitUntil([&] {
        for (QDialog* d : parent.findChildren<QDialog*>(QString::fromLatin1(name)))
            if (d->isVisible()) found = d;
        return found != nullptr;
    });
    return found;
}

// The cell of `day` in the calendar's grid, in the grid's viewport.
QPoint dayCell(QCalendarWidget* calendar, QDate day) {
    auto* grid = calendar->findChild<QAbstractItemView*>();
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        for (int column = 0; column < grid->model()->columnCount(); ++column) {
            const QModelIndex index = grid->model()->index(row, column);
            // The grid also shows days of the neighbouring months, so a number can occur twice.
            // Row 0 holds the weekday names; in row 1 a number above 7 belongs to the month
            // before, and from row 5 on a number below 15 belongs to the month after. For 30 June
            // the 30 of May in row 1 is skipped; for 3 June the 3 of July near the bottom is.
            if (index.data().toString() == QString::number(day.day()) && row > 0 &&
                !(row == 1 && day.day() > 7) && !(row >= 5 && day.day() < 15))
                return grid->visualRect(index).center();
        }
    }
    // A null point means the day is not in the month on show; the caller has to check for it.
    return {};
}

}  // namespace

TEST(AppDateTimePicker, TheClockStepsWithItsArrowsAndKeysAndEnterConfirms) {
    QWidget parent;
    parent.show();
    // The 30 seconds are there to be dropped: the time expected below is a whole minute.
    auto picking = startTask(pickAppTime(&parent, QTime(23, 58, 30)));
    QDialog* clock = shownPicker(parent, "appTimePicker");
    ASSERT_NE(clock, nullptr);
    auto* hours = clock->findChild<QSpinBox*>(QStringLiteral("appPickerHour"));
    auto* minutes = clock->findChild<QSpinBox*>(QStringLiteral("appPickerMinute"));
    ASSERT_TRUE(hours && minutes);
    EXPECT_EQ(hours->text(), QStringLiteral("23"));
    EXPECT_EQ(minutes->text(), QStringLiteral("58"));
    EXPECT_EQ(clock->focusWidget(), hours);  // typing goes to the hours first
    // Four arrows of the icon buttons' size, not squeezed into the field.
    const QList<QToolButton*> arrows = clock->findChildren<QToolButton*>();
    // Counts the tool buttons anywhere below the dialog, so one added for another purpose fails
    // here too.
    ASSERT_EQ(arrows.size(), 4);
    for (QToolButton* arrow : arrows) {
        EXPECT_GE(arrow->width(), 32) << arrow->objectName().toStdString();
        EXPECT_GE(arrow->height(), 32) << arrow->objectName().toStdString();
    }
    clock->findChild<QToolButton*>(QStringLiteral("appPickerHourUp"))->click();
    // Compared as text, because the leading zero is part of what is checked; a value of 0 would
    // not show it.
    EXPECT_EQ(hours->text(), QStringLiteral("00"));  // wraps round the day
    // Minutes go 58 to 57 by the button and to 56 by the key; hours go from the wrapped 0 to 1.
    // Both ways of stepping must act on the same fields for 01:56 to come out.
    clock->findChild<QToolButton*>(QStringLiteral("appPickerMinuteDown"))->click();
    QTest::keyClick(minutes, Qt::Key_Down);
    QTest::keyClick(hours, Qt::Key_Up);
    EXPECT_EQ(appPickerTime(clock), QTime(1, 56));
    // Enter goes to the minute field, not to the dialog, so it also proves that the spin box does
    // not keep the key for itself.
    QTest::keyClick(minutes, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return picking->done; }));
    // Two optionals are nested: the outer one says the task returned, the inner one whether a time
    // was chosen. A cancel fills the outer and leaves the inner empty, as the Escape case below
    // expects.
    ASSERT_TRUE(picking->value.has_value() && picking->value->has_value());
    EXPECT_EQ(**picking->value, QTime(1, 56));

    // Escape cancels.
    picking = startTask(pickAppTime(&parent, QTime(9, 5)));
    clock = shownPicker(parent, "appTimePicker");
    ASSERT_NE(clock, nullptr);
    QTest::keyClick(clock->findChild<QSpinBox*>(QStringLiteral("appPickerMinute")), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return picking->done; }));
    ASSERT_TRUE(picking->value.has_value());
    EXPECT_FALSE(picking->value->has_value());
}

TEST(AppDateTimePicker, ADoubleClickOrEnterChoosesADayAndEscapeCancels) {
    QWidget parent;
    parent.show();
    const QDate first(2000, 1, 1), last(2036, 1, 1);
    auto picking = startTask(pickAppDate(&parent, QDate(2024, 6, 3), first, last));
    QDialog* dates = shownPicker(parent, "appDatePicker");
    ASSERT_NE(dates, nullptr);
    auto* calendar = dates->findChild<QCalendarWidget*>();
    EXPECT_EQ(calendar->selectedDate(), QDate(2024, 6, 3));
    EXPECT_EQ(calendar->minimumDate(), first);
    EXPECT_EQ(calendar->maximumDate(), last);
    auto* grid = calendar->findChild<QAbstractItemView*>();
    const QPoint cell = dayCell(calendar, QDate(2024, 6, 12));
    // QTest takes a null point as the middle of the widget, so without this check a missing cell
    // would click some other day.
    ASSERT_FALSE(cell.isNull());
    // Mouse events go to the viewport, since an item view takes its mouse input there and
    // visualRect() is in its coordinates.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
    ASSERT_TRUE(waitUntil([&] { return picking->done; }));
    ASSERT_TRUE(picking->value.has_value() && picking->value->has_value());
    EXPECT_EQ(**picking->value, QDate(2024, 6, 12));

    // Arrow keys move the day, Enter chooses it.
    picking = startTask(pickAppDate(&parent, QDate(2024, 6, 3), first, last));
    dates = shownPicker(parent, "appDatePicker");
    ASSERT_NE(dates, nullptr);
    // Each call opens a new dialog with its own calendar, so the grid must be looked up again.
    grid = dates->findChild<QCalendarWidget*>()->findChild<QAbstractItemView*>();
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return picking->done; }));
    ASSERT_TRUE(picking->value.has_value() && picking->value->has_value());
    EXPECT_EQ(**picking->value, QDate(2024, 6, 4));

    // Escape cancels; a day before the range opens on its first day.
    picking = startTask(pickAppDate(&parent, QDate(1990, 2, 3), first, last));
    dates = shownPicker(parent, "appDatePicker");
    ASSERT_NE(dates, nullptr);
    // 3 February 1990 lies before the range and is moved to 1 January 2000. It is read while the
    // picker is open, because the cancel returns no date.
    EXPECT_EQ(appPickerDate(dates), first);
    QTest::keyClick(dates->findChild<QCalendarWidget*>()->findChild<QAbstractItemView*>(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return picking->done; }));
    ASSERT_TRUE(picking->value.has_value());
    EXPECT_FALSE(picking->value->has_value());
}

TEST(AppDateTimePicker, BothPickersEndInCancelThenTheFilledDefaultConfirmAndReadInBothThemes) {
    QWidget parent;
    // Both dialogs are built before the loop starts, so the time picker already exists while the
    // date picker is checked.
    for (QDialog* picker : {makeAppDatePicker(&parent, QDate(2024, 6, 3), QDate(2000, 1, 1), QDate(2036, 1, 1)),
                            makeAppTimePicker(&parent, QTime(9, 5))}) {
        SCOPED_TRACE(picker->objectName().toStdString());
        auto* cancel = picker->findChild<QPushButton*>(QStringLiteral("appPickerCancel"));
        auto* confirm = picker->findChild<QPushButton*>(QStringLiteral("appPickerConfirm"));
        ASSERT_TRUE(cancel && confirm);
        EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
        EXPECT_EQ(confirm->text(), QStringLiteral("确定"));
        EXPECT_TRUE(confirm->isDefault());
        // A push button in a QDialog is auto-default unless told otherwise, and would become the
        // default once focused; Enter would then cancel.
        EXPECT_FALSE(cancel->isDefault() || cancel->autoDefault());
        EXPECT_EQ(cancel->property("variant").toString(), QStringLiteral("text"));
        picker->show();
        // Positions count only once the dialog is shown and its layout has run.
        drainEvents();
        EXPECT_LT(cancel->x(), confirm->x());
        EXPECT_TRUE(layout_guard::readableEverywhere(picker, QStringLiteral("layout-") + picker->objectName(), {}, {},
                                                      {}));
        // Deleting a child takes it off its parent's list, so `parent` does not delete it again;
        // after a failed ASSERT the parent cleans up instead.
        delete picker;
    }
}
