/*
 * Checks the group member list at two levels: free functions that describe, filter and judge a
 * single member, then the whole dialog driven by key and mouse events. The fixture puts four
 * members into a contacts fake, builds a provider container around it and opens a dialog on that
 * container. A test then types a search, picks a source or clicks a painted remove button, and
 * reads back the model's roles, the shown names or the calls the fake recorded. The dialog is
 * built on the container, so it has to be destroyed before the container is disposed.
 */
#include "features/chat/presentation/workspace/group_members_dialog.h"

#include "group_dialogs_fakes.h"

#include "core/widgets/ui_snapshot.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QPushButton>
#include <QTest>

namespace workspace_test {
namespace {

// Fills the three fields the rules below read on top of what memberOf sets. Inviter and mute
// default to empty and 0, so a member made with four arguments adds neither part to its details
// line.
GroupMemberContact groupMember(const QString& userId, const QString& name, qint64 role, const QString& source,
                          const QString& inviter = {}, qint64 mute = 0) {
    GroupMemberContact m = memberOf(userId, name, role);
    m.createSource = source;
    m.inviterNickname = inviter;
    m.mute = mute;
    return m;
}

TEST(GroupMembersRules, TheDetailsLineJoinsSourceMuteInviterAndJoinDay) {
    GroupMemberContact m = groupMember(QStringLiteral("1"), QStringLiteral("甲"), 1, QStringLiteral("admin"),
                                  QStringLiteral("王五"), 1);
    // Local noon stays on the same calendar day in UTC for offsets under twelve hours, so the
    // expected 2026-03-04 does not depend on the time zone of the machine.
    m.joinTime = QDateTime(QDate(2026, 3, 4), QTime(12, 0)).toUTC();
    EXPECT_EQ(memberMetadata(m), QStringLiteral("后台创建 · 已禁言 · 邀请人：王五 · 2026-03-04"));
    EXPECT_EQ(memberRoleTag(m.role), QStringLiteral("管理员"));
    // A source without a label, no mute, no inviter and no join day give an empty string:
    // separators appear between parts that exist and nowhere else.
    EXPECT_EQ(memberMetadata(groupMember(QStringLiteral("2"), QStringLiteral("乙"), 0, QStringLiteral("partner"))), QString());
    // A source missing from the known set, such as "partner", gets an empty label, the same as an
    // empty source. The raw value is not shown to the user.
    const std::vector<std::pair<QString, QString>> labels = {
        {"register", "自助注册"}, {"open_platform", "开放平台"}, {"open_platform_bot", "机器人"},
        {"admin", "后台创建"},    {"system", "系统账号"},       {"", ""},
        {"partner", ""}};
    for (const auto& [source, label] : labels) EXPECT_EQ(memberSourceLabel(source), label) << source.toStdString();
    EXPECT_EQ(memberRoleTag(2), QStringLiteral("群主"));
    EXPECT_EQ(memberRoleTag(0), QString());
}

TEST(GroupMembersRules, SearchMatchesNameOrInviterAndTheSourceMustMatchExactly) {
    const GroupMemberContact m = groupMember(QStringLiteral("1"), QStringLiteral("Alice 张"), 0, QStringLiteral("register"),
                                        QStringLiteral("Bob"));
    // Its source has no label, yet the last case below still finds it by "partner": the filter
    // compares the raw source value, not the label.
    const GroupMemberContact odd = groupMember(QStringLiteral("2"), QStringLiteral("Carol"), 0, QStringLiteral("partner"));
    struct Case {
        const GroupMemberContact* groupMember;
        QString search, source;
        bool passes;
    };
    // An empty search or source sets no condition; when both are given, both must hold. "alice"
    // finds "Alice 张" whatever the case and "bob" finds her through the inviter, but "alice" with
    // "admin" fails because her source is "register".
    const std::vector<Case> cases = {
        {&m, "", "", true},          {&m, "alice", "", true},        {&m, "bob", "", true},
        {&m, "张", "register", true}, {&m, "alice", "admin", false}, {&m, "carol", "", false},
        {&odd, "", "", true},        {&odd, "", "register", false},  {&odd, "", "partner", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memberPassesFilter(*c.groupMember, c.search, c.source), c.passes)
            << c.groupMember->userId.toStdString() << " " << c.search.toStdString() << " " << c.source.toStdString();
}

TEST(GroupMembersRules, OnlyManagersMayRemoveAndNeverThemselvesOrTheOwner) {
    const QString me = QStringLiteral("100");
    struct Case {
        bool mayManage;
        GroupMemberContact groupMember;
        bool removable;
    };
    // Three conditions must hold together: the viewer may manage, the member is not the viewer,
    // and the member is not the owner (role 2). The second and fourth rows both have role 1, so it
    // is the user id alone that makes the fourth one fail.
    const std::vector<Case> cases = {
        {true, memberOf(QStringLiteral("2"), QStringLiteral("成员")), true},
        {true, memberOf(QStringLiteral("3"), QStringLiteral("另一管理员"), 1), true},
        {true, memberOf(QStringLiteral("4"), QStringLiteral("群主"), 2), false},
        {true, memberOf(me, QStringLiteral("我"), 1), false},
        {false, memberOf(QStringLiteral("2"), QStringLiteral("成员")), false},
    };
    for (const Case& c : cases) EXPECT_EQ(memberRemovable(c.mayManage, me, c.groupMember), c.removable) << c.groupMember.userId.toStdString();
}

class GroupMembersDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests address these members by row, so the order matters: 0 is the owner, 1 the current
        // user "100", 2 the bot invited by Alice, 3 a muted administrator.
        contacts->members = {groupMember(QStringLiteral("1"), QStringLiteral("群主甲"), 2, QStringLiteral("register")),
                             groupMember(QStringLiteral("100"), QStringLiteral("我"), 1, QStringLiteral("register")),
                             groupMember(QStringLiteral("3"), QStringLiteral("Bot"), 0, QStringLiteral("open_platform_bot"),
                                    QStringLiteral("Alice")),
                             groupMember(QStringLiteral("4"), QStringLiteral("丁"), 1, QStringLiteral("admin"), {}, 1)};
        container = groupDialogsContainer(contacts, chat);
    }
    // The dialog goes first because it works on the container; the event queue is drained last,
    // while the fakes still exist.
    void TearDown() override {
        dialog.reset();
        container->dispose();
        drainEvents();
    }
    GroupMembersDialog& open(bool mayManage = true) {
        dialog = std::make_unique<GroupMembersDialog>(*container, QStringLiteral("30001"), QStringLiteral("100"), mayManage);
        dialog->show();
        // The spinner also goes away after a failed load, so this helper serves the failure test
        // too. It uses EXPECT because a gtest ASSERT returns without a value and cannot stand in a
        // function that returns a reference.
        EXPECT_TRUE(waitUntil([&] { return !dialog->spinnerShown(); }));
        drainEvents();
        return *dialog;
    }
    void type(const QString& text) {
        // One event carries the whole text, so Chinese characters and blanks arrive in a single
        // step. It is sent straight to the field, which therefore needs no keyboard focus.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(dialog->searchField(), &key);
    }
    QStringList removable() const {
        QStringList names;
        auto* model = dialog->model();
        // The flag comes from the model index and the name from members() at the same position,
        // which holds as long as both follow the same row order.
        for (int i = 0; i < model->rowCount(); ++i)
            if (model->index(i).data(GroupMemberRowsModel::RemovableRole).toBool()) names << model->members()[i].effectiveDisplayName();
        return names;
    }
    // A click on the remove button painted in `row`.
    void clickRemove(int row) {
        QListView* view = dialog->listView();
        const QRect rect = view->visualRect(dialog->model()->index(row));
        // The button is painted by the delegate and is no widget of its own. Its place is worked
        // out from the row's rectangle, which is in viewport coordinates, so the click goes to the
        // viewport.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, GroupMemberRowDelegate::removeRect(rect).center());
    }

