// The profile workspace and the account panes offscreen with a fake gateway: what a user
// reads, what a click sends, and what happens when the server says no.
#include "account_test_support.h"
#include "core/widgets/app_plain_text.h"
#include "features/account/presentation/account_panes.h"
#include "features/account/presentation/preference_panes.h"
#include "features/account/presentation/profile_workspace.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

using namespace account_test;
using testing_support::drainEvents;
using testing_support::waitUntil;
using Switch = AccountSettings::Switch;

namespace {

// Shows the profile workspace and its panes in an offscreen window, drives them with clicks and
// typed text, and compares what they display with what reached the fake repository. Both suites
// share one fixture: a test first sets the profile, the stored settings or the device list, then
// calls show to build the widget, and waits for loaded data before touching it. Setting the
// repository's fail text makes calls be refused with that message, and a Gate holds a call open so
// the state in between can be checked. The selected page and the theme mode are read from the
// container's providers.
class WorkspaceTest : public PaneFixture {};
class AccountPanesTest : public PaneFixture {};

}  // namespace

TEST_F(WorkspaceTest, ALongNameIsCutWithAnEllipsisInTheSummary) {
    // The name is 24 characters long, more than the summary has room for at this window width.
    // summaryName returns it whole, while shownSummaryName returns the text after cutting.
    const QString longName = QStringLiteral("华东区域供应链数字化转型项目组高级产品经理陈晓明");
    profile_->nickname = longName;
    window_.resize(920, 640);
    auto* workspace = show<ProfileWorkspace>();
    ASSERT_TRUE(waitUntil([&] { return workspace->summaryName() == longName; }));
    drainEvents();
    const QString shown = workspace->shownSummaryName();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    // The ellipsis counts as one character itself, so a result shorter than 24 holds at most 22
    // characters of the name.
    EXPECT_LT(shown.size(), longName.size());
    auto* label = workspace->findChild<QLabel*>(QStringLiteral("summaryName"));
    ASSERT_NE(label, nullptr);
    // The tooltip carries the uncut name, so the part lost to the ellipsis can still be read.
    EXPECT_TRUE(label->toolTip().contains(longName)) << label->toolTip().toStdString();
    // The label stays inside the navigation column.
    EXPECT_LE(label->mapTo(workspace, QPoint(label->width(), 0)).x(), label->parentWidget()->mapTo(workspace, QPoint(label->parentWidget()->width(), 0)).x());
}

