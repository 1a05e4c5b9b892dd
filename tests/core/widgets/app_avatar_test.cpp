/*
 * Checks the single avatar, which shows either a picture or a coloured tile with an initial, and
 * the group avatar, which combines members' pictures in a grid. Pure layout functions are tested
 * with plain numbers first; the widgets are then built with fake images, awaited until loading
 * settles and probed at single pixels. The last test saves snapshots in both themes for viewing.
 */
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_group_avatar.h"
#include "core/widgets/ui_snapshot.h"
#include "core/widgets/widget_test_support.h"
#include "support/test_support.h"

#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

using testing_support::waitUntil;
using ui_test::near;
using ui_test::pixelOf;
using ui_test::ThemedHost;

class AvatarTest : public ::testing::Test {
protected:
    void SetUp() override { ui_test::installFakeImages(); }
    // Clears the fake from the shared loader so that it does not reach later tests.
    void TearDown() override { AppImageLoader::instance().setFetcher({}); }
};

TEST(AppAvatarInitial, FirstWholeCharacterOrQuestionMark) {
    struct Case {
        QString name;
        QString initial;
    };
    // The initial is a whole code point, not one UTF-16 unit: 😀 and 𠀀 are surrogate pairs, and
    // half of one would not be a character. Letter case is kept, and a name that is blank after
    // trimming gives "?".
    const Case cases[] = {
        {QStringLiteral("张三"), QStringLiteral("张")},
        {QStringLiteral("  alice "), QStringLiteral("a")},
        {QString::fromUtf8("😀 笑脸"), QString::fromUtf8("😀")},
        {QString::fromUtf8("𠀀字"), QString::fromUtf8("𠀀")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("   "), QStringLiteral("?")},
    };
    for (const Case& c : cases) EXPECT_EQ(AppAvatar::initialOf(c.name), c.initial) << c.name.toStdString();
}

TEST_F(AvatarTest, TileShowsWhileThereIsNoPictureOrItFails) {
    AppAvatar none(QStringLiteral("张三"), QStringLiteral("  "), 40, QColor(0x0F62FE));
    EXPECT_EQ(none.state(), AppAvatar::State::Tile);
    EXPECT_EQ(none.size(), QSize(40, 40));
    // (4, 20) is near the left edge at half height, clear of both the centred initial and the
    // rounded corners, so it shows the plain tile colour.
    EXPECT_TRUE(near(pixelOf(&none, QPoint(4, 20)), QColor(0x0F62FE)));
    EXPECT_DOUBLE_EQ(none.cornerRadius(), 10);

    AppAvatar broken(QStringLiteral("李四"), QStringLiteral("test://broken/x"), 40, QColor(0x0043CE), true);
    // A failed load ends in the same Tile state as having no address, so the test waits for
    // Loading to end rather than for a particular result.
    ASSERT_TRUE(waitUntil([&] { return broken.state() != AppAvatar::State::Loading; }));
    EXPECT_EQ(broken.state(), AppAvatar::State::Tile);
    // The flag set to true makes the tile round: a radius of 20 is half the side of 40, against 10
    // without it.
    EXPECT_DOUBLE_EQ(broken.cornerRadius(), 20);

    AppAvatar loaded(QStringLiteral("王五"), QStringLiteral("test://ok/ff8800"), 40, QColor(0x0F62FE));
    ASSERT_TRUE(waitUntil([&] { return loaded.state() != AppAvatar::State::Loading; }));
    EXPECT_EQ(loaded.state(), AppAvatar::State::Image);
    EXPECT_TRUE(near(pixelOf(&loaded, QPoint(20, 20)), QColor(0xFF8800)));
}

