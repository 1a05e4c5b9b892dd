// The departments view with 1,000 departments five levels deep: the first paint and one
// selection change, beside a bare QTreeView over the same rows in the same run. Runs
// offscreen; the repository answers at once.

#include "app/composition/app_container.h"
#include "core/platform/preferences_store.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_department_tree_pane.h"
#include "features/providers/app_providers.h"
#include "features/providers/controller_holders.h"
#include "features/providers/state_providers.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvane;

namespace {

constexpr int kRoots = 8;
constexpr int kDepth = 5;
constexpr int kDepartments = 1000;
const QSize kPaneSize(1100, 760);

void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// 1,000 departments: eight roots, each a chain of five levels with siblings filled in
// breadth-first until the count is reached.
QList<CompanyDepartmentRecord> departmentTree() {
    int made = 0;
    std::function<CompanyDepartmentRecord(const QString&, int, int)> node = [&](const QString& parent, int level,
                                                                                int fan) {
        CompanyDepartmentRecord d;
        d.id = QString::number(++made);
        d.name = QStringLiteral("部门%1").arg(made);
        d.parentId = parent;
        d.level = level;
        d.status = 1;
        d.memberCount = made % 7;
        d.totalMemberCount = made % 40;
        d.leaderNickname = made % 3 ? QStringLiteral("负责人%1").arg(made) : QString();
        if (level + 1 < kDepth)
            for (int i = 0; i < fan && made < kDepartments; ++i) d.children << node(d.id, level + 1, fan);
        return d;
    };
    QList<CompanyDepartmentRecord> roots;
    // Fan 3 at each of five levels gives 121 per root; eight roots then about 970, the rest as roots.
    for (int r = 0; r < kRoots && made < kDepartments; ++r) roots << node(QString(), 0, 3);
    while (made < kDepartments) roots << node(QString(), 0, 0);
    return roots;
}

class ReadyRepository : public CompanyRepository {
public:
    ReadyRepository() : CompanyRepository(nullptr), tree_(departmentTree()) {}
    QCoro::Task<QList<CompanyDepartmentRecord>> fetchDepartments(QString) override {
        QList<CompanyDepartmentRecord> copy = tree_;
        co_return copy;
    }
    QCoro::Task<QList<DepartmentMemberRecord>> fetchDepartmentMembers(QString) override {
        co_return QList<DepartmentMemberRecord>{};
    }

private:
    QList<CompanyDepartmentRecord> tree_;
};

std::unique_ptr<ProviderContainer> makeContainer() {
    static QTemporaryDir dir;
    AppFixedValues values;
    values.preferences = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.ini")));
    // Signed in as the company's boss, so every row carries its full menu.
    const CompanyRoleAccess boss(QStringLiteral("c1"), QStringLiteral("星河科技"), true, {}, QStringLiteral("COMPANY"), {});
    return makeAppContainer(
        values, {companyRepositoryProvider.overrideWithValue(
                     std::static_pointer_cast<CompanyRepository>(std::make_shared<ReadyRepository>())),
                 authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(
                     AuthState::signedIn(AuthSession("token", "refresh", "100", "device", "pc", 0, {boss}))))});
}

void BM_DepartmentsPaneFirstPaint(benchmark::State& state) {
    auto container = makeContainer();
    container->read(companyDepartmentsProvider(QStringLiteral("c1")));
    drain();
    for (auto _ : state) {
        CompanyDepartmentsPane pane(*container, QStringLiteral("c1"));
        pane.resize(kPaneSize);
        drain();
        benchmark::DoNotOptimize(pane.grab());
    }
    state.counters["rows"] = double(kDepartments);
    container->dispose();
}
BENCHMARK(BM_DepartmentsPaneFirstPaint)->Unit(benchmark::kMillisecond);

void BM_DepartmentsPaneSelectionChange(benchmark::State& state) {
    auto container = makeContainer();
    auto pane = std::make_unique<CompanyDepartmentsPane>(*container, QStringLiteral("c1"));
    pane->resize(kPaneSize);
    drain();
    pane->grab();
    const QList<CompanyDepartmentRecord> flat = pane->flattened();
    size_t step = 0;
    for (auto _ : state) {
        pane->select(flat[(step++ * 37) % flat.size()].id);
        benchmark::DoNotOptimize(pane->grab());
    }
    pane.reset();
    drain();
    container->dispose();
}
BENCHMARK(BM_DepartmentsPaneSelectionChange)->Unit(benchmark::kMillisecond);

void fill(QStandardItem* parent, const QList<CompanyDepartmentRecord>& nodes) {
    for (const CompanyDepartmentRecord& d : nodes) {
        auto* item = new QStandardItem(d.name + QStringLiteral("\n") + QString::number(d.totalMemberCount));
        parent->appendRow(item);
        fill(item, d.children);
    }
}

void BM_BareTreeFirstPaint(benchmark::State& state) {
    const QList<CompanyDepartmentRecord> tree = departmentTree();
    for (auto _ : state) {
        QStandardItemModel model;
        fill(model.invisibleRootItem(), tree);
        QTreeView view;
        view.setModel(&model);
        view.resize(kPaneSize);
        view.expandAll();
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_BareTreeFirstPaint)->Unit(benchmark::kMillisecond);

void BM_BareTreeSelectionChange(benchmark::State& state) {
    QStandardItemModel model;
    fill(model.invisibleRootItem(), departmentTree());
    QTreeView view;
    view.setModel(&model);
    view.resize(kPaneSize);
    view.expandAll();
    view.grab();
    size_t step = 0;
    for (auto _ : state) {
        const int row = int((step++ * 37) % model.rowCount());
        view.setCurrentIndex(model.index(row, 0));
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_BareTreeSelectionChange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
