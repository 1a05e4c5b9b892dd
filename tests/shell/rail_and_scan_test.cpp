/*
 * Drives a real shell with clicks and keys, then checks what the rail, menus and dialogs show and
 * which providers have changed. Apart from the QR decoding test, each test gets its shell from the
 * fixture's show(); those that need overrides, or must touch the container first, call make()
 * before it. State goes in through the container, feed() or the realtime sink and reaches the
 * widgets through the event loop, so tests drain events or wait before they check. The two helpers
 * below make the QR images and files that the decoding and scanning tests read.
 */
#include "features/company/presentation/company_discover_pane.h"
#include "features/share/presentation/open_share_dialog.h"
#include "features/share/presentation/share_link_dialog.h"
#include "shell_fixture.h"

#include "core/widgets/app_dialog_buttons.h"
#include "core/widgets/ui_snapshot.h"
#include "features/contacts/presentation/contact_search_dialogs.h"
#include "shell/qr_code_scan.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTest>

using namespace shell_test;

namespace {

// Builds a QR image in memory: ZXing lays out the modules, each matrix cell becomes one black or
// white pixel, and Qt encodes the result as PNG. The decoding and scanning tests thus need no
// image files of their own.
QByteArray qrPng(const QString& text) {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    // The margin is the white border that readers need to tell the code from its surroundings;
    // four modules is the width the QR standard asks for.
    writer.setMargin(4);
    // The image below takes its size from the matrix rather than from the 240 asked for here, so
    // the two loops stay in range whatever size the writer returns.
    const ZXing::BitMatrix matrix = writer.encode(text.toStdWString(), 240, 240);
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save needs a device open for writing. The buffer writes straight into `bytes`, so
    // nothing has to be copied out afterwards.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns the full path of the new file. The QFile closes as it goes out of scope, which flushes
// the bytes before the caller hands the path on. The name says nothing about the content: the scan
// test stores plain text under a .png name.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

}  // namespace

// Checks both sides of the limit: 99.9 is still compact and exactly 100 is expanded. The tooltip
// carries the section's name only while the rail is compact, and is empty once the rail is
// expanded.
TEST_F(ShellTest, TheRailIsCompactBelowAHundredAndExpandedFromAHundred) {
    auto& s = show();
    // Looks the controller up anew for each use instead of holding a reference across the rebuilds
    // that a width change may cause.
    auto widthController = [&] { return &container->holder(railWidthProvider)->controller(); };
    widthController()->setWidth(99.9);
    drainEvents();
    EXPECT_FALSE(s.rail()->isExpanded());
    EXPECT_EQ(s.rail()->button(DesktopSection::contacts)->toolTip(), "通讯录");
    widthController()->setWidth(100);
    drainEvents();
    EXPECT_TRUE(s.rail()->isExpanded());
    EXPECT_EQ(s.rail()->button(DesktopSection::contacts)->toolTip(), "");
    EXPECT_TRUE(s.rail()->button(DesktopSection::contacts)->isExpanded());
}

// The badge counts unread messages over all conversations, not per conversation: 60 and 40 make
// 100, which the badge cuts to "99+" while the tooltip still says 100. A total of 99 is the last
// one shown in full.
TEST_F(ShellTest, RailBadgesCapTheirTextButTooltipsShowTheFullCount) {
    auto& s = show();
    // 72 is under the limit of 100, so the rail is compact and its buttons have tooltips to check.
    container->holder(railWidthProvider)->controller().setWidth(72);
    feed({conversation("1", "One", 99)});
    RailButton* chats = s.rail()->button(DesktopSection::chats);
    EXPECT_EQ(chats->badgeText(), "99");
    EXPECT_EQ(chats->toolTip(), "消息（99）");
    feed({conversation("1", "One", 60), conversation("2", "Two", 40)});
    EXPECT_EQ(chats->badgeText(), "99+");
    EXPECT_EQ(chats->toolTip(), "消息（100）");
    // conversation() defaults to no unread messages, so the total drops to 0: the badge text is
    // empty and the tooltip loses its parentheses instead of showing a zero.
    feed({conversation("1", "One")});
    EXPECT_EQ(chats->badgeText(), "");
    EXPECT_EQ(chats->toolTip(), "消息");
}

// No state has been sent when the first checks run, so they cover the starting look: the status
// reads as reconnecting until the first connected state arrives. The last step shows that it also
// goes back.
TEST_F(ShellTest, ConnectionStatusIsReconnectingUntilConnected) {
    auto& s = show();
    ConnectionStatus* status = s.rail()->connectionStatus();
    EXPECT_EQ(status->labelText(), "重连");
    EXPECT_EQ(status->toolTip(), "网络连接已断开，正在重试…");
    realtimeSink->add(RealtimeState::connected);
    drainEvents();
    EXPECT_EQ(status->labelText(), "在线");
    EXPECT_EQ(status->toolTip(), "已连接");
    realtimeSink->add(RealtimeState::reconnecting);
    drainEvents();
    EXPECT_EQ(status->labelText(), "重连");
}

TEST_F(ShellTest, RailButtonsSwitchSectionsAndTheProfileButtonResetsItsPage) {
    auto& s = show();
    QTest::mouseClick(s.rail()->button(DesktopSection::chats), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(chat->syncs, 0);  // the current section: nothing reloads
    QTest::mouseClick(s.rail()->button(DesktopSection::company), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::company);
    EXPECT_TRUE(s.rail()->button(DesktopSection::company)->isSelected());
    // Moves the profile section off its account page first, so that the check at the end proves
    // the click resets the page rather than finding a page that was there all along.
    container->set(profilePageProvider, ProfilePage::storage);
    QTest::mouseClick(s.rail()->profileButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::profile);
    EXPECT_EQ(container->read(profilePageProvider), ProfilePage::account);
}

TEST_F(ShellTest, MyQrCodeAndAPendingShareCodeOpenTheShareDialogs) {
    // Has to be set before show(), which decides there whether to put the recording hook in place
    // of the shell's own share dialogs.
    realShareDialogs = true;
    auto& s = show();
    QMenu* menu = s.rail()->showAddMenu();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QTest::mouseClick(menu->findChild<QWidget*>("addMenu_myQr"), Qt::LeftButton);
    // Waits for the dialog's type and not just for any dialog, as the menu click leads to it
    // through the event loop.
    ASSERT_TRUE(waitUntil([] { return qobject_cast<ShareLinkDialog*>(visibleDialog()) != nullptr; }));
    EXPECT_EQ(visibleDialog()->windowTitle(), "我的二维码");
    visibleDialog()->reject();
    drainEvents();

    // Setting the pending code is enough to open the dialog; no click is involved. The code must
    // arrive in the input field as it was set.
    container->set(pendingShareShortCodeProvider, OneShotText(QStringLiteral("Ab12cd")));
    OpenShareDialog* open = nullptr;
    // The assignment inside the condition keeps the dialog that ended the wait, so the checks
    // below work on that same one.
    ASSERT_TRUE(
        waitUntil([&] { return (open = qobject_cast<OpenShareDialog*>(visibleDialog())) != nullptr; }));
    EXPECT_EQ(open->inputField()->text(), "Ab12cd");
    EXPECT_TRUE(s.isShareDialogOpen());
    open->reject();
    // The shell clears its flag when its own wait on the dialog ends, which can come after
    // reject() returns, so the test waits for it instead of checking at once.
    ASSERT_TRUE(waitUntil([&] { return !s.isShareDialogOpen(); }));
}

TEST_F(ShellTest, TheAddMenuOpensAtItsFixedPlaceAndAddFriendOnlySwitchesSection) {
    auto& s = show();
    // One width on each side of the limit of 100, so the menu opens once from the compact rail and
    // once from the expanded one. The expected place is a constant mapped from the window, which
    // is why it may not move with the rail.
    for (double width : {72.0, 170.0}) {
        container->holder(railWidthProvider)->controller().setWidth(width);
        drainEvents();
        QMenu* menu = s.rail()->showAddMenu();
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
        EXPECT_EQ(menu->pos(), window->mapToGlobal(ApplicationRail::kAddMenuPosition));
        QStringList titles;
        for (auto* label : menu->findChildren<QLabel*>("menuRowTitle")) titles << label->text();
        EXPECT_EQ(titles, QStringList({"添加好友", "我的二维码", "搜索公司", "加入群聊", "扫描二维码"}));
        // Closed before the next round, so that the wait for a visible menu there cannot be met by
        // this one.
        menu->close();
        drainEvents();
    }
    QMenu* menu = s.rail()->showAddMenu();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    auto* friendRow = menu->findChild<QWidget*>("addMenu_friend");
    ASSERT_NE(friendRow, nullptr);
    QTest::mouseClick(friendRow, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return container->read(desktopSectionProvider) == DesktopSection::contacts; }));
    // Lets anything the click has queued run first; without this, a dialog about to open would be
    // missed by the check that there is none.
    drainEvents();
    EXPECT_EQ(visibleDialog(), nullptr);