    // The fakes are shared with the container; the fixture keeps its own pointers so that a test
    // can set failures before opening and read the recorded calls afterwards.
    std::shared_ptr<GroupContactsFake> contacts = std::make_shared<GroupContactsFake>();
    std::shared_ptr<SettingsChatFake> chat = std::make_shared<SettingsChatFake>();
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<GroupMembersDialog> dialog;
};

TEST_F(GroupMembersDialogTest, SearchAndSourceFilterTheListAndAnEmptyResultSaysSo) {
    auto& d = open();
    EXPECT_EQ(d.sourceLabels(), QStringList({"全部", "自助注册", "开放平台", "机器人", "后台", "系统"}));
    EXPECT_FALSE(d.searchField()->hasFocus());
    EXPECT_EQ(d.shownMembers().size(), 4);
    // Blanks are trimmed and case is ignored. "Bot" does not contain the text; it matches through
    // its inviter "Alice".
    type(QStringLiteral("  ALICE "));
    EXPECT_EQ(d.shownMembers(), QStringList({QStringLiteral("Bot")}));
    // Both filters now apply: the one member left by the search has the source
    // "open_platform_bot", so "admin" leaves nothing.
    d.setSource(QStringLiteral("admin"));
    EXPECT_EQ(d.listText(), QStringLiteral("没有匹配的群成员"));
    // Clearing the search keeps the source filter, which leaves the one member created by an
    // administrator.
    d.searchField()->clear();
    EXPECT_EQ(d.shownMembers(), QStringList({QStringLiteral("丁")}));
    // Rows count the filtered list: this member is entry 3 in the fake but row 0 here.
    EXPECT_EQ(d.model()->index(0).data(GroupMemberRowsModel::MetadataRole).toString(), QStringLiteral("后台创建 · 已禁言"));
}

// Only the chosen source looks chosen: its segment is filled, the others show the dialog's
// own ground, in both themes and after a click moves the choice.
TEST_F(GroupMembersDialogTest, OnlyTheChosenSourceSegmentLooksSelected) {
    ui_test::ApplicationThemeScope theme;
    for (const AppTheme* variant : {&AppTheme::light(), &AppTheme::dark()}) {
        // The theme is set before the dialog is opened, so the dialog is built with the colours
        // under test.
        theme.apply(*variant);
        auto& d = open();
        QList<QPushButton*> segments;
        // The segments are told from the dialog's other buttons by the presence of this property,
        // not by its content.
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->property("sourceValue").isValid()) segments << b;
        ASSERT_EQ(segments.size(), 6);
        // Returns the labels of the segments whose fill differs from the dialog's ground, which is
        // sampled near the left edge. Three pixels below a button's top edge the sample misses the
        // label in its middle.
        const auto filled = [&] {
            const QImage shot = d.grab().toImage();
            const QColor ground = shot.pixelColor(QPoint(2, shot.height() / 2) * shot.devicePixelRatio());
            QStringList out;
            for (QPushButton* b : segments) {
                // The grabbed image counts physical pixels, so a widget position is scaled: with a
                // ratio of 2, (40, 13) is read at (80, 26).
                const QPoint inside = b->mapTo(&d, QPoint(b->width() / 2, 3)) * shot.devicePixelRatio();
                if (!ui_test::near(shot.pixelColor(inside), ground, 6)) out << b->text();
            }
            return out;
        };
        EXPECT_EQ(filled(), QStringList{QStringLiteral("全部")});
        QPushButton* bots = segments[3];
        QTest::mouseClick(bots, Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(filled(), QStringList{QStringLiteral("机器人")});
        EXPECT_EQ(d.shownMembers(), QStringList({QStringLiteral("Bot")}));
        d.grab().save(
            ui_test::snapshotDir() +
            QStringLiteral("/group-members-sources-%1.png").arg(variant->isDark() ? "dark" : "light"));
        // From here on `d` and the collected buttons are dangling; the next round opens a new
        // dialog and collects them again.
        dialog.reset();
        drainEvents();
    }
}

// A row's divider and hover fill are faint tints of the surface it lies on (both were drawn solid
// black: a hovered row hid its dark text in the light theme), and the owner's mark takes the
// accent of the theme in force (the light theme's deep blue was lost on the dark dialog).
TEST_F(GroupMembersDialogTest, RowsTintTheirSurfaceAndMarkTheOwnerInTheAccentInForce) {
    ui_test::ApplicationThemeScope theme;
    for (const AppTheme* variant : {&AppTheme::light(), &AppTheme::dark()}) {
        theme.apply(*variant);
        auto& d = open();
        QListView* view = d.listView();
        int ownerRow = -1;
        for (int i = 0; i < d.model()->rowCount(); ++i)
            if (d.model()->members()[i].role == 2) ownerRow = i;
        ASSERT_GE(ownerRow, 0);
        ASSERT_LT(ownerRow + 1, d.model()->rowCount());
        const QColor surface = variant->colors().surface;
        // The delegate paints one row into an image, so no real pointer is needed and the hover
        // state is simply set in the option. The image is filled with the surface colour first
        // because a translucent tint has to blend with something.
        QImage image(view->viewport()->width(), GroupMemberRowDelegate::kRowHeight, QImage::Format_ARGB32);
        image.fill(surface);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.widget = view;
        option.rect = image.rect();
        option.state |= QStyle::State_MouseOver;
        {
            // The inner block ends the painter before any pixel is read.
            QPainter painter(&image);
            view->itemDelegate()->paint(&painter, option, d.model()->index(ownerRow));
        }
        // Both samples are taken three pixels from the right edge: the hover fill near the top,
        // the divider on the lowest pixel line. The divider may differ more from the surface (34)
        // than the fill (16).
        const QColor hovered = image.pixelColor(image.width() - 3, 3);
        const QColor divider = image.pixelColor(image.width() - 3, image.height() - 1);
        EXPECT_TRUE(ui_test::near(hovered, surface, 16)) << variant->isDark() << " " << hovered.name().toStdString();
        EXPECT_TRUE(ui_test::near(divider, surface, 34)) << variant->isDark() << " " << divider.name().toStdString();
        // Counts pixels close to the theme's primary colour in the upper half of the row. The wide
        // tolerance of 40 lets smoothed edges count, and three hits are enough to prove the mark
        // is drawn in that colour.
        int accent = 0;
        for (int y = 0; y < image.height() / 2; ++y)
            for (int x = 0; x < image.width(); ++x) accent += ui_test::near(image.pixelColor(x, y), variant->colors().primary, 40);
        EXPECT_GE(accent, 3) << variant->isDark();
        dialog.reset();
        drainEvents();
    }
}

TEST_F(GroupMembersDialogTest, TheRemoveButtonShowsOnlyForManagersOnOthersBelowTheOwner) {
    open(true);
    EXPECT_EQ(removable(), QStringList({QStringLiteral("Bot"), QStringLiteral("丁")}));
    // open() builds the new dialog before it replaces the old one, so without this reset two would
    // exist for a moment.
    dialog.reset();
    open(false);
    EXPECT_TRUE(removable().isEmpty());
}

TEST_F(GroupMembersDialogTest, RemovingAsksFirstSendsTheMemberEntryIdAndReloads) {
    auto& d = open();
    clickRemove(2);  // Bot
    // Declining the question must leave the fake without a single call.
    ASSERT_TRUE(answerPrompt([&] { return d.prompt(); }, false));
    drainEvents();
    EXPECT_TRUE(contacts->calls.isEmpty());

    // Taken after the opening load, so a higher count later can only come from a reload.
    const int loads = contacts->memberLoads;
    clickRemove(2);
    ASSERT_TRUE(waitUntil([&] { return d.prompt() && d.prompt()->isVisible(); }));
    EXPECT_EQ(d.prompt()->findChild<QLabel*>(QStringLiteral("promptText"))->text(), QStringLiteral("确定将\"Bot\"移出群聊？"));
    // While the hold is set the removal stays pending, which gives the checks below a steady busy
    // state. The gate is copied so that the test can let the call finish later.
    contacts->hold.emplace();
    const Gate gate = *contacts->hold;
    ASSERT_TRUE(answerPrompt([&] { return d.prompt(); }, true));
    ASSERT_TRUE(waitUntil([&] { return d.isBusy(); }));
    EXPECT_TRUE(d.progressShown());
    // Row 2 is being removed, yet row 3 reports busy as well: the state blocks the other rows too.
    EXPECT_TRUE(d.model()->index(3).data(GroupMemberRowsModel::BusyRole).toBool());
    clickRemove(3);  // no second removal while one runs
    drainEvents();
    EXPECT_TRUE(!d.prompt() || !d.prompt()->isVisible());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !d.isBusy(); }));
    // The call names the group and the member entry id "g-3", not the user id "3". A single entry
    // also proves that the declined question and the click on row 3 sent nothing.
    EXPECT_EQ(contacts->calls, QStringList({QStringLiteral("remove:30001/g-3")}));
    // The reload is awaited separately, since the busy state may end before the new load has
    // started.
    EXPECT_TRUE(waitUntil([&] { return contacts->memberLoads > loads; }));
    EXPECT_FALSE(d.progressShown());
}

TEST_F(GroupMembersDialogTest, AFailedRemovalKeepsTheMemberAndAllowsAnotherTry) {
    contacts->failing.insert(QStringLiteral("remove"));
    auto& d = open();
    clickRemove(3);
    ASSERT_TRUE(answerPrompt([&] { return d.prompt(); }, true));
    // Waiting for !isBusy() alone could succeed before the removal has begun, so a recorded call
    // is required as well.
    ASSERT_TRUE(waitUntil([&] { return !contacts->calls.isEmpty() && !d.isBusy(); }));
    EXPECT_EQ(d.shownMembers().size(), 4);
    EXPECT_FALSE(d.model()->index(3).data(GroupMemberRowsModel::BusyRole).toBool());
}

TEST_F(GroupMembersDialogTest, AFailedLoadShowsItsTextWithTheFiltersStillThere) {
    // Set before open(), because the dialog loads its members while opening.
    contacts->membersFail = true;
    auto& d = open();
    EXPECT_EQ(d.listText(), QStringLiteral("群成员加载失败了"));
    EXPECT_TRUE(d.searchField()->isEnabled());
}

}  // namespace
}  // namespace workspace_test
