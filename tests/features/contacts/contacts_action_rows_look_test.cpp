// The plain action rows of the contacts screens as a person sees them under the application's
// style sheet, in both themes: no filled main-button look (no primary fill behind a label in a
// colour that hardly reads on it), and the join buttons of 搜索加群 readable whole.
#include "core/theme/app_theme.h"
#include "core/widgets/app_action_row.h"
#include "core/widgets/ui_snapshot.h"
#include "features/contacts/presentation/contact_search_dialogs.h"
#include "features/contacts/presentation/friend_detail.h"
#include "features/contacts/presentation/group_detail.h"
#include "support/test_support.h"

#include "contacts_test_support.h"

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;
using testing_support::waitUntil;

namespace {

double luminance(const QColor& c) {
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

int distance(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// What a row shows: the colour behind it (its most common one) and the colour of its strongest
// ink in the label's stretch, the left two thirds past the icon.
struct Look {
    QColor background;
    QColor ink;
    double inkContrast = 0;
};

// Drawn over the theme's surface, as the panel that holds it paints it.
Look lookOf(QWidget* widget, int inkFrom, const QColor& surface) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(surface);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000];
    QRgb common = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(common)) common = it.key();
    Look look;
    look.background = QColor::fromRgb(common);
    for (int y = 0; y < image.height(); ++y)
        for (int x = inkFrom; x < image.width() * 2 / 3; ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            const double k = contrast(c, look.background);
            if (k > look.inkContrast) {
                look.inkContrast = k;
                look.ink = c;
            }
        }
    return look;
}

// The most common colour of the band between the rounded corners (8 high): a button's fill.
QColor fillOf(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 8; y < image.height() - 8; ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000];
    QRgb common = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(common)) common = it.key();
    return QColor::fromRgb(common);
}

// The horizontal stretch of what contrasts with the button's fill.
int inkWidth(QWidget* button) {
    const QImage image = button->grab().toImage();
    const QColor fill = fillOf(image);
    int left = image.width(), right = -1;
    for (int y = 8; y < image.height() - 8; ++y)
        for (int x = 2; x < image.width() - 2; ++x)
            if (contrast(QColor::fromRgb(image.pixel(x, y)), fill) > 2.0) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    return right < left ? 0 : right - left + 1;
}

// What contrasts with `fill` in `image`, cropped to where it lies; the rows of the rounded
// corners (8 high) are left out.
QImage inkMask(const QImage& image, const QColor& fill) {
    constexpr int kCorner = 8;
    QRect box;
    for (int y = kCorner; y < image.height() - kCorner; ++y)
        for (int x = 2; x < image.width() - 2; ++x)
            if (contrast(QColor::fromRgb(image.pixel(x, y)), fill) > 2.0) box |= QRect(x, y, 1, 1);
    QImage mask(box.size().expandedTo(QSize(1, 1)), QImage::Format_Grayscale8);
    mask.fill(0);
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            if (contrast(QColor::fromRgb(image.pixel(box.x() + x, box.y() + y)), fill) > 2.0) mask.setPixel(x, y, 255);
    return mask;
}

// The share of the ink of `a` that has ink of `b` within a pixel of it.
double covered(const QImage& a, const QImage& b) {
    int ink = 0, near = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!qGray(a.pixel(x, y))) continue;
            ++ink;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = b.valid(x + dx, y + dy) && qGray(b.pixel(x + dx, y + dy));
            near += found;
        }
    return ink ? double(near) / ink : 0;
}

class ContactsActionRowsLookTest : public contacts_test::ServerFixture,
                                   public ::testing::WithParamInterface<bool> {
protected:
    const AppTheme& theme() const { return GetParam() ? AppTheme::dark() : AppTheme::light(); }
    QString themeName() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
    void applyTheme() { theme().applyTo(&window_); }
    // The look every plain row must have on the theme's surface.
    void expectPlainRow(QAbstractButton* row, bool destructive) {
        SCOPED_TRACE(row->text().toStdString());
        const Look look = lookOf(row, 36, theme().colors().surface);
        EXPECT_GT(distance(look.background, theme().colors().primary), 60)
            << look.background.name().toStdString() << " is the primary fill";
        EXPECT_GE(look.inkContrast, destructive ? 3.0 : 7.0)
            << look.ink.name().toStdString() << " on " << look.background.name().toStdString();
        if (destructive) EXPECT_GT(look.ink.red(), look.ink.blue() + 60) << look.ink.name().toStdString();
    }
};

}  // namespace