    // Joining a group opens the contacts feature's search dialog.
    menu = s.rail()->showAddMenu();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    auto* joinRow = menu->findChild<QWidget*>("addMenu_joinGroup");
    ASSERT_NE(joinRow, nullptr);
    QTest::mouseClick(joinRow, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return visibleDialog() != nullptr; }));
    EXPECT_NE(qobject_cast<JoinGroupDialog*>(visibleDialog()), nullptr);
    EXPECT_EQ(visibleDialog()->windowTitle(), "搜索加群");
    visibleDialog()->reject();
    drainEvents();

    // Searching companies opens the company feature's discovery.
    menu = s.rail()->showAddMenu();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    auto* companyRow = menu->findChild<QWidget*>("addMenu_company");
    ASSERT_NE(companyRow, nullptr);
    QTest::mouseClick(companyRow, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return visibleDialog() != nullptr; }));
    EXPECT_EQ(visibleDialog()->objectName(), QStringLiteral("companyDiscoverDialog"));
    EXPECT_EQ(visibleDialog()->windowTitle(), "发现公司");
    EXPECT_NE(visibleDialog()->findChild<CompanyDiscoverPane*>(), nullptr);
    visibleDialog()->reject();
    drainEvents();
}

// Covers the menu's rows, the page that one of them opens, and the confirmation in front of both
// ways to leave the account. Every case in the table ends with the dialog dismissed, so the
// session and the open conversation must outlast all three.
TEST_F(ShellTest, TheAccountMenuOpensProfilePagesAndCancellingSignOutKeepsTheSession) {
    auto& s = show();
    AccountMenuAnchor* anchor = s.rail()->accountMenu();
    EXPECT_EQ(anchor->nameText(), "我的");  // no profile loaded
    EXPECT_EQ(anchor->devicesText(), "登录设备");
    anchor->toggleMenu();
    ASSERT_TRUE(waitUntil([&] { return anchor->menu() && anchor->menu()->isVisible(); }));
    QStringList titles;
    for (auto* label : anchor->menu()->findChildren<QLabel*>("menuRowTitle")) titles << label->text();
    EXPECT_EQ(titles, QStringList({"我的", "登录设备", "外观", "帮助与反馈", "设置与隐私", "切换账号",
                                   "退出登录", "关于"}));
    // Rows are found by their title label, and the click goes to the label's parent, which is the
    // row itself.
    QWidget* settings = nullptr;
    for (auto* label : anchor->menu()->findChildren<QLabel*>("menuRowTitle")) {
        if (label->text() == "设置与隐私") settings = label->parentWidget();
    }
    QTest::mouseClick(settings, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return container->read(desktopSectionProvider) == DesktopSection::profile; }));
    EXPECT_EQ(container->read(profilePageProvider), ProfilePage::notifications);

    // Opens a conversation so that there is something to lose: the check for "0:1" after each
    // round, the key of this private conversation with target "1", would fail if the shell had
    // dropped it.
    await(s.openConversation(conversation("1", "One")));
    // Signing out ends the session: its confirm is red, and Enter, like "取消", keeps the session.
    const struct {
        const char* row;
        const char* text;
        const char* confirm;
        bool byEnter;
    } signOuts[] = {
        {"切换账号", "将退出当前账号并返回登录页，以便登录其他账号。", "继续", false},
        {"切换账号", "将退出当前账号并返回登录页，以便登录其他账号。", "继续", true},
        {"退出登录", "确定退出当前账号？", "退出", true},
    };
    for (const auto& c : signOuts) {
        // Names the row and the way out in each failure message, since the same checks run for all
        // three cases.
        SCOPED_TRACE(std::string(c.row) + (c.byEnter ? " by Enter" : " by 取消"));
        anchor->toggleMenu();
        ASSERT_TRUE(waitUntil([&] { return anchor->menu() && anchor->menu()->isVisible(); }));
        for (auto* label : anchor->menu()->findChildren<QLabel*>("menuRowTitle")) {
            if (label->text() == c.row) QTest::mouseClick(label->parentWidget(), Qt::LeftButton);
        }
        ASSERT_TRUE(waitUntil([] { return visibleDialog() != nullptr && visibleDialog()->isVisible(); }));
        QDialog* dialog = visibleDialog();
        EXPECT_EQ(dialog->findChild<QLabel*>("dialogText")->text(), c.text);
        QPushButton* confirm = nullptr;
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == c.confirm) confirm = button;
        ASSERT_NE(confirm, nullptr);
        // The red look marks the button that ends the session. It must differ from the one Enter
        // triggers, which the keyboard cases show by leaving the user signed in.
        EXPECT_EQ(dialogButtonLook(confirm), "danger");
        if (c.byEnter) {
            drainEvents();
            // The key is sent to the dialog's window rather than to a chosen widget, so Qt passes
            // it to whatever has the focus, as with a real key press. The dialog is activated
            // first so that it has a focus to pass the key to.
            dialog->activateWindow();
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
        } else {
            ASSERT_TRUE(clickDialogButton("取消"));
        }
        ASSERT_TRUE(waitUntil([] { return visibleDialog() == nullptr; }));
        drainEvents();
        EXPECT_EQ(openKey(), "0:1");
        EXPECT_TRUE(container->read(authControllerProvider).isSignedIn());
    }
}