TEST_F(AvatarTest, ClickRunsTheTapAction) {
    int taps = 0;
    AppAvatar avatar(QStringLiteral("张三"), {}, 32, QColor(0x0F62FE), false, [&] { ++taps; });
    avatar.show();
    QTest::mouseClick(&avatar, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(GroupAvatarLayout, RowsByFaceCount) {
    // The index is the face count. Short rows go on top and the ones below are fuller, so 7 faces
    // give 1, 3, 3.
    const QList<QList<int>> expected{{}, {1}, {2}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {1, 3, 3}, {2, 3, 3}, {3, 3, 3}};
    for (int count = 0; count <= 9; ++count) EXPECT_EQ(compositeAvatarRowSizes(count), expected[count]) << count;
    // Counts above nine are laid out as nine.
    EXPECT_EQ(compositeAvatarRowSizes(12), (QList<int>{3, 3, 3}));
    // The sides fit a gap between faces and at both edges, rounded down: two columns in 40 give
    // (40 − 3 × 1.6) / 2 = 17.6, so 17, and three columns in 72 give (72 − 4 × 2) / 3 = 21.3, so
    // 21.
    EXPECT_EQ(compositeAvatarFaceSide(40, 2), 17);
    EXPECT_EQ(compositeAvatarFaceSide(40, 5), 11);
    EXPECT_EQ(compositeAvatarFaceSide(72, 4), 33);
    EXPECT_EQ(compositeAvatarFaceSide(72, 9), 21);
    // The gaps fit 4% of the side, held between 1 and 2: 40 gives 1.6, 72 would give 2.88 and 20
    // would give 0.8.
    EXPECT_DOUBLE_EQ(compositeAvatarGap(40), 1.6);
    EXPECT_DOUBLE_EQ(compositeAvatarGap(72), 2);
    EXPECT_DOUBLE_EQ(compositeAvatarGap(20), 1);
}

TEST(GroupAvatarLayout, FacesAndWhenToComposite) {
    EXPECT_EQ(groupAvatarFaces({" a ", "", "  ", "b"}), (QStringList{"a", "b"}));
    QStringList twelve;
    for (int i = 0; i < 12; ++i) twelve << QStringLiteral("u%1").arg(i);
    EXPECT_EQ(groupAvatarFaces(twelve).size(), 9);
    // Faces keep their order as they fill the rows from the top, so the short first row takes the
    // first two.
    EXPECT_EQ(splitCompositeAvatarRows(QStringList{"1", "2", "3", "4", "5"}),
              (QList<QStringList>{{"1", "2"}, {"3", "4", "5"}}));

    EXPECT_TRUE(isDefaultGroupAvatar(QStringLiteral("   ")));
    EXPECT_TRUE(isDefaultGroupAvatar(QStringLiteral("  ") + defaultGroupAvatarUrl() + QStringLiteral(" ")));
    EXPECT_FALSE(isDefaultGroupAvatar(QStringLiteral("https://x/own.png")));
    // A grid needs at least two faces, and a group picture of its own always takes precedence over
    // it.
    EXPECT_FALSE(shouldUseCompositeGroupAvatar({}, {"a"}));
    EXPECT_TRUE(shouldUseCompositeGroupAvatar({}, {"a", "b"}));
    EXPECT_FALSE(shouldUseCompositeGroupAvatar(QStringLiteral("https://x/own.png"), {"a", "b"}));
}

TEST_F(AvatarTest, GroupAvatarShowsGridOrSingleAvatar) {
    const QStringList five{"test://ok/ff0000", "test://ok/00ff00", "test://ok/0000ff", "test://ok/ffff00",
                           "test://broken/1"};
    // The default picture's address, even with blanks around it, counts as no picture, so the five
    // faces form the grid.
    AppGroupAvatar grid(QStringLiteral("项目群"), QStringLiteral(" ") + defaultGroupAvatarUrl() + " ", five, 72,
                        QColor(0x0043CE));
    ASSERT_TRUE(grid.isComposite());
    EXPECT_EQ(grid.rows().size(), 2);
    EXPECT_EQ(grid.rows()[0].size(), 2);
    EXPECT_EQ(grid.rows()[1].size(), 3);
    const QList<QRectF> rects = grid.faceRects();
    ASSERT_EQ(rects.size(), 5);
    EXPECT_EQ(rects[0].size(), QSizeF(21, 21));
    // Faces load independently, so both counts must settle before any pixel is read.
    ASSERT_TRUE(waitUntil([&] { return grid.failedFaceCount() == 1 && grid.loadedFaceCount() == 4; }));
    EXPECT_TRUE(near(pixelOf(&grid, rects[0].center().toPoint()), QColor(0xFF0000)));
    // The face that failed falls back to the tile colour, while the others keep their pictures.
    EXPECT_TRUE(near(pixelOf(&grid, rects[4].center().toPoint()), QColor(0x0043CE)));
    EXPECT_TRUE(near(pixelOf(&grid, QPoint(36, 2)), QColor(0xE5E5E5)));

    AppGroupAvatar single(QStringLiteral("小组"), {}, {"  ", "test://ok/00ff00"}, 40, QColor(0x0043CE));
    EXPECT_FALSE(single.isComposite());
    ASSERT_NE(single.avatar(), nullptr);
    // One face is left after dropping the blank one. It is not borrowed as the group's picture;
    // the tile stays.
    EXPECT_EQ(single.avatar()->state(), AppAvatar::State::Tile);

    AppGroupAvatar blankAndTwo(QStringLiteral("三人"), {}, {" ", "test://ok/ff0000", "test://ok/00ff00"}, 40,
                               QColor(0x0043CE));
    EXPECT_TRUE(blankAndTwo.isComposite());
    // Blank faces are dropped before the count, so three entries make a grid of two in one row.
    EXPECT_EQ(blankAndTwo.rows(), (QList<QStringList>{{"test://ok/ff0000", "test://ok/00ff00"}}));
}

TEST_F(AvatarTest, AvatarSnapshots) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        ThemedHost host(*theme, QSize(420, 110));
        auto* row = new QWidget();
        auto* layout = new QHBoxLayout(row);
        layout->setSpacing(12);
        // The widgets are created without a parent; adding them to the layout makes row their
        // parent, and row itself goes to the host.
        layout->addWidget(new AppAvatar(QStringLiteral("张三"), {}, 48, QColor(0x0F62FE)));
        layout->addWidget(new AppAvatar(QString::fromUtf8("😀"), {}, 48, QColor(0x0043CE), true));
        layout->addWidget(new AppAvatar(QStringLiteral(" "), {}, 48, QColor(0x0F62FE)));
        layout->addWidget(new AppAvatar(QStringLiteral("图"), QStringLiteral("test://ok/ff8800"), 48, QColor(0x0F62FE)));
        QStringList faces;
        // Seven faces produce the uneven 1, 3, 3 grid.
        for (const char* c : {"ff0000", "00aa00", "0000ff", "ffaa00", "aa00ff", "00aaff", "555555"})
            faces << QStringLiteral("test://ok/") + c;
        auto* group = new AppGroupAvatar(QStringLiteral("群"), {}, faces, 72, QColor(0x0043CE));
        layout->addWidget(group);
        layout->addStretch();
        host.add(row);
        host.show();
        // Images arrive asynchronously, so saving at once could catch the grid without its
        // pictures.
        waitUntil([&] { return group->loadedFaceCount() == 7; });
        host.save(QStringLiteral("avatars"), *theme);
    }
}