// A megabyte signature is cut to its row: the page keeps the window's width (it was pushed out
// sideways, the 编辑资料 button and the presence control with it) and the row still knows the text.
TEST_F(WorkspaceTest, AMegabyteSignatureStaysInItsRowAtTheSmallestWindow) {
    // The phrase is 23 UTF-16 units long, so the loop stops after 43479 rounds at 1000017 units,
    // the first multiple of 23 that reaches a million.
    QString signature;
    while (signature.size() < 1'000'000) signature += QStringLiteral("这是一个很长的个性签名 long words ");
    profile_->signature = signature;
    window_.resize(920, 640);
    auto* workspace = show<ProfileWorkspace>();
    auto* pane = qobject_cast<ProfileEditorPane*>(workspace->currentPane());
    ASSERT_NE(pane, nullptr);
    // The rows appear once the profile has loaded. The signature is the last of the four, which is
    // why the checks below use rows.last().
    ASSERT_TRUE(waitUntil([&] { return pane->findChildren<ValueRow*>().size() == 4; }));
    drainEvents();
    const QList<ValueRow*> rows = pane->findChildren<ValueRow*>();
    // The row's value stays complete whatever its label shows, so code that reads value() never
    // gets the shortened text.
    EXPECT_EQ(rows.last()->value(), signature);
    auto* edit = pane->findChild<QPushButton*>(QStringLiteral("editProfileButton"));
    ASSERT_NE(edit, nullptr);
    const int windowRight = window_.width();
    // Right edges are compared in window coordinates, because a page wider than its viewport would
    // leave the window's own width unchanged. The casts give both pointers one type, which the
    // braced list needs in order to be deduced.
    for (QWidget* w : {static_cast<QWidget*>(rows.last()), static_cast<QWidget*>(edit)}) {
        const int right = w->mapTo(&window_, QPoint(w->width(), 0)).x();
        EXPECT_LE(right, windowRight) << w->objectName().toStdString();
    }
    auto* shown = rows.last()->findChild<QLabel*>(QStringLiteral("valueText"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().endsWith(QStringLiteral("…"))) << shown->text().left(80).toStdString();
    EXPECT_LE(shown->mapTo(&window_, QPoint(shown->width(), 0)).x(), windowRight);
    // The short values beside it stay whole.
    for (int i = 0; i < 3; ++i) {
        auto* value = rows[i]->findChild<QLabel*>(QStringLiteral("valueText"));
        ASSERT_NE(value, nullptr);
        // Text equal to the value proves that the long signature did not take width away from its
        // neighbours and cause them to be elided too.
        EXPECT_EQ(value->text(), rows[i]->value());
    }
}

TEST_F(WorkspaceTest, EveryTapReloadsItsPageAndOnlyThePagesWithData) {
    auto* workspace = show<ProfileWorkspace>();
    // The summary name comes from the profile, so waiting for it gets the first profile load done
    // before any loads are counted below.
    ASSERT_TRUE(waitUntil([&] { return workspace->summaryName() == QStringLiteral("陈晓明"); }));
    EXPECT_TRUE(workspace->entry(ProfilePage::account)->isSelected());
    EXPECT_TRUE(qobject_cast<ProfileEditorPane*>(workspace->currentPane()));

    workspace->entry(ProfilePage::devices)->tap();
    drainEvents();
    ASSERT_TRUE(qobject_cast<DeviceManagementPane*>(workspace->currentPane()));
    // A QPointer turns null when its widget is destroyed. If the second tap rebuilt the pane, the
    // comparison below would fail instead of matching a stale address that a new widget might
    // reuse.
    QPointer<QWidget> devicesPane = workspace->currentPane();
    // Opening the page may already have fetched the list, so the second tap is measured against
    // this count and not against zero.
    const int loads = repository_->count("fetchDevices");
    // Tapping the selected entry again reloads its list and keeps the page (and its pane).
    workspace->entry(ProfilePage::devices)->tap();
    ASSERT_TRUE(waitUntil([&] { return repository_->count("fetchDevices") == loads + 1; }));
    EXPECT_EQ(workspace->currentPane(), devicesPane.data());

    // The pages without server data reload nothing.
    const QStringList before = repository_->calls;
    // Profile loads have their own counter beside the repository's call log, so both must stay
    // unchanged to show that nothing was fetched.
    const int profiles = profileLoads_;
    for (ProfilePage page : {ProfilePage::storage, ProfilePage::general, ProfilePage::shortcuts, ProfilePage::plugins,
                             ProfilePage::appearance}) {
        workspace->entry(page)->tap();
        drainEvents();
        // A tap stores the page in the provider, the same place another screen writes to further
        // down. Entry selection and the current pane both follow that value.
        EXPECT_EQ(container_->read(profilePageProvider), page);
    }
    EXPECT_EQ(repository_->calls, before);
    EXPECT_EQ(profileLoads_, profiles);
    // The app market and the about page have their panes.
    workspace->entry(ProfilePage::plugins)->tap();
    drainEvents();
    EXPECT_EQ(workspace->currentPane()->objectName(), "pluginsPane");
    workspace->entry(ProfilePage::about)->tap();
    drainEvents();
    EXPECT_EQ(workspace->currentPane()->objectName(), "aboutUpgradePane");
    EXPECT_EQ(ProfileWorkspace::pageLabel(ProfilePage::notifications), "通知与隐私");

    // Another screen opening a page shows it.
    container_->set(profilePageProvider, ProfilePage::notifications);
    drainEvents();
    EXPECT_TRUE(qobject_cast<NotificationSettingsPane*>(workspace->currentPane()));
    EXPECT_TRUE(workspace->entry(ProfilePage::notifications)->isSelected());
    EXPECT_FALSE(workspace->entry(ProfilePage::about)->isSelected());
}

TEST_F(AccountPanesTest, NotificationSwitchMovesOnlyAfterTheReadBackAndQuickSwitchesBothReachTheServer) {
    // This switch starts on and the silent night switch starts off, so the two clicks change the
    // settings in opposite directions and a lost change is visible in either field.
    repository_->stored.allowStrangerMsg = true;
    auto* pane = show<NotificationSettingsPane>();
    ASSERT_TRUE(waitUntil([&] { return pane->row(Switch::allowStrangerMsg) != nullptr; }));
    EXPECT_TRUE(pane->row(Switch::allowStrangerMsg)->toggle()->value());
    EXPECT_FALSE(pane->row(Switch::notifySilentNight)->toggle()->value());

    // The gate keeps the first save unanswered, which makes the time between sending and reading
    // back long enough to inspect.
    repository_->settingsGate = std::make_shared<Gate<bool>>();
    pane->row(Switch::notifySilentNight)->toggle()->click();
    drainEvents();
    // Sent, not yet read back: the switch has not moved.
    ASSERT_EQ(repository_->sentSettings.size(), 1);
    EXPECT_FALSE(pane->row(Switch::notifySilentNight)->toggle()->value());
    // A second switch before the first save finished builds on what was sent.
    pane->row(Switch::allowStrangerMsg)->toggle()->click();
    drainEvents();
    EXPECT_EQ(repository_->sentSettings.size(), 1);  // waits for the first
    // The gate is opened once for each save. The second one is sent only after the first has been
    // answered, so it needs its own opening.
    repository_->settingsGate->open(true);
    drainEvents();
    ASSERT_TRUE(waitUntil([&] { return repository_->sentSettings.size() == 2; }));
    repository_->settingsGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return !pane->row(Switch::allowStrangerMsg)->toggle()->value(); }));
    // Each save sends the whole settings object. The first carries silent night on and strangers
    // on, the second silent night on and strangers off. Had the second been built from the
    // settings before the first click, it would have switched silent night off again.
    const AccountSettings last = repository_->sentSettings.last();
    EXPECT_TRUE(last.notifySilentNight);
    EXPECT_FALSE(last.allowStrangerMsg);
    // A field that no switch touched must travel along unchanged, or saving one switch would wipe
    // the silent night hours on the server.
    EXPECT_EQ(last.silentNightStart, "22:00");
    EXPECT_TRUE(pane->row(Switch::notifySilentNight)->toggle()->value());
    EXPECT_EQ(repository_->stored, last);
}

