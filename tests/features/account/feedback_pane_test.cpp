// The feedback desk offscreen: the list and the shown ticket, the shared follow-up field,
// closing, and submitting a ticket without losing what was typed.
#include "account_test_support.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_select.h"
#include "core/widgets/ui_snapshot.h"
#include "features/account/presentation/feedback_pane.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QLabel>

using namespace account_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

class FeedbackPaneTest : public PaneFixture {
protected:
    void seed() {
        repository_->tickets = {ticket("1", "消息重复", 1, 0), ticket("2", "", 0, 1, 5), ticket("3", "", 2, 1, 7)};
        repository_->tickets[1].replyContent = QStringLiteral("  ");
        UserFeedbackDetail open;
        open.title = QStringLiteral("消息重复");
        open.status = 1;
        open.feedbackType = 1;
        open.messages = {UserFeedbackMessage{1, QStringLiteral("我的问题"), {}},
                         UserFeedbackMessage{2, QStringLiteral("已修复"), {}}};
        repository_->details.insert("1", open);
        UserFeedbackDetail pending;
        pending.feedbackType = 5;
        repository_->details.insert("2", pending);
        UserFeedbackDetail closed;
        closed.status = 2;
        closed.feedbackType = 7;
        repository_->details.insert("3", closed);
    }
    FeedbackPane* showSeeded() {
        seed();
        auto* pane = show<FeedbackPane>();
        waitUntil([&] { return pane->findChild<QWidget*>("threadBody") != nullptr; });
        return pane;
    }
};

}  // namespace

TEST_F(FeedbackPaneTest, EmptyListShowsItsOwnSubmitButtonAndNoThread) {
    auto* pane = show<FeedbackPane>();
    ASSERT_TRUE(waitUntil([&] { return pane->findChild<QWidget*>("feedbackEmpty") != nullptr; }));
    EXPECT_TRUE(pane->findChild<QWidget*>("emptySubmit"));
    EXPECT_FALSE(pane->findChild<QWidget*>("threadArea"));
}

TEST_F(FeedbackPaneTest, TilesThreadAndTheShownTicket) {
    auto* pane = showSeeded();
    EXPECT_EQ(pane->shownId(), "1");
    EXPECT_EQ(texts(pane, "ticketTitle"), (QStringList{"消息重复", "诊断日志", "其他"}));
    EXPECT_EQ(pane->findChildren<QWidget*>("unseenDot").size(), 1);
    EXPECT_EQ(texts(pane, "ticketPreview")[1], "内容 2");
    EXPECT_EQ(texts(pane, "threadSubtitle"), QStringList{"BUG 报告 · 已回复"});
    EXPECT_EQ(pane->findChildren<QWidget*>("myBubble").size(), 1);
    EXPECT_EQ(pane->findChildren<QWidget*>("staffBubble").size(), 1);
    EXPECT_EQ(pane->followUpField()->placeholderText(), "客服已回复，可继续提问…");

    // A closed ticket has neither the close button nor an input.
    pane->select("3");
    ASSERT_TRUE(waitUntil([&] { return !texts(pane, "closedNote").isEmpty(); }));
    EXPECT_FALSE(pane->findChild<QPushButton*>("closeTicket"));
    EXPECT_FALSE(pane->followUpField());
    EXPECT_EQ(texts(pane, "threadTitle"), QStringList{"其他"});

    // A selection that left the list falls back to the first ticket.
    repository_->tickets.removeAt(2);
    container_->invalidate(myFeedbackProvider);
    ASSERT_TRUE(waitUntil([&] { return pane->shownId() == "1"; }));
}