// The account menu walked by the arrow keys: the row the keys reach is the one drawn
// highlighted, in both themes, and Enter opens its page.
TEST_F(ShellTest, TheAccountMenuDrawsTheRowTheArrowKeysReachAndEnterOpensIt) {
    // Called here and not left to show(), because the loop sets a provider on the container before
    // the first shell exists.
    make();
    ui_test::ApplicationThemeScope scope;
    for (const AppTheme* theme : {&AppTheme::dark(), &AppTheme::light()}) {
        const QString name = theme->isDark() ? "dark" : "light";
        scope.apply(*theme);
        // The round before ended in the profile section. Without going back to chats, the wait for
        // that section below would be met at once and prove nothing about Enter.
        container->set(desktopSectionProvider, DesktopSection::chats);
        auto& s = show();
        AccountMenuAnchor* anchor = s.rail()->accountMenu();
        anchor->toggleMenu();
        ASSERT_TRUE(waitUntil([&] { return anchor->menu() && anchor->menu()->isVisible(); }));
        QMenu* menu = anchor->menu();
        // The header, "登录设备", then "外观"; the dividers are passed over.
        for (int i = 0; i < 3; ++i) QTest::keyClick(menu, Qt::Key_Down);
        drainEvents();
        const QImage shot = menu->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        shot.save(ui_test::snapshotDir() + "/account-menu-keys-" + name + ".png");
        const QColor highlight = theme->colors().surfaceContainerHighest;
        // Counts the rows checked. The comparison with 8 afterwards keeps the loop from passing
        // just because no label was found.
        int rows = 0;
        for (auto* label : menu->findChildren<QLabel*>("menuRowTitle")) {
            const QRect row = label->parentWidget()->geometry();
            // The row's right end, where no label or icon is drawn.
            const QColor shown = shot.pixelColor(row.right() - 4, row.center().y());
            // Compares two truths, so it works both ways: the "外观" row must be within 4 of the
            // highlight colour, and every other row must not be.
            EXPECT_EQ(ui_test::near(shown, highlight, 4), label->text() == "外观")
                << name.toStdString() << " " << label->text().toStdString() << " "
                << shown.name().toStdString();
            ++rows;
        }
        EXPECT_EQ(rows, 8);
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(
            waitUntil([&] { return container->read(desktopSectionProvider) == DesktopSection::profile; }));
        EXPECT_EQ(container->read(profilePageProvider), ProfilePage::appearance);
        // Waits for the anchor to let go of its menu before the shell that holds both is
        // destroyed.
        EXPECT_TRUE(waitUntil([&] { return !anchor->menu(); }));
        // Needed before the next show(), which replaces the window first: that would delete the
        // old shell as the window's child while `shell` still points to it.
        shell.reset();
        window.reset();
        drainEvents();
    }
}

