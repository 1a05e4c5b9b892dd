// The detail cache and its batch queue (one batch of at most 50 in flight, waiters looking
// at the cache again after each batch, a failed batch falling back to single fetches), the
// mends that keep it fresh, and the merge of the templates a company may start.
#include "features/workflow/data/workflow_repository.h"

#include "support/test_support.h"

#include <QFuture>
#include <QPromise>
#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;
using testing_support::startTask;
using testing_support::waitUntil;

namespace {

WorkflowInstance instanceNamed(const QString& id, const QString& status = QStringLiteral("PENDING")) {
    WorkflowInstance instance;
    instance.id = id;
    instance.status = status;
    return instance;
}

QStringList idRange(int from, int to) {
    QStringList ids;
    for (int i = from; i < to; ++i) ids << QStringLiteral("w%1").arg(i);
    return ids;
}

// A batch or single request the test answers when it likes.
struct HeldCall {
    QStringList ids;
    QPromise<void> promise;
    QList<WorkflowInstance> answer;
    bool fail = false;
};

class HeldRepository : public WorkflowRepository {
public:
    HeldRepository() : WorkflowRepository(nullptr) {}
    QList<std::shared_ptr<HeldCall>> batches;
    QList<std::shared_ptr<HeldCall>> singles;
    int inFlight = 0;
    int mostInFlight = 0;
    QString user = QStringLiteral("u1");
    // Answers every batch at once with one instance per id asked, as the server writes the
    // id (trimmed).
    bool answerAtOnce = false;
    bool batchesAnswerNothing = false;

    // Answers batch `index` with an instance for each id asked, or as a failure.
    void finishBatch(int index, bool fail = false) {
        auto& call = *batches.at(index);
        if (!fail && call.answer.isEmpty())
            for (const QString& id : call.ids) call.answer << instanceNamed(id);
        call.fail = fail;
        call.promise.finish();
    }

protected:
    QCoro::Task<QList<WorkflowInstance>> requestDetailsBatch(QStringList ids) override {
        auto call = std::make_shared<HeldCall>();
        call->ids = ids;
        call->promise.start();
        batches << call;
        if (answerAtOnce) {
            if (!batchesAnswerNothing)
                for (const QString& id : ids) call->answer << instanceNamed(id.trimmed());
            co_return call->answer;
        }
        mostInFlight = std::max(mostInFlight, ++inFlight);
        QFuture<void> done = call->promise.future();
        co_await done;
        --inFlight;
        if (call->fail) throw ImApiException(QStringLiteral("[500] 批量失败"));
        co_return call->answer;
    }
    QCoro::Task<WorkflowInstance> requestDetail(QString id) override {
        auto call = std::make_shared<HeldCall>();
        call->ids = {id};
        singles << call;
        co_return instanceNamed(id.trimmed(), QStringLiteral("APPROVED"));
    }
    QString signedInUserId() const override { return user; }
};

}  // namespace

TEST(WorkflowRepositoryCache, HundredTwentyIdsGoInBatchesOfFiftyOneAfterAnother) {
    HeldRepository repo;
    auto run = startTask(repo.prefetchDetails(idRange(0, 120)));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitUntil([&] { return repo.batches.size() == i + 1; }));
        repo.finishBatch(i);
    }
    ASSERT_TRUE(waitUntil([&] { return run->done; }));
    ASSERT_EQ(repo.batches.size(), 3);
    EXPECT_EQ(repo.batches[0]->ids, idRange(0, 50));
    EXPECT_EQ(repo.batches[1]->ids, idRange(50, 100));
    EXPECT_EQ(repo.batches[2]->ids, idRange(100, 120));
    EXPECT_EQ(repo.mostInFlight, 1);
    EXPECT_EQ(repo.cachedDetailCount(), 120);

    // Everything cached, or empty: nothing is sent.
    await(repo.prefetchDetails({QStringLiteral("w3"), QString(), QStringLiteral("w119")}));
    EXPECT_EQ(repo.batches.size(), 3);
}