TEST_F(AccountPanesTest, AFailedSaveKeepsTheSwitchAndSaysSo) {
    auto* pane = show<NotificationSettingsPane>();
    ASSERT_TRUE(waitUntil([&] { return pane->row(Switch::notifyMessage) != nullptr; }));
    repository_->fail = QStringLiteral("服务器繁忙");
    pane->row(Switch::notifyMessage)->toggle()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->frame()->errorText().isEmpty(); }));
    EXPECT_EQ(pane->frame()->errorText(), "服务器繁忙");
    // Remaining events run before the switch is checked, so a late repaint that moved it would
    // still be caught.
    drainEvents();
    EXPECT_TRUE(pane->row(Switch::notifyMessage)->toggle()->value());
    // The next change starts again from what the server kept.
    repository_->fail.reset();
    pane->row(Switch::notifyGroup)->toggle()->click();
    // The refused save is recorded as sent too, so the second click brings the count to two. Its
    // notifyMessage must be true: the refused false may not leak into the next request.
    ASSERT_TRUE(waitUntil([&] { return repository_->sentSettings.size() == 2; }));
    EXPECT_TRUE(repository_->sentSettings.last().notifyMessage);
    EXPECT_FALSE(repository_->sentSettings.last().notifyGroup);
}

TEST_F(AccountPanesTest, ProfileRowsEditorAndPresence) {
    profile_->nickname.clear();
    profile_->signature.clear();
    profile_->presenceStatus = 3;
    auto* pane = show<ProfileEditorPane>();
    ASSERT_TRUE(waitUntil([&] { return pane->presence() != nullptr; }));
    QStringList values;
    for (auto* row : pane->findChildren<ValueRow*>()) values << row->value();
    // With the nickname empty its row falls back to a name, here demo, and an empty signature
    // shows as a dash. Gender 1 reads as 男, the same value the edit dialog starts from below.
    EXPECT_EQ(values, (QStringList{"demo", "demo", "男", "-"}));
    // The control starts from the server's status.
    EXPECT_EQ(pane->presence()->selected(), 3);

    // Presence moves once the server took it; a failure leaves it and says so.
    repository_->presenceGate = std::make_shared<Gate<bool>>();
    pane->presence()->button(2)->click();
    drainEvents();
    EXPECT_EQ(pane->presence()->selected(), 3);
    EXPECT_TRUE(pane->presence()->button(3)->isChecked());
    // The target button is disabled while the request is held, so the same change cannot be
    // clicked twice.
    EXPECT_FALSE(pane->presence()->button(2)->isEnabled());
    repository_->presenceGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return pane->presence()->selected() == 2; }));
    // Without the gate the next request is answered at once, so draining events is enough to see
    // the refusal take effect.
    repository_->presenceGate.reset();
    repository_->fail = QStringLiteral("不行");
    pane->presence()->button(4)->click();
    drainEvents();
    EXPECT_EQ(pane->presence()->selected(), 2);
    repository_->fail.reset();

    // Saving a blank nickname sends it empty; a failed save keeps the dialog and its text.
    pane->editProfile();
    auto* dialog = dialogOf<ProfileEditDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->gender(), 1);
    dialog->nickname()->setText(QStringLiteral("   "));
    dialog->signature()->setPlainText(QStringLiteral(" 新签名 "));
    dialog->setGender(2);
    repository_->fail = QStringLiteral("昵称不合法");
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisibleTo(dialog); }));
    EXPECT_EQ(dialog->errorLabel()->text(), "昵称不合法");
    EXPECT_TRUE(dialog->isVisible());
    // The blanks around the signature are still in the field after the refusal. Trimming applies
    // to the values sent and not to what the user typed.
    EXPECT_EQ(dialog->signature()->toPlainText(), " 新签名 ");
    repository_->fail.reset();
    // A successful save reloads the profile, so a count above this one marks the end of the save.
    const int loads = profileLoads_;
    // While it saves the dialog cannot be left nor saved again: the answer is not lost.
    repository_->formGate = std::make_shared<Gate<bool>>();
    dialog->saveButton()->click();
    // One waiter means the save has really reached the gate. Checking the held form earlier could
    // find it before it was locked.
    ASSERT_TRUE(waitUntil([&] { return repository_->formGate->waiting() == 1; }));
    expectHeldForm(dialog, dialog->saveButton());
    EXPECT_FALSE(dialog->nickname()->isEnabled());
    repository_->formGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return profileLoads_ > loads; }));
    // One call belongs to the refused save and one to the released save; a third would mean the
    // held form was sent again. In the last call the blank nickname has become empty and the
    // signature has lost its outer blanks.
    EXPECT_EQ(repository_->calls.filter("updateProfile").size(), 2);
    EXPECT_EQ(repository_->calls.filter("updateProfile").last(), "updateProfile |2||新签名");
}

