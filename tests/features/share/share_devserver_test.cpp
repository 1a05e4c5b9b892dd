// Share links against the development server: demo shares the company card, lina opens the
// link in the open-share dialog and applies, and the request waits in the company's pending
// join requests; a card of one's own, an expired and a revoked link as the server says.
#include "devserver/dev_server.h"
#include "features/share/presentation/open_share_dialog.h"
#include "features/share/presentation/share_link_dialog.h"
#include "share_test_support.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace share_test;
using testing_support::await;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

const QString kCompany = QStringLiteral("20001");  // 杭州奥凡科技有限公司, demo is its admin
const QString kLinaId = QStringLiteral("10002");

// Runs real clients and repositories against a server living in the test process, so a test can
// act as two users at once and also change the server's data directly. Each test gets its own
// server, so links and requests do not carry over.
class ShareDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(server.start(0));
        // Lina has left 奥凡, so its card has something to offer her.
        server.companies().company(kCompany)->members.removeIf(
            [](const devserver::DemoCompany::Member& m) { return m.userId == kLinaId; });
    }

    std::shared_ptr<ImApiClient> signIn(const char* username) {
        // The session is issued by the server object directly, without a sign-in request. Each
        // call returns a separate client, which keeps demo's and lina's sessions apart.
        auto api = std::make_shared<ImApiClient>(server.baseUrl());
        api->setSession(AuthSession::fromJson(server.issueSession(QString::fromLatin1(username))));
        return api;
    }
    // The link `opener` creates as its dialog opens, made by `api`'s user.
    ShareLink share(const std::shared_ptr<ImApiClient>& api, ShareOpener opener) {
        auto repository = std::make_shared<ShareRepository>(api);
        ShareLinkDialog dialog(shareOpenerOptions(opener, repository, nullptr, {}, kCompany), &host);
        dialog.show();
        // EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a link. The texts are copied into the result before the local
        // dialog is destroyed; the third field stays empty.
        EXPECT_TRUE(waitUntil([&] { return dialog.hasLink(); }));
        return {dialog.shownShortCode(), dialog.shownUrl(), {}};
    }
    // The open-share dialog of `api`'s user with `input`, once its preview arrived.
    std::unique_ptr<OpenShareDialog> openAs(const std::shared_ptr<ImApiClient>& api, const QString& userId,
                                            const QString& input) {
        OpenShareOptions options;
        options.repository = std::make_shared<ShareRepository>(api);
        options.contacts = std::make_shared<ContactsRepository>(api);
        options.currentUserId = userId;
        options.initialInput = input;
        auto dialog = std::make_unique<OpenShareDialog>(std::move(options), &host);
        dialog->show();
        // Waits for the end of the preview, not for its success, so the same helper serves links
        // the server refuses. Callers check preview() or errorText() themselves.
        EXPECT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
        return dialog;
    }
    Json joinRequests(const std::shared_ptr<ImApiClient>& api) {
        // Shows the requests as the given user sees them; the test asks as demo, the company's
        // admin.
        return await(api->requestMap(ApiRequest::get(QStringLiteral("/company/%1/join-requests").arg(kCompany))));
    }

    devserver::DevServer server;
    QWidget host;
};

}  // namespace

TEST_F(ShareDevServerTest, LinaAppliesThroughDemosCompanyCardAndTheRequestWaitsForApproval) {
    auto demo = signIn("demo");
    auto lina = signIn("lina");
    const ShareLink link = share(demo, ShareOpener::companyCard);
    // Fatal checks, since the rest of the test makes no sense without a usable code and a link on
    // this server.
    ASSERT_TRUE(isShareShortCode(link.shortCode));
    ASSERT_TRUE(link.shortUrl.startsWith(server.origin()));

    // Lina pastes the whole link.
    auto dialog = openAs(lina, kLinaId, link.shortUrl);
    ASSERT_TRUE(dialog->preview().has_value()) << dialog->errorText().toStdString();
    EXPECT_EQ(dialog->cardTitle(), QStringLiteral("杭州奥凡科技有限公司"));
    EXPECT_EQ(dialog->statusLine(), QStringLiteral("申请加入公司（需老板审批）"));
    ASSERT_EQ(dialog->actionButton()->text(), QStringLiteral("申请加入"));
    QTest::mouseClick(dialog->actionButton(), Qt::LeftButton);
    // Closing is the sign that the application went through. A refusal would leave the dialog open
    // until the wait runs out, and its error text is then printed.
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); })) << dialog->errorText().toStdString();
    EXPECT_EQ(dialog->successText(), QStringLiteral("加入申请已提交，等待审批"));

    const Json requests = joinRequests(demo);
    bool pending = false;
    // It is enough that one entry matches both lina's id and "pending", so other requests in the
    // list do no harm.
    for (const Json& r : requests.at("list"))
        pending = pending || (json::textOf(r.value("applicantUserId", Json())) == kLinaId && r.value("status", "") == "pending");
    EXPECT_TRUE(pending) << requests.dump();

    // Opened again, the link says the request is waiting and offers nothing to press.
    auto again = openAs(lina, kLinaId, link.shortCode);
    EXPECT_EQ(again->statusLine(), QStringLiteral("加入申请审批中"));
    EXPECT_FALSE(again->actionButton()->isEnabled());
}

