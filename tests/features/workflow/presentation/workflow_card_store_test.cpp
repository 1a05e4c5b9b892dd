// The chat card's store: withdrawing asks first through the real confirmation, and a card
// whose detail cannot be loaded shows the outcome its message states.
#include "features/workflow/presentation/workflow_message_card.h"

#include "features/company/company_test_support.h"
#include "core/theme/app_theme.h"
#include "domain/chat/chat_message.h"
#include "features/providers/state_providers.h"
#include "features/workflow/data/workflow_repository.h"
#include "support/test_support.h"

#include <QDialog>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Runs WorkflowCardStore against a real provider container and window, with a fake repository in
// place of the server. A first facts() call for a message sets the detail load going, and the
// tests keep calling facts() until the detail, or its failure, has arrived. act() goes through the
// confirmation dialog, found among the top-level widgets, before the repository records anything.
// The fixture and the repository share one object, so a test prepares `detail` or `failDetail`
// before its first facts() call and reads `acts` afterwards.
class CardRepository : public WorkflowRepository {
public:
    CardRepository() : WorkflowRepository(nullptr) {}
    WorkflowInstance detail;
    bool failDetail = false;
    QStringList acts;

    QCoro::Task<WorkflowInstance> fetchDetail(QString) override {
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // reaches whoever awaits it; the call itself does not throw.
        if (failDetail) throw ImApiException(QStringLiteral("[500] 详情读取失败"));
        co_return detail;
    }
    QCoro::Task<WorkflowInstance> act(QString action, QString comment, QString instanceId) override {
        // The three arguments are joined by bars, so an empty comment leaves two bars side by
        // side: WITHDRAWN||w1.
        acts << action + u'|' + comment + u'|' + instanceId;
        // Works on a copy, so `detail` stays PENDING. A card that reads WITHDRAWN afterwards must
        // have taken the status from this answer, not from fetching the detail again.
        WorkflowInstance answered = detail;
        answered.status = action;
        answered.canWithdraw = false;
        co_return answered;
    }
};

ChatMessage cardMessage(const char* localId, const char* payload) {
    ChatMessageFields fields;
    fields.localId = QString::fromUtf8(localId);
    fields.msgType = QStringLiteral("workflow_card");
    fields.content = QString::fromUtf8(payload);
    return ChatMessage(fields);
}

class CardStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The override holds the base type, hence the cast; both pointers share one repository, so
        // the test sees the calls the store makes.
        container = company_test::makeContainer(
            std::make_shared<company_test::FakeCompanyRepository>(), {},
            {workflowRepositoryProvider.overrideWithValue(std::static_pointer_cast<WorkflowRepository>(repo))});
        AppTheme::light().applyTo(&window);
        window.resize(920, 640);
        window.show();
        // The callback does nothing here, so tests notice a change by polling facts().
        store = new WorkflowCardStore(*container, &window, [] {});
    }
    void TearDown() override {
        // Dialogs go first, then the store, and the events still queued run before the container
        // is disposed, because the store was built on that container.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        delete store;
        drainEvents();
        container->dispose();
    }
    std::shared_ptr<CardRepository> repo = std::make_shared<CardRepository>();
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
    WorkflowCardStore* store = nullptr;
};

}  // namespace

TEST_F(CardStoreTest, WithdrawAsksFirstAndSendsOnlyOnConfirm) {
    repo->detail.id = QStringLiteral("w1");
    repo->detail.status = QStringLiteral("PENDING");
    repo->detail.canWithdraw = true;
    const ChatMessage message = cardMessage("m1", R"({"instanceId":"w1","status":"PENDING"})");
    // The result is dropped on purpose: this call only starts the load that the next line waits
    // for.
    store->facts(message);
    ASSERT_TRUE(waitUntil([&] { return store->facts(message).detail.has_value(); }));
    ASSERT_EQ(workflowCardActions(store->facts(message)), WorkflowCardActions::withdraw);

    // Cancel comes first, so the second round starts from a refused question and shows that the
    // card can ask again.
    for (const char* button : {"companyConfirmCancel", "companyConfirmOk"}) {
        SCOPED_TRACE(button);
        store->act(message, QStringLiteral("WITHDRAWN"));
        store->act(message, QStringLiteral("WITHDRAWN"));  // a second click opens no second question
        QDialog* dialog = company_test::openDialog(QStringLiteral("companyConfirmDialog"));
        ASSERT_NE(dialog, nullptr);
        drainEvents();
        // Only visible dialogs count, so a closed one from the first round that still exists does
        // not raise the number. Each match adds 1.
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            open += w->objectName() == QStringLiteral("companyConfirmDialog") && w->isVisible();
        EXPECT_EQ(open, 1);
        // Checked before the click. In the first round it shows that asking sends nothing, in the
        // second that Cancel sent nothing either.
        EXPECT_TRUE(repo->acts.isEmpty());
        dialog->findChild<QPushButton*>(QString::fromUtf8(button))->click();
        drainEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return !repo->acts.isEmpty(); }));
    // Four act() calls and one OK leave exactly one entry.
    EXPECT_EQ(repo->acts, QStringList{"WITHDRAWN||w1"});
    ASSERT_TRUE(waitUntil([&] { return store->facts(message).status() == "WITHDRAWN"; }));
}

TEST_F(CardStoreTest, AFailedDetailShowsTheOutcomeTheMessageStates) {
    repo->failDetail = true;
    struct Case {
        const char* payload;
        const char* pill;
        const char* headline;
        const char* sentence;
    };
    // The sentence names the request by its title, then by its template name, and by the plain
    // word 审批 when the payload has neither, as in the third case. That case also finds its
    // instance through the second key because the first is null.
    const Case cases[] = {
        {R"({"instanceId":"w1","status":"APPROVED","title":"年假"})", "已通过", "已通过", "审批已通过：年假"},
        {R"({"instanceId":"w2","status":"REJECTED","templateName":"报销"})", "已驳回", "已驳回", "审批已驳回：报销"},
        {R"({"instanceId":null,"workflowInstanceId":"w3","status":"WITHDRAWN"})", "已撤回", "已撤回", "审批已撤回：审批"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // Each case gets its own local id (f1, f2, f3) and its own instance, so nothing held for
        // one can answer for the next.
        const ChatMessage message = cardMessage(QStringLiteral("f%1").arg(++n).toUtf8().constData(), c.payload);
        // While the detail loads, the message's outcome waits for the server's word.
        EXPECT_TRUE(store->facts(message).outcomeUnconfirmed());
        ASSERT_TRUE(waitUntil([&] { return !store->facts(message).outcomeUnconfirmed(); }));
        const WorkflowCardFacts facts = store->facts(message);
        // Without a detail, the label and the footnote below can only come from the payload.
        EXPECT_FALSE(facts.detail.has_value());
        EXPECT_EQ(workflowCardStatusLabel(facts.status()), QString::fromUtf8(c.pill));
        const auto note = workflowResultFootnote(facts);
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(note->headline, QString::fromUtf8(c.headline));
        EXPECT_EQ(note->sentence, QString::fromUtf8(c.sentence));
        EXPECT_FALSE(facts.instanceId().isEmpty());
    }
}