TEST_F(AccountPanesTest, SecurityDialogsCheckBeforeSending) {
    auto* pane = show<AccountSecurityPane>();
    QStringList titles;
    for (auto* row : pane->findChildren<SettingsActionRow*>()) titles << row->title();
    EXPECT_EQ(titles, (QStringList{"修改密码", "修改手机号", "修改邮箱", "注销账号"}));

    // A new password of five characters gets a message and is not sent.
    pane->changePassword();
    // The dialog may be destroyed when it closes, so it is tracked by a QPointer, and the wait
    // below counts a null pointer as closed.
    QPointer<TwoFieldDialog> dialog = dialogOf<TwoFieldDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->first()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->second()->echoMode(), QLineEdit::Password);
    dialog->second()->setText(QStringLiteral("12345"));
    dialog->confirmButton()->click();
    drainEvents();
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(dialog->errorLabel()->text(), "新密码至少需要 6 位");
    EXPECT_EQ(repository_->count("changePassword"), 0);
    // Six characters go as typed, also with an empty current password.
    dialog->second()->setText(QStringLiteral(" 23456"));
    dialog->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
    EXPECT_EQ(repository_->calls.last(), "changePassword | 23456");
    drainEvents();

    // A code of blanks sends nothing.
    pane->changeContact(true);
    dialog = dialogOf<TwoFieldDialog>();
    ASSERT_TRUE(dialog);
    dialog->first()->setText(QStringLiteral("13900000000"));
    dialog->second()->setText(QStringLiteral("   "));
    dialog->confirmButton()->click();
    drainEvents();
    EXPECT_EQ(repository_->count("changePhone"), 0);
    // Unlike the short password, which keeps its dialog open with a message, a blank code closes
    // the dialog without sending.
    EXPECT_FALSE(dialog && dialog->isVisible());

    // Deactivation: the password hidden, the reason not; empty password sends nothing; a
    // password with no reason sends no reason.
    pane->deactivate();
    dialog = dialogOf<TwoFieldDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->confirmButton()->text(), "确认注销");
    EXPECT_EQ(dialog->second()->echoMode(), QLineEdit::Normal);
    dialog->confirmButton()->click();
    drainEvents();
    EXPECT_EQ(repository_->count("deactivate"), 0);
    pane->deactivate();
    dialog = dialogOf<TwoFieldDialog>();
    ASSERT_TRUE(dialog);
    dialog->first()->setText(QStringLiteral("pw 1"));
    dialog->second()->setText(QStringLiteral("  "));
    dialog->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return repository_->count("deactivate") == 1; }));
    // The blank inside the password survives, while the two blanks typed as the reason leave
    // nothing after the bar.
    EXPECT_EQ(repository_->calls.last(), "deactivate pw 1|");
}

