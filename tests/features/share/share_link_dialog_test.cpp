// The share-link dialog offscreen with a fake gateway: what opening creates, what remark
// changes create, the QR code as a phone reads it, copying, opening and revoking.
#include "core/widgets/ui_snapshot.h"
#include "features/share/presentation/share_link_dialog.h"
#include "share_test_support.h"
#include "support/ink_contrast.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace share_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// The confirmation is replaced by a recorded answer, so a test decides when and how the user
// replies. The fake numbers its links Lnk1x, Lnk2x and so on across all dialogs sharing it, which
// is why some tests expect a higher number from a second dialog.
class ShareLinkDialogTest : public ::testing::Test {
protected:
    // Drains events after showing, so on return the first link is there unless creates are held or
    // fail. Such settings must be made on the fake before calling this.
    std::unique_ptr<ShareLinkDialog> open(ShareOpener opener = ShareOpener::myQrCode, bool withRepository = true) {
        ShareLinkDialogOptions options = shareOpenerOptions(opener, repo, nullptr, QStringLiteral("10001"),
                                                            QStringLiteral("20001"));
        // Only the options' own repository is removed. The calls for creating and revoking were
        // already set up from repo by shareOpenerOptions.
        if (!withRepository) options.repository = nullptr;
        auto dialog = std::make_unique<ShareLinkDialog>(options, host.get());
        // The texts are taken by value because a coroutine that waits on the gate goes on after
        // its caller's arguments are gone.
        dialog->confirm = [this](QWidget*, QString, QString text, QString confirmLabel) -> QCoro::Task<bool> {
            asked << text + QLatin1Char('|') + confirmLabel;
            // With a gate set, the answer is the value the gate is opened with, and confirmAnswer
            // is not read.
            if (confirmGate) co_return co_await confirmGate->wait();
            co_return confirmAnswer;
        };
        dialog->show();
        drainEvents();
        return dialog;
    }
    // Only puts the text into the field. No link is made until the remark is applied, by Enter or
    // by a click on copy.
    static void typeRemark(ShareLinkDialog& d, const QString& text) {
        d.remarkField()->setFocus();
        d.remarkField()->setPlainText(text);
    }
    static void pressEnterInRemark(ShareLinkDialog& d) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Sent straight to the field, so it works without an active window. sendEvent returns
        // after delivery, so the event may live on the stack; the drain lets the create that
        // follows finish.
        QApplication::sendEvent(d.remarkField(), &enter);
        drainEvents();
    }

    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    std::shared_ptr<FakeShareRepository> repo = std::make_shared<FakeShareRepository>();
    // One entry per question, as "text|button label".
    QStringList asked;
    bool confirmAnswer = true;
    std::shared_ptr<Gate<bool>> confirmGate;
};

}  // namespace

