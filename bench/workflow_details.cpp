// The workflow details a chat timeline needs: prefetching 1,000 instance ids from the
// development server's batch endpoint (requests sent, time taken; goal: batches of 50, so 20
// requests, and every detail cached), and reading a list of 1,000 instances with their steps
// into records against a plain parse of the same bytes, in interleaved rounds (goal: at most
// twice the parse).
#include "core/serialization/api_result.h"
#include "data/remote/im_api_client.h"
#include "devserver/dev_server.h"
#include "domain/workflow/workflow_models.h"
#include "features/workflow/data/workflow_repository.h"

#include "interleaved_ratio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace orvane;

namespace {

// This count sets the size of the parsed list, the number of approvals started and the request
// goal worked out in main; the printed ratio's name has 1,000 as literal text.
constexpr int kWorkflowBenchInstances = 1000;
constexpr int kWorkflowBenchSteps = 3;

template <typename T>
T runToEnd(QCoro::Task<T> task) {
    // Runs a coroutine to its end from ordinary code by turning a local event loop, so a
    // QCoreApplication must exist. The locals are handed to runner by reference and have to
    // outlive it, so the function waits here for the result.
    QEventLoop loop;
    std::optional<T> result;
    auto runner = [](QCoro::Task<T> inner, QEventLoop& l, std::optional<T>& out) -> QCoro::Task<void> {
        out.emplace(co_await std::move(inner));
        l.quit();
    };
    auto running = runner(std::move(task), loop, result);
    // A QCoro task starts running as soon as it is called, so it may have finished already. Its
    // quit then met a loop that was not running and had no effect, and exec would wait for good.
    if (!result) loop.exec();
    return std::move(*result);
}

// std::optional cannot hold void, so this overload keeps a flag in its place; the wait follows the
// same pattern as the template.
void runToEnd(QCoro::Task<void> task) {
    QEventLoop loop;
    bool done = false;
    auto runner = [](QCoro::Task<void> inner, QEventLoop& l, bool& d) -> QCoro::Task<void> {
        co_await std::move(inner);
        d = true;
        l.quit();
    };
    auto running = runner(std::move(task), loop, done);
    if (!done) loop.exec();
}

// With three steps, step 0 is DONE, step 1 CURRENT and step 2 PENDING, which agrees with
// currentNodeName, the name of step 1. For i = 7 the id is 50007 and canApprove is false.
Json benchInstance(int i) {
    Json steps = Json::array();
    for (int s = 0; s < kWorkflowBenchSteps; ++s) {
        steps.push_back(Json{{"index", s},
                             {"nodeName", "审批节点" + std::to_string(s)},
                             {"status", s == 0 ? "DONE" : s == 1 ? "CURRENT" : "PENDING"},
                             {"approvers", Json::array({Json{{"userId", 10001 + s},
                                                             {"nickname", "审批人" + std::to_string(s)},
                                                             {"avatar", ""},
                                                             {"action", s == 0 ? "APPROVED" : "PENDING"},
                                                             {"comment", s == 0 ? "同意" : ""},
                                                             {"time", "2026-12-16 09:30:00"}}})}});
    }
    return Json{{"instanceId", 50000 + i},
                {"instanceNo", "SP20261216" + std::to_string(i)},
                {"templateName", "请假"},
                {"templateId", "9001"},
                {"title", "李娜的年假 " + std::to_string(i)},
                {"icon", "请"},
                {"initiatorNickname", "李娜"},
                {"initiatorAvatar", ""},
                {"status", "PENDING"},
                {"currentNodeName", "审批节点1"},
                {"createTime", "2026-12-16 09:00:00"},
                {"completedTime", nullptr},
                {"scopeType", "COMPANY"},
                {"scopeId", "20001"},
                {"scopeName", "杭州奥凡科技有限公司"},
                {"canApprove", i % 2 == 0},
                {"canWithdraw", false},
                {"canResubmit", false},
                {"viewerHint", ""},
                {"formData", Json::array({Json{{"key", "days"}, {"label", "请假天数"}, {"value", "2"}},
                                          Json{{"key", "reason"}, {"label", "请假事由"}, {"value", "回老家探亲"}}})},
                {"steps", steps}};
}

const std::string& listBytes() {
    static const std::string bytes = [] {
        Json list = Json::array();
        for (int i = 0; i < kWorkflowBenchInstances; ++i) list.push_back(benchInstance(i));
        return Json{{"code", 200}, {"message", "ok"}, {"data", list}}.dump();
    }();
    return bytes;
}

// The parse is part of the measured work: a ratio of 2 means that making the records costs as much
// as the parse did.
QList<WorkflowInstance> readList() {
    const ResponseBody body = Json::parse(listBytes());
    return requireList(body, &WorkflowInstance::fromJson);
}

void BM_WorkflowListPlainParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(listBytes()));
}
void BM_WorkflowListRecords(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(readList());
}
BENCHMARK(BM_WorkflowListPlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkflowListRecords)->Unit(benchmark::kMillisecond);