// The account row's second line: the trimmed signature, else the account name. The row reads
// the profile out of a value it keeps, not out of a temporary gone by then.
class AccountRowTest : public ShellTest, public ::testing::WithParamInterface<std::pair<QString, QString>> {};

// The parameter pairs a signature with the second line it must give. The profile comes from an
// overridden provider, so no server is asked.
TEST_P(AccountRowTest, ShowsTheSignatureElseTheUsername) {
    UserProfile profile;
    profile.userId = "u1";
    profile.username = "lina";
    profile.nickname = "Lina";
    profile.signature = GetParam().first;
    make({currentUserProfileProvider.overrideWith(
        [profile](ProviderRef&) -> QCoro::Task<std::optional<UserProfile>> { co_return profile; })});
    auto& s = show();
    AccountMenuAnchor* anchor = s.rail()->accountMenu();
    // The profile arrives asynchronously and the anchor shows "我的" until then, so the nickname is
    // the sign that the menu can be opened with the profile in place.
    ASSERT_TRUE(waitUntil([&] { return anchor->nameText() == "Lina"; }));
    anchor->toggleMenu();
    ASSERT_TRUE(waitUntil([&] { return anchor->menu() && anchor->menu()->isVisible(); }));
    const auto* subtitle = anchor->menu()->findChild<QLabel*>("menuRowSubtitle");
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), GetParam().second);
}

