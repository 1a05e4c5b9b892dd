// A megabyte of text from the server reaches the contacts screens already cut to what each
// place shows: no label holds more than its lines can show, and no screen grows past its window.
// (Laid out whole, such a signature kept the UI thread for minutes.)
#include "core/widgets/app_plain_text.h"
#include "devserver/demo_contacts.h"
#include "devserver/dev_server.h"
#include "features/contacts/presentation/contacts_kit.h"
#include "features/contacts/presentation/contacts_workspace.h"
#include "features/contacts/presentation/friend_detail.h"
#include "features/contacts/presentation/group_detail.h"
#include "features/contacts/presentation/user_profile_dialog.h"
#include "support/test_support.h"

#include "contacts_test_support.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::waitUntil;

namespace {

constexpr int kWindowWidth = 920;
constexpr int kWindowHeight = 640;

// A megabyte each: one of words that wrap, one without a place to break, one of lines.
const QString kLongWords = QStringLiteral("很长的签名 ").repeated((1 << 20) / 6);
const QString kLongWord = QString(1 << 20, QLatin1Char('W'));
const QString kLongLines = QStringLiteral("公告\n").repeated((1 << 20) / 3);

class ContactsLongTextTest : public contacts_test::ServerFixture {
protected:
    void prepare(std::vector<Override>&) override {
        server_.contacts().friendship("10001", "10002")->remark = kLongWord;
        server_.data().mutableUser("10002")->nickname = kLongWords;
        server_.contacts().mutableProfile("10002").signature = kLongWords;
        server_.data().mutableGroup("30002")->name = kLongWord;
        server_.contacts().settings("30002").announcement = kLongLines;
    }
    ContactsWorkspace* narrowWorkspace() {
        ContactsWorkspace* w = workspace();
        window_.resize(kWindowWidth, kWindowHeight);
        w->resize(kWindowWidth, kWindowHeight);
        return w;
    }
    // Every label under `root` within its bound, the info rows within theirs, and `root` within
    // the window without a horizontal scroll bar.
    static void expectBounded(QWidget* root, const QMap<QString, qsizetype>& rowBounds) {
        for (const QLabel* label : root->findChildren<QLabel*>()) {
            EXPECT_LE(label->text().size(), kShownBlockChars + kShownBlockLines) << label->text().left(40).toStdString();
            EXPECT_LE(label->toolTip().size(), 2 * kShownBlockChars);
        }
        int checked = 0;
        for (const ContactInfoRow* row : root->findChildren<ContactInfoRow*>()) {
            if (!rowBounds.contains(row->label())) continue;
            ++checked;
            EXPECT_LE(row->value().size(), rowBounds.value(row->label())) << row->label().toStdString();
            EXPECT_TRUE(row->value().endsWith(QChar(0x2026))) << row->label().toStdString();
            const auto* value = row->findChild<AppElidedLabel*>();
            ASSERT_TRUE(value);
            EXPECT_LE(value->text().count(QLatin1Char('\n')) + 1, value->maxLines());
        }
        EXPECT_EQ(checked, rowBounds.size());
        EXPECT_LE(root->minimumSizeHint().width(), kWindowWidth);
        EXPECT_LE(root->sizeHint().width(), kWindowWidth);
        for (const QScrollArea* scroll : root->findChildren<QScrollArea*>())
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
                << scroll->viewport()->width() << " < "
                << (scroll->widget() ? scroll->widget()->minimumSizeHint().width() : 0);
    }
};

}  // namespace

TEST_F(ContactsLongTextTest, AFriendsMegabyteTextsStayWithinTheirRowsAndTheWindow) {
    ContactsWorkspace* w = narrowWorkspace();
    ASSERT_TRUE(waitUntil([&] { return rowOf(w->friendsList(), "10002") >= 0; }));
    w->friendsList()->clickRow(rowOf(w->friendsList(), "10002"));
    FriendDetail* panel = w->friendDetail();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return !panel->findChildren<ContactInfoRow*>().isEmpty(); }));
    testing_support::drainEvents();
    expectBounded(panel, {{QStringLiteral("个性签名"), 2 * kShownLineChars},
                          {QStringLiteral("昵称"), kShownLineChars},
                          {QStringLiteral("备注"), kShownLineChars}});
    EXPECT_LE(w->minimumSizeHint().width(), kWindowWidth);
    EXPECT_TRUE(panel->shownName().startsWith(kLongWord.left(20)));

    // The profile dialog of the same friend.
    auto showing = showUserProfileDialog(&window_, *container_, QStringLiteral("10002"), QString());
    UserProfileDialog* dialog = dialogOf<UserProfileDialog>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->view() == UserProfileDialog::View::Content; }));
    testing_support::drainEvents();
    expectBounded(dialog, {});
    dialog->reject();
}

TEST_F(ContactsLongTextTest, AGroupsMegabyteNameAndAnnouncementStayWithinTheirRowsAndTheWindow) {
    ContactsWorkspace* w = narrowWorkspace();
    w->selectView(ContactView::groups);
    ASSERT_TRUE(waitUntil([&] { return rowOf(w->groupsList(), "30002") >= 0; }));
    w->groupsList()->clickRow(rowOf(w->groupsList(), "30002"));
    GroupDetail* panel = w->groupDetail();
    ASSERT_TRUE(panel);
    // The development server writes the group's megabyte name into every member of the page, so
    // the members answer is tens of megabytes: its wait is for that answer, not for the client.
    ASSERT_TRUE(waitUntil([&] { return !panel->spinnerShown() && !panel->membersHeading().isEmpty(); }, 60000));
    testing_support::drainEvents();
    expectBounded(panel, {{QStringLiteral("群公告"), 2 * kShownLineChars}, {QStringLiteral("群名称"), kShownLineChars}});
    EXPECT_LE(w->minimumSizeHint().width(), kWindowWidth);
    EXPECT_LE(panel->title().size(), 2 * kShownLineChars);
}