// lina starts 1,000 approvals that demo may see; demo's repository prefetches them all.
void prefetchFromDevServer() {
    devserver::DevServer server;
    // Without a server the prefetch figures are left out, while main still prints the goal and
    // returns 0.
    if (!server.start(0)) {
        std::printf("prefetch: the development server did not start\n");
        return;
    }
    auto lina = std::make_shared<ImApiClient>(server.baseUrl());
    lina->setSession(AuthSession::fromJson(server.issueSession(QStringLiteral("lina"))));
    WorkflowRepository linaRepository(lina);
    const QList<WorkflowTemplate> templates = runToEnd(linaRepository.fetchBoundTemplates(QStringLiteral("20001")));
    // value(0) gives a default template when the list is empty, where operator[] would be out of
    // range. The loop then picks the 加班 template, the one whose form the values below fill in; if
    // none has that name, the first one stays.
    WorkflowTemplate leave = templates.value(0);
    for (const WorkflowTemplate& t : templates)
        if (t.name == QStringLiteral("加班")) leave = t;
    const QList<WorkflowFormValue> values{{"date", "加班日期", "2026-12-19"}, {"from", "开始时间", "09:00"},
                                          {"to", "结束时间", "18:00"},     {"hours", "加班时长", "8"}};
    QStringList ids;
    // Each start is awaited before the next, so ids follow the order of creation. This runs ahead
    // of the timer and is not part of the reported time.
    for (int i = 0; i < kWorkflowBenchInstances; ++i)
        ids << runToEnd(linaRepository.start(values, QStringLiteral("20001"), leave, QString())).id;

    // demo gets its own client, session and repository. Nothing has been fetched through that
    // repository yet, so the details it holds at the end come from the prefetch.
    auto demo = std::make_shared<ImApiClient>(server.baseUrl());
    demo->setSession(AuthSession::fromJson(server.issueSession(QStringLiteral("demo"))));
    WorkflowRepository demoRepository(demo);
    // The starts above went to the same server, so its request record is emptied to count the
    // prefetch from zero.
    server.clearRequests();
    QElapsedTimer timer;
    timer.start();
    runToEnd(demoRepository.prefetchDetails(ids));
    const qint64 elapsed = timer.elapsed();
    std::printf("prefetch of %d ids: %lld batch requests, %d details cached, %lld ms\n", int(ids.size()),
                static_cast<long long>(server.requestsTo(QStringLiteral("/im/workflow/detail/batch")).size()),
                demoRepository.cachedDetailCount(), static_cast<long long>(elapsed));
}

}  // namespace

int main(int argc, char** argv) {
    // The event loops in runToEnd need an application object, so it is made before anything else.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("instance list: %d instances in %lld bytes\n", kWorkflowBenchInstances,
                static_cast<long long>(listBytes().size()));
    bench_support::printRatio("workflow list (1,000) / plain parse",
                              bench_support::interleavedRatio(
                                  11, 3, [] { benchmark::DoNotOptimize(readList()); },
                                  [] { benchmark::DoNotOptimize(Json::parse(listBytes())); }));
    prefetchFromDevServer();
    // Adding 49 before the division rounds up: 1000 gives 1049 / 50 = 20 batches, and 1001 would
    // give 21.
    std::printf(
        "goal: the ratio at most 2; the prefetch in at most %d batch requests with every detail cached "
        "(its time: none, watched for growth)\n",
        (kWorkflowBenchInstances + 49) / 50);
    return 0;
}