// The first signature loses its outer spaces and is shown as "在开会". The second is not empty but
// has nothing left after trimming, so the row falls back to the username "lina".
INSTANTIATE_TEST_SUITE_P(Signatures, AccountRowTest,
                         ::testing::Values(std::pair<QString, QString>{"  在开会  ", "在开会"},
                                           std::pair<QString, QString>{"   ", "lina"}));

// Takes a round trip through qrPng() and then two different failures, bytes that are no image and
// an image without a code, which must both end in the same exception type.
TEST(QrDecode, AGeneratedPngDecodesAndOtherBytesFail) {
    EXPECT_EQ(decodeQrCodeImage(qrPng("https://ziz.example/s/AbC123")), "https://ziz.example/s/AbC123");
    EXPECT_THROW(decodeQrCodeImage(QByteArray("not an image at all")), QrDecodeError);
    // A well-formed PNG, so reading the image works and the failure has to come from the search
    // for a code.
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    blank.save(&buffer, "PNG");
    EXPECT_THROW(decodeQrCodeImage(bytes), QrDecodeError);
    // split() keeps empty parts, so the "" in the list stands for the blank line after the first
    // sentence.
    EXPECT_EQ(qrDecodeErrorText().split('\n'),
              QStringList({"无法解码所选图片中的二维码。", "", "请确认：", "• 图片中包含清晰的二维码",
                           "• 图片未过度压缩或模糊", "• 二维码占据图片足够大的比例"}));
}

TEST_F(ShellTest, ScanningOpensTheShareDialogWithTheCodeOrShowsTheDecodeError) {
    auto& s = show();
    QTemporaryDir files;
    QString picked;
    // The picker holds `picked` by reference, so setting it before each scan chooses the file that
    // scan gets without opening a file dialog.
    setQrImagePicker([&picked](QWidget*) -> QCoro::Task<QString> { co_return picked; });

    // Cancelling the first dialog does nothing.
    s.rail()->chooseAddEntry("scan");
    ASSERT_TRUE(clickDialogButton("取消"));
    drainEvents();
    EXPECT_TRUE(shared.isEmpty());

    // A file that is not an image: the decode error, nothing opened.
    picked = writeFile(files, "notes.png", "plain text");
    s.rail()->chooseAddEntry("scan");
    ASSERT_TRUE(clickDialogButton("选择图片"));
    // The dialog that was just clicked may still be up for a moment, or none may be, so the wait
    // looks at the title and copes with a missing dialog or label.
    ASSERT_TRUE(waitUntil([] {
        auto* d = visibleDialog();
        auto* title = d ? d->findChild<QLabel*>("dialogTitle") : nullptr;
        return title && title->text() == "未能识别二维码";
    }));
    ASSERT_TRUE(clickDialogButton("知道了"));
    EXPECT_TRUE(shared.isEmpty());

    picked = writeFile(files, "code.png", qrPng("SHARE42"));
    s.rail()->chooseAddEntry("scan");
    ASSERT_TRUE(clickDialogButton("选择图片"));
    // The recording hook from show() adds the code to `shared`. "SHARE42" is not a link, and it
    // must come through unchanged.
    ASSERT_TRUE(waitUntil([&] { return shared.size() == 1; }));
    EXPECT_EQ(shared.first(), "SHARE42");
    // Ends the recorded share dialog, which otherwise stays suspended on its gate.
    closeShare();
    // The picker is set through a free function and outlives this test, while the lambda refers to
    // a local variable, so it has to be taken out before the test returns.
    setQrImagePicker({});
}