// A theme switch while the pane is open recolours its tickets and thread: their sheets were
// built once, so the titles stayed dark on the dark page and the staff bubble kept its fill.
TEST_F(FeedbackPaneTest, ASwitchOfThemeRecoloursTicketsAndThread) {
    ui_test::ApplicationThemeScope scope;
    scope.apply(AppTheme::light());
    auto* pane = showSeeded();
    for (const AppTheme* theme : {&AppTheme::dark(), &AppTheme::light()}) {
        SCOPED_TRACE(theme->isDark() ? "dark" : "light");
        scope.apply(*theme);
        const AppColors& colors = theme->colors();
        const auto ink = [](QWidget* widget, QPalette::ColorRole role) {
            widget->ensurePolished();
            return widget->palette().color(role);
        };
        for (const char* name : {"ticketTitle", "threadTitle"}) {
            const auto labels = pane->findChildren<QLabel*>(name);
            ASSERT_FALSE(labels.isEmpty()) << name;
            for (QLabel* label : labels) EXPECT_EQ(ink(label, QPalette::WindowText), colors.onSurface) << name;
        }
        QWidget* staff = pane->findChild<QWidget*>("staffBubble");
        ASSERT_TRUE(staff);
        QLabel* bubble = staff->findChild<QLabel*>("bubbleText");
        ASSERT_TRUE(bubble);
        EXPECT_EQ(ink(bubble, QPalette::WindowText), colors.onSurface);
        EXPECT_EQ(ink(bubble, QPalette::Window), colors.surfaceContainerHighest);
    }
}

// At the smallest window the pane has 600 px: the 300 px ticket column and the thread lie
// side by side without overlapping, the unseen-reply dot stays inside its tile, and the
// bubbles wrap within the thread instead of running past it above a sideways scroll bar.
TEST_F(FeedbackPaneTest, AtTheSmallestWindowListAndThreadShareTheWidthWithoutOverlap) {
    seed();
    repository_->tickets[0].title = QStringLiteral("群聊消息偶尔重复显示，切换会话后同一条消息出现两次");
    UserFeedbackDetail& open = repository_->details["1"];
    open.title = repository_->tickets[0].title;
    open.messages = {UserFeedbackMessage{1, QStringLiteral("切换会话后偶尔会看到同一条消息出现两次，重新登录后恢复正常，群聊和单聊都出现过。"), {}},
                     UserFeedbackMessage{2, QStringLiteral("您好，已定位到原因：断线重连时补拉的消息与实时推送的消息重复入库。"), {}}};
    auto* pane = show<FeedbackPane>();
    ASSERT_TRUE(waitUntil([&] { return pane->findChild<QWidget*>("threadBody") != nullptr; }));
    // The profile workspace gives its pane the window less the rail and its navigation.
    window_.resize(920 - 72 - 248, 640);
    pane->resize(window_.size());
    drainEvents(5);
    auto* list = pane->findChild<QScrollArea*>("ticketList");
    auto* thread = pane->findChild<QWidget*>("threadArea");
    ASSERT_TRUE(list && thread);
    const QRect listRect(list->mapTo(pane, QPoint()), list->size());
    const QRect threadRect(thread->mapTo(pane, QPoint()), thread->size());
    EXPECT_LE(listRect.right(), threadRect.left()) << "the thread lies over the ticket column";
    EXPECT_LE(threadRect.right(), pane->width() - 1);
    auto* dot = pane->findChild<QWidget*>("unseenDot");
    ASSERT_NE(dot, nullptr);
    EXPECT_TRUE(list->viewport()->rect().contains(QRect(dot->mapTo(list->viewport(), QPoint()), dot->size())));
    auto* messages = pane->findChild<QScrollArea*>("threadMessages");
    ASSERT_NE(messages, nullptr);
    EXPECT_LE(messages->widget()->width(), messages->viewport()->width());
    EXPECT_FALSE(messages->horizontalScrollBar()->isVisible());
    const QList<QLabel*> bubbles = messages->widget()->findChildren<QLabel*>("bubbleText");
    ASSERT_EQ(bubbles.size(), 2);
    for (QLabel* bubble : bubbles) {
        const QRect inView(bubble->mapTo(messages->viewport(), QPoint()), bubble->size());
        EXPECT_TRUE(messages->viewport()->rect().contains(inView)) << bubble->text().left(8).toStdString();
        EXPECT_GE(bubble->height(), bubble->heightForWidth(bubble->width()));
    }
    // Wider again, the bubbles take their room back up to their limit.
    window_.resize(1180 - 72 - 248, 760);
    pane->resize(window_.size());
    drainEvents(5);
    for (QLabel* bubble : bubbles) EXPECT_GT(bubble->width(), 400);
}