TEST_F(AccountPanesTest, DevicesListKickAndReportTheOutcome) {
    // The icon depends on the kind of system. Letter case and a trailing version do not matter,
    // and Android and iOS share one icon that differs from the Windows one.
    EXPECT_EQ(DeviceManagementPane::deviceIcon("Android 14"), DeviceManagementPane::deviceIcon("iOS"));
    EXPECT_EQ(DeviceManagementPane::deviceIcon("IOS 17"), DeviceManagementPane::deviceIcon("android"));
    EXPECT_NE(DeviceManagementPane::deviceIcon("Windows"), DeviceManagementPane::deviceIcon("ios"));
    AccountDevice bare = device("k", "", "", false, true);
    EXPECT_EQ(DeviceManagementPane::deviceSubtitle(bare), "  · 在线");  // the blank, then " · "

    repository_->devices = {device("me", "本机", "Windows", true), device("p1", "", "iOS", false, false),
                            device("p2", "办公室台式机", "Windows", false)};
    auto* pane = show<DeviceManagementPane>();
    ASSERT_TRUE(waitUntil([&] { return pane->findChildren<SettingsActionRow*>().size() == 3; }));
    QStringList titles;
    for (auto* row : pane->findChildren<SettingsActionRow*>()) titles << row->title();
    // A device without a name gets the title 未知设备, so its row can still be told apart and signed
    // out.
    EXPECT_EQ(titles, (QStringList{"本机", "未知设备", "办公室台式机"}));
    EXPECT_EQ(texts(pane, "currentDeviceChip"), QStringList{"当前设备"});
    // The current device carries the chip and has no sign-out button, so a user cannot end the
    // session in use from this list.
    EXPECT_FALSE(pane->findChild<QToolButton*>("kickDevice_me"));

    // A refused sign-out says so and keeps the device.
    repository_->fail = QStringLiteral("设备不存在或已退出");
    pane->findChild<QToolButton*>("kickDevice_p1")->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->frame()->errorText().isEmpty(); }));
    EXPECT_EQ(pane->frame()->errorText(), "设备不存在或已退出");
    // After a refusal the button must be usable again, since the retry below clicks it.
    EXPECT_TRUE(pane->findChild<QToolButton*>("kickDevice_p1")->isEnabled());
    repository_->fail.reset();
    pane->findChild<QToolButton*>("kickDevice_p1")->click();
    ASSERT_TRUE(waitUntil([&] { return pane->findChildren<SettingsActionRow*>().size() == 2; }));
    // The successful retry also clears the earlier message, otherwise an outdated error would
    // stand above a correct list.
    EXPECT_TRUE(pane->frame()->errorText().isEmpty());

    repository_->fail = QStringLiteral("网络错误");
    pane->kickOthersButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->frame()->errorText().isEmpty(); }));
    EXPECT_EQ(pane->frame()->errorText(), "网络错误");
    repository_->fail.reset();
    pane->kickOthersButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pane->findChildren<SettingsActionRow*>().size() == 1; }));
    // Both attempts are counted, the refused one and the one that left only the current device in
    // the list.
    EXPECT_EQ(repository_->count("kickOtherDevices"), 2);
}

