// The repository against the development server in-process: what `demo` sees of his two
// companies, and the refusals where his role gives him no right.
#include "features/company/data/company_repository.h"

#include "data/remote/im_api_client.h"
#include "devserver/dev_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;
using testing_support::await;

namespace {

// The message of the failure `task` ends with; empty when it succeeded.
template <typename T>
QString failureMessage(QCoro::Task<T> task) {
    try {
        // The task is moved because a QCoro task cannot be copied. Only AppError is caught below,
        // so an exception of another type still fails the test that called this.
        await(std::move(task));
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

// The client is shared so that the session set on it in SetUp() goes with the repository's
// requests. Members are destroyed in reverse order, so the server goes last.
class CompanyRepositoryDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, which would otherwise use a
        // null repository. The base address is read only once the server has started.
        ASSERT_TRUE(server.start(0));
        api = std::make_shared<ImApiClient>(server.baseUrl());
        api->setSession(AuthSession::fromJson(server.issueSession(QStringLiteral("demo"))));
        repository = std::make_unique<CompanyRepository>(api);
    }
    devserver::DevServer server;
    std::shared_ptr<ImApiClient> api;
    std::unique_ptr<CompanyRepository> repository;
};

}  // namespace

TEST_F(CompanyRepositoryDevServerTest, DemoReadsHisCompanyAndIsRefusedTheOthersAuditLog) {
    const QList<CompanySummary> mine = await(repository->fetchMine());
    // Fatal, because both entries are indexed below.
    ASSERT_EQ(mine.size(), 2);
    EXPECT_EQ(mine[0].id, "20001");
    EXPECT_EQ(mine[0].name, "杭州奥凡科技有限公司");
    EXPECT_EQ(mine[1].id, "20002");
    EXPECT_EQ(mine[1].name, "浙江青禾供应链有限公司");
    EXPECT_GT(mine[0].memberCount, 10);

    const CompanyDetail detail = await(repository->fetchDetail(mine[0].id));
    EXPECT_EQ(detail.id, "20001");
    EXPECT_EQ(detail.companyName, "杭州奥凡科技有限公司");
    EXPECT_FALSE(detail.companyCode.isEmpty());
    EXPECT_FALSE(detail.industry.isEmpty());

    const QList<CompanyDepartmentRecord> departments = await(repository->fetchDepartments(mine[0].id));
    ASSERT_FALSE(departments.isEmpty());
    EXPECT_FALSE(departments[0].name.isEmpty());
    // One top-level department with children is enough to show that the tree keeps its nesting.
    EXPECT_TRUE(std::any_of(departments.begin(), departments.end(),
                            [](const CompanyDepartmentRecord& d) { return !d.children.isEmpty(); }));
    EXPECT_GT(departments[0].totalMemberCount, 0);

    const QList<CompanyMemberRecord> members = await(repository->fetchMembers(mine[0].id));
    // The two calls must agree on the head count. fetchMembers() asks for a single page of 200, so
    // this can hold only up to 200 members.
    EXPECT_EQ(members.size(), mine[0].memberCount);
    // all_of passes on an empty list; the two checks on memberCount, above 10 and equal to the
    // list's size, rule that out.
    EXPECT_TRUE(std::all_of(members.begin(), members.end(), [](const CompanyMemberRecord& m) {
        return !m.userId.isEmpty() && !m.nickname.isEmpty();
    }));
    EXPECT_TRUE(std::any_of(members.begin(), members.end(),
                            [](const CompanyMemberRecord& m) { return m.joinTime.has_value(); }));

    const QList<CompanyRoleRecord> roles = await(repository->fetchRoles(mine[0].id));
    ASSERT_FALSE(roles.isEmpty());
    EXPECT_TRUE(
        std::any_of(roles.begin(), roles.end(), [](const CompanyRoleRecord& r) { return r.isBuiltin; }));
    EXPECT_TRUE(std::all_of(roles.begin(), roles.end(),
                            [](const CompanyRoleRecord& r) { return !r.roleName.isEmpty(); }));

    // A plain member of the second company may neither read nor export its audit log.
    EXPECT_EQ(failureMessage(repository->fetchAuditLog(mine[1].id)),
              QStringLiteral("[403] 无权限查看审计日志"));
    // The two refusals differ in one word, so an export answered by the reading endpoint would
    // show.
    EXPECT_EQ(failureMessage(repository->exportAuditLog(mine[1].id)),
              QStringLiteral("[403] 无权限导出审计日志"));
    // His own company exports as CSV text.
    const QString csv = await(repository->exportAuditLog(mine[0].id));
    EXPECT_GT(csv.count(QLatin1Char('\n')), 5);
    // A JSON reply, such as an envelope around the text, would begin with a brace.
    EXPECT_FALSE(csv.startsWith(QLatin1Char('{')));
}