TEST(WorkflowRepositoryCache, CallersShareOneQueueAndOneBatchInFlight) {
    HeldRepository repo;
    repo.putDetail(instanceNamed(QStringLiteral("c")));
    auto first = startTask(repo.prefetchDetails({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
    ASSERT_EQ(repo.batches.size(), 1);
    EXPECT_EQ(repo.batches[0]->ids, (QStringList{"a", "b"}));  // the cached one is left out

    // While "a" and "b" are under way: "b" is queued again, "d" joins; a third caller asking
    // for "d" again adds nothing.
    auto second = startTask(repo.prefetchDetails({QStringLiteral("b"), QStringLiteral("d")}));
    auto third = startTask(repo.prefetchDetails({QStringLiteral("d")}));
    EXPECT_EQ(repo.batches.size(), 1);
    repo.finishBatch(0);
    ASSERT_TRUE(waitUntil([&] { return repo.batches.size() == 2; }));
    // Whoever finds no batch in flight sends the queue as it stands: "b" a second time.
    EXPECT_EQ(repo.batches[1]->ids, (QStringList{"b", "d"}));
    repo.finishBatch(1);
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done && third->done; }));
    EXPECT_EQ(repo.batches.size(), 2);
    EXPECT_EQ(repo.mostInFlight, 1);
}

TEST(WorkflowRepositoryCache, AFailedBatchFallsBackToASingleFetch) {
    HeldRepository repo;
    auto prefetch = startTask(repo.prefetchDetails({QStringLiteral("a"), QStringLiteral("b")}));
    repo.finishBatch(0, true);
    ASSERT_TRUE(waitUntil([&] { return prefetch->done; }));
    EXPECT_FALSE(prefetch->failure);  // never fails
    EXPECT_EQ(repo.cachedDetailCount(), 0);

    auto detail = startTask(repo.fetchDetail(QStringLiteral("a")));
    ASSERT_TRUE(waitUntil([&] { return repo.batches.size() == 2; }));
    EXPECT_EQ(repo.batches[1]->ids, QStringList{"a"});
    repo.finishBatch(1, true);
    ASSERT_TRUE(waitUntil([&] { return detail->done; }));
    ASSERT_TRUE(detail->value);
    EXPECT_EQ(detail->value->status, "APPROVED");
    EXPECT_EQ(repo.singles.size(), 1);

    // Now cached: answered without any request; an empty id fails before any request.
    EXPECT_EQ(await(repo.fetchDetail(QStringLiteral("a"))).status, "APPROVED");
    EXPECT_THROW(await(repo.fetchDetail(QString())), WorkflowArgumentError);
    EXPECT_EQ(repo.batches.size(), 2);
    EXPECT_EQ(repo.singles.size(), 1);
}

TEST(WorkflowRepositoryCache, AnswersAreKeptUnderTheIdsTheyCarry) {
    HeldRepository repo;
    repo.answerAtOnce = true;
    repo.putDetail(instanceNamed(QString()));
    EXPECT_EQ(repo.cachedDetailCount(), 0);
    // The batch leaves " 7" out; the single fetch that follows answers it as "7" and is kept
    // under the asked id and the answered one alike.
    repo.batchesAnswerNothing = true;
    const WorkflowInstance single = await(repo.fetchDetail(QStringLiteral(" 7")));
    EXPECT_EQ(single.id, "7");
    EXPECT_EQ(repo.singles.size(), 1);
    EXPECT_TRUE(repo.peekDetail(QStringLiteral(" 7")));
    EXPECT_TRUE(repo.peekDetail(QStringLiteral("7")));
    EXPECT_FALSE(repo.peekDetail(QString()));
    await(repo.fetchDetail(QStringLiteral(" 7")));
    EXPECT_EQ(repo.singles.size(), 1);
}