TEST_P(ContactsActionRowsLookTest, TheFriendCardsActionRowsArePlainRowsThatRead) {
    applyTheme();
    ContactsWorkspace* w = workspace();
    ASSERT_TRUE(waitUntil([&] { return rowOf(w->friendsList(), "10002") >= 0; }));
    w->friendsList()->clickRow(rowOf(w->friendsList(), "10002"));
    FriendDetail* panel = w->friendDetail();
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->actionRows().size(), 4);
    testing_support::drainEvents();
    panel->grab().save(ui_test::snapshotDir() + "/friend-card-rows-" + themeName() + ".png");
    QStringList labels;
    for (QAbstractButton* row : panel->actionRows()) {
        labels << row->text();
        EXPECT_EQ(row->height(), AppActionRow::kHeight);
        expectPlainRow(row, row->text() == "删除好友");
    }
    EXPECT_EQ(labels, QStringList({"查看个人资料", "备注和标签", "添加到分组", "删除好友"}));
}

TEST_P(ContactsActionRowsLookTest, TheGroupPanelsLeaveRowIsAPlainRedRow) {
    applyTheme();
    ContactsWorkspace* w = workspace();
    w->selectView(ContactView::groups);
    ASSERT_TRUE(waitUntil([&] { return rowOf(w->groupsList(), "30002") >= 0; }));
    w->groupsList()->clickRow(rowOf(w->groupsList(), "30002"));
    GroupDetail* panel = w->groupDetail();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->leaveButton() && !panel->spinnerShown(); }));
    testing_support::drainEvents();
    expectPlainRow(panel->leaveButton(), true);
}

TEST_P(ContactsActionRowsLookTest, TheJoinButtonsShowTheirLabelsWhole) {
    applyTheme();
    server_.data().mutableGroup("30001")->memberIds.removeAll("10001");
    JoinGroupDialog dialog(*container_, &window_);
    dialog.show();
    dialog.field()->setText("产品");
    dialog.searchButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog.rowTitles().isEmpty(); }));
    testing_support::drainEvents();
    dialog.grab().save(ui_test::snapshotDir() + "/join-group-" + themeName() + ".png");
    QAbstractButton* join = dialog.joinButton(0);
    ASSERT_TRUE(join);
    EXPECT_LE(join->width(), 70);
    // "申请" in the button's 14-px type: two glyphs, not a lone "+".
    QFont font = join->font();
    font.setFamilies(AppTheme::fontFamilies());
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    EXPECT_GE(inkWidth(join), QFontMetrics(font).horizontalAdvance(dialog.joinText(0)) * 8 / 10);
    // And what it draws is that label: its ink matches the label drawn alone in the same type,
    // not an icon beside a cut label.
    const QImage drawn = join->grab().toImage();
    const QColor fill = fillOf(drawn);
    QImage alone(drawn.size(), QImage::Format_ARGB32);
    alone.setDevicePixelRatio(drawn.devicePixelRatio());
    alone.fill(fill);
    {
        QPainter painter(&alone);
        painter.setFont(font);
        painter.setPen(contrast(fill, Qt::white) > contrast(fill, Qt::black) ? Qt::white : Qt::black);
        painter.drawText(QRectF(0, 0, join->width(), join->height()), Qt::AlignCenter, dialog.joinText(0));
    }
    const QImage drawnInk = inkMask(drawn, fill), aloneInk = inkMask(alone, fill);
    EXPECT_NEAR(drawnInk.width(), aloneInk.width(), 3);
    EXPECT_NEAR(drawnInk.height(), aloneInk.height(), 3);
    EXPECT_GE(covered(aloneInk, drawnInk), 0.85);
    EXPECT_GE(covered(drawnInk, aloneInk), 0.85);
}

INSTANTIATE_TEST_SUITE_P(BothThemes, ContactsActionRowsLookTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
