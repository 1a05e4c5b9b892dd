/*
 * Checks the emoji search and the picker dialog built on it, from typed text to the chosen entry.
 * The search tests call matchingEmoji directly and compare annotations. The dialog tests drive
 * real widgets: text set in the search field changes the model's rows, the grid lays them out, and
 * a click on a cell ends the dialog with a choice. Each test builds its own dialog, so no filter
 * or choice carries over. Tests that read cell positions or pixels first wait until the window is
 * exposed.
 */
#include "features/chat/presentation/workspace/emoji_picker_dialog.h"
#include "composer_text_notation.h"
#include "core/theme/app_theme.h"
#include "snapshot_folder.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using orvane::EmojiPickerDialog;
using orvane::matchingEmoji;

namespace {

// Turns row indexes into names, keeping order and duplicates, so a comparison also fails when
// matches come in another order or a row is listed twice.
QStringList annotationsOf(const std::vector<int>& rows) {
    QStringList names;
    for (int row : rows) names.append(EmojiCatalog::entries()[row].annotation);
    return names;
}

TEST(EmojiSearch, MatchesAnnotationOrHexcode) {
    EXPECT_EQ(matchingEmoji(QString()).size(), EmojiCatalog::kEntryCount);
    // A search of spaces alone counts as empty and gives the whole table, not zero matches.
    EXPECT_EQ(matchingEmoji(QStringLiteral("   ")).size(), EmojiCatalog::kEntryCount);
    EXPECT_EQ(annotationsOf(matchingEmoji(QStringLiteral("微笑"))),
              QStringList({"微笑", "微笑"}));  // both rows
    // The spaces around the word are ignored, and the word need only be part of an annotation.
    EXPECT_EQ(annotationsOf(matchingEmoji(QStringLiteral(" 笑哭 "))), QStringList({"笑哭了", "笑哭猫"}));
    // Hexcodes match in any case; "1f60" is in every hexcode from 1F600 to 1F60F.
    const QStringList byHex = annotationsOf(matchingEmoji(QStringLiteral("1f60")));
    EXPECT_EQ(byHex, annotationsOf(matchingEmoji(QStringLiteral("1F60"))));
    EXPECT_TRUE(byHex.contains(QStringLiteral("咧嘴笑")));
    EXPECT_FALSE(byHex.contains(QStringLiteral("微笑")));  // 1F642
    // The search text may start in the middle of a hexcode and run across the hyphen that joins
    // its parts.
    EXPECT_EQ(annotationsOf(matchingEmoji(QStringLiteral("200d-1f393"))),
              QStringList({"学生", "男学生", "女学生"}));
    EXPECT_TRUE(matchingEmoji(QStringLiteral("没有这个")).empty());
}

// The steps share one dialog, so their order matters: size and row count are checked before any
// filter is set, and the click comes last because it finishes the dialog.
TEST(EmojiPickerDialog, SearchFiltersTheGridAndAClickChooses) {
    EmojiPickerDialog dialog;
    AppTheme::light().applyTo(&dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.size(), QSize(430, 410));
    EXPECT_EQ(dialog.titleLabel()->text(), QStringLiteral("表情"));
    EXPECT_EQ(dialog.closeButton()->toolTip(), QStringLiteral("关闭"));
    EXPECT_EQ(dialog.searchField()->placeholderText(), QStringLiteral("搜索表情"));
    EXPECT_EQ(dialog.model()->rowCount(), int(EmojiCatalog::kEntryCount));
    EXPECT_EQ(dialog.model()->index(0).data(Qt::ToolTipRole).toString(), QStringLiteral("咧嘴笑"));

    // Eight cells to a row.
    QListView* grid = dialog.grid();
    // Indexes count from zero: index 7 must share its top with index 0, and index 8 must start
    // lower.
    const QRect eighth = grid->visualRect(dialog.model()->index(7));
    const QRect ninth = grid->visualRect(dialog.model()->index(8));
    EXPECT_EQ(eighth.top(), grid->visualRect(dialog.model()->index(0)).top());
    EXPECT_GT(ninth.top(), eighth.top());
    EXPECT_GE(dialog.cellSide(), EmojiPickerDialog::kPictureSize);
    dialog.grab().save(chat_test::snapshotFolder(QStringLiteral("chat-composer")) +
                       QStringLiteral("/emoji-picker-light.png"));

    dialog.searchField()->setText(QStringLiteral("没有这个"));
    // isVisible() is true only while the parents are shown too, so this relies on the show()
    // above.
    EXPECT_TRUE(dialog.emptyLabel()->isVisible());
    EXPECT_EQ(dialog.emptyLabel()->text(), QStringLiteral("没有匹配的表情"));
    dialog.searchField()->setText(QStringLiteral("猫脸"));
    EXPECT_FALSE(dialog.emptyLabel()->isVisible());
    // With exactly one row left, index 0 is sure to be the entry clicked below.
    ASSERT_EQ(dialog.model()->rowCount(), 1);

    // The spy records only signals sent after it is made, so it has to exist before the click. The
    // click goes to the viewport because visualRect gives viewport coordinates.
    QSignalSpy chosen(&dialog, &EmojiPickerDialog::entryChosen);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(dialog.model()->index(0)).center());
    ASSERT_TRUE(dialog.chosen().has_value());
    EXPECT_EQ(dialog.chosen()->token(), QStringLiteral("[猫脸]"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(chosen.count(), 1);
}

// Every cell shows something: an emoji that no font draws (the private-use rows at the end
// of the table) shows its annotation.
TEST(EmojiPickerDialog, NoCellStandsEmpty) {
    EmojiPickerDialog dialog;
    AppTheme::light().applyTo(&dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QListView* grid = dialog.grid();
    int missing = 0;
    for (const char* search : {"金鱼", "苹果", "冰山", "热水袋", "咧嘴笑"}) {
        SCOPED_TRACE(search);
        dialog.searchField()->setText(QString::fromUtf8(search));
        ASSERT_GE(dialog.model()->rowCount(), 1);
        QCoreApplication::processEvents();  // the grid lays its cells out late
        const QModelIndex first = dialog.model()->index(0);
        missing += first.data(orvane::EmojiGridModel::MissingPictureRole).toBool();
        const QImage shot = grid->viewport()->grab().toImage();
        // Cuts the spacing off the right and bottom and two more pixels off every side, so neither
        // the gap nor the cell's edge counts as ink.
        const QRect cell = grid->visualRect(first).adjusted(2, 2, -EmojiPickerDialog::kSpacing - 2,
                                                             -EmojiPickerDialog::kSpacing - 2);
        // The corner pixel stands for the background; every pixel of another colour counts as
        // drawn.
        const QRgb background = shot.pixel(cell.topLeft());
        int inked = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) inked += shot.pixel(x, y) != background;
        EXPECT_GT(inked, 20);
    }
    EXPECT_GT(missing, 0);  // the fallback was exercised here
    dialog.searchField()->setText(QStringLiteral("e0"));
    dialog.grab().save(chat_test::snapshotFolder(QStringLiteral("chat-composer")) +
                       QStringLiteral("/emoji-picker-private-use.png"));
}

TEST(EmojiPickerDialog, AnEmojiWithoutPictureShowsItsWholeNameInItsCell) {
    EmojiPickerDialog dialog;
    AppTheme::light().applyTo(&dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const int side = dialog.cellSide();
    ASSERT_GT(side, 20);
    // Every name of the catalogue, should a font lack its emoji ("黑眼圈" showed as "黑…").
    for (const EmojiEntry& entry : EmojiCatalog::entries()) {
        const orvane::EmojiFallbackText text = orvane::emojiFallbackText(entry.annotation, dialog.font(), side);
        // Joining the lines without a separator must give back the full name, so an ellipsis or a
        // dropped character fails here.
        EXPECT_EQ(text.lines.join(QString()), entry.annotation);
        // Measures with the font that was returned, not the dialog's, since the lines are to be
        // drawn in it. For example, three lines of height 12 need a side of at least 36.
        const QFontMetrics metrics(text.font);
        EXPECT_LE(int(text.lines.size()) * metrics.height(), side) << entry.annotation.toStdString();
        for (const QString& line : text.lines)
            EXPECT_LE(metrics.horizontalAdvance(line), side) << entry.annotation.toStdString();
    }
    // Where the picture's square alone would leave a long name too little room, it breaks.
    const orvane::EmojiFallbackText narrow =
        orvane::emojiFallbackText(QStringLiteral("黑眼圈"), dialog.font(), EmojiPickerDialog::kPictureSize - 5);
    EXPECT_EQ(narrow.lines.join(QString()), QStringLiteral("黑眼圈"));
}

TEST(EmojiPickerDialog, ClosingWithoutAChoiceGivesNone) {
    EmojiPickerDialog dialog;
    dialog.show();
    // No wait for exposure is needed: the click lands on the button's own centre and no grid
    // geometry is read.
    QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.chosen().has_value());
}

}  // namespace