TEST(WorkflowRepositoryCache, StaysFreshWhereItMatters) {
    HeldRepository repo;
    repo.answerAtOnce = true;
    QStringList dropped;
    int drops = 0;
    QObject::connect(repo.detailSignals(), &WorkflowDetailSignals::detailsDropped, [&](const QStringList& ids) {
        dropped = ids;
        ++drops;
    });
    await(repo.prefetchDetails({QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_EQ(repo.cachedDetailCount(), 2);

    // "刷新" asks the server even for a cached instance.
    EXPECT_EQ(await(repo.reloadDetail(QStringLiteral("a"))).status, "APPROVED");
    EXPECT_EQ(repo.singles.size(), 1);
    EXPECT_EQ(repo.peekDetail(QStringLiteral("a"))->status, "APPROVED");

    // An update that names instances drops those; one that names none drops all.
    repo.dropDetails({QStringLiteral("a")});
    EXPECT_FALSE(repo.peekDetail(QStringLiteral("a")));
    EXPECT_TRUE(repo.peekDetail(QStringLiteral("b")));
    EXPECT_EQ(dropped, QStringList{"a"});
    repo.dropDetails({});
    EXPECT_EQ(repo.cachedDetailCount(), 0);
    EXPECT_EQ(drops, 2);
}

TEST(WorkflowRepositoryCache, AnotherUserSeesNothingOfThePrevious) {
    HeldRepository repo;
    repo.putDetail(instanceNamed(QStringLiteral("a")));
    auto prefetch = startTask(repo.prefetchDetails({QStringLiteral("b")}));
    repo.user = QStringLiteral("u2");
    EXPECT_FALSE(repo.peekDetail(QStringLiteral("a")));
    // The batch of the previous user ends after the change: its answer is dropped.
    repo.finishBatch(0);
    ASSERT_TRUE(waitUntil([&] { return prefetch->done; }));
    EXPECT_FALSE(repo.peekDetail(QStringLiteral("b")));
    EXPECT_EQ(repo.cachedDetailCount(), 0);
}

namespace {

WorkflowTemplate named(const char* id, const char* name) {
    WorkflowTemplate t;
    t.id = QString::fromUtf8(id);
    t.name = QString::fromUtf8(name);
    return t;
}

class TemplateRepository : public WorkflowRepository {
public:
    TemplateRepository() : WorkflowRepository(nullptr) {}
    QList<WorkflowTemplate> bound;
    QList<WorkflowTemplate> enabled;
    bool boundFails = false;
    bool enabledFails = false;
    int requests = 0;
    QCoro::Task<QList<WorkflowTemplate>> fetchBoundTemplates(QString) override {
        ++requests;
        if (boundFails) throw ImApiException(QStringLiteral("[500] x"));
        co_return QList<WorkflowTemplate>(bound);  // a copy: QCoro moves from a returned member
    }
    QCoro::Task<QList<WorkflowTemplate>> fetchEnabledCompanyTemplates(QString) override {
        ++requests;
        if (enabledFails) throw ImApiException(QStringLiteral("[500] x"));
        co_return QList<WorkflowTemplate>(enabled);
    }
};

QStringList describe(const QList<WorkflowTemplate>& list) {
    QStringList out;
    for (const auto& t : list) out << t.id + u'|' + t.name + u'|' + t.source;
    return out;
}

}  // namespace

TEST(WorkflowRepositoryTemplates, CompanyTemplatesReplaceBoundOnesOfTheSameName) {
    TemplateRepository repo;
    repo.bound = {named("p1", "请假"), named("p2", "报销"), named("p3", " "), named("p4", "报销 ")};
    repo.enabled = {named("c1", " 请假 "), named("c2", "加班")};
    EXPECT_EQ(describe(await(repo.fetchCompanyScopeTemplates(QStringLiteral("20001")))),
              (QStringList{"c1| 请假 |COMPANY", "p4|报销 |PLATFORM", "c2|加班|COMPANY"}));

    EXPECT_FALSE(repo.partialTemplatesFailure(QStringLiteral("20001")));
    repo.boundFails = true;
    EXPECT_EQ(describe(await(repo.fetchCompanyScopeTemplates(QStringLiteral("20001")))),
              (QStringList{"c1| 请假 |COMPANY", "c2|加班|COMPANY"}));
    // What the other list brought is shown, and the failure beside it.
    EXPECT_TRUE(repo.partialTemplatesFailure(QStringLiteral("20001")));
    // One list failing while the other is empty is a failed load, not "no templates".
    const QList<WorkflowTemplate> enabled = repo.enabled;
    repo.enabled.clear();
    EXPECT_THROW(await(repo.fetchCompanyScopeTemplates(QStringLiteral("20001"))), ImApiException);
    repo.enabled = enabled;
    // Both lists failing is a failed load, not an empty one.
    repo.enabledFails = true;
    EXPECT_THROW(await(repo.fetchCompanyScopeTemplates(QStringLiteral("20001"))), ImApiException);
    // Both answering clears the partial failure.
    repo.boundFails = repo.enabledFails = false;
    await(repo.fetchCompanyScopeTemplates(QStringLiteral("20001")));
    EXPECT_FALSE(repo.partialTemplatesFailure(QStringLiteral("20001")));

    repo.requests = 0;
    EXPECT_TRUE(await(repo.fetchCompanyScopeTemplates(QString())).isEmpty());
    EXPECT_EQ(repo.requests, 0);
}

