// The contacts screens offscreen against the development server as a person uses them: names,
// remarks, signatures and announcements that look like markup show as written, the friend
// requests answer the keyboard, the destructive friend action looks it, the search field
// shows its hint whole, and a failed group creation speaks Chinese.
#include "app/composition/app_container.h"
#include "core/theme/app_theme.h"
#include "core/widgets/ui_snapshot.h"
#include "devserver/demo_contacts.h"
#include "devserver/dev_server.h"
#include "features/contacts/presentation/contact_lists.h"
#include "features/contacts/presentation/contact_search_dialogs.h"
#include "features/contacts/presentation/contacts_workspace.h"
#include "features/contacts/presentation/create_group_dialog.h"
#include "features/contacts/presentation/friend_detail.h"
#include "features/contacts/presentation/group_detail.h"
#include "features/contacts/presentation/user_profile_dialog.h"
#include "support/layout_guard.h"
#include "support/shown_text.h"
#include "support/test_support.h"

#include "contacts_test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionFrame>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using devserver::DevServer;
using namespace orvane;
using testing_support::shownText;
using testing_support::waitUntil;

namespace {

const QString kRemark = QStringLiteral("<b>粗</b>");
const QString kNickname = QStringLiteral("<img src=x>");
const QString kSignature = QStringLiteral("<i>签名</i>");
const QString kGroupName = QStringLiteral("<u>羽毛球群</u>");
const QString kAnnouncement = QStringLiteral("<b>周六</b><br>集合");
const QString kMemberNickname = QStringLiteral("<b>m</b>");

// Where a rendering goes for a person to look at.
QString snapshot(const QString& name) { return ui_test::snapshotDir() + QLatin1Char('/') + name; }

// What the labels under `root` show, as a person reads them.
QStringList shownTexts(const QWidget* root) {
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root->window())) texts << shownText(label);
    return texts;
}

bool shows(const QWidget* root, const QString& text) {
    for (const QString& shown : shownTexts(root))
        if (shown.contains(text)) return true;
    return false;
}

class ContactsScreensTextTest : public contacts_test::ServerFixture {
protected:
    void prepare(std::vector<Override>&) override {
        // Lina as the server serves her to the demo user: a remark, a nickname and a
        // signature that look like markup; the badminton group likewise.
        server_.contacts().friendship("10001", "10002")->remark = kRemark;
        server_.data().mutableUser("10002")->nickname = kNickname;
        server_.contacts().mutableProfile("10002").signature = kSignature;
        server_.data().mutableGroup("30002")->name = kGroupName;
        server_.contacts().settings("30002").announcement = kAnnouncement;
        server_.contacts().settings("30002").nicknames.insert("10004", kMemberNickname);
    }
    FriendDetail* openLina() {
        ContactsWorkspace* w = workspace();
        if (!waitUntil([&] { return rowOf(w->friendsList(), "10002") >= 0; })) return nullptr;
        w->friendsList()->clickRow(rowOf(w->friendsList(), "10002"));
        return w->friendDetail();
    }
    GroupDetail* openBadmintonGroup() {
        ContactsWorkspace* w = workspace();
        w->selectView(ContactView::groups);
        if (!waitUntil([&] { return rowOf(w->groupsList(), "30002") >= 0; })) return nullptr;
        w->groupsList()->clickRow(rowOf(w->groupsList(), "30002"));
        GroupDetail* panel = w->groupDetail();
        if (!panel || !waitUntil([&] { return !panel->spinnerShown() && !panel->membersHeading().isEmpty(); }))
            return nullptr;
        return panel;
    }
};

}  // namespace

// ---- server text shows as written ----

TEST_F(ContactsScreensTextTest, FriendAndGroupPanelsShowServerTextAsWritten) {
    FriendDetail* lina = openLina();
    ASSERT_TRUE(lina);
    // The panel's labels show once its layout has run.
    EXPECT_TRUE(waitUntil([&] { return shows(lina, kRemark) && shows(lina, kNickname) && shows(lina, kSignature); }))
        << shownTexts(lina).join(" | ").toStdString();

    // Deleting asks with the name as written.
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* row : lina->actionRows())
        if (row->text() == "删除好友") remove = row;
    ASSERT_TRUE(remove);
    remove->click();
    ASSERT_TRUE(waitUntil([&] { return lina->prompt() && lina->prompt()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return shows(lina->prompt(), "删除后将从通讯录移除 " + kRemark); }));
    lina->prompt()->reject();

    GroupDetail* group = openBadmintonGroup();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), kGroupName);
    EXPECT_TRUE(waitUntil([&] { return shows(group, kGroupName) && shows(group, kAnnouncement); }))
        << shownTexts(group).join(" | ").toStdString();
    // The member tiles cut names to their width, but what is left is still the name as written.
    bool tileShown = false;
    for (const QString& text : shownTexts(group)) tileShown |= text.startsWith("<b>");
    EXPECT_TRUE(tileShown) << shownTexts(group).join(" | ").toStdString();
}