TEST_F(ShareLinkDialogTest, OpeningCreatesOneLinkAndShowsItWithAReadableQrCode) {
    // Set before open(), because opening already asks for a link; the pending state could not be
    // seen otherwise.
    repo->holdCreates = true;
    auto d = open();
    EXPECT_TRUE(d->isPending());
    EXPECT_EQ(repo->calls, QStringList{"create friend remark=none"});
    repo->releaseCreate();
    drainEvents();
    ASSERT_TRUE(d->hasLink());
    EXPECT_EQ(d->shownUrl(), QStringLiteral("https://s.example/Lnk1x"));
    EXPECT_EQ(d->shownQrCode().size(), QSize(160, 160));
    // Decoding the picture checks what a phone would read, not just that something was painted.
    EXPECT_EQ(decodeQr(d->shownQrCode()), QStringLiteral("https://s.example/Lnk1x"));
    // The white quiet margin of 10 inside the square.
    EXPECT_EQ(d->shownQrCode().pixelColor(9, 9), QColor(Qt::white));
    EXPECT_EQ(d->shownQrCode().pixelColor(12, 12), QColor(0xFF161616));
    const QStringList labels = visibleLabels(*d);
    for (const char* text : {"我的二维码", "手机扫码即可添加好友", "任何获得链接的人可查看", "分享链接", "添加备注（可选）"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(d->remarkField()->placeholderText(), QStringLiteral("请输入备注信息（可选）"));

    EXPECT_TRUE(d->isQrShown());
    EXPECT_EQ(d->qrToggle()->text(), QStringLiteral("收起二维码"));
    QTest::mouseClick(d->qrToggle(), Qt::LeftButton);
    EXPECT_FALSE(d->isQrShown());
    EXPECT_EQ(d->qrToggle()->text(), QStringLiteral("显示二维码"));
    // Folding the code away is a matter of display and must not ask for another link.
    EXPECT_EQ(repo->calls.size(), 1);  // nothing more was created
}

TEST_F(ShareLinkDialogTest, EachAppliedRemarkChangeCreatesOneLinkAndCopyCopiesTheNewest) {
    auto d = open();
    ASSERT_TRUE(d->hasLink());
    typeRemark(*d, QStringLiteral("   "));
    pressEnterInRemark(*d);  // blanks are the empty remark
    EXPECT_EQ(repo->calls.size(), 1);

    repo->holdCreates = true;
    // The blanks around the remark are trimmed before it is sent, as the expected call further
    // down shows.
    typeRemark(*d, QStringLiteral(" 周末聚会 "));
    // One click does two things: it applies the remark, then copies once the new link has arrived.
    // The clipboard check below therefore expects Lnk2x and not the link shown at the time of the
    // click.
    QTest::mouseClick(d->copyButton(), Qt::LeftButton);
    drainEvents();
    // While the new link is on its way the old one stays and copying waits.
    EXPECT_FALSE(d->copyButton()->isEnabled());
    EXPECT_EQ(d->shownUrl(), QStringLiteral("https://s.example/Lnk1x"));
    QTest::mouseClick(d->copyButton(), Qt::LeftButton);  // ignored while disabled
    repo->releaseCreate();
    drainEvents();
    EXPECT_TRUE(d->copyButton()->isEnabled());
    EXPECT_EQ(d->shownUrl(), QStringLiteral("https://s.example/Lnk2x"));
    EXPECT_EQ(decodeQr(d->shownQrCode()), QStringLiteral("https://s.example/Lnk2x"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://s.example/Lnk2x"));
    // The remark is unchanged now, so this copy makes nothing new and the log stays at two
    // creates.
    repo->holdCreates = false;
    QTest::mouseClick(d->copyButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(repo->calls, (QStringList{"create friend remark=none", "create friend remark=周末聚会"}));

    // Going back to the empty remark makes a third link and does not reuse the first. All three
    // stay live, and revoking has to cover them.
    typeRemark(*d, QString());
    pressEnterInRemark(*d);
    EXPECT_EQ(repo->calls.last(), QStringLiteral("create friend remark=none"));
    EXPECT_EQ(d->liveLinks().size(), 3);
}

TEST_F(ShareLinkDialogTest, ALinkWithoutShortUrlShowsItsLongUrlAndRevokesByItsCode) {
    repo->emptyShortUrl = true;
    auto d = open(ShareOpener::groupQrCode);
    // The fallback address is built around the link's code. The field, the QR code and the
    // clipboard must all use it, while revoking still sends the bare code.
    const QString longUrl = QStringLiteral("https://ziz.example/share?shortCode=Lnk1x");
    EXPECT_EQ(d->shownUrl(), longUrl);
    EXPECT_EQ(decodeQr(d->shownQrCode()), longUrl);
    QTest::mouseClick(d->copyButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(QApplication::clipboard()->text(), longUrl);
    QTest::mouseClick(d->revokeButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(repo->revoked, QStringList{"Lnk1x"});
}

TEST_F(ShareLinkDialogTest, RevokeAsksFirstThenRevokesEveryLinkTheDialogMade) {
    auto d = open();
    typeRemark(*d, QStringLiteral("给同事"));
    pressEnterInRemark(*d);
    // Later steps count on two links: one from opening and one from the remark.
    ASSERT_EQ(d->liveLinks().size(), 2);

    // A refusal comes first, to show that nothing is revoked before the answer and that the dialog
    // can ask again.
    confirmAnswer = false;
    QTest::mouseClick(d->revokeButton(), Qt::LeftButton);
    drainEvents();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].endsWith(QStringLiteral("|撤销")));
    EXPECT_TRUE(repo->revoked.isEmpty());
    EXPECT_TRUE(d->isVisible());

    confirmAnswer = true;
    // Holds the second question open, so another attempt can be made while the first is still
    // waiting for its answer.
    confirmGate = std::make_shared<Gate<bool>>();
    QTest::mouseClick(d->revokeButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(d->revokeButton()->isEnabled());
    // Calling the method directly gets past the disabled button, so the method needs its own
    // guard. It must finish at once without asking: 2 questions in all, the refused one and the
    // one now open.
    auto second = testing_support::startTask(d->revokeLinks());  // another way in while the first runs
    drainEvents();
    EXPECT_TRUE(second->done);
    EXPECT_EQ(asked.size(), 2);
    confirmGate->open(true);
    drainEvents();
    EXPECT_EQ(repo->revoked, (QStringList{"Lnk1x", "Lnk2x"}));
    EXPECT_FALSE(d->isVisible());
}

TEST_F(ShareLinkDialogTest, RevokeWaitsForALinkStillBeingMade) {
    auto d = open();
    // Set after open(), so the first link exists and only the one for the new remark is held.
    repo->holdCreates = true;
    typeRemark(*d, QStringLiteral("新备注"));
    pressEnterInRemark(*d);
    // Applying blocks revoking; once the link came, revoking reaches it too.
    EXPECT_FALSE(d->revokeButton()->isEnabled());
    auto blocked = testing_support::startTask(d->revokeLinks());
    drainEvents();
    // The blocked attempt ends instead of queueing up, so no question appears later when the link
    // arrives.
    EXPECT_TRUE(blocked->done);
    EXPECT_TRUE(asked.isEmpty());
    repo->releaseCreate();
    drainEvents();
    QTest::mouseClick(d->revokeButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(repo->revoked, (QStringList{"Lnk1x", "Lnk2x"}));
}

TEST_F(ShareLinkDialogTest, AFailedRevokeIsShownAndTheRestCanBeRevokedAgain) {
    auto d = open();
    typeRemark(*d, QStringLiteral("x"));
    pressEnterInRemark(*d);
    // The first link is revoked and the second fails, which leaves 1 of 2 live. The dialog keeps
    // only what still has to be revoked.
    repo->failRevokeOf = QStringLiteral("Lnk2x");
    QTest::mouseClick(d->revokeButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->revokeErrorText(), QStringLiteral("链接撤销失败"));
    EXPECT_TRUE(d->revokeButton()->isEnabled());
    ASSERT_EQ(d->liveLinks().size(), 1);
    repo->failRevokeOf.clear();
    QTest::mouseClick(d->revokeButton(), Qt::LeftButton);
    drainEvents();
    // Lnk1x appears once, so the second attempt went only to the link that was left.
    EXPECT_EQ(repo->revoked, (QStringList{"Lnk1x", "Lnk2x"}));
    EXPECT_FALSE(d->isVisible());
}

TEST_F(ShareLinkDialogTest, ALinkWithoutAUsableCodeIsSkippedAndTheOthersAreStillRevoked) {
    // Makes the first link the one without a code, which shows that it does not stop the two after
    // it.
    repo->codelessLink = 1;
    auto d = open();
    typeRemark(*d, QStringLiteral("a"));
    pressEnterInRemark(*d);
    typeRemark(*d, QStringLiteral("b"));
    pressEnterInRemark(*d);
    ASSERT_EQ(d->liveLinks().size(), 3);
    QTest::mouseClick(d->revokeButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(repo->revoked, (QStringList{"Lnk2x", "Lnk3x"}));
    // The dialog stays open although the other revokes succeeded, because closing would hide the
    // message about the link that was skipped.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->revokeErrorText(), QStringLiteral("有 1 个链接缺少链接码，无法撤销；其余链接已撤销"));
    // The skipped link leaves the list too, so the list ends empty although only two revokes were
    // sent.
    EXPECT_TRUE(d->liveLinks().isEmpty());
}

// A remark typed and then left by a click: the click is what the user meant, and a click
// that closes the dialog creates no link.
TEST_F(ShareLinkDialogTest, ARemarkLeftByAClickKeepsTheClickAndClosingCreatesNothing) {
    // The window must really be active, or the click would not move the focus out of the remark
    // field. A failed ASSERT only leaves this lambda, not the test around it.
    auto typeInActiveDialog = [](ShareLinkDialog& d, const QString& text) {
        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        typeRemark(d, text);
        ASSERT_TRUE(d.remarkField()->hasFocus());
    };
    {
        auto d = open();
        typeInActiveDialog(*d, QStringLiteral("周末聚会"));
        QTest::mouseClick(d->copyButton(), Qt::LeftButton);
        // Waiting for the new link's address on the clipboard shows that the click was not lost
        // when the focus moved and the remark was applied.
        ASSERT_TRUE(waitUntil([&] { return QApplication::clipboard()->text() == QStringLiteral("https://s.example/Lnk2x"); }));
        EXPECT_EQ(repo->calls, (QStringList{"create friend remark=none", "create friend remark=周末聚会"}));
    }
    for (const char* button : {"close", "open"}) {
        SCOPED_TRACE(button);
        // The fake is shared with the earlier rounds, so the log starts afresh; the links go on
        // being numbered.
        repo->calls.clear();
        auto d = open();
        typeInActiveDialog(*d, QStringLiteral("不要了"));
        QTest::mouseClick(QByteArray(button) == "close" ? d->closeButton() : d->openButton(), Qt::LeftButton);
        drainEvents();
        EXPECT_FALSE(d->isVisible());
        // The one create is from opening. The typed remark is dropped, so no link is left behind
        // that the user never saw.
        EXPECT_EQ(repo->calls, QStringList{"create friend remark=none"});
        EXPECT_EQ(d->liveLinks().size(), 1);
    }
}

TEST_F(ShareLinkDialogTest, AFailedCreateReplacesTheContentButEarlierLinksCanStillBeRevoked) {
    auto d = open();
    // Set after opening, so the dialog has one good link before the next create fails.
    repo->failCreates = true;
    typeRemark(*d, QStringLiteral("y"));
    pressEnterInRemark(*d);
    EXPECT_FALSE(d->hasLink());
    EXPECT_EQ(d->errorText(), QStringLiteral("链接创建失败"));
    // The error view has its own revoke button. Without it Lnk1x, which is still live, could no
    // longer be revoked from here.
    auto* errorRevoke = d->findChild<QPushButton*>(QStringLiteral("shareErrorRevoke"));
    ASSERT_TRUE(errorRevoke && errorRevoke->isVisible());
    QTest::mouseClick(errorRevoke, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(repo->revoked, QStringList{"Lnk1x"});

    auto first = std::make_shared<FakeShareRepository>();
    first->failCreates = true;
    // open() passes on whatever repo holds, so the fake has to be swapped first. In the new one
    // even the opening create fails.
    repo = first;
    auto failed = open();
    EXPECT_EQ(failed->errorText(), QStringLiteral("链接创建失败"));
    // The button exists but stays hidden, as there is no earlier link to revoke.
    EXPECT_FALSE(failed->findChild<QPushButton*>(QStringLiteral("shareErrorRevoke"))->isVisible());
}

TEST_F(ShareLinkDialogTest, OpenLinkNeedsARepositoryAndHandsTheCodeOn) {
    // Opening a link needs the repository itself, so that button goes. Revoking runs through the
    // call prepared by the opener and stays.
    auto without = open(ShareOpener::myCard, false);
    EXPECT_FALSE(without->openButton()->isVisible());
    EXPECT_TRUE(without->revokeButton()->isVisible());

    auto d = open();
    ASSERT_TRUE(d->openButton()->isVisible());
    QTest::mouseClick(d->openButton(), Qt::LeftButton);
    // Lnk2x, because the dialog without a repository already took Lnk1x from the same fake.
    EXPECT_EQ(d->openRequested(), QStringLiteral("Lnk2x"));
    EXPECT_FALSE(d->isVisible());
}

TEST_F(ShareLinkDialogTest, EachOpenerHasItsTextsAndCreateCall) {
    // passesUser tells whether the opener hands on the current user's id, which only the two
    // personal cards do. The company card is the one row whose card texts differ from the dialog's
    // title and description.
    struct Row {
        ShareOpener opener;
        const char* title;
        const char* description;
        const char* cardTitle;
        const char* cardSubtitle;
        const char* create;
        bool passesUser;
    } rows[] = {
        {ShareOpener::myQrCode, "我的二维码", "手机扫码即可添加好友", "我的二维码", "手机扫码即可添加好友",
         "create friend remark=none", true},
        {ShareOpener::myCard, "分享我的名片", "手机扫码即可添加好友", "分享我的名片", "手机扫码即可添加好友",
         "create friend remark=none", true},
        {ShareOpener::registerInvite, "邀请注册", "手机扫码即可注册并添加好友", "邀请注册",
         "手机扫码即可注册并添加好友", "create register remark=none", false},
        {ShareOpener::groupQrCode, "分享群二维码", "扫码即可加入群聊", "分享群二维码", "扫码即可加入群聊",
         "create group:20001 remark=none", false},
        {ShareOpener::companyCard, "分享", "任何获得链接的人可申请加入", "公司名片", "扫码或打开链接可申请加入公司",
         "create company:20001 remark=none", false},
    };
    for (const Row& row : rows) {
        repo->calls.clear();
        // Builds the same options open() uses, so what the opener decides is checked apart from
        // what the dialog shows.
        const ShareLinkDialogOptions o = shareOpenerOptions(row.opener, repo, nullptr, QStringLiteral("10001"),
                                                            QStringLiteral("20001"));
        EXPECT_EQ(o.title, QString::fromUtf8(row.title));
        EXPECT_EQ(o.description, QString::fromUtf8(row.description));
        EXPECT_EQ(o.currentUserId, row.passesUser ? QStringLiteral("10001") : QString()) << row.title;
        EXPECT_EQ(o.repository, repo);
        auto d = open(row.opener);
        EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("sharePreviewTitle"))->text(), QString::fromUtf8(row.cardTitle));
        EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("sharePreviewSubtitle"))->text(),
                  QString::fromUtf8(row.cardSubtitle));
        EXPECT_EQ(repo->calls, QStringList{QString::fromUtf8(row.create)}) << row.title;
        QTest::mouseClick(d->revokeButton(), Qt::LeftButton);
        drainEvents();
        // The list of revoked codes grows from row to row, so only its last entry belongs to this
        // one.
        EXPECT_EQ(repo->revoked.last(), d->shownShortCode()) << row.title;  // the opener's revoke is the gateway's
    }
}

// A description that is the card's subtitle is said once; one of its own stays under the link.
TEST_F(ShareLinkDialogTest, TheCardsSentenceIsWrittenOnce) {
    const auto count = [](const QStringList& labels, const char* text) {
        return labels.count(QString::fromUtf8(text));
    };
    for (ShareOpener opener : {ShareOpener::groupQrCode, ShareOpener::myQrCode}) {
        auto d = open(opener);
        const QStringList labels = visibleLabels(*d);
        // Each opener has just one of the two sentences, so the sum is 1 when it is written once
        // and 2 when the description repeats it.
        EXPECT_EQ(count(labels, "扫码即可加入群聊") + count(labels, "手机扫码即可添加好友"), 1) << labels.join(u'|').toStdString();
    }
    auto company = open(ShareOpener::companyCard);
    const QStringList labels = visibleLabels(*company);
    EXPECT_EQ(count(labels, "扫码或打开链接可申请加入公司"), 1);
    EXPECT_EQ(count(labels, "任何获得链接的人可申请加入"), 1);
}

// "复制链接" is the accent's ink on the accent in either theme, also after a switch while open.
TEST_F(ShareLinkDialogTest, CopyLinkReadsInBothThemes) {
    ui_test::ApplicationThemeScope scope;
    // Takes the font by value now and puts it back on any way out, so a failure inside the loop
    // cannot leave a changed font to later tests.
    const auto keepFont = qScopeGuard([font = QApplication::font()] { QApplication::setFont(font); });
    for (bool switchWhileOpen : {false, true}) {
        for (const AppTheme* theme : {&AppTheme::dark(), &AppTheme::light()}) {
            SCOPED_TRACE(std::string(theme->isDark() ? "dark" : "light") + (switchWhileOpen ? " after a switch" : ""));
            // For a switch the dialog starts in the opposite theme and gets the tested one while
            // open. This catches colours taken over only once, at creation.
            scope.apply(switchWhileOpen ? (theme->isDark() ? AppTheme::light() : AppTheme::dark()) : *theme);
            auto d = open(ShareOpener::groupQrCode);
            if (switchWhileOpen) scope.apply(*theme);
            drainEvents();
            const auto reading = ink_contrast::readPart(d->copyButton());
            EXPECT_EQ(QColor(reading.background), theme->colors().primary) << ink_contrast::describe(reading).toStdString();
            // 4.5 to 1 is the WCAG AA minimum for text of normal size.
            EXPECT_GE(reading.contrast, 4.5) << ink_contrast::describe(reading).toStdString();
            // Both rounds would write the same file names, so only the round without a switch
            // saves its pictures.
            if (!switchWhileOpen)
                d->grab().save(ui_test::snapshotDir() + QStringLiteral("/share-group-qr-") +
                               (theme->isDark() ? "dark.png" : "light.png"));
        }
    }
}

TEST_F(ShareLinkDialogTest, LooksRightInBothThemes) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        theme->applyTo(host.get());
        auto d = open(ShareOpener::companyCard);
        // The remark is typed but not applied, so the picture shows a filled field beside the link
        // made on opening.
        typeRemark(*d, QStringLiteral("欢迎加入杭州奥凡科技"));
        // Fits the dialog to its content again after the text went in; draining lets the layout
        // settle before it is measured.
        d->adjustSize();
        drainEvents();
        EXPECT_GE(d->width(), ShareLinkDialog::kContentWidth);
        // With the QR code open it still fits the smallest window the application shows (720 high).
        EXPECT_TRUE(d->isQrShown());
        EXPECT_LE(d->height(), 720);
        const QString path = ui_test::snapshotDir() + QStringLiteral("/share-link-dialog") +
                             (theme->isDark() ? "-dark.png" : "-light.png");
        EXPECT_TRUE(d->grab().save(path));
    }
}
