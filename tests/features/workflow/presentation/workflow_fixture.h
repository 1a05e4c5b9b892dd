/*
 * Screens run here against an in-memory repository whose methods log a text line and then return
 * preset data, with optional gates and failures on some of them. A test fills the repository's
 * fields, calls make() to build a container whose workflow provider yields that repository, and
 * parents its screen to the fixture's window. Opening a gate lets a held call finish, so loading
 * states can be observed in between. The call log shows what the screen asked for, and TearDown()
 * removes the screens before disposing of the container.
 */
#pragma once

// A workflow repository the test answers by hand and a container signed in with chosen
// company rights, for the workflow section's screens.

#include "features/company/company_test_support.h"
#include "features/workflow/data/workflow_repository.h"

#include <QCoro/QCoroTask>

namespace workflow_test {

using namespace orvane;

inline WorkflowFormField formField(const QString& key, const QString& label, const QString& type, bool required,
                                   QStringList options = {}) {
    WorkflowFormField f;
    f.key = key;
    f.label = label;
    f.type = type;
    f.required = required;
    f.options = std::move(options);
    return f;
}

inline WorkflowTemplate leaveTemplate() {
    WorkflowTemplate t;
    t.id = QStringLiteral("t-leave");
    t.name = QStringLiteral("请假");
    t.category = QStringLiteral("leave");
    t.form = {formField("days", "请假天数", "number", true), formField("reason", "事由", "text", false)};
    return t;
}

inline WorkflowTemplate expenseTemplate() {
    WorkflowTemplate t;
    t.id = QStringLiteral("t-expense");
    t.name = QStringLiteral("报销");
    t.category = QStringLiteral("expense");
    t.form = {formField("amount", "金额", "number", true)};
    return t;
}

// A pending request scoped to company c1, the same id that make() gives the signed-in user's
// company.
inline WorkflowInstance instance(const QString& id, const QString& title, bool canApprove = true) {
    WorkflowInstance i;
    i.id = id;
    i.title = title;
    i.templateName = QStringLiteral("请假");
    i.initiatorName = QStringLiteral("张三");
    i.status = QStringLiteral("PENDING");
    i.canApprove = canApprove;
    i.scopeType = QStringLiteral("COMPANY");
    i.scopeId = QStringLiteral("c1");
    return i;
}

class FakeWorkflowRepository : public WorkflowRepository {
public:
    FakeWorkflowRepository() : WorkflowRepository(nullptr) {}

    // The call is logged before the gate, so a test can see it while it is still held. The failure
    // is read after the gate, so one set during the wait still takes effect. An unknown list type
    // gives an empty list, and the second argument is ignored.
    QCoro::Task<QList<WorkflowInstance>> fetchMine(QString listType, std::optional<QString>) override {
        calls << QStringLiteral("mine ") + listType;
        if (listGate) co_await listGate->wait();
        if (listFailure) throw ImApiException(*listFailure);
        QList<WorkflowInstance> copy = lists.value(listType);
        co_return copy;
    }
    // An id missing from details throws instead of returning a blank instance.
    QCoro::Task<WorkflowInstance> fetchDetail(QString id) override {
        calls << QStringLiteral("detail ") + id;
        if (!details.contains(id)) throw ImApiException(QStringLiteral("不存在"));
        WorkflowInstance copy = details.value(id);
        co_return copy;
    }
    // Answers from the same data as fetchDetail() but logs another prefix, so a test can tell a
    // reload from a first fetch.
    QCoro::Task<WorkflowInstance> reloadDetail(QString id) override {
        calls << QStringLiteral("reload ") + id;
        if (!details.contains(id)) throw ImApiException(QStringLiteral("不存在"));
        WorkflowInstance copy = details.value(id);
        co_return copy;
    }
    QCoro::Task<QList<WorkflowTemplate>> fetchCompanyScopeTemplates(QString companyId) override {
        calls << QStringLiteral("templates ") + companyId;
        if (templatesGate) co_await templatesGate->wait();
        if (templatesFailure) throw ImApiException(*templatesFailure);
        // Reported alongside the full template list, not in place of it; templatesFailure is the
        // one that makes the call throw.
        notePartialTemplatesFailure(companyId, partialFailure ? std::make_exception_ptr(ImApiException(*partialFailure))
                                                              : nullptr);
        QList<WorkflowTemplate> copy = templates;
        co_return copy;
    }
    // The templates and history tabs' panes.
    QCoro::Task<QList<WorkflowTemplate>> fetchCompanyTemplates(QString companyId) override {
        // Neither templatesGate nor templatesFailure affects this call, and count("templates")
        // does not include it because its line begins with "company".
        calls << QStringLiteral("company templates ") + companyId;
        QList<WorkflowTemplate> copy = templates;
        co_return copy;
    }
    QCoro::Task<QList<WorkflowBusinessRecord>> fetchBusinessHistory(std::optional<QString> companyId) override {
        calls << QStringLiteral("history ") + companyId.value_or(QString());
        co_return QList<WorkflowBusinessRecord>{};
    }
    QCoro::Task<WorkflowInstance> start(QList<WorkflowFormValue> values, QString companyId, WorkflowTemplate t,
                                        QString title) override {
        // Values are logged in the order given: days=3 and reason=trip for t-leave in c1, titled
        // T, give "start c1 t-leave [T] days=3,reason=trip".
        QStringList parts;
        for (const auto& v : values) parts << v.key + u'=' + v.value;
        calls << QStringLiteral("start %1 %2 [%3] %4").arg(companyId, t.id, title, parts.join(u','));
        if (startGate) co_await startGate->wait();
        if (startFailure) throw ImApiException(*startFailure);
        // The new instance is not added to lists or details, so fetchDetail("new-1") throws unless
        // the test stores one.
        WorkflowInstance started = instance(QStringLiteral("new-1"), title, false);
        co_return started;
    }
    QCoro::Task<WorkflowInstance> act(QString action, QString comment, QString id) override {
        calls << QStringLiteral("act %1 [%2] %3").arg(action, comment, id);
        if (actGate) co_await actGate->wait();
        // startFailure serves both start() and act().
        if (startFailure) throw ImApiException(*startFailure);
        WorkflowInstance updated = details.value(id, instance(id, QStringLiteral("x")));
        updated.status = action;
        updated.canApprove = false;
        co_return updated;
    }