TEST_F(ContactsScreensTextTest, TheProfileDialogShowsServerTextAsWritten) {
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await showUserProfileDialog(&window_, *container_, QStringLiteral("10002"), QStringLiteral("30002"));
        done = true;
    };
    auto showing = run();
    UserProfileDialog* dialog = dialogOf<UserProfileDialog>();
    ASSERT_TRUE(dialog);
    // The remark arrives with the friend list, after the profile.
    EXPECT_TRUE(waitUntil([&] {
        return dialog->view() == UserProfileDialog::View::Content && shows(dialog, kSignature) &&
               shows(dialog, kRemark) && shows(dialog, "昵称：" + kNickname);
    })) << shownTexts(dialog).join(" | ").toStdString();
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

TEST_F(ContactsScreensTextTest, TheSearchDialogsShowServerTextAsWritten) {
    AddFriendDialog people(*container_, &window_);
    people.show();
    people.field()->setText("lina");
    people.searchButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !people.caption().isEmpty(); }));
    // Rows added to a shown dialog show on the next turn of the event loop.
    EXPECT_TRUE(waitUntil([&] { return shows(&people, kRemark) || shows(&people, kNickname); }))
        << shownTexts(&people).join(" | ").toStdString();
    people.close();

    server_.data().mutableGroup("30002")->memberIds.removeAll("10001");
    JoinGroupDialog groups(*container_, &window_);
    groups.show();
    groups.field()->setText("羽毛球");
    groups.searchButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !groups.rowTitles().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return shows(&groups, kGroupName); })) << shownTexts(&groups).join(" | ").toStdString();
}

// ---- keyboard, looks and wording ----

TEST_F(ContactsScreensTextTest, FriendRequestsAreAnsweredWithTheKeyboard) {
    ContactsWorkspace* w = workspace();
    w->selectView(ContactView::requests);
    FriendRequestsList* list = w->requestsList();
    ASSERT_TRUE(waitUntil([&] { return list->shown() == ContactListPane::Shown::rows; }));
    const QString id = list->model()->rows()[0].id;
    ASSERT_TRUE(list->model()->rows()[0].pending);
    auto ringOn = [&] {
        return ContactRowsModel::KeyButton(list->model()->index(0).data(ContactRowsModel::KeyButtonRole).toInt());
    };
    // Tab reaches the list; the first request's "同意" is ringed where the row paints it.
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    list->view()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list->view(), Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return ringOn() == ContactRowsModel::KeyButton::accept; }));
    list->view()->viewport()->repaint();
    const QRect row = list->view()->visualRect(list->model()->index(0));
    const QRect accept = ContactRowDelegate::acceptRect(row);
    const QImage shot = list->view()->viewport()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    int ringRed = 255;  // the blue ring above the button, not the white row
    for (int y = accept.top() - 5; y <= accept.top() - 1; ++y)
        ringRed = qMin(ringRed, shot.pixelColor(QPoint(int(accept.center().x() * ratio), int(y * ratio))).red());
    EXPECT_LT(ringRed, 60);
    shot.save(snapshot("friend-request-keyboard.png"));

    // Left chooses "拒绝", Enter presses it: one refusal reaches the server.
    QTest::keyClick(list->view(), Qt::Key_Left);
    EXPECT_EQ(ringOn(), ContactRowsModel::KeyButton::reject);
    QTest::keyClick(list->view(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("POST", "/im/friend/request/handle") == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        return !list->model()->rows().empty() && list->model()->rows()[0].statusText == "已拒绝";
    }));
    // Leaving the list takes the ring away.
    w->setFocus();
    EXPECT_TRUE(waitUntil([&] { return ringOn() == ContactRowsModel::KeyButton::none; }));
}