// A megabyte from the server (a ticket's title and reply, a bubble's text) reaches its label cut
// to what the place shows: laid out whole, a word-wrapped label held the UI thread for minutes.
TEST_F(FeedbackPaneTest, AMegabyteTicketAndBubbleAreCutToWhatTheyShow) {
    seed();
    const QString huge = QStringLiteral("反馈内容很长 ").repeated(1024 * 1024 / 7);
    repository_->tickets[0].title = huge;
    repository_->tickets[0].replyContent = huge;
    UserFeedbackDetail& open = repository_->details["1"];
    open.title = huge;
    open.messages = {UserFeedbackMessage{1, huge, {}}, UserFeedbackMessage{2, huge, {}}};
    auto* pane = show<FeedbackPane>();
    ASSERT_TRUE(waitUntil([&] { return pane->findChild<QWidget*>("threadBody") != nullptr; }, 60000));
    drainEvents(5);

    const auto heldBy = [&](const char* name) {
        QList<qsizetype> sizes;
        for (QLabel* label : pane->findChildren<QLabel*>(QString::fromLatin1(name))) {
            const auto* elided = qobject_cast<AppElidedLabel*>(label);
            sizes << std::max(label->text().size(), elided ? elided->fullText().size() : 0);
        }
        return sizes;
    };
    for (const char* name : {"ticketTitle", "threadTitle"}) {
        ASSERT_FALSE(heldBy(name).isEmpty()) << name;
        EXPECT_LE(heldBy(name).first(), kShownLineChars + 1) << name;
    }
    ASSERT_EQ(heldBy("ticketPreview").size(), 3);
    EXPECT_LE(heldBy("ticketPreview").first(), 2 * kShownLineChars + 1);
    const QList<qsizetype> bubbles = heldBy("bubbleText");
    ASSERT_EQ(bubbles.size(), 2);
    for (qsizetype size : bubbles) EXPECT_LE(size, kShownBlockChars + 1);
    for (QLabel* bubble : pane->findChildren<QLabel*>("bubbleText")) EXPECT_TRUE(bubble->text().endsWith(u'…'));

    // The cut texts still fit the smallest window.
    window_.resize(920 - 72 - 248, 640);
    pane->resize(window_.size());
    drainEvents(5);
    auto* messages = pane->findChild<QScrollArea*>("threadMessages");
    ASSERT_NE(messages, nullptr);
    EXPECT_FALSE(messages->horizontalScrollBar()->isVisible());
    const QString folder = QStringLiteral(ORVANE_UI_SNAPSHOT_DIR "/feedback");
    QDir().mkpath(folder);
    window_.grab().save(folder + QStringLiteral("/megabyte-texts.png"));
}

TEST_F(FeedbackPaneTest, FollowUpIsSharedOnePerTimeAndKeptOnFailure) {
    auto* pane = showSeeded();
    // Blanks send nothing.
    pane->followUpField()->setPlainText(QStringLiteral("   "));
    testing_support::await(pane->sendFollowUp("1"));
    EXPECT_EQ(repository_->count("appendFeedbackMessage"), 0);
    // Typed for one ticket, sent to the ticket shown when "发送" is pressed.
    pane->followUpField()->setPlainText(QStringLiteral("补充一下"));
    pane->select("2");
    ASSERT_TRUE(waitUntil([&] { return texts(pane, "threadSubtitle") == QStringList{"诊断日志 · 处理中"}; }));
    EXPECT_EQ(pane->followUpField()->toPlainText(), "补充一下");
    repository_->appendGate = std::make_shared<Gate<bool>>();
    pane->sendButton()->click();
    drainEvents();
    EXPECT_TRUE(pane->sending());
    EXPECT_FALSE(pane->sendButton()->isEnabled());
    testing_support::await(pane->sendFollowUp("2"));  // a second one while sending does nothing
    EXPECT_EQ(repository_->count("appendFeedbackMessage"), 1);
    repository_->fail = QStringLiteral("网络错误");
    repository_->appendGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return !pane->sending(); }));
    EXPECT_EQ(repository_->calls.filter("appendFeedbackMessage").last(), "appendFeedbackMessage 2|补充一下");
    EXPECT_EQ(pane->followUpField()->toPlainText(), "补充一下");
    repository_->fail.reset();
    repository_->appendGate.reset();
    testing_support::await(pane->sendFollowUp("2"));
    ASSERT_TRUE(waitUntil([&] { return pane->followUpField() && pane->followUpField()->toPlainText().isEmpty(); }));
}

