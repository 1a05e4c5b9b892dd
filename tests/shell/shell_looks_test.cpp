// What the shell draws, read off the screen: the row's hover glyphs, the member-face grid of a
// group without a picture, and the account menu's header with server text as written.
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_group_avatar.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/ui_snapshot.h"
#include "core/widgets/widget_test_support.h"
#include "shell/conversation_list_model.h"
#include "shell/conversation_row_painter.h"
#include "support/shown_text.h"

#include "shell_fixture.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

using namespace shell_test;
using testing_support::shownText;
using testing_support::shownToolTip;

namespace {

QString snapshot(const QString& name) { return ui_test::snapshotDir() + QLatin1Char('/') + name; }

// A conversation list of one width, painted by the shell's delegate.
struct PaintedList {
    QListView view;
    ConversationListModel model;
    explicit PaintedList(std::vector<Conversation> rows) {
        view.setModel(&model);
        view.setItemDelegate(new ConversationRowDelegate(&view));
        view.resize(312, 200);
        model.setConversations(std::move(rows));
        view.show();
    }
    QImage shot() {
        view.viewport()->repaint();
        return view.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
    QRect rowRect(int row) const { return view.visualRect(model.index(row)); }
};

// Pixels that differ clearly between two images of one size.
int differingPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            n += qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue()) > 96;
        }
    return n;
}

// `glyph` as the row paints a hover button, on the background the crop shows at its corner.
QImage glyphLike(const QImage& crop, char32_t glyph, const QColor& ink) {
    QImage image(crop.size(), QImage::Format_ARGB32);
    image.fill(crop.pixelColor(0, 0));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    AppIcon::paint(painter, QRectF(QPointF(0, 0), QSizeF(crop.size())), glyph, 16, ink);
    return image;
}

}  // namespace

// The bell says what the row is: a bell while it rings, a muted bell while muted; the pin
// button always shows the pin.
TEST(ConversationRowLooks, HoverButtonsShowTheRowsState) {
    Conversation plain = conversation("1", "Plain");
    ConversationFields f = conversation("2", "Muted and pinned").fields();
    f.isMuted = true;
    f.isPinned = true;
    PaintedList list({plain, Conversation(f)});
    const QColor ink = AppTheme::of(&list.view).colors().onSurfaceVariant;
    struct Case {
        int row;
        char32_t mute, notMute;
    };
    for (const Case& c : {Case{0, AppIcons::kBell, AppIcons::kBellOff}, Case{1, AppIcons::kBellOff, AppIcons::kBell}}) {
        list.model.setHoveredRow(c.row);
        const QImage shot = list.shot();
        const QRect row = list.rowRect(c.row);
        const QImage mute = shot.copy(ConversationRowDelegate::muteButtonRect(row));
        const QImage pin = shot.copy(ConversationRowDelegate::pinButtonRect(row));
        ASSERT_GT(differingPixels(glyphLike(mute, AppIcons::kBell, ink), glyphLike(mute, AppIcons::kBellOff, ink)), 4)
            << "the two bells look alike: no icon font?";
        EXPECT_LT(differingPixels(mute, glyphLike(mute, c.mute, ink)),
                  differingPixels(mute, glyphLike(mute, c.notMute, ink)))
            << "row " << c.row;
        EXPECT_LT(differingPixels(pin, glyphLike(pin, AppIcons::kPin, ink)),
                  differingPixels(pin, glyphLike(pin, AppIcons::kPinOff, ink)))
            << "row " << c.row;
        shot.save(snapshot(QStringLiteral("conversation-row-hover-%1.png").arg(c.row)));
    }
}

// A group still on the server's default picture shows its members' faces, as the contacts
// group detail does; a group with a picture of its own and a private chat show that picture.
TEST(ConversationRowLooks, GroupsWithoutAPictureDrawTheMemberFaceGrid) {
    ui_test::installFakeImages();
    ConversationFields group = conversation("g", "Team", 0, ConversationType::Group).fields();
    group.avatarUrl = defaultGroupAvatarUrl();
    group.memberAvatars = {"test://ok/ff0000", "test://ok/00ff00", "test://ok/0000ff"};
    ConversationFields own = group;
    own.targetId = "h";
    own.avatarUrl = "test://ok/ffff00";
    PaintedList list({Conversation(group), Conversation(own)});
    ASSERT_TRUE(waitUntil([&] {
        const auto faces = list.model.index(0).data(ConversationListModel::FaceImagesRole).value<QList<QImage>>();
        const QImage picture = list.model.index(1).data(ConversationListModel::AvatarImageRole).value<QImage>();
        return faces.size() == 3 && !faces[0].isNull() && !faces[1].isNull() && !faces[2].isNull() &&
               !picture.isNull();
    }));
    const QImage shot = list.shot();
    shot.save(snapshot("conversation-row-group-grid.png"));
    const QRect avatar = ConversationRowDelegate::avatarRect(list.rowRect(0));
    const QList<QRectF> faces = compositeAvatarFaceRects(avatar.width(), 3);
    const QList<QColor> expected = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        const QPoint centre = (faces[i].center() + avatar.topLeft()).toPoint();
        EXPECT_TRUE(ui_test::near(shot.pixelColor(centre), expected[i], 8))
            << "face " << i << " shows " << shot.pixelColor(centre).name().toStdString();
    }
    const QRect ownAvatar = ConversationRowDelegate::avatarRect(list.rowRect(1));
    EXPECT_TRUE(ui_test::near(shot.pixelColor(ownAvatar.center()), Qt::yellow, 8));
}