TEST_F(ContactsScreensTextTest, DeletingAFriendLooksDestructive) {
    FriendDetail* lina = openLina();
    ASSERT_TRUE(lina);
    auto redPixels = [](QAbstractButton* button) {
        const QImage image = button->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() > 170 && c.green() < 90 && c.blue() < 90;
            }
        return n;
    };
    QAbstractButton* remove = nullptr;
    QAbstractButton* remark = nullptr;
    for (QAbstractButton* row : lina->actionRows()) {
        if (row->text() == "删除好友") remove = row;
        if (row->text() == "备注和标签") remark = row;
    }
    ASSERT_TRUE(remove && remark);
    lina->grab().save(snapshot("friend-detail-actions.png"));
    EXPECT_GT(redPixels(remove), 20);
    EXPECT_EQ(redPixels(remark), 0);
}

TEST_F(ContactsScreensTextTest, TheSearchFieldShowsItsHintWhole) {
    AppTheme::light().applyTo(&window_);  // the application's style sheet, with the forms' padding
    ContactsWorkspace* w = workspace();
    QLineEdit* field = w->searchField();
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->placeholderText(), "搜索联系人");
    // The room the field's style leaves for the line, unfocused and focused. The option is
    // filled as the line edit fills its own (that member is protected, and the field is not
    // ours to subclass).
    auto textRoom = [&] {
        QStyleOptionFrame option;
        option.initFrom(field);
        option.lineWidth =
            field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        if (field->isReadOnly()) option.state |= QStyle::State_ReadOnly;
        option.features = QStyleOptionFrame::None;
        return field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).height();
    };
    EXPECT_GE(textRoom(), field->fontMetrics().height());
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    field->style()->unpolish(field);
    field->style()->polish(field);
    EXPECT_GE(textRoom(), field->fontMetrics().height());
    w->grab().save(snapshot("contacts-search-field.png"));
}

// A stranger's row offers "加好友" as a readable button in both themes, not a blank box, and the
// search field keeps the typed keyword whole.
TEST_F(ContactsScreensTextTest, TheAddFriendResultsAreReadable) {
    AddFriendDialog people(*container_, &window_);
    people.show();
    people.field()->setText("oa_sunli");
    people.searchButton()->click();
    ASSERT_TRUE(waitUntil([&] { return people.relationTexts().contains("加好友"); }))
        << people.relationTexts().join(" | ").toStdString();
    EXPECT_TRUE(layout_guard::readableEverywhere(&people, "layout-add-friend", {}, {}, {}));
}

// Every way creating a group can fail ends in a Chinese sentence under the list.
TEST_F(ContactsScreensTextTest, AFailedGroupCreationSpeaksChinese) {
    struct Case {
        const char* what;
        std::function<void(DevServer&)> fault;
        QString shown;
    };
    const Case cases[] = {
        {"service down", [](DevServer& s) { s.failRequests(503, 1, "/im/group/create"); },
         "服务暂时不可用（503），请确认后端已启动后重试"},
        {"connection dropped", [](DevServer& s) { s.dropConnections(-1, "/im/group/create"); },
         "无法连接服务器，请确认后端已启动"},
        {"refused by the server", [](DevServer& s) { s.failRequests(400, 1, "/im/group/create"); }, {}},
    };
    ContactsWorkspace* w = workspace();
    w->selectView(ContactView::groups);
    for (const Case& c : cases) {
        server_.clearFaults();
        c.fault(server_);
        auto showing = w->showCreateGroup();
        auto* dialog = dialogOf<CreateGroupDialog>();
        ASSERT_TRUE(dialog) << c.what;
        ASSERT_TRUE(waitUntil([&] { return !dialog->shownFriends().isEmpty(); })) << c.what;
        dialog->nameField()->setText("周末聚餐");
        dialog->setChecked("10003", true);
        dialog->createButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy() && !dialog->errorText().isEmpty(); })) << c.what;
        const QString error = dialog->errorText();
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(error, c.shown) << c.what;
        }
        // No Latin letters: nothing of the HTTP layer's English reaches the user.
        EXPECT_FALSE(error.contains(QRegularExpression("[A-Za-z]"))) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(shows(dialog, error)) << c.what;
        dialog->reject();
        testing_support::drainEvents();
    }
}