TEST_F(FeedbackPaneTest, AThreadThatFailsToLoadOffersRetryAndAFailedSendSaysWhy) {
    repository_->detailFails = QStringLiteral("工单服务暂不可用");
    auto* pane = showSeeded();
    ASSERT_TRUE(waitUntil([&] { return !texts(pane, "threadError").isEmpty(); }));
    EXPECT_EQ(texts(pane, "threadError"), QStringList{"工单服务暂不可用"});
    auto* retry = pane->findChild<QPushButton*>(QStringLiteral("threadRetry"));
    ASSERT_NE(retry, nullptr);
    repository_->detailFails.reset();
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return texts(pane, "threadSubtitle") == QStringList{"BUG 报告 · 已回复"}; }));
    EXPECT_FALSE(pane->findChild<QPushButton*>(QStringLiteral("threadRetry")));

    // A transport failure has no server message; the bar still gives a reason.
    repository_->appendDropsConnection = true;
    pane->followUpField()->setPlainText(QStringLiteral("还在吗"));
    pane->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->sending(); }));
    drainEvents();
    QStringList bars;
    for (auto* label : window_.findChildren<QLabel*>(QStringLiteral("appTransientBar"))) bars << label->text();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_TRUE(bars[0].startsWith(QStringLiteral("发送失败："))) << bars[0].toStdString();
    EXPECT_GT(bars[0].size(), QStringLiteral("发送失败：").size());
    EXPECT_FALSE(bars[0].contains(QStringLiteral("connection refused")));
    EXPECT_EQ(pane->followUpField()->toPlainText(), QStringLiteral("还在吗"));
}

TEST_F(FeedbackPaneTest, CloseAsksFirstAndSubmitKeepsTheTextOnFailure) {
    auto* pane = showSeeded();
    confirmAnswer_ = false;
    testing_support::await(pane->closeTicket("1"));
    EXPECT_EQ(repository_->count("closeFeedback"), 0);
    confirmAnswer_ = true;
    testing_support::await(pane->closeTicket("1"));
    EXPECT_EQ(repository_->calls.filter("closeFeedback"), QStringList{"closeFeedback 1"});
    EXPECT_EQ(confirmations_, (QStringList{"关闭反馈", "关闭反馈"}));

    pane->openSubmitDialog();
    auto* dialog = dialogOf<FeedbackSubmitDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->typeSelect()->displayedText(), "功能建议");
    // Content of blanks closes the dialog and sends nothing.
    dialog->contentField()->setPlainText(QStringLiteral("  "));
    dialog->submitButton()->click();
    drainEvents();
    EXPECT_EQ(repository_->count("submitFeedback"), 0);
    pane->openSubmitDialog();
    dialog = dialogOf<FeedbackSubmitDialog>();
    ASSERT_TRUE(dialog);
    dialog->titleField()->setText(QStringLiteral(" 标题 "));
    dialog->contentField()->setPlainText(QStringLiteral(" 闪退了 "));
    dialog->contactField()->setText(QStringLiteral(" 139 "));
    repository_->fail = QStringLiteral("提交太频繁");
    dialog->submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisibleTo(dialog); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->contentField()->toPlainText(), " 闪退了 ");
    repository_->fail.reset();
    repository_->tickets.prepend(ticket("61009", "标题", 0));
    // While it is sent the dialog cannot be left nor sent again: one ticket, and it is shown.
    repository_->formGate = std::make_shared<Gate<bool>>();
    QPointer<FeedbackSubmitDialog> held(dialog);
    dialog->submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return repository_->formGate->waiting() == 1; }));
    expectHeldForm(dialog, dialog->submitButton());
    repository_->formGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return pane->shownId() == "61009"; }));
    EXPECT_EQ(repository_->calls.filter("submitFeedback").size(), 2);  // the refused one and this one
    EXPECT_EQ(repository_->calls.filter("submitFeedback").last(), "submitFeedback 139|闪退了|标题|2||");
}
