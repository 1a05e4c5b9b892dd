// The workflow list pane with 1,000 approvals: the first paint of the table with the detail
// beside it, and one keystroke of the search (refilter, repaint), each beside a bare QListView
// of the same rows' titles doing the same, in interleaved rounds (goal: under 50 ms and at
// most 2×).
#include "app/composition/app_container.h"
#include "core/errors/api_error_text.h"
#include "core/platform/preferences_store.h"
#include "features/providers/state_providers.h"
#include "features/workflow/data/workflow_repository.h"
#include "features/workflow/presentation/workflow_list_pane.h"

#include "interleaved_ratio.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace orvane;

namespace {

constexpr int kInstances = 1000;
const QSize kPaneSize(1180, 700);
const QSize kListSize(560, 664);

const QList<WorkflowInstance>& instances() {
    static const QList<WorkflowInstance> list = [] {
        const char* templates[] = {"请假", "报销", "出差", "加班", "采购"};
        const char* people[] = {"张三", "李娜", "王强", "赵敏", "陈晨"};
        QList<WorkflowInstance> out;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < kInstances; ++i) {
            WorkflowInstance w;
            w.id = QString::number(i);
            w.number = QStringLiteral("WF2026%1").arg(i, 5, 10, QLatin1Char('0'));
            w.templateName = QString::fromUtf8(templates[i % 5]);
            w.title = QStringLiteral("%1的%2申请 第%3号").arg(QString::fromUtf8(people[i % 5]), w.templateName).arg(i);
            w.initiatorName = QString::fromUtf8(people[i % 5]);
            w.status = QStringLiteral("PENDING");
            w.canApprove = i % 2 == 0;
            w.currentNodeName = QStringLiteral("主管审批");
            w.createdAt = now.addSecs(-qint64(i) * 600);
            w.formData = {{QStringLiteral("days"), QStringLiteral("天数"), QStringLiteral("2")}};
            out.append(w);
        }
        return out;
    }();
    return list;
}

class ListRepository : public WorkflowRepository {
public:
    ListRepository() : WorkflowRepository(nullptr) {}
    QCoro::Task<QList<WorkflowInstance>> fetchMine(QString, std::optional<QString>) override {
        QList<WorkflowInstance> copy = instances();
        co_return copy;
    }
};

// The rows a bare list shows for a query, found the plain way: each searched field tested for
// the query in any case (the same fields the pane searches, not the pane's own filter).
QStringList titles(const QString& query = {}) {
    const QString needle = query.trimmed();
    QStringList rows;
    for (const WorkflowInstance& w : instances()) {
        if (!needle.isEmpty()) {
            bool hit = false;
            for (const QString* field : {&w.title, &w.templateName, &w.initiatorName, &w.number, &w.currentNodeName})
                hit = hit || field->contains(needle, Qt::CaseInsensitive);
            if (!hit) continue;
        }
        rows << w.title;
    }
    return rows;
}

std::unique_ptr<ProviderContainer> loadedContainer() {
    static QTemporaryDir dir;
    AppFixedValues values;
    values.preferences = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("bench.ini")));
    auto container = makeAppContainer(
        values, {workflowRepositoryProvider.overrideWithValue(std::static_pointer_cast<WorkflowRepository>(
                           std::make_shared<ListRepository>())),
                 authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(AuthState::signedIn(
                     AuthSession("token", "refresh", "100", "device", "pc", 0, {}))))});
    bool loaded = false;
    auto sub = container->watch(workflowListProvider(QStringLiteral("todo")), nullptr,
                                [&](const AsyncValue<Json>& v) { loaded = loaded || !v.isLoading(); });
    while (!loaded) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (container->read(workflowListProvider(QStringLiteral("todo"))).hasError()) {
        std::fprintf(stderr, "the list did not load: %s\n",
                     qPrintable(formatDesktopApiError(container->read(workflowListProvider(QStringLiteral("todo"))).error())));
        std::exit(1);
    }
    return container;
}

double timeFirstPaint() {
    auto container = loadedContainer();
    WorkflowWorkspaceState state;
    double spent = 0;
    {
        const double start = bench_support::threadCpuMicros();
        WorkflowListArea area(*container, QStringLiteral("todo"), state, {});
        area.resize(kPaneSize);
        QImage image = area.grab().toImage();
        spent = bench_support::threadCpuMicros() - start;
        (void)image;
    }
    container->dispose();
    return spent;
}

double timeBareFirstPaint() {
    const double start = bench_support::threadCpuMicros();
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.resize(kListSize);
    model.setStringList(titles());
    QImage image = view.grab().toImage();
    (void)image;
    return bench_support::threadCpuMicros() - start;
}

double timeKeystroke() {
    auto container = loadedContainer();
    WorkflowWorkspaceState state;
    double spent = 0;
    {
        WorkflowListArea area(*container, QStringLiteral("todo"), state, {});
        area.resize(kPaneSize);
        area.grab();
        const double start = bench_support::threadCpuMicros();
        state.listSearch = QStringLiteral("李娜");
        area.redraw();
        QImage image = area.grab().toImage();
        spent = bench_support::threadCpuMicros() - start;
        (void)image;
    }
    container->dispose();
    return spent;
}

double timeBareKeystroke() {
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.resize(kListSize);
    model.setStringList(titles());
    view.grab();
    const double start = bench_support::threadCpuMicros();
    model.setStringList(titles(QStringLiteral("李娜")));
    QImage image = view.grab().toImage();
    (void)image;
    return bench_support::threadCpuMicros() - start;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench_support::printRatio("1000 approvals, first paint / bare list",
                              bench_support::interleavedTimedRatio(11, timeFirstPaint, timeBareFirstPaint));
    bench_support::printRatio("1000 approvals, one keystroke / bare list",
                              bench_support::interleavedTimedRatio(11, timeKeystroke, timeBareKeystroke));
    std::printf("goal: under 50000 us and a ratio of at most 2\n");
    return 0;
}