// A megabyte from the server in a profile value or a device's name and system reaches its row cut
// to what the row shows, and no row asks for more than the smallest window's room (600 wide).
TEST_F(AccountPanesTest, AMegabyteProfileValueAndDeviceNameAreCutToTheirRows) {
    // The phrase is 8 UTF-16 units long and is repeated 131072 times, which gives 1048576 units.
    const QString huge = QStringLiteral("很长的个性签名 ").repeated(1024 * 1024 / 8);
    profile_->nickname = huge;
    profile_->signature = huge;
    auto* profile = show<ProfileEditorPane>();
    ASSERT_TRUE(waitUntil([&] { return profile->presence() != nullptr; }, 60000));
    const QList<ValueRow*> values = profile->findChildren<ValueRow*>();
    ASSERT_EQ(values.size(), 4);
    for (ValueRow* row : values) {
        const QLabel* shown = row->findChild<QLabel*>("valueText");
        const auto* elided = qobject_cast<const AppElidedLabel*>(shown);
        ASSERT_NE(elided, nullptr);
        // The label itself is given shortened text, so measuring and eliding never work on the
        // megabyte. The one character above the limit leaves room for the ellipsis.
        EXPECT_LE(elided->fullText().size(), kShownLineChars + 1);
        EXPECT_LE(shown->text().size(), kShownLineChars + 1);
        // A layout does not shrink a widget below its minimum size hint, so a hint that grew with
        // the text would push the page wider than the window.
        EXPECT_LE(row->minimumSizeHint().width(), 600);
    }

    repository_->devices = {device("me", "", "Windows", true), device("p1", "", "iOS", false)};
    repository_->devices[1].deviceName = huge;
    repository_->devices[1].osVersion = huge;
    auto* devices = show<DeviceManagementPane>();
    ASSERT_TRUE(waitUntil([&] { return devices->findChildren<SettingsActionRow*>().size() == 2; }, 60000));
    for (auto* label : devices->findChildren<QLabel*>("rowTitle")) {
        const auto* line = qobject_cast<AppElidedLabel*>(label);
        ASSERT_NE(line, nullptr);
        EXPECT_LE(line->fullText().size(), kShownLineChars + 1);
    }
    // The subtitle joins several parts with separators between them, so its limit is wider than
    // that of a single value.
    for (auto* label : devices->findChildren<QLabel*>("rowSubtitle")) EXPECT_LE(label->text().size(), 3 * kShownLineChars + 1);
    for (auto* row : devices->findChildren<SettingsActionRow*>()) EXPECT_LE(row->minimumSizeHint().width(), 600);
}

TEST_F(AccountPanesTest, AppearanceFollowsTheChosenModeAndKeepsIt) {
    auto* pane = show<AppearancePane>();
    pane->choice(2)->click();
    ASSERT_TRUE(waitUntil([&] { return container_->read(themeModeProvider) == ThemeMode::Dark; }));
    // The mode is stored as a word, not as the button's index. Choice 2 gives dark and choice 0
    // gives system.
    EXPECT_EQ(preferences_->getString("desktop_theme_mode"), QStringLiteral("dark"));
    pane->choice(0)->click();
    // Going back to the system mode writes its own value instead of leaving dark in the
    // preferences, where a later read would find it.
    ASSERT_TRUE(waitUntil([&] { return preferences_->getString("desktop_theme_mode") == QStringLiteral("system"); }));
    EXPECT_TRUE(pane->choice(0)->isChecked());
    EXPECT_FALSE(pane->choice(2)->isChecked());
}