// Writes one picture of the whole shell per theme. Beyond the saved files it checks only that a
// conversation got selected and that all rows reached the list.
TEST_F(ShellTest, ShellSnapshotsInBothThemes) {
    make();
    // A folder of its own for this run, kept for a person to look at: under the build tree's
    // snapshot folder unless ORVANE_UI_SNAPSHOT_DIR names another.
    const QString root = qEnvironmentVariableIsEmpty("ORVANE_UI_SNAPSHOT_DIR")
                             ? QStringLiteral(ORVANE_UI_SNAPSHOT_DIR)
                             : ui_test::snapshotDir();
    ASSERT_TRUE(QDir().mkpath(root));
    // Qt replaces the XXXXXX with characters that make the name unique, so runs do not overwrite
    // each other's pictures.
    QTemporaryDir folder(root + QStringLiteral("/desktop-shell-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    folder.setAutoRemove(false);
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        theme->applyTo(*qApp);
        auto& s = show();
        // Light gets the expanded rail and dark the compact one, so the two pictures cover both
        // layouts.
        container->holder(railWidthProvider)->controller().setWidth(theme->isDark() ? 72 : 150);
        std::vector<Conversation> list;
        // Unread counts run from 0 to 143 in steps of 13, passing 99 at row 8 with 104. Rows 0, 3,
        // 6 and 9 are groups and the rest private chats.
        for (int i = 0; i < 12; ++i) {
            list.push_back(conversation(QString::number(i), QStringLiteral("会话 %1").arg(i), i * 13,
                                        i % 3 ? ConversationType::Private : ConversationType::Group));
        }
        feed(list);
        realtimeSink->add(RealtimeState::connected);
        // The test opens nothing itself; it waits for the shell to select a conversation, so that
        // the picture does not show an empty chat side.
        ASSERT_TRUE(waitUntil([&] { return !openKey().isEmpty(); }));
        drainEvents();
        const QString path =
            folder.filePath(theme->isDark() ? "desktop-shell-dark.png" : "desktop-shell-light.png");
        EXPECT_TRUE(window->grab().save(path));
        EXPECT_EQ(s.pane()->model()->rowCount(), 12);
        shell.reset();
        window.reset();
    }
    // The theme belongs to the application, not to this test, and the loop leaves it dark, so
    // tests that run later would start from that.
    AppTheme::light().applyTo(*qApp);
}

// Unlike the snapshot test, this keeps one shell alive through the switches, so widgets that took
// their colours only when they were built would show up here.
TEST_F(ShellTest, ShellFollowsAnApplicationThemeSwitch) {
    make();
    ui_test::ApplicationThemeScope theme;
    theme.apply(AppTheme::light());
    auto& s = show();
    std::vector<Conversation> list;
    for (int i = 0; i < 6; ++i)
        list.push_back(conversation(QString::number(i), QStringLiteral("会话 %1").arg(i), i));
    feed(list);
    realtimeSink->add(RealtimeState::connected);
    ASSERT_TRUE(waitUntil([&] { return !openKey().isEmpty(); }));
    drainEvents();
    EXPECT_TRUE(ui_test::rendersInVariant(window.get(), false));
    theme.apply(AppTheme::dark());
    EXPECT_TRUE(ui_test::rendersInVariant(window.get(), true));
    EXPECT_TRUE(ui_test::rendersInVariant(s.pane(), true));
    // The way back matters as well: a widget that kept a dark colour after the first switch would
    // pass the checks above and fail this one.
    theme.apply(AppTheme::light());
    EXPECT_TRUE(ui_test::rendersInVariant(window.get(), false));
}
