// The chat header as it is seen: its title cut to the room the header really has, again on
// every resize, shown as written, and its avatar following the conversation's picture.
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_avatar_theme.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/ui_snapshot.h"
#include "core/widgets/widget_test_support.h"
#include "features/chat/presentation/workspace/chat_workspace_banners.h"
#include "support/shown_text.h"
#include "support/test_support.h"

#include <QHBoxLayout>
#include <QLabel>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::shownText;

namespace {

Conversation titled(const QString& title, const QString& avatarUrl = {}) {
    ConversationFields f;
    f.targetId = QStringLiteral("10002");
    f.serverId = QStringLiteral("s1");
    f.type = ConversationType::Private;
    f.title = title;
    f.avatarUrl = avatarUrl;
    return Conversation(f);
}

// The header in a window of `width`, laid out as the workspace lays it out.
struct HeaderWindow {
    QWidget window;
    ChatHeader* header;
    explicit HeaderWindow(const Conversation& conversation, int width) {
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        header = new ChatHeader(conversation, {[] {}, [] {}, {}, {}}, &window);
        layout->addWidget(header);
        window.resize(width, ChatHeader::kHeight);
        window.show();
        testing_support::drainEvents();
    }
    QLabel* title() const { return header->findChild<QLabel*>(QStringLiteral("chatTitle")); }
};

}  // namespace

TEST(ChatHeaderLooks, TheTitleIsCutToTheHeadersWidthOnEveryResize) {
    const QString title =
        QStringLiteral("<b>产品研发部</b> 与市场部、运营部、客服部以及华东区销售团队的季度联合项目沟通群");
    HeaderWindow shown(titled(title), 600);
    QLabel* label = shown.title();
    ASSERT_TRUE(label);
    // What is left of the title fills the label's real width: far more than Qt's default 100.
    const QFontMetrics metrics(label->font());
    EXPECT_GT(label->width(), 300);
    EXPECT_EQ(shownText(label), metrics.elidedText(title, Qt::ElideRight, label->contentsRect().width()));
    EXPECT_GT(metrics.horizontalAdvance(shownText(label)), 250);
    EXPECT_TRUE(shownText(label).startsWith(QStringLiteral("<b>产品研发部</b>")));  // as written
    EXPECT_TRUE(shownText(label).endsWith(QChar(0x2026)));
    shown.window.grab().save(ui_test::snapshotDir() + QStringLiteral("/chat-header-600.png"));

    // Wider: more of the title; wide enough: all of it.
    const QString at600 = shownText(label);
    shown.window.resize(900, ChatHeader::kHeight);
    testing_support::drainEvents();
    EXPECT_GT(shownText(label).size(), at600.size());
    EXPECT_EQ(shownText(label), metrics.elidedText(title, Qt::ElideRight, label->contentsRect().width()));
    shown.window.resize(2000, ChatHeader::kHeight);
    testing_support::drainEvents();
    EXPECT_EQ(shownText(label), title);
    shown.window.grab().save(ui_test::snapshotDir() + QStringLiteral("/chat-header-2000.png"));

    // A new title is cut at once to the width the label has.
    shown.window.resize(600, ChatHeader::kHeight);
    testing_support::drainEvents();
    shown.header->setConversation(titled(title + title));
    EXPECT_EQ(shownText(label), metrics.elidedText(title + title, Qt::ElideRight, label->contentsRect().width()));
}

TEST(ChatHeaderLooks, TheAvatarFollowsTheConversationsPicture) {
    ui_test::installFakeImages();
    HeaderWindow shown(titled(QStringLiteral("李娜"), QStringLiteral("test://ok/ff0000")), 600);
    auto* avatar = shown.header->findChild<AppAvatar*>();
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->imageUrl(), QStringLiteral("test://ok/ff0000"));
    shown.header->setConversation(titled(QStringLiteral("李娜"), QStringLiteral("test://ok/00ff00")));
    EXPECT_EQ(avatar->imageUrl(), QStringLiteral("test://ok/00ff00"));
    shown.header->setConversation(titled(QStringLiteral("娜娜")));
    EXPECT_EQ(avatar->imageUrl(), QString());
    EXPECT_EQ(avatar->name(), QStringLiteral("娜娜"));
}

// The header of the chat that is open while the theme changes takes the new variant at once:
// its strip turns dark and its title stays readable on it, and back again.
TEST(ChatHeaderLooks, TheOpenHeaderFollowsAThemeSwitch) {
    ui_test::ApplicationThemeScope theme;
    theme.apply(AppTheme::light());
    HeaderWindow shown(titled(QStringLiteral("李娜")), 700);
    const QPoint blank(shown.header->width() / 2, 4);
    EXPECT_TRUE(ui_test::near(ui_test::pixelOf(shown.header, blank), AppTheme::light().colors().surface));
    theme.apply(AppTheme::dark());
    EXPECT_TRUE(ui_test::near(ui_test::pixelOf(shown.header, blank), AppTheme::dark().colors().surface))
        << ui_test::pixelOf(shown.header, blank).name().toStdString();
    shown.window.grab().save(ui_test::snapshotDir() + QStringLiteral("/chat-header-switched-dark.png"));
    theme.apply(AppTheme::light());
    EXPECT_TRUE(ui_test::near(ui_test::pixelOf(shown.header, blank), AppTheme::light().colors().surface));
}

// An avatar tinted with the theme's accent follows a switch either way, not only the first.
TEST(ChatHeaderLooks, AThemedAvatarFollowsSwitchesBothWays) {
    ui_test::ApplicationThemeScope theme;
    theme.apply(AppTheme::dark());
    QWidget window;
    auto* avatar =
        new AppAvatar(QStringLiteral("娜"), {}, 40, AppTheme::dark().colors().primary, false, {}, &window);
    followThemeColor(avatar, &AppColors::primary);
    window.resize(60, 60);
    window.show();
    testing_support::drainEvents();
    const QPoint corner(8, 20);  // inside the tile, clear of the initial
    EXPECT_TRUE(ui_test::near(ui_test::pixelOf(avatar, corner), AppTheme::dark().colors().primary));
    theme.apply(AppTheme::light());
    EXPECT_TRUE(ui_test::near(ui_test::pixelOf(avatar, corner), AppTheme::light().colors().primary))
        << ui_test::pixelOf(avatar, corner).name().toStdString();
}

// A peer's department and job title are their company's words: a megabyte of them stays on the
// subtitle's one line and never widens the header past its window.
TEST(ChatHeaderLooks, AMegabyteSubtitleStaysOnOneLineInTheHeader) {
    const QString piece = QStringLiteral("研发部 Engineering قسم 😀\n");
    const QString subtitle = piece.repeated((1 << 20) / piece.size() + 1);
    HeaderWindow shown(titled(QStringLiteral("张三")), 600);
    shown.header->setSubtitle(subtitle);
    testing_support::drainEvents();
    auto* label = shown.header->findChild<QLabel*>(QStringLiteral("chatSubtitle"));
    ASSERT_TRUE(label);
    EXPECT_LE(shown.header->minimumSizeHint().width(), 600);
    EXPECT_LE(label->geometry().right(), shown.header->width());
    EXPECT_GT(label->width(), 200);
    EXPECT_LE(label->text().size(), kShownLineChars);
    EXPECT_FALSE(label->text().contains(QLatin1Char('\n')));
    EXPECT_TRUE(shown.header->subtitleText().startsWith(QStringLiteral("研发部 Engineering")));
    EXPECT_LE(label->height(), 2 * label->fontMetrics().height());
}
