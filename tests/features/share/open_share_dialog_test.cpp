// The open-share dialog offscreen with a fake gateway: reading the code, the automatic
// preview, the card's texts and the one action of each kind of link.
#include "features/share/presentation/open_share_dialog.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/ui_snapshot.h"
#include "share_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace share_test;
using testing_support::drainEvents;

namespace {

// Fills in the short code and title a test leaves out, then runs the real parser, so {"action":
// "join_group"} alone becomes a full preview of "Ab12cd". Keys already present are kept, which is
// how the megabyte test supplies its own title.
SharePreview previewOf(Json j) {
    if (!j.contains("shortCode")) j["shortCode"] = "Ab12cd";
    if (!j.contains("title")) j["title"] = "杭州奥凡科技有限公司";
    return SharePreview::fromJson(j);
}

// The fakes belong to the fixture, so dialogs opened in one test share one call log and one set of
// answers. A loop that compares calls exactly has to clear the logs before each round.
class OpenShareDialogTest : public ::testing::Test {
protected:
    // Shows the dialog without draining events, so a test can still look at the state before the
    // preview answers. The returned pointer owns the dialog even though host is its parent:
    // deleted first, the dialog takes itself off host's child list.
    std::unique_ptr<OpenShareDialog> open(const QString& initialInput = {}) {
        OpenShareOptions options;
        options.repository = repo;
        options.contacts = contacts;
        options.currentUserId = QStringLiteral("10001");
        options.initialInput = initialInput;
        // Counts the request instead of showing invitations. The closure captures the fixture,
        // which outlives the dialogs held as locals in the test bodies.
        options.showCompanyInvites = [this](QWidget*) -> QCoro::Task<void> {
            ++invitesShown;
            co_return;
        };
        auto dialog = std::make_unique<OpenShareDialog>(std::move(options), host.get());
        dialog->show();
        return dialog;
    }
    // The answer has to be in the fake before open(), because an initial input starts the preview
    // by itself. Once the events are drained the card stands ready and the log's first entry is
    // "preview Ab12cd".
    std::unique_ptr<OpenShareDialog> previewed(Json preview) {
        repo->previewAnswer = previewOf(std::move(preview));
        auto d = open(QStringLiteral("Ab12cd"));
        drainEvents();
        return d;
    }

    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    std::shared_ptr<FakeShareRepository> repo = std::make_shared<FakeShareRepository>();
    std::shared_ptr<FakeContacts> contacts = std::make_shared<FakeContacts>();
    int invitesShown = 0;
};

}  // namespace