// The account menu's header: the user's avatar (44), the name in bold, the second line and a
// chevron; the name shows as written, also in the anchor's tooltip.
TEST_F(ShellTest, TheAccountMenuHeaderShowsAvatarBoldNameAndChevron) {
    ui_test::installFakeImages();
    UserProfile profile;
    profile.userId = "u1";
    profile.username = "lina";
    profile.nickname = "<b>娜</b>";
    profile.signature = "<img src=x>";
    profile.avatarUrl = "test://ok/00ff00";
    make({currentUserProfileProvider.overrideWith(
        [profile](ProviderRef&) -> QCoro::Task<std::optional<UserProfile>> { co_return profile; })});
    auto& s = show();
    AccountMenuAnchor* anchor = s.rail()->accountMenu();
    ASSERT_TRUE(waitUntil([&] { return anchor->nameText() == "<b>娜</b>"; }));
    auto* anchorAvatar = anchor->findChild<AppAvatar*>();
    ASSERT_TRUE(anchorAvatar);
    EXPECT_EQ(shownToolTip(anchorAvatar->toolTip()), "<b>娜</b>");

    anchor->toggleMenu();
    ASSERT_TRUE(waitUntil([&] { return anchor->menu() && anchor->menu()->isVisible(); }));
    QWidget* header = anchor->menu()->findChild<QWidget*>("accountMenuHeader");
    ASSERT_TRUE(header);
    auto* avatar = header->findChild<AppAvatar*>("menuRowAvatar");
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->avatarSize(), 44);
    EXPECT_EQ(avatar->imageUrl(), "test://ok/00ff00");
    ASSERT_TRUE(waitUntil([&] { return avatar->state() == AppAvatar::State::Image; }));
    auto* title = header->findChild<QLabel*>("menuRowTitle");
    auto* subtitle = header->findChild<QLabel*>("menuRowSubtitle");
    ASSERT_TRUE(title && subtitle);
    EXPECT_EQ(shownText(title), "<b>娜</b>");
    EXPECT_EQ(shownText(subtitle), "<img src=x>");
    EXPECT_GE(title->font().weight(), QFont::Bold);
    auto* chevron = header->findChild<QWidget*>("menuRowChevron");
    ASSERT_TRUE(chevron);
    EXPECT_GT(chevron->geometry().left(), title->geometry().right());
    // The other rows keep their plain weight.
    for (auto* label : anchor->menu()->findChildren<QLabel*>("menuRowTitle")) {
        if (label == title) continue;
        EXPECT_LT(label->font().weight(), QFont::Bold) << label->text().toStdString();
    }
    anchor->menu()->grab().save(snapshot("account-menu.png"));
    anchor->menu()->close();
}

// The chosen tab of the conversation list is underlined across its whole width, in both themes
// (the buttons' rounded corners once bent the line away but for two specks at its ends).
TEST_F(ShellTest, TheChosenConversationTabIsUnderlinedAcrossItsWidth) {
    make();
    ui_test::ApplicationThemeScope theme;
    for (const AppTheme* variant : {&AppTheme::light(), &AppTheme::dark()}) {
        theme.apply(*variant);
        auto& s = show();
        QPushButton* tab = s.pane()->tabButton(QStringLiteral("all"));
        ASSERT_NE(tab, nullptr);
        ASSERT_TRUE(tab->isChecked());
        const QImage shot = tab->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y : {shot.height() - 2, shot.height() - 1}) {
            int blue = 0;
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                blue += c.blue() > 200 && c.red() < 60;
            }
            EXPECT_GE(blue, shot.width() - 2) << (variant->isDark() ? "dark" : "light") << " row " << y;
        }
        shell.reset();
        window.reset();
    }
}