    // Matches by prefix, so count("detail t1") also counts "detail t10".
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& c : calls) n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }

    QStringList calls;
    QHash<QString, QList<WorkflowInstance>> lists;
    QHash<QString, WorkflowInstance> details;
    QList<WorkflowTemplate> templates{leaveTemplate(), expenseTemplate()};
    // A failure stays in force for later calls until the test resets it.
    std::optional<QString> listFailure;
    std::optional<QString> templatesFailure;
    std::optional<QString> partialFailure;  // one of the two template lists failed
    std::optional<QString> startFailure;
    // A null gate means the call does not wait.
    std::shared_ptr<Gate<bool>> startGate;
    std::shared_ptr<Gate<bool>> listGate;       // holds fetchMine() until opened
    std::shared_ptr<Gate<bool>> templatesGate;  // holds the startable templates until opened
    std::shared_ptr<Gate<bool>> actGate;  // holds act() until opened
};

// Saves `widget` in both themes under the build tree's ui-snapshots/workflow folder.
inline QString saveShot(QWidget* widget, const QString& name) {
    // The variable is set for the whole process and stays set after this call.
    qputenv("ORVANE_UI_SNAPSHOT_DIR", QByteArray(ORVANE_UI_SNAPSHOT_DIR) + "/workflow");
    return company_test::saveThemed(widget, name);
}

inline CompanySummary company(const QString& id, const QString& name) {
    CompanySummary c;
    c.id = id;
    c.name = name;
    return c;
}

// A window with the screen under test, the fakes and the container; screens go first.
class WorkflowFixture : public ::testing::Test {
protected:
    // `ownTheme`: the window carries the light variant itself; without it the window follows
    // the application's theme, as the client's windows do.
    void make(bool boss, QStringList permissions = {}, bool ownTheme = true) {
        companies->companies = {company("c1", "星河科技")};
        std::vector<Override> extra;
        // The container and the test share this one repository, so changes to its fields after
        // make() still reach the screens.
        extra.push_back(workflowRepositoryProvider.overrideWithValue(std::static_pointer_cast<WorkflowRepository>(repo)));
        container = company_test::makeContainer(companies, {company_test::access(boss, std::move(permissions))},
                                                std::move(extra));
        if (ownTheme) AppTheme::light().applyTo(&window);
    }
    void TearDown() override {
        // Only direct children are listed because deleting one also deletes its descendants; a
        // recursive list would hold pointers already freed.
        for (auto* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
        // Events are drained while the container still exists, so work the screens left queued
        // does not run after dispose().
        testing_support::drainEvents();
        // The container is null when a test never called make().
        if (container) container->dispose();
    }
    std::shared_ptr<FakeWorkflowRepository> repo = std::make_shared<FakeWorkflowRepository>();
    std::shared_ptr<company_test::FakeCompanyRepository> companies =
        std::make_shared<company_test::FakeCompanyRepository>();
    std::unique_ptr<ProviderContainer> container;
    // Declared last, so it is destroyed before the container and the fakes.
    QWidget window;
};

}  // namespace workflow_test