TEST_F(OpenShareDialogTest, AnInitialInputShowsTheSpinnerAtOnceThenTheCard) {
    // The gate holds the gateway's answer back until the test opens it; without it the drain below
    // would run straight on to the card.
    repo->previewGate = std::make_shared<Gate<SharePreview>>();
    auto d = open(QStringLiteral("https://ziz.example/s/Ab12cd"));
    EXPECT_TRUE(d->isSpinnerShown());  // never the field first
    EXPECT_FALSE(d->isFieldShown());
    EXPECT_FALSE(d->previewButton()->isEnabled());
    drainEvents();
    // Only the code taken out of the pasted link reaches the gateway, not the link itself.
    EXPECT_EQ(repo->calls, QStringList{"preview Ab12cd"});
    repo->previewGate->open(previewOf({{"action", "join_group"}, {"subtitle", "12 人"}}));
    drainEvents();
    EXPECT_EQ(d->cardTitle(), QStringLiteral("杭州奥凡科技有限公司"));
    EXPECT_EQ(d->cardSubtitle(), QStringLiteral("12 人"));
    EXPECT_EQ(d->statusLine(), QStringLiteral("可通过此链接加入该群"));
    // The colour is read from the theme the dialog itself resolves, so the check holds in light
    // and dark alike.
    EXPECT_EQ(d->statusColor(), AppTheme::of(d.get()).colors().primary);
    EXPECT_FALSE(d->previewButton()->isVisible());
    EXPECT_EQ(d->actionButton()->text(), QStringLiteral("加入群聊"));
    // The button names the action once; the card does not say it again.
    int saying = 0;
    for (QWidget* w : d->findChildren<QWidget*>()) {
        // Hidden widgets are skipped because only what the viewer can read counts. Each match adds
        // 1 to the sum, and the action button alone accounts for the expected 1.
        if (!w->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            saying += label->text().contains(QStringLiteral("加入群聊"));
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            saying += button->text().contains(QStringLiteral("加入群聊"));
    }
    EXPECT_EQ(saying, 1);
    EXPECT_TRUE(d->actionButton()->isEnabled());
    drainEvents();
    EXPECT_EQ(repo->calls.size(), 1);  // the automatic preview ran once
}

TEST_F(OpenShareDialogTest, ATextWithoutAUsableCodeSendsNothing) {
    auto d = open();
    EXPECT_TRUE(d->isFieldShown());
    QTest::mouseClick(d->previewButton(), Qt::LeftButton);  // blank: nothing happens
    EXPECT_TRUE(d->errorText().isEmpty());
    // The samples cover path characters, a query mark, a percent-encoded slash inside a link, and
    // 33 plain letters (26 + 7), which only a length rule can refuse. The dialog and its field are
    // reused, so each round also starts from the previous error.
    for (const char* hostile : {"../x", "a/b?c", "https://ziz.example/share/a%2Fb", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefg"}) {
        d->inputField()->setText(QString::fromUtf8(hostile));
        QTest::mouseClick(d->previewButton(), Qt::LeftButton);
        EXPECT_EQ(d->errorText(), kInvalidShareCodeText) << hostile;
        EXPECT_TRUE(d->isFieldShown()) << hostile;  // kept to be corrected
        EXPECT_TRUE(d->findChild<QLabel*>(QStringLiteral("openShareInputError"))->isVisible());
    }
    // The code now sits in a query parameter and decodes to "../admin". Return submits it, so the
    // keyboard path meets the same check as the button.
    d->inputField()->setText(QStringLiteral("https://ziz.example/x?shortCode=..%2Fadmin"));
    QTest::keyClick(d->inputField(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(d->errorText(), kInvalidShareCodeText);
    // The log is not cleared in this test, so an empty list covers the blank click, the four
    // samples and the Return key together.
    EXPECT_TRUE(repo->calls.isEmpty());

    // An unusable initial input must not leave the dialog waiting on its spinner: it ends idle
    // with the same error a typed code gets.
    auto automatic = open(QStringLiteral("orvaneim://share/x!"));
    drainEvents();
    EXPECT_FALSE(automatic->isBusy());
    EXPECT_EQ(automatic->errorText(), kInvalidShareCodeText);
    EXPECT_TRUE(repo->calls.isEmpty());
}

// A link the server refuses leaves the field with the code in it and says the link is no
// longer valid under it; "预览" tries the corrected input.
TEST_F(OpenShareDialogTest, AFailedPreviewKeepsTheFieldAndSaysTheLinkIsNoLongerValid) {
    // The server's wording differs from the sentence expected below, which shows that the dialog
    // puts its own text in place of the refusal.
    repo->previewFailure = QStringLiteral("分享链接不存在或已撤销");
    auto d = open();
    d->inputField()->setText(QStringLiteral("Ab12cd"));
    QTest::mouseClick(d->previewButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(d->errorText(), QStringLiteral("分享链接已失效或不存在，请核对分享码"));
    EXPECT_TRUE(d->isFieldShown());
    EXPECT_TRUE(d->inputField()->isVisible());
    EXPECT_EQ(d->inputField()->text(), QStringLiteral("Ab12cd"));
    // The label is looked up once and the pointer kept, so the last line can check that this same
    // label is hidden again after a successful preview.
    auto* shown = d->findChild<QLabel*>(QStringLiteral("openShareInputError"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->text(), d->errorText());
    EXPECT_TRUE(d->previewButton()->isEnabled());
    // Both the failure and the answer are changed before the second click, because the fake
    // answers from whatever is set when it is called.
    repo->previewFailure.reset();
    repo->previewAnswer = previewOf({{"action", "join_group"}});
    d->inputField()->setText(QStringLiteral("Ab12ce"));
    QTest::mouseClick(d->previewButton(), Qt::LeftButton);
    drainEvents();
    // Exactly two calls, one per click: putting new text into the field does not start a preview.
    EXPECT_EQ(repo->calls, (QStringList{"preview Ab12cd", "preview Ab12ce"}));
    EXPECT_TRUE(d->preview().has_value());
    EXPECT_FALSE(shown->isVisible());
}

TEST_F(OpenShareDialogTest, TheCardTellsTheViewerWhereTheyStand) {
    // The rows also fix which rule wins. The viewer's own user id, 10001, beats the relation
    // "friend", and so does an expiry in the past. "invited" keeps the button enabled because
    // there is something to show, and an action the dialog does not know appears under its raw
    // name with a general "申请".
    struct Row {
        Json preview;
        const char* status;
        const char* button;
        bool enabled;
        bool red;
    } rows[] = {
        // A friend link of the viewer's own, also when "friend".
        {{{"action", "apply_friend"}, {"relation", "friend"}, {"extraData", R"({"userId":"10001"})"}},
         "这是你自己的二维码", "自己的二维码", false, false},
        {{{"action", "apply_friend"}, {"extraData", R"({"userId":"10001"})"}}, "这是你自己的二维码", "自己的二维码", false,
         false},
        {{{"action", "apply_join_company"}, {"relation", "invited"}}, "你已收到该公司邀请", "查看邀请", true, false},
        {{{"action", "apply_friend"}, {"relation", "friend"}, {"expireTime", "2020-01-01T00:00:00"}}, "链接已过期",
         "链接已过期", false, true},
        {{{"action", "join_group"}, {"relation", "member"}}, "你已是群成员", "已加入", false, false},
        {{{"action", "vip_apply_x"}}, "vip_apply_x", "申请", true, false},
    };
    for (const Row& row : rows) {
        auto d = previewed(row.preview);
        EXPECT_EQ(d->statusLine(), QString::fromUtf8(row.status));
        EXPECT_EQ(d->actionButton()->text(), QString::fromUtf8(row.button));
        EXPECT_EQ(d->actionButton()->isEnabled(), row.enabled) << row.status;
        // Comparing two booleans checks both directions: a row with red false fails if the status
        // line takes the error colour.
        EXPECT_EQ(d->statusColor() == AppTheme::of(d.get()).colors().error, row.red) << row.status;
    }
}

TEST_F(OpenShareDialogTest, EachActionCallsWhatTheLinkStandsFor) {
    // extraData is JSON text inside the JSON. Here its userId is the number 10002, while the rows
    // of the test above use a string; both forms have to yield the id.
    struct Row {
        Json preview;
        const char* call;  // the gateway's call, or the contacts' "user|remark"
        const char* success;
    } rows[] = {
        {{{"action", "apply_join_company"}}, "apply Ab12cd", "加入申请已提交，等待审批"},
        {{{"action", "join_company"}}, "apply Ab12cd", "已成功加入公司"},
        {{{"action", "join_company_by_invite"}}, "accept Ab12cd", "已成功加入公司"},
        {{{"action", "register_user"}}, "accept Ab12cd", "好友申请已发送"},
        {{{"action", "join_group"}}, "accept Ab12cd", "分享操作已完成"},
        {{{"action", "vip_apply_x"}}, "accept Ab12cd", "分享操作已完成"},
        {{{"action", "apply_friend"}, {"extraData", R"({"userId":10002})"}, {"remark", "你好"}}, "10002|你好",
         "好友申请已发送"},
    };
    for (const Row& row : rows) {
        // The fakes are shared by all rows, so leftovers of the previous row would spoil the exact
        // comparison below.
        repo->calls.clear();
        contacts->applied.clear();
        auto d = previewed(row.preview);
        QTest::mouseClick(d->actionButton(), Qt::LeftButton);
        drainEvents();
        // A friend link goes through the contacts, so their entry is compared when there is one.
        // Otherwise mid(1) drops the preview: {"preview Ab12cd", "apply Ab12cd"} leaves {"apply
        // Ab12cd"}.
        const QStringList made = contacts->applied.isEmpty() ? repo->calls.mid(1) : contacts->applied;
        EXPECT_EQ(made, QStringList{QString::fromUtf8(row.call)});
        EXPECT_EQ(d->successText(), QString::fromUtf8(row.success));
        // Success closes the dialog, but the object is still held by d, so its success text stays
        // readable.
        EXPECT_FALSE(d->isVisible());
    }
}

TEST_F(OpenShareDialogTest, InvitedViewersSeeTheirInvitationsInsteadOfACall) {
    // The relation outranks the action: the same "join_company" without "invited" sends "apply
    // Ab12cd", as the table above shows.
    auto d = previewed({{"action", "join_company"}, {"relation", "invited"}});
    QTest::mouseClick(d->actionButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(invitesShown, 1);
    EXPECT_EQ(repo->calls, QStringList{"preview Ab12cd"});
    EXPECT_FALSE(d->isVisible());
}

TEST_F(OpenShareDialogTest, AFailedActionKeepsTheCardWithTheErrorAndActsOnceAtATime) {
    // The gate keeps the action under way long enough to look at the disabled button; the failure
    // takes effect once the gate opens.
    repo->acceptGate = std::make_shared<Gate<bool>>();
    repo->acceptFailure = QStringLiteral("你已提交过申请，请等待审核");
    auto d = previewed({{"action", "apply_join_company"}});
    QTest::mouseClick(d->actionButton(), Qt::LeftButton);
    // The second click comes before any events are drained, so the dialog has to block a repeat as
    // soon as the first click is handled. The single "apply" in the log below proves it.
    QTest::mouseClick(d->actionButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(d->actionButton()->isEnabled());
    repo->acceptGate->open(true);
    drainEvents();
    EXPECT_EQ(repo->calls, (QStringList{"preview Ab12cd", "apply Ab12cd"}));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->errorText(), QStringLiteral("操作失败"));
    EXPECT_TRUE(d->findChild<QLabel*>(QStringLiteral("openShareActionError"))->isVisible());
    EXPECT_EQ(d->cardTitle(), QStringLiteral("杭州奥凡科技有限公司"));
    EXPECT_TRUE(d->actionButton()->isEnabled());

    // A friend link without a target user, or without the contacts access, fails plainly.
    auto friendLink = previewed({{"action", "apply_friend"}, {"extraData", "oops"}});
    QTest::mouseClick(friendLink->actionButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(friendLink->errorText(), QStringLiteral("分享中的用户信息无效"));
    EXPECT_TRUE(contacts->applied.isEmpty());
}

TEST_F(OpenShareDialogTest, LooksRightInBothThemes) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        // The theme goes on the host before the dialog is created, so the dialog starts out in it.
        // The pictures are written for looking at; only the saving is asserted, no pixels are
        // compared.
        theme->applyTo(host.get());
        auto d = previewed({{"action", "apply_join_company"},
                            {"subtitle", "86 名成员 · 演示用户 分享"},
                            {"relation", ""}});
        const QString path = ui_test::snapshotDir() + QStringLiteral("/open-share-dialog") +
                             (theme->isDark() ? "-dark.png" : "-light.png");
        EXPECT_TRUE(d->grab().save(path));
        auto empty = open();
        EXPECT_TRUE(empty->grab().save(ui_test::snapshotDir() + QStringLiteral("/open-share-input") +
                                       (theme->isDark() ? "-dark.png" : "-light.png")));
    }
}

// Whoever made a link chose its group, company and inviter names: a megabyte of each, and a
// megabyte refusal from the server, leave the dialog a card of a few lines inside the window.
TEST_F(OpenShareDialogTest, MegabyteNamesAndRefusalsKeepTheCardAFewLines) {
    // One piece mixes Chinese, Latin, right-to-left text, an emoji and a line break, so cutting by
    // length meets each of them. It has 22 UTF-16 units; 1048576 / 22 + 1 gives 47663 repeats, or
    // 1048586 units, just over 2^20.
    const QString piece = QStringLiteral("很长的群名 LongName اسم 😀\n");
    const QString mb = piece.repeated((1 << 20) / piece.size() + 1);
    const std::string mbUtf8 = mb.toStdString();
    // The host's size is the window the dialog has to stay inside; the width and height checks
    // below use the same 920 and 640.
    host->resize(920, 640);
    for (const char* action : {"join_group", "apply_friend", "apply_join_company"}) {
        SCOPED_TRACE(action);
        repo->acceptFailure = mb;
        auto d = previewed({{"action", action},
                            {"title", mbUtf8},
                            {"subtitle", mbUtf8},
                            {"groupName", mbUtf8},
                            {"inviterNickname", mbUtf8},
                            {"extraData", R"({"userId":"10002"})"}});
        ASSERT_FALSE(d->cardTitle().isEmpty());
        EXPECT_TRUE(d->cardTitle().startsWith(QStringLiteral("很长的群名 LongName")));
        // A friend link is sent through the contacts, so the gateway's megabyte refusal would not
        // reach it. The other two are clicked to bring that refusal into the error label.
        if (std::string(action) != "apply_friend" && d->actionButton()->isEnabled()) {
            d->actionButton()->click();
            drainEvents();
            EXPECT_FALSE(d->errorText().isEmpty());
        }
        // Covers hidden labels too, since findChildren does not look at visibility.
        for (const QLabel* label : d->findChildren<QLabel*>())
            EXPECT_LE(label->text().size(), 2 * kShownLineChars) << label->objectName().toStdString();
        EXPECT_LE(d->width(), 920);
        EXPECT_LE(d->height(), 640);
        for (const char* name : {"openShareTitle", "openShareSubtitle"}) {
            const auto* label = d->findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_TRUE(label);
            // Three line spacings of the label's own font, so the limit does not depend on which
            // fonts the machine has.
            EXPECT_LE(label->height(), 3 * label->fontMetrics().lineSpacing()) << name;
        }
        EXPECT_TRUE(d->grab().save(ui_test::snapshotDir() + QStringLiteral("/open-share-megabyte-") +
                                   QString::fromLatin1(action) + QStringLiteral(".png")));
    }
}