TEST_F(ShareDevServerTest, OwnCardExpiryAndRevokeAreTheServersWord) {
    auto demo = signIn("demo");
    auto lina = signIn("lina");
    const ShareLink card = share(demo, ShareOpener::myQrCode);
    auto own = openAs(demo, QStringLiteral("10001"), card.shortUrl);
    EXPECT_EQ(own->statusLine(), QStringLiteral("这是你自己的二维码"));
    EXPECT_FALSE(own->actionButton()->isEnabled());

    // This is lina's personal card. It has to be someone else's link, because on a link of demo's
    // own the "own code" status could hide the expiry.
    const ShareLink group = share(lina, ShareOpener::myCard);
    // Two links exist at this point, demo's card and lina's. The third is created only afterwards,
    // so it is neither counted here nor expired.
    EXPECT_EQ(server.expireShareLinks(), 2);
    auto expired = openAs(demo, QStringLiteral("10001"), group.shortCode);
    EXPECT_EQ(expired->statusLine(), QStringLiteral("链接已过期"));
    EXPECT_FALSE(expired->actionButton()->isEnabled());

    const ShareLink fresh = share(demo, ShareOpener::registerInvite);
    auto repository = std::make_shared<ShareRepository>(lina);
    // The refused attempt comes first and must leave the link in place, so that the owner's revoke
    // on the next line has something to remove.
    EXPECT_THROW(await(repository->revoke(fresh.shortCode)), ImApiException);  // not lina's link
    await(std::make_shared<ShareRepository>(demo)->revoke(fresh.shortCode));
    auto revoked = openAs(lina, kLinaId, fresh.shortCode);
    EXPECT_FALSE(revoked->preview().has_value());
    EXPECT_EQ(revoked->errorText(), QStringLiteral("分享链接已失效或不存在，请核对分享码"));
    EXPECT_TRUE(revoked->isFieldShown());
    EXPECT_EQ(revoked->inputField()->text(), fresh.shortCode);
}

TEST_F(ShareDevServerTest, LinksOutliveARestart) {
    const ShareLink card = share(signIn("demo"), ShareOpener::myQrCode);
    devserver::DevServer again;
    // The first server keeps running while the second takes over its snapshot, so the restart is
    // played by two servers side by side. The link can only be known to the second one through the
    // snapshot.
    ASSERT_TRUE(again.start(0));
    QString error;
    ASSERT_TRUE(again.restoreSnapshot(server.snapshot(), &error)) << error.toStdString();
    auto lina = std::make_shared<ImApiClient>(again.baseUrl());
    // Lina's session is issued by the second server, the one her client talks to.
    lina->setSession(AuthSession::fromJson(again.issueSession(QStringLiteral("lina"))));
    const SharePreview preview = await(std::make_shared<ShareRepository>(lina)->preview(card.shortCode));
    EXPECT_EQ(preview.action, QStringLiteral("apply_friend"));
    EXPECT_EQ(preview.targetUserId(), QStringLiteral("10001"));
}

// A remark typed and left by a click, against the server: "关闭" leaves only the link the
// dialog opened with; "复制链接" copies a link carrying the remark, and revoking reaches both.
TEST_F(ShareDevServerTest, ARemarkLeftByAClickMakesNoLinkNobodySeesAndRevokingReachesEveryLink) {
    auto demo = signIn("demo");
    auto lina = signIn("lina");
    auto repository = std::make_shared<ShareRepository>(demo);
    // Opens a dialog with its first link made and a remark typed but not yet applied. The link is
    // awaited before typing, so it carries no remark and a second link can only come from the
    // click that follows.
    auto openActive = [&] {
        auto dialog = std::make_unique<ShareLinkDialog>(shareOpenerOptions(ShareOpener::myCard, repository, nullptr,
                                                                           QStringLiteral("10001")),
                                                        &host);
        // Answers yes at once, so revoking does not stop at a question box.
        dialog->confirm = [](QWidget*, QString, QString, QString) -> QCoro::Task<bool> { co_return true; };
        dialog->show();
        dialog->activateWindow();
        // Keyboard focus exists only in an active window. Without this the click would not take
        // the focus from the remark field, which is the case under test.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        EXPECT_TRUE(waitUntil([&] { return dialog->hasLink(); }));
        dialog->remarkField()->setFocus();
        dialog->remarkField()->setPlainText(QStringLiteral("春季招聘"));
        return dialog;
    };

    auto closed = openActive();
    QTest::mouseClick(closed->closeButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(closed->isVisible());
    EXPECT_EQ(closed->liveLinks().size(), 1);

    auto copied = openActive();
    QTest::mouseClick(copied->copyButton(), Qt::LeftButton);
    // Waits for the button as well as the count, so the click on revoke does not come while the
    // new remark is still being applied.
    ASSERT_TRUE(waitUntil([&] { return copied->liveLinks().size() == 2 && copied->copyButton()->isEnabled(); }));
    // Copied before revoking, since the dialog drops revoked links from its list.
    const QList<ShareLink> links = copied->liveLinks();
    QTest::mouseClick(copied->revokeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !copied->isVisible(); })) << copied->revokeErrorText().toStdString();
    auto linaShares = std::make_shared<ShareRepository>(lina);
    // Asks as lina, through the server, so each of the two links must be gone for others and not
    // just missing from the dialog.
    for (const ShareLink& link : links)
        EXPECT_THROW(await(linaShares->preview(link.shortCode)), std::exception) << link.shortCode.toStdString();
}
