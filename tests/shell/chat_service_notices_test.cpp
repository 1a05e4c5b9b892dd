// What the signed-in screen tells the user about the chat engine and its store.
#include "shell_fixture.h"

#include "data/local/store_damage.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/state/auth_chat_engine.h"
#include "features/auth/state/auth_controller.h"
#include "shell/chat_service_notices.h"

#include <QLabel>
#include <QPushButton>

using namespace shell_test;

namespace {

// Keeps secrets in a plain map for the length of a test, so that signing in touches no system key
// store.
class MemorySecrets : public SecureValueStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto it = values.find(key);
        // A missing key gives nullopt, distinct from a stored empty string. The explicit optional
        // gives both branches of the conditional a common type.
        co_return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        values[key] = value;
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        values.erase(key);
        co_return;
    }
    std::map<QString, QString> values;
};

// An engine whose start fails until the test clears `failing`. `starts` counts failed attempts
// too, since it goes up before the throw.
class FlakyEngine : public AuthChatEngine {
public:
    QCoro::Task<void> start(AuthSession) override {
        ++starts;
        if (failing) throw AppError(QStringLiteral("本地消息库无法打开"));
        co_return;
    }
    QCoro::Task<void> stop() override { co_return; }
    void applySession(const AuthSession&) override {}
    int starts = 0;
    bool failing = true;
};

// Gives the action button of the named notice, or null if the notice is missing or hidden.
// isVisibleTo() asks about visibility relative to the window, so the answer holds even if the
// window itself is not on screen.
QPushButton* noticeButton(DesktopShell& shell, const char* row) {
    QWidget* notice = shell.notices()->findChild<QWidget*>(QString::fromLatin1(row));
    return notice && notice->isVisibleTo(shell.window()) ? notice->findChild<QPushButton*>("noticeAction") : nullptr;
}

class NoticesTest : public ShellTest {
protected:
    void TearDown() override {
        ShellTest::TearDown();
        auth.reset();  // the controller goes before the repository and the engine it uses
    }
    ImApiClient api{QStringLiteral("http://127.0.0.1:9/im")};
    MemorySecrets secrets;
    std::optional<AuthRepository> repository;
    FlakyEngine engine;
};

}  // namespace

TEST_F(NoticesTest, AnEngineThatDidNotStartIsShownWithARetry) {
    repository.emplace(api, *preferences, secrets);
    auto controller = std::make_shared<AuthController>(*repository, engine);
    // The controller starts out loading; the sign-in waits until that has ended.
    ASSERT_TRUE(waitUntil([&] { return !controller->state().isLoading; }));
    // A session without a refresh token: entering it asks the server nothing.
    await(controller->loginWithDesktopQr(AuthSession("token", "", "u1", "device"), false));
    auth = std::make_shared<AuthControllerHolder>(controller);
    DesktopShell& screen = show();

    // A failed engine start does not undo the sign-in: the session stands and the error is kept
    // beside it.
    ASSERT_TRUE(controller->state().isSignedIn());
    ASSERT_TRUE(controller->state().engineError);
    EXPECT_TRUE(controller->state().engineError->contains(QStringLiteral("本地消息库无法打开")));
    EXPECT_EQ(screen.notices()->shownTexts(),
              QStringList{ChatServiceNotices::engineFailureText(*controller->state().engineError)});
    QPushButton* retry = noticeButton(screen, "chatEngineNotice");
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), QStringLiteral("重试"));

    retry->click();  // fails again: the notice stays
    // Signing in made the first attempt, so the count of 2 is this retry.
    ASSERT_TRUE(waitUntil([&] { return engine.starts == 2; }));
    // The count rises before the failure is thrown, so the events are drained to let the failure
    // reach the screen before the notice is looked for.
    drainEvents();
    ASSERT_TRUE(noticeButton(screen, "chatEngineNotice"));
    engine.failing = false;
    // A working engine alone changes nothing on screen; the notice goes only after another
    // attempt.
    ASSERT_TRUE(noticeButton(screen, "chatEngineNotice"));
    noticeButton(screen, "chatEngineNotice")->click();
    ASSERT_TRUE(waitUntil([&] { return screen.notices()->shownTexts().isEmpty(); }));
    // The sign-in, the failed retry and the successful one.
    EXPECT_EQ(engine.starts, 3);
    EXPECT_FALSE(screen.notices()->isVisible());
}

TEST_F(NoticesTest, ADamagedStoreIsToldOnceAndAFullDiskWhileItLasts) {
    // The store this run opened had to replace a damaged file.
    const QString path = database->filePath();
    // The file is closed before it is damaged, so the open database can't write over the damage;
    // opening it again is what finds it and puts a new file in place.
    await(database->close());
    store_damage::damage(path, store_damage::Damage::truncated);
    database = await(LocalDatabase::openAt(path));
    ASSERT_EQ(database->replacementCount(), 1);

    DesktopShell& screen = show();
    QStringList texts = screen.notices()->shownTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(QDir::toNativeSeparators(database->movedAsideFile()))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("未发送的消息"))) << texts[0].toStdString();
    ASSERT_TRUE(noticeButton(screen, "damagedStoreNotice"));
    // Dismissing this notice is up to the user, unlike the disk notice below, which goes when the
    // repository withdraws it.
    noticeButton(screen, "damagedStoreNotice")->click();
    drainEvents();
    EXPECT_TRUE(screen.notices()->shownTexts().isEmpty());

    // The disk refuses incoming messages: told until storing works again.
    chat->raiseStorageNotice(ChatRepository::kDiskFullText);
    drainEvents();
    EXPECT_EQ(screen.notices()->shownTexts(), QStringList{ChatRepository::kDiskFullText});
    // No text means that storing works again.
    chat->raiseStorageNotice(std::nullopt);
    drainEvents();
    EXPECT_TRUE(screen.notices()->shownTexts().isEmpty());

    // A new sign-in builds a new screen: the replacement was told already.
    shell.reset();
    window.reset();
    // The database object is the same and still counts one replacement, so the fact that it was
    // told must outlive the screen that told it.
    EXPECT_TRUE(show().notices()->shownTexts().isEmpty());
}

TEST(ChatServiceNoticeTexts, NameWhatOnlyTheOldFileHeld) {
    DamagedStoreReport report;
    report.movedTo = QStringLiteral("/data/orvane_im.sqlite.corrupt-20261215-101500");
    // Counts are kept per user: the text for u1 must name 2 messages, neither u2's 5 nor the sum
    // of 7.
    report.unsentMessages = QHash<QString, int>{{"u1", 2}, {"u2", 5}};
    report.usedCardActions = QHash<QString, int>{{"u2", 1}};
    // No value means that it is unknown whether anything was lost, unlike an empty map, so the
    // text says only that there may be such records.
    report.clearedHistories = std::nullopt;
    const QString text = ChatServiceNotices::damagedStoreText(report, QStringLiteral("u1"));
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(report.movedTo)));
    EXPECT_TRUE(text.contains(QStringLiteral("只保存在旧文件中的2 条未发送的消息无法恢复。"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("卡片操作"))) << text.toStdString();  // none of u1's
    EXPECT_TRUE(text.contains(QStringLiteral("可能还有会话的清空记录标记"))) << text.toStdString();
}
