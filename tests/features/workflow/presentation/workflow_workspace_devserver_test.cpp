// Against the development server: lina opens the workflow section, starts an expense request
// from the launch grid with a select, a number and a date field, and finds it under "我发起的"
// with the values she typed, also after the list has been reloaded.
#include "devserver/dev_server.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_select.h"
#include "data/remote/im_api_client.h"
#include "features/workflow/presentation/workflow_form_control.h"
#include "features/workflow/presentation/workflow_instance_detail.h"
#include "features/workflow/presentation/workflow_launch_pane.h"
#include "features/workflow/presentation/workflow_start_form.h"
#include "features/workflow/presentation/workflow_workspace.h"

#include "workflow_fixture.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using testing_support::drainEvents;
using testing_support::waitUntil;

const QString kCompany = QStringLiteral("20001");

TEST(WorkflowWorkspaceDevServerTest, LinaStartsAnExpenseAndFindsItUnderHerRequests) {
    devserver::DevServer server;
    ASSERT_TRUE(server.start(0));
    auto api = std::make_shared<ImApiClient>(server.baseUrl());
    const AuthSession session = AuthSession::fromJson(server.issueSession(QStringLiteral("lina")));
    api->setSession(session);
    QTemporaryDir dir;
    AppFixedValues values;
    values.preferences = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("lina-wf.ini")));
    auto container = makeAppContainer(
        values, {companyRepositoryProvider.overrideWithValue(std::make_shared<CompanyRepository>(api)),
                 workflowRepositoryProvider.overrideWithValue(std::make_shared<WorkflowRepository>(api)),
                 authControllerProvider.overrideWithValue(
                     std::make_shared<AuthControllerHolder>(AuthState::signedIn(session)))});
    WorkflowPickers saved = WorkflowPickers::current();
    WorkflowPickers::current().pickDate = [](QWidget*, QDate, QDate, QDate) -> QCoro::Task<std::optional<QDate>> {
        co_return QDate(2026, 12, 1);
    };
    {
        QWidget window;
        AppTheme::light().applyTo(&window);
        window.resize(1200, 760);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* w = new WorkflowWorkspace(*container, &window);
        layout->addWidget(w);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return w->companySelect()->options().size() > 0; }, 10000));
        w->chooseCompany(kCompany);
        ASSERT_TRUE(waitUntil([&] { return w->launchPane() && !w->launchPane()->grids().isEmpty(); }, 10000));
        // The platform's categories read as Chinese headings, never as raw codes.
        const QStringList headings = w->launchPane()->headings();
        for (const char* heading : {"请假", "报销", "出差", "加班"})
            EXPECT_TRUE(headings.contains(QString::fromUtf8(heading))) << headings.join(",").toStdString();
        for (const QString& heading : headings)
            EXPECT_FALSE(QRegularExpression(QStringLiteral("^[A-Za-z_]+$")).match(heading).hasMatch())
                << heading.toStdString();

        QWidget* expenseTile = nullptr;
        for (WorkflowLaunchGrid* grid : w->launchPane()->grids())
            for (QWidget* tile : grid->tiles())
                if (static_cast<WorkflowLaunchTile*>(tile)->workflowTemplate().name == QStringLiteral("报销"))
                    expenseTile = tile;
        ASSERT_NE(expenseTile, nullptr);
        QTest::mouseClick(expenseTile, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return w->startForm() && w->startForm()->chosenTemplate(); }, 10000));
        StartCompanyWorkflowForm* form = w->startForm();
        EXPECT_EQ(form->chosenTemplate()->name, "报销");

        // What lina does: choose the type, type the amount, pick the date, retitle.
        form->fieldControl("expenseType")->select()->setValue(QStringLiteral("差旅费"));
        form->fieldController("expenseType")->setText(QStringLiteral("差旅费"));
        QTest::keyClicks(form->fieldControl("amount")->lineEdit(), QStringLiteral("356.5 yuan"));
        form->fieldControl("occurredOn")->openPicker();
        ASSERT_TRUE(waitUntil([&] { return form->fieldController("occurredOn")->text() == "2026-12-01"; }));
        form->titleField()->setText(QStringLiteral(" 李娜的差旅报销 "));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);

        ASSERT_TRUE(waitUntil([&] { return w->state().tab == "initiated"; }, 10000));
        ASSERT_TRUE(waitUntil(
            [&] {
                if (!w->listArea()) return false;
                for (const WorkflowInstance& i : w->listArea()->loaded())
                    if (i.title == QStringLiteral("李娜的差旅报销")) return true;
                return false;
            },
            10000));
        const QString id = w->state().selected->id;
        EXPECT_EQ(w->listArea()->model()->shownId(), id);
        ASSERT_TRUE(waitUntil([&] { return w->listArea()->detail() != nullptr; }));
        workflow_test::saveShot(&window, QStringLiteral("devserver-initiated"));

        // After a fresh load the server still holds what she typed.
        auto fresh = std::make_shared<WorkflowRepository>(api);
        const WorkflowInstance stored = testing_support::await(fresh->reloadDetail(id));
        QStringList pairs;
        for (const WorkflowFormValue& v : stored.formData) pairs << v.key + u'=' + v.value;
        EXPECT_TRUE(pairs.contains("expenseType=差旅费"));
        EXPECT_TRUE(pairs.contains("amount=356.5"));
        EXPECT_TRUE(pairs.contains("occurredOn=2026-12-01"));
        container->invalidate(workflowListProvider(QStringLiteral("initiated")));
        ASSERT_TRUE(waitUntil([&] { return w->listArea()->shown() == WorkflowListArea::Shown::Data; }));
        EXPECT_EQ(w->listArea()->model()->shownId(), id);
        delete w;
        drainEvents();
    }
    WorkflowPickers::current() = saved;
    container.reset();
    // The list the reload started may still be on its way: its coroutines hold the client
    // until the answer, and the program can end before any later test runs the event loop.
    EXPECT_TRUE(waitUntil([&] { return api.use_count() == 1; }));
}

}  // namespace
